/*
 * Checks what the program's paste and copy buttons do to the clipboard, mostly through the exact
 * order of calls that TClipboard makes on its backend. Before each test and data row, init puts a
 * new RecordingBackend in place and resets the panel; a test then sets its content and failures,
 * clicks a button and compares the log, the content and the panel. The backend found at first is
 * kept in m_qt, and qtClipboard puts it back to try the real thing. The last test compares
 * HeldText's bytes with Qt's own conversion.
 */
#include "AboutFrm.h"
#include "ErrorBox.h"
#include "Help.h"
#include "TApplication.h"
#include "TClipboard.h"
#include "TSpeedButton.h"
#include "TTextPanel.h"
#include "Unit1.h"
#include "resources.h"
#include "support/ProgramWindows.h"
#include "support/SplitMix64.h"

#ifdef Q_OS_UNIX
#include "HeldText.h"
#endif

#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A clipboard that logs each call in order. Like Qt's it replaces its content
// only on a successful store; it can refuse to open or fail to read or store.
class RecordingBackend : public ClipboardBackend
{
public:
    QStringList log;
    std::optional<QString> held; // nothing: empty, or a picture only
    // Set by a test beside held; a successful store clears it, which shows that the copy took the
    // picture's place.
    bool picture = false;
    bool openFails = false;
    bool readFails = false;
    bool storeFails = false;

    bool hasText() override
    {
        log << u"has-text"_s;
        return held.has_value();
    }
    // A refused open is logged too, and leaves the clipboard shut for the calls after it.
    bool open() override
    {
        log << u"open"_s;
        m_open = !openFails;
        return m_open;
    }
    void close() override
    {
        log << u"close"_s;
        m_open = false;
    }
    std::optional<QString> text() override
    {
        log << u"text"_s;
        // Throws after logging, so the log still shows how far the read got.
        if (readFails)
            throw std::bad_alloc();
        return m_open ? held : std::nullopt;
    }
    // Only logged: held stays, and so the old content outlives a store that fails after it.
    void empty() override { log << u"empty"_s; }
    void store(const QString &stored) override
    {
        // Logged before the checks, so a store on an unopened clipboard shows in the log although
        // nothing is kept.
        log << u"store "_s + stored;
        if (!m_open)
            return;
        // Throws before held changes.
        if (storeFails)
            throw std::runtime_error("Nie można zapisać schowka");
        held = stored;
        picture = false;
    }

private:
    bool m_open = false;
};

// Splits at every comma, so a text named in an expected log must not contain one.
QStringList split(const QString &calls)
{
    return calls.split(u',');
}

} // namespace

class TestClipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openCountAndEmptiedFlag();
    void paste_data();
    void paste();
    void equalPasteKeepsCaret_data();
    void equalPasteKeepsCaret();
    void copy_data();
    void copy();
    void failureClosesAndReachesErrorBox_data();
    void failureClosesAndReachesErrorBox();
    void qtClipboard();
#ifdef Q_OS_UNIX
    void heldTextIsUtf8_data();
    void heldTextIsUtf8();
#endif

private:
    // Borrowed: Clipboard() owns the backend, and init sets this anew each time. In qtClipboard it
    // points to a backend already replaced and must not be used.
    RecordingBackend *m_clipboard = nullptr;
    std::unique_ptr<ClipboardBackend> m_qt;
    QStringList m_shown;
};

void TestClipboard::initTestCase()
{
    createProgramWindows();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // Error texts are collected instead of shown, so a failing operation does not stop the run
    // with a dialog.
    ErrorBox::setPresenter([this](const QString &, const QString &text) { m_shown << text; });
}

void TestClipboard::init()
{
    auto recording = std::make_unique<RecordingBackend>();
    m_clipboard = recording.get();
    auto previous = Clipboard()->SetBackend(std::move(recording));
    // The first backend handed back is the program's own and is kept. Later ones are the recorders
    // of earlier tests and end with this function. After qtClipboard has moved m_qt away it is
    // null, so the next init picks the program's backend up again.
    if (!m_qt)
        m_qt = std::move(previous);
    Form1->Memo1->SetText(u"stary tekst"_s);
    m_shown.clear();
}

void TestClipboard::cleanup()
{
    // Runs after every test and row, so it also catches an open left without its close by a click
    // that failed.
    QCOMPARE(Clipboard()->OpenCount(), 0);
}

