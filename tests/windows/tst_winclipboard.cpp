// The Windows clipboard backend under the clipboard object, read and written
// by the system's own calls as another program would: CF_UNICODETEXT, CF_TEXT
// in Windows-1250 and CF_LOCALE on copy, the Unicode text on paste.
#include "TClipboard.h"
#include "WinClipboard.h"

#include <QTest>

#include <windows.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Clipboard formats and their blocks.
using Formats = QList<QPair<UINT, QByteArray>>;

// Another program's view of the clipboard, with a window of its own.
class OtherProgram
{
public:
    OtherProgram()
        : m_window(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr))
    {
    }
    ~OtherProgram() { DestroyWindow(m_window); }

    // The bytes of a format up to the first NUL (up to the block's end without one).
    QByteArray bytes(UINT format, int unit) const
    {
        QByteArray result;
        if (!OpenClipboard(m_window))
            return "<cannot open>";
        if (HANDLE data = GetClipboardData(format)) {
            const auto *p = static_cast<const char *>(GlobalLock(data));
            const size_t size = GlobalSize(data);
            size_t length = 0;
            while (length + unit <= size && !isZero(p + length, unit))
                length += unit;
            result = QByteArray(p, static_cast<qsizetype>(length));
            GlobalUnlock(data);
        } else {
            result = "<none>";
        }
        CloseClipboard();
        return result;
    }
    QString unicode() const
    {
        const QByteArray raw = bytes(CF_UNICODETEXT, 2);
        return QString(reinterpret_cast<const QChar *>(raw.constData()), raw.size() / 2);
    }
    LCID locale() const
    {
        const QByteArray raw = bytes(CF_LOCALE, 1);
        LCID lcid = 0;
        std::memcpy(&lcid, raw.constData(), qMin(sizeof lcid, static_cast<size_t>(raw.size())));
        return lcid;
    }

    // Puts blocks on the clipboard in place of all it holds, as a copy elsewhere does.
    void store(const Formats &formats) const
    {
        QVERIFY(OpenClipboard(m_window));
        EmptyClipboard();
        for (const auto &[format, data] : formats) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(data.size()));
            std::memcpy(GlobalLock(block), data.constData(), static_cast<size_t>(data.size()));
            GlobalUnlock(block);
            SetClipboardData(format, block);
        }
        CloseClipboard();
    }

private:
    static bool isZero(const char *p, int unit)
    {
        for (int i = 0; i < unit; ++i) {
            if (p[i] != 0)
                return false;
        }
        return true;
    }
    HWND m_window;
};

QByteArray utf16z(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
}

const QString kPolish = u"Zażółć gęślą jaźń, ZAŻÓŁĆ GĘŚLĄ JAŹŃ"_s;
// The same in Windows-1250.
const QByteArray kPolish1250 =
    "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1, ZA\xaf\xd3\xa3\xc6 G\xca\x8cL\xa5 JA\x8f\xd1";

} // namespace

class TestWinClipboard : public QObject
{
    Q_OBJECT

private slots:
    void copy_data();
    void copy();
    void paste_data();
    void paste();
    void nothingToPaste();
    void copyOutlivesItsOwner();
    void failedCopyKeepsOldContent_data();
    void failedCopyKeepsOldContent();
    void windows1250InPieces();
};

void TestWinClipboard::copy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unicode");
    QTest::addColumn<QByteArray>("ansi");

    QTest::newRow("polish") << kPolish << kPolish << kPolish1250;
    QTest::newRow("lines") << u"a\nb\n\nc"_s << u"a\r\nb\r\n\r\nc"_s << QByteArray("a\r\nb\r\n\r\nc");
    QTest::newRow("empty") << QString() << QString() << QByteArray();
    // The euro sign is in the code page; a tick and Cyrillic are not.
    QTest::newRow("outside") << u"€5 ✓ Жук"_s << u"€5 ✓ Жук"_s
                             << QByteArray("\x80"
                                           "5 ? ???");
    QTest::newRow("up to nul") << u"ab\0cd"_s << u"ab"_s << QByteArray("ab");
}

void TestWinClipboard::copy()
{
    QFETCH(QString, text);
    QFETCH(QString, unicode);
    QFETCH(QByteArray, ansi);
    OtherProgram other;
    other.store({{CF_UNICODETEXT, utf16z(u"old"_s)}});

    TClipboard clipboard(makeWinClipboardBackend());
    clipboard.SetAsText(text);
    QCOMPARE(clipboard.OpenCount(), 0);

    QCOMPARE(other.unicode(), unicode);
    QCOMPARE(other.bytes(CF_TEXT, 1), ansi);
    QCOMPARE(other.locale(), LCID(0x0415));
}

