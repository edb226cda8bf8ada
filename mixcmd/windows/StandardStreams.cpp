#include "StandardStreams.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <io.h>

namespace StandardStreams {

namespace {

std::string toUtf8(const wchar_t *text, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::wstring toUtf16(std::string_view bytes)
{
    const int length = static_cast<int>(bytes.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, text.data(), size);
    return text;
}

// A console shows text in its own code page, not UTF-8; WriteConsoleW takes
// the characters whatever that page is.
bool writeConsole(HANDLE console, std::string_view bytes)
{
    const std::wstring text = toUtf16(bytes);
    for (std::size_t done = 0; done < text.size();) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 16));
        if (!WriteConsoleW(console, text.data() + done, count, &written, nullptr) || written == 0) {
            errno = EIO;
            return false;
        }
        done += written;
    }
    return true;
}

HANDLE consoleOf(int stream)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

} // namespace

// The arguments as the system holds them, in UTF-16: argv has them in the
// ANSI code page, which cannot name every file.
std::vector<std::string> arguments(int, char **)
{
    std::vector<std::string> list;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i)
        list.push_back(toUtf8(wide[i], static_cast<int>(wcslen(wide[i]))));
    LocalFree(wide);
    return list;
}

void prepare()
{
    // Text mode would turn LF into CR LF on the way out, and end the input
    // at a Ctrl+Z.
    _setmode(Input, _O_BINARY);
    _setmode(Output, _O_BINARY);
    _setmode(Errors, _O_BINARY);
}

int openInput(const std::string &name)
{
    return _wopen(toUtf16(name).c_str(), _O_RDONLY | _O_BINARY);
}

void closeInput(int file)
{
    _close(file);
}

std::ptrdiff_t readSome(int file, char *buffer, std::size_t size)
{
    const int count = _read(file, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    // A pipe whose writer has gone ends the input, as on POSIX.
    if (count < 0 && GetLastError() == ERROR_BROKEN_PIPE)
        return 0;
    return count;
}

bool writeAll(int stream, std::string_view bytes)
{
    if (const HANDLE console = consoleOf(stream))
        return writeConsole(console, bytes);
    // WriteFile rather than _write, whose errno loses which fault it was.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream));
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
        if (!WriteFile(handle, bytes.data(), count, &written, nullptr)) {
            switch (GetLastError()) {
            case ERROR_NO_DATA: // the reader has gone, as Windows says it
            case ERROR_BROKEN_PIPE:
            case ERROR_PIPE_NOT_CONNECTED: // and as wine says it
                errno = EPIPE;
                break;
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
                errno = ENOSPC;
                break;
            default:
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

} // namespace StandardStreams
