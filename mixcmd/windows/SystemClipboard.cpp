#include "SystemClipboard.h"

#include <windows.h>

#include <cwchar>

namespace SystemClipboard {

namespace {

// The clipboard opened by a window of the command's own: emptied by a
// clipboard opened without one, it would have no owner, and the system may
// then refuse the text or drop it (Wine does).
class OpenClipboard
{
public:
    OpenClipboard()
        : m_window(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr))
    {
        // Another program may have the clipboard open for a moment.
        for (int attempt = 0; m_window && !m_open && attempt < 20; ++attempt) {
            m_open = ::OpenClipboard(m_window);
            if (!m_open)
                Sleep(25);
        }
    }
    ~OpenClipboard()
    {
        if (m_open)
            CloseClipboard();
        if (m_window)
            DestroyWindow(m_window);
    }
    OpenClipboard(const OpenClipboard &) = delete;
    OpenClipboard &operator=(const OpenClipboard &) = delete;

    bool open() const { return m_open; }

private:
    HWND m_window;
    bool m_open = false;
};

// The program's paste ceiling's fixed part, 1 GiB, in UTF-16 units; its
// UTF-8 then stays below 2^31 bytes, which the conversions count in an int.
constexpr std::size_t kCeiling = (std::size_t(1) << 30) / sizeof(wchar_t);

} // namespace

// CF_UNICODETEXT: the system makes it from CF_TEXT too, so every text
// another program copies is there.
Read readText()
{
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT))
        return {};
    const OpenClipboard clipboard;
    if (!clipboard.open())
        return {Read::Failed, {}, "schowek jest zajęty przez inny program"};
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data)
        return {};
    const auto *text = static_cast<const wchar_t *>(GlobalLock(data));
    if (!text)
        return {Read::Failed, {}, "nie można przeczytać schowka"};
    // A block without its NUL ends at its end.
    const std::size_t units = wcsnlen(text, GlobalSize(data) / sizeof(wchar_t));
    Read read{Read::Text, {}, {}};
    if (units > kCeiling) {
        GlobalUnlock(data);
        return {Read::Failed, {}, "tekst w schowku jest za duży: wymieszać można najwyżej 1024 MB"};
    }
    if (units != 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, int(units), nullptr, 0, nullptr, nullptr);
        read.utf8.resize(std::size_t(size));
        WideCharToMultiByte(CP_UTF8, 0, text, int(units), read.utf8.data(), size, nullptr, nullptr);
    }
    GlobalUnlock(data);
    return read;
}

// The system keeps CF_UNICODETEXT after the command has ended, and makes
// CF_TEXT of it for the programs that ask for that.
std::string keepText(std::string_view utf8)
{
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (std::size_t(units) + 1) * sizeof(wchar_t));
    if (!block)
        return "za mało pamięci na wynik";
    auto *text = static_cast<wchar_t *>(GlobalLock(block));
    if (!text) {
        GlobalFree(block);
        return "za mało pamięci na wynik";
    }
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text, units);
    text[units] = L'\0';
    GlobalUnlock(block);
    const OpenClipboard clipboard;
    if (!clipboard.open()) {
        GlobalFree(block);
        return "schowek jest zajęty przez inny program";
    }
    if (!EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, block)) {
        GlobalFree(block);
        return "nie można zapisać wyniku w schowku";
    }
    return {};
}

} // namespace SystemClipboard