void TestClipboard::openCountAndEmptiedFlag()
{
    TClipboard *clipboard = Clipboard();
    clipboard->Open();
    // Only the outermost open reaches the backend: two calls here, one "open" in the log.
    clipboard->Open();
    QCOMPARE(clipboard->OpenCount(), 2);
    QVERIFY(!clipboard->Emptied());
    clipboard->SetAsText(u"pierwszy"_s);
    QVERIFY(clipboard->Emptied());
    // The flag is set by now, so this store does not empty the clipboard again, and the first
    // close of two leaves it open.
    clipboard->SetAsText(u"drugi"_s);
    clipboard->Close();
    QCOMPARE(m_clipboard->log, split(u"open,empty,store pierwszy,store drugi"_s));
    clipboard->Close();
    QCOMPARE(m_clipboard->log.last(), u"close"_s);
    clipboard->Close(); // one close too many only counts
    QCOMPARE(clipboard->OpenCount(), 0);

    // Each outermost open starts with the flag clear.
    m_clipboard->log.clear();
    // On its own, SetAsText opens and closes by itself; the second "empty" in the test shows that
    // the flag was cleared.
    clipboard->SetAsText(u"trzeci"_s);
    QCOMPARE(m_clipboard->log, split(u"open,empty,store trzeci,close"_s));
}

void TestClipboard::paste_data()
{
    QTest::addColumn<std::optional<QString>>("clipboard");
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("calls");

    // The calls of a paste that finds text. They are the same when the clipboard cannot be opened:
    // the read is tried, gives nothing, and the close still follows.
    const QString read = u"has-text,open,text,close"_s;
    QTest::newRow("text") << std::optional(u"Zażółć gęślą jaźń\nAla"_s) << false
                          << u"Zażółć gęślą jaźń\nAla"_s << read;
    // An empty text is still a text and empties the panel, while a picture alone leaves the panel
    // as it was.
    QTest::newRow("empty") << std::optional(QString()) << false << QString() << read;
    // The literal carries its length, so the NUL and "po" are in the clipboard; the panel gets
    // what comes before the NUL.
    QTest::newRow("nul") << std::optional(u"przed\0po"_s) << false << u"przed"_s << read;
    // Both CRLF and a lone CR become one LF.
    QTest::newRow("crlf") << std::optional(u"a\r\nb\r\n\r\nc\rd"_s) << false << u"a\nb\n\nc\nd"_s << read;
    QTest::newRow("picture") << std::optional<QString>() << false << u"stary tekst"_s << u"has-text"_s;
    QTest::newRow("unopenable") << std::optional(u"nowy"_s) << true << u"stary tekst"_s << read;
}

void TestClipboard::paste()
{
    QFETCH(std::optional<QString>, clipboard);
    QFETCH(bool, openFails);
    QFETCH(QString, panel);
    QFETCH(QString, calls);

    m_clipboard->held = clipboard;
    m_clipboard->picture = !clipboard;
    m_clipboard->openFails = openFails;
    // A selection does not matter: the whole text is replaced.
    Form1->Memo1->SetSelection(2, 5);

    QTest::mouseClick(Form1->SpeedButton3, Qt::LeftButton);
    QCOMPARE(Form1->Memo1->Text(), panel);
    QCOMPARE(m_clipboard->log, split(calls));
    QCOMPARE(m_clipboard->held, clipboard);
    QVERIFY(m_shown.isEmpty());
}

void TestClipboard::equalPasteKeepsCaret_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::newRow("same") << u"linia\n"_s.repeated(40);
    QTest::newRow("crlf") << u"linia\r\n"_s.repeated(40);
}

void TestClipboard::equalPasteKeepsCaret()
{
    QFETCH(QString, clipboard);
    TTextPanel *panel = Form1->Memo1;
    panel->SetText(u"linia\n"_s.repeated(40));
    // A backward selection in a text of 240 units. Setting the text anew would lose it, the scroll
    // position or the undo count, so each of them shows whether an equal paste was left undone.
    panel->SetSelection(130, 124);
    panel->verticalScrollBar()->setValue(10);
    // Counted after the preparation, which may add steps itself.
    const qsizetype undoSteps = panel->AvailableUndoSteps();

    m_clipboard->held = clipboard;
    QTest::mouseClick(Form1->SpeedButton3, Qt::LeftButton);
    QCOMPARE(panel->Anchor(), 130);
    QCOMPARE(panel->Position(), 124);
    QCOMPARE(panel->verticalScrollBar()->value(), 10);
    QCOMPARE(panel->AvailableUndoSteps(), undoSteps);
}

void TestClipboard::copy_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<std::optional<QString>>("clipboard");

    QTest::newRow("text") << u"Zażółć\ngęślą"_s << false << std::optional(u"Zażółć\ngęślą"_s);
    QTest::newRow("empty") << QString() << false << std::optional(QString());
    // The store is called but keeps nothing, so the new recorder's content is still missing.
    QTest::newRow("unopenable") << u"nowy"_s << true << std::optional<QString>();
}

void TestClipboard::copy()
{
    QFETCH(QString, panel);
    QFETCH(bool, openFails);
    QFETCH(std::optional<QString>, clipboard);

    m_clipboard->picture = true;
    m_clipboard->openFails = openFails;
    Form1->Memo1->SetText(panel);
    // In the middle, so that a caret moved to either end by the copy would be noticed.
    Form1->Memo1->SetCaret(panel.size() / 2);
    const qsizetype caret = Form1->Memo1->Position();

    QTest::mouseClick(Form1->SpeedButton5, Qt::LeftButton);
    QCOMPARE(m_clipboard->log, split(u"open,empty,store "_s + panel + u",close"_s));
    QCOMPARE(m_clipboard->held, clipboard);
    QCOMPARE(m_clipboard->picture, openFails); // the picture is gone with a store
    QCOMPARE(Form1->Memo1->Text(), panel);
    QCOMPARE(Form1->Memo1->Position(), caret);
    QVERIFY(m_shown.isEmpty());
}

