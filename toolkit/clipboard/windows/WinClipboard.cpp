#include "WinClipboard.h"

#include <QThread>

#include <windows.h>

#include <cstring>
#include <stdexcept>

namespace {

constexpr UINT kPolishCodePage = 1250;
constexpr LCID kPolish = MAKELCID(MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT), SORT_DEFAULT);

// A movable global block holding the bytes, as SetClipboardData takes it.
HGLOBAL globalBlock(const void *data, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        throw std::runtime_error("Out of memory for the clipboard's text");
    std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    return block;
}

class WinClipboardBackend : public ClipboardBackend
{
public:
    WinClipboardBackend()
        // The clipboard's owner: a message-only window, so that emptying the
        // clipboard makes this program its owner and the stores that follow hold.
        : m_window(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr))
    {
    }
    ~WinClipboardBackend() override
    {
        close();
        if (m_window)
            DestroyWindow(m_window);
    }

    bool hasText() override
    {
        // The system makes each of the two from the other on request.
        return IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(CF_TEXT);
    }

    bool open() override
    {
        // Another program (a clipboard viewer, Wine's X11 bridge) may hold the
        // clipboard for a moment.
        for (int attempt = 0; !m_open && attempt < 20; ++attempt) {
            m_open = OpenClipboard(m_window);
            if (!m_open)
                QThread::msleep(5);
        }
        return m_open;
    }

    void close() override
    {
        if (m_open)
            CloseClipboard();
        m_open = false;
    }

    std::optional<QString> text() override
    {
        if (!m_open)
            return std::nullopt;
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        if (!data)
            return std::nullopt;
        const auto *chars = static_cast<const wchar_t *>(GlobalLock(data));
        if (!chars)
            return std::nullopt;
        // A block without its NUL ends at its end.
        const size_t room = GlobalSize(data) / sizeof(wchar_t);
        size_t length = 0;
        while (length < room && chars[length] != 0)
            ++length;
        QString text = QString::fromWCharArray(chars, static_cast<qsizetype>(length));
        GlobalUnlock(data);
        return text;
    }

    // The old content goes in Store, once the new one is ready.
    void empty() override {}

    void store(const QString &text) override
    {
        if (!m_open)
            throw std::runtime_error("Cannot open the clipboard");
        const QString unicode = withWindowsLineBreaks(text);
        const QByteArray bytes = toWindows1250(unicode);
        // Both blocks are ready before the old content goes.
        HGLOBAL unicodeBlock =
            globalBlock(unicode.utf16(), (static_cast<size_t>(unicode.size()) + 1) * sizeof(char16_t));
        HGLOBAL bytesBlock = nullptr;
        HGLOBAL localeBlock = nullptr;
        try {
            bytesBlock = globalBlock(bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
            localeBlock = globalBlock(&kPolish, sizeof kPolish);
        } catch (...) {
            GlobalFree(unicodeBlock);
            if (bytesBlock)
                GlobalFree(bytesBlock);
            throw;
        }
        EmptyClipboard();
        // Once stored, a block is the system's.
        const bool stored = SetClipboardData(CF_UNICODETEXT, unicodeBlock) != nullptr;
        if (!stored)
            GlobalFree(unicodeBlock);
        if (!SetClipboardData(CF_TEXT, bytesBlock))
            GlobalFree(bytesBlock);
        if (!SetClipboardData(CF_LOCALE, localeBlock))
            GlobalFree(localeBlock);
        if (!stored)
            throw std::runtime_error("Cannot put the text on the clipboard");
    }

private:
    HWND m_window;
    bool m_open = false;
};

} // namespace

std::unique_ptr<ClipboardBackend> makeWinClipboardBackend()
{
    return std::make_unique<WinClipboardBackend>();
}

QString withWindowsLineBreaks(const QString &text)
{
    QString result;
    result.reserve(text.size() + text.count(u'\n'));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' && (i == 0 || text.at(i - 1) != u'\r'))
            result += u'\r';
        result += c;
    }
    return result;
}

QByteArray toWindows1250(const QString &text)
{
    if (text.isEmpty())
        return {};
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(kPolishCodePage, 0, wide, length, nullptr, 0, "?", nullptr);
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(kPolishCodePage, 0, wide, length, bytes.data(), size, "?", nullptr);
    return bytes;
}
