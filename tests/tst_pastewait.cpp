// The UI thread's side of a paste, on the program's own windows (offscreen):
// while another program's answer is awaited the user's input is held back and
// follows the paste, Esc and a close request to the main window cancel the
// paste without reaching the window and drop that input, the pointer shows
// the wait, and the panel keeps its text on every outcome but a text.
#include "ErrorBox.h"
#include "PasteWait.h"
#include "TApplication.h"
#include "TClipboard.h"
#include "TSpeedButton.h"
#include "TTextPanel.h"
#include "Unit1.h"
#include "support/ProgramWindows.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <poll.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using paste::Outcome;

namespace {

// Another program that answers after a while with an outcome, unless the
// paste is cancelled first.
class AnsweringBackend : public ClipboardBackend
{
public:
    std::chrono::milliseconds answersAfter{0};
    Outcome outcome = Outcome::Text;
    bool cancelled = false;

    bool hasText() override { return true; }
    bool open() override { return true; }
    void close() override {}
    std::optional<QString> text() override
    {
        const Outcome got = whilePasting(paste::Limits::standard(), [this](const paste::Cancel &cancel) {
            pollfd pfd{cancel.descriptor(), POLLIN, 0};
            ::poll(&pfd, 1, int(answersAfter.count()));
            cancelled = cancel.cancelled();
            return cancelled ? Outcome::Cancelled : outcome;
        });
        return got == Outcome::Text ? std::optional(u"wklejony"_s) : std::nullopt;
    }
    void empty() override {}
    void store(const QString &) override {}
};

// The keys that reach the panel, each as the panel's text it found.
class InputSeen : public QObject
{
public:
    QStringList seen;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            seen << Form1->Memo1->Text();
        return false;
    }
};

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestPasteWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void paste_data();
    void paste();
};

void TestPasteWait::initTestCase()
{
    createProgramWindows();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void TestPasteWait::paste_data()
{
    QTest::addColumn<QString>("action"); // at 400 ms
    QTest::addColumn<int>("answersAfterMs");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("seen"); // the panel's text as each key that reached it found it

    const QString old = u"stary tekst"_s;
    QTest::newRow("text") << QString() << 800 << Outcome::Text << u"wklejony"_s << QString() << QStringList();
    // Keys typed meanwhile reach the panel after the paste, in order (the
    // clicks, on X11: tests/e2e/paste.sh).
    QTest::newRow("input meanwhile") << u"input"_s << 800 << Outcome::Text << u"xywklejony"_s << QString()
                                     << QStringList{u"wklejony"_s, u"xwklejony"_s};
    QTest::newRow("no text") << QString() << 800 << Outcome::NoText << old << QString() << QStringList();
    // A paste that gives up drops the input meanwhile: the error box is up.
    const QString silent = ErrorBox::text(paste::failureMessage(Outcome::Silent, paste::Limits::standard()));
    QTest::newRow("silent owner") << u"input"_s << 800 << Outcome::Silent << old << silent << QStringList();
    QTest::newRow("Esc") << u"Esc"_s << 10000 << Outcome::Text << old << QString() << QStringList();
    QTest::newRow("input, then Esc") << u"input Esc"_s << 10000 << Outcome::Text << old << QString()
                                     << QStringList();
    QTest::newRow("close request") << u"close"_s << 10000 << Outcome::Text << old << QString()
                                   << QStringList();
}

void TestPasteWait::paste()
{
    QFETCH(QString, action);
    QFETCH(int, answersAfterMs);
    QFETCH(Outcome, outcome);
    QFETCH(QString, panel);
    QFETCH(QString, shown);
    QFETCH(QStringList, seen);

    auto backend = std::make_unique<AnsweringBackend>();
    AnsweringBackend *answering = backend.get();
    answering->answersAfter = std::chrono::milliseconds(answersAfterMs);
    answering->outcome = outcome;
    Clipboard()->SetBackend(std::move(backend));
    QStringList messages;
    ErrorBox::setPresenter([&](const QString &, const QString &text) { messages << text; });
    Form1->Memo1->SetText(u"stary tekst"_s);
    Form1->Memo1->SetCaret(0);
    Form1->Memo1->setFocus();

    InputSeen input;
    Form1->Memo1->installEventFilter(&input);

    std::optional<Qt::CursorShape> cursor;
    QTimer::singleShot(400ms, Form1, [&] {
        if (const QCursor *pointer = QGuiApplication::overrideCursor())
            cursor = pointer->shape();
        QWindow *window = Form1->windowHandle();
        if (action.contains(u"input"_s)) {
            QTest::keyClick(window, Qt::Key_X);
            QTest::keyClick(window, Qt::Key_Y);
        }
        if (action.contains(u"Esc"_s))
            QTest::keyClick(window, Qt::Key_Escape);
        if (action == u"close"_s)
            window->close();
    });
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(Form1->SpeedButton3, Qt::LeftButton);
    const qint64 took = timer.elapsed();
    QCoreApplication::processEvents(); // what input was held back would come now
    ErrorBox::setPresenter({});
    Form1->Memo1->removeEventFilter(&input);

    QCOMPARE(Form1->Memo1->Text(), panel);
    QTRY_COMPARE(input.seen, seen);
    QCOMPARE(messages.join(u'|'), shown);
    QCOMPARE(cursor, std::optional(Qt::WaitCursor));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(!TApplication::instance()->Terminated());
    QVERIFY(Form1->isVisible());
    QCOMPARE(answering->cancelled, action.contains(u"Esc"_s) || action == u"close"_s);
    QVERIFY2(took < std::min(answersAfterMs, 2000) + 1500, qPrintable(QString::number(took)));
}

int main(int argc, char **argv)
{
    TApplication app;
    TestPasteWait test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pastewait.moc"