void TestWinClipboard::paste_data()
{
    QTest::addColumn<Formats>("formats");
    QTest::addColumn<QString>("expected");

    QTest::newRow("unicode") << Formats{{CF_UNICODETEXT, utf16z(kPolish)}} << kPolish;
    // Line breaks come as they are: making them the panel's is the panel's rule.
    QTest::newRow("crlf") << Formats{{CF_UNICODETEXT, utf16z(u"a\r\nb\rc\n"_s)}} << u"a\r\nb\rc\n"_s;
    // A Windows-1250 program's copy, which the system turns into Unicode by its locale.
    QTest::newRow("ansi 1250") << Formats{{CF_TEXT, kPolish1250 + '\0'},
                                          {CF_LOCALE, QByteArray("\x15\x04\0\0", 4)}}
                               << kPolish;
}

void TestWinClipboard::paste()
{
    QFETCH(Formats, formats);
    QFETCH(QString, expected);
    OtherProgram other;
    other.store(formats);

    TClipboard clipboard(makeWinClipboardBackend());
    QVERIFY(clipboard.HasText());
    QCOMPARE(clipboard.AsText(), std::optional<QString>(expected));
    QCOMPARE(clipboard.OpenCount(), 0);
}

void TestWinClipboard::nothingToPaste()
{
    OtherProgram other;
    other.store({});
    TClipboard clipboard(makeWinClipboardBackend());
    QVERIFY(!clipboard.HasText());
    QCOMPARE(clipboard.AsText(), std::nullopt);
}

void TestWinClipboard::copyOutlivesItsOwner()
{
    {
        TClipboard clipboard(makeWinClipboardBackend());
        clipboard.SetAsText(kPolish);
    }
    OtherProgram other;
    QCOMPARE(other.unicode(), kPolish);
    QCOMPARE(other.bytes(CF_TEXT, 1), kPolish1250);
}

void TestWinClipboard::failedCopyKeepsOldContent_data()
{
    QTest::addColumn<int>("block");     // the store's blocks: the UTF-16 text, CF_TEXT, the locale
    QTest::addColumn<bool>("lockable"); // else it cannot be had at all

    for (int block = 0; block < 3; ++block) {
        QTest::addRow("block %d not had", block) << block << false;
        // A movable block of no bytes is one that cannot be locked.
        QTest::addRow("block %d not locked", block) << block << true;
    }
}

// A block that cannot be had or locked fails the copy before anything is
// taken off the clipboard: the other program's text stays, and the failure
// goes on to the error box.
void TestWinClipboard::failedCopyKeepsOldContent()
{
    QFETCH(int, block);
    QFETCH(bool, lockable);
    OtherProgram other;
    other.store({{CF_UNICODETEXT, utf16z(u"stary tekst"_s)}});

    int made = 0;
    TClipboard clipboard(makeWinClipboardBackend([&](std::size_t size) -> void * {
        if (made++ != block)
            return GlobalAlloc(GMEM_MOVEABLE, size);
        return lockable ? GlobalAlloc(GMEM_MOVEABLE, 0) : nullptr;
    }));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, clipboard.SetAsText(kPolish));
    QCOMPARE(clipboard.OpenCount(), 0);
    QCOMPARE(other.unicode(), u"stary tekst"_s);
    // The next copy is whole.
    made = -100;
    clipboard.SetAsText(kPolish);
    QCOMPARE(other.unicode(), kPolish);
    QCOMPARE(other.bytes(CF_TEXT, 1), kPolish1250);
}

// The code page's conversion counts in int: a text goes to it in pieces,
// which join to what one conversion gives, a pair never split.
void TestWinClipboard::windows1250InPieces()
{
    const QString text = kPolish + u" 😀€𝄞 Жук ż"_s;
    const QByteArray whole = toWindows1250(text);
    QVERIFY(whole.startsWith(kPolish1250 + " "));
    for (const qsizetype piece : {1, 2, 3, 7})
        QCOMPARE(toWindows1250(text, piece), whole);
}

QTEST_GUILESS_MAIN(TestWinClipboard)
#include "tst_winclipboard.moc"