void TestClipboard::failureClosesAndReachesErrorBox_data()
{
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("shown");

    // A failed allocation gets the program's own wording; the text of the other exception is shown
    // with a full stop added.
    QTest::newRow("read") << true << u"has-text,open,text,close"_s << u"Za mało pamięci."_s;
    QTest::newRow("store") << false << u"open,empty,store nowy,close"_s << u"Nie można zapisać schowka."_s;
}

void TestClipboard::failureClosesAndReachesErrorBox()
{
    QFETCH(bool, paste);
    QFETCH(QString, calls);
    QFETCH(QString, shown);

    m_clipboard->held = u"stary schowek"_s;
    // One of the two failures is on in each row, matching the button clicked below.
    m_clipboard->readFails = paste;
    m_clipboard->storeFails = !paste;
    Form1->Memo1->SetText(u"nowy"_s);

    QTest::mouseClick(paste ? Form1->SpeedButton3 : Form1->SpeedButton5, Qt::LeftButton);
    // The log ends with "close" although the call before it threw: the clipboard must not stay
    // open after an exception.
    QCOMPARE(m_clipboard->log, split(calls));
    QCOMPARE(m_shown, QStringList{shown});
    QCOMPARE(m_clipboard->held, std::optional(u"stary schowek"_s));
    QCOMPARE(Form1->Memo1->Text(), u"nowy"_s);
}

// Qt's own clipboard, in-process on the offscreen platform: a picture alone
// is no text, and a copy replaces it.
void TestClipboard::qtClipboard()
{
    // Moves the real backend in; the recorder it replaces is not kept.
    Clipboard()->SetBackend(std::move(m_qt));
    QClipboard *system = QGuiApplication::clipboard();
    auto *picture = new QMimeData;
    picture->setImageData(QImage(4, 4, QImage::Format_RGB32));
    // The clipboard takes ownership of the data, so it is not deleted here.
    system->setMimeData(picture);

    QTest::mouseClick(Form1->SpeedButton3, Qt::LeftButton);
    QCOMPARE(Form1->Memo1->Text(), u"stary tekst"_s);

    QTest::mouseClick(Form1->SpeedButton5, Qt::LeftButton);
    QVERIFY(system->mimeData());
    QVERIFY(!system->mimeData()->hasImage());
    QCOMPARE(system->text(), u"stary tekst"_s);

    system->setText(u"a\r\nb\0c"_s);
    QTest::mouseClick(Form1->SpeedButton3, Qt::LeftButton);
    QCOMPARE(Form1->Memo1->Text(), u"a\nb"_s);
    QVERIFY(m_shown.isEmpty());
}

#ifdef Q_OS_UNIX
void TestClipboard::heldTextIsUtf8_data()
{
    QTest::addColumn<QString>("text");

    const QString prose = u"Zażółć gęślą jaźń, a kot ma Alę. "_s;
    QTest::newRow("ASCII") << QString(100000, u'a') + u"xyz"_s;
    QTest::newRow("Polish") << prose.repeated(5000);
    QTest::newRow("wider") << (prose + u"€ 漢字 😀 "_s).repeated(3000);
    // The pair starts at 65535, so a piece of 65536 units would end between its halves.
    QTest::newRow("pair at a piece's end") << QString(65535, u'a') + u"😀b"_s + prose.repeated(100);
    // A first half with no second, a second with no first, and a first half as the very last unit,
    // where nothing follows to complete it.
    QTest::newRow("lone surrogates") << u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC00) +
                                            prose.repeated(3000) + QChar(0xD83D);
    // Runs of each kind, long and short, anywhere.
    const QStringList kinds = {u"a kot "_s, u"żółć"_s, u"€漢"_s, u"😀"_s, QString(QChar(0xDC00)), u"\r\n"_s};
    // A fixed seed, so each run gets the same text and a failure can be repeated.
    SplitMix64 random(7);
    QString mixed;
    while (mixed.size() < 200000)
        mixed += kinds[random.below(kinds.size())].repeated(1 + random.below(40));
    QTest::newRow("mixed") << mixed;
}

// A copy is held as Qt would convert the whole text, lone surrogates alike.
void TestClipboard::heldTextIsUtf8()
{
    QFETCH(QString, text);
    const HeldText held = holdText(text);
    QCOMPARE(QByteArray(held.utf8.data(), qsizetype(held.utf8.size())), text.toUtf8());
}
#endif

int main(int argc, char **argv)
{
    // Made before the tests run, since the windows that initTestCase creates need an application
    // object.
    TApplication app;
    TestClipboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboard.moc"
