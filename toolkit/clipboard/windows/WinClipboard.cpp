#include "WinClipboard.h"

#include <QThread>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace {

constexpr UINT kPolishCodePage = 1250;
constexpr LCID kPolish = MAKELCID(MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT), SORT_DEFAULT);

// A movable global block holding the bytes, as SetClipboardData takes it;
// null when it cannot be had or locked.
HGLOBAL globalBlock(const GlobalBlockAllocator &allocate, const void *data, size_t size)
{
    const HGLOBAL block = allocate(size);
    if (!block)
        return nullptr;
    void *target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(target, data, size);
    GlobalUnlock(block);
    return block;
}

class WinClipboardBackend : public ClipboardBackend
{
public:
    explicit WinClipboardBackend(GlobalBlockAllocator allocate)
        // The clipboard's owner: a message-only window, so that emptying the
        // clipboard makes this program its owner and the stores that follow hold.
        : m_window(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr)),
          m_allocate(allocate ? std::move(allocate)
                              : [](std::size_t size) -> void * { return GlobalAlloc(GMEM_MOVEABLE, size); })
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
        const struct
        {
            UINT format;
            const void *data;
            size_t size;
        } contents[] = {
            {CF_UNICODETEXT, unicode.utf16(), (static_cast<size_t>(unicode.size()) + 1) * sizeof(char16_t)},
            {CF_TEXT, bytes.constData(), static_cast<size_t>(bytes.size()) + 1},
            {CF_LOCALE, &kPolish, sizeof kPolish},
        };
        std::array<HGLOBAL, std::size(contents)> blocks{};
        const auto freeBlocks = [&blocks] {
            for (HGLOBAL &block : blocks) {
                if (block)
                    GlobalFree(block);
                block = nullptr;
            }
        };
        // Every block is ready before the old content goes.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            blocks[i] = globalBlock(m_allocate, contents[i].data, contents[i].size);
            if (!blocks[i]) {
                freeBlocks();
                throw std::runtime_error("Out of memory for the clipboard's text");
            }
        }
        EmptyClipboard();
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // Once stored, a block is the system's.
            if (SetClipboardData(contents[i].format, blocks[i]))
                blocks[i] = nullptr;
        }
        const bool stored = blocks[0] == nullptr;
        freeBlocks();
        if (!stored)
            throw std::runtime_error("Cannot put the text on the clipboard");
    }

private:
    HWND m_window;
    GlobalBlockAllocator m_allocate;
    bool m_open = false;
};

} // namespace

std::unique_ptr<ClipboardBackend> makeWinClipboardBackend(GlobalBlockAllocator allocate)
{
    return std::make_unique<WinClipboardBackend>(std::move(allocate));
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

QByteArray toWindows1250(const QString &text, qsizetype piece)
{
    QByteArray bytes;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = std::min(piece, text.size() - at);
        // A pair goes whole into one piece.
        if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate())
            length += length > 1 ? -1 : 1;
        const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16() + at);
        const int units = static_cast<int>(length);
        const int size = WideCharToMultiByte(kPolishCodePage, 0, wide, units, nullptr, 0, "?", nullptr);
        const qsizetype start = bytes.size();
        bytes.resize(start + size);
        WideCharToMultiByte(kPolishCodePage, 0, wide, units, bytes.data() + start, size, "?", nullptr);
        at += length;
    }
    return bytes;
}
