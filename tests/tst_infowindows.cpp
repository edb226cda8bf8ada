/*
 * Drives the program's Help and About windows with simulated keys and mouse clicks, then checks
 * their text, focus, clipboard output and visibility. The windows are made once, before the first
 * test, and reached through global pointers, so a change one test makes is seen by the next unless
 * it is undone. An opener installed at the start records addresses instead of opening them, and
 * the tests read that record. After every test or data row both windows are hidden, the record is
 * emptied and the main window is active again, which the later focus checks build on.
 */
#include "AboutFrm.h"
#include "Help.h"
#include "Shell.h"
#include "TApplication.h"
#include "TGIFAnimator.h"
#include "TLabel.h"
#include "TMemo.h"
#include "TSpeedButton.h"
#include "Unit1.h"
#include "resources.h"
#include "support/ProgramWindows.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The text About's hidden label starts with. The logo test changes the label and puts this back.
const QString kAddress = u"https://wirulak.example.org/"_s;

// Shows a window and makes it the active one, as a modal showing would, but
// without the nested loop: a key that closes it hides it at once.
bool showActive(TForm *window)
{
    window->show();
    window->activateWindow();
    // False if the window does not become active in time. Callers wrap it in QVERIFY, since keys
    // typed into an inactive window would prove nothing.
    return QTest::qWaitForWindowActive(window);
}

// A typed key goes where the platform sends it: to the window's focused control, or to the window.
void type(TForm *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A widget has a window handle only once its native window exists, so the window must have
    // been shown before this is called.
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

} // namespace

class TestInfoWindows : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test knows these two by name: the first runs once before the tests, the second after each
    // test function and after each data row.
    void initTestCase();
    void cleanup();

    void description();
    void helpText_data();
    void helpText();
    void helpRefusesEdits_data();
    void helpRefusesEdits();
    void helpCopiesSelection();
    void closeKeys_data();
    void closeKeys();
    void helpKeepsStateWhenReopened();
    void logoClickOpensAddress_data();
    void logoClickOpensAddress();
    void animationRunsWhileHidden();

private:
    // Addresses asked for since the last cleanup, in order. The opener appends to it.
    QStringList m_requests;
};

void TestInfoWindows::initTestCase()
{
    createProgramWindows();
    // The lambda keeps a pointer to this object, which main() holds until the run is over.
    Shell::setOpener([this](const QString &file) { m_requests << file; });
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void TestInfoWindows::cleanup()
{
    AboutMe->hide();
    HelpFrm->hide();
    // Without this, requests from one row of the logo test would be counted in the next.
    m_requests.clear();
    // Each test starts as the program does between showings: the main window active.
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void TestInfoWindows::description()
{
    TMemo *memo = HelpFrm->Memo1;
    QVERIFY(memo->isReadOnly());
    QVERIFY(memo->isEnabled());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->palette().color(QPalette::Base), QColor(239, 242, 247));
    QCOMPARE(memo->palette().color(QPalette::Text), QColor(0, 0, 128));
    QVERIFY(memo->font().bold());
    // The letter behind Alt+Z in closeKeys(). About's button has none, which is why the same keys
    // leave that window open.
    QCOMPARE(HelpFrm->SpeedButton1->Accelerator(), QChar(u'z'));
    QCOMPARE(HelpFrm->SpeedButton1->palette().color(QPalette::WindowText), QColor(0, 0, 128));

    // The address is there but hidden, so only the picture takes clicks.
    QCOMPARE(AboutMe->Label1->text(), kAddress);
    QVERIFY(AboutMe->Label1->isHidden());
    QCOMPARE(AboutMe->Label1->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QVERIFY(AboutMe->Label1->font().underline());
    QCOMPARE(AboutMe->Label1->font().pixelSize(), 13);
    QCOMPARE(AboutMe->Label2->text().split(u'\n').size(), 3);
    QVERIFY(AboutMe->Label2->alignment() & Qt::AlignHCenter);
    // Covers x 33 to 177 and y 42 to 102. The logo test clicks its centre and releases at a point
    // outside it, so moving the picture may call for another point there.
    QCOMPARE(AboutMe->RxGIFAnimator1->geometry(), QRect(33, 42, 145, 61));
    QCOMPARE(AboutMe->RxGIFAnimator1->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(AboutMe->SpeedButton1->Accelerator(), QChar());
    // Nothing in the About window takes the focus: the window gets the keys itself.
    for (const QWidget *child : AboutMe->findChildren<QWidget *>())
        QCOMPARE(child->focusPolicy(), Qt::NoFocus);
}

void TestInfoWindows::helpText_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");

    QTest::newRow("1 title") << 1 << u"wirulak v.0.1  -  instrukcja obsługi ()___()"_s;
    QTest::newRow("2") << 2 << QString();
    QTest::newRow("3 trailing blank") << 3 << u"1. wklej do okna tekst ze schowka - guzik WKLEJ, lub "_s;
    QTest::newRow("4") << 4 << u"napisz go w oknie"_s;
    QTest::newRow("5") << 5 << QString();
    QTest::newRow("6") << 6 << u"2 . naciśnij guzik POMIESZAJ"_s;
    QTest::newRow("7") << 7 << QString();
    QTest::newRow("8 trailing blank") << 8 << u"3. skopiuj pomieszany tekst do schowka - guzik KOPIUJ "_s;
    QTest::newRow("9") << 9 << u"(nie musisz go zaznaczać, tekst skopiuje się w całości)"_s;
    QTest::newRow("10") << 10 << QString();
    QTest::newRow("11") << 11 << u"4. wklej go tam gdzie chcesz ^^"_s;
    QTest::newRow("12") << 12 << QString();
    QTest::newRow("13") << 13 << QString();
    QTest::newRow("14 rights") << 14 << u"© 2026 autorzy wIrUlAk, wszelkie prawa zastrzeżone"_s;
}

void TestInfoWindows::helpText()
{
    QFETCH(int, line);
    QFETCH(QString, text);

    const QTextDocument *document = HelpFrm->Memo1->document();
    // Equal to the number of rows, so a line added to the text fails here even though no row names
    // it.
    QCOMPARE(document->blockCount(), 14);
    QCOMPARE(document->findBlockByNumber(line - 1).text(), text);
}

void TestInfoWindows::helpRefusesEdits_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("letter") << int(Qt::Key_A) << int(Qt::NoModifier);
    // The button's accelerator letter without Alt: it must neither be typed nor close the window.
    QTest::newRow("z alone") << int(Qt::Key_Z) << int(Qt::NoModifier);
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier);
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier);
    QTest::newRow("cut") << int(Qt::Key_X) << int(Qt::ControlModifier);
    QTest::newRow("paste") << int(Qt::Key_V) << int(Qt::ControlModifier);
    QTest::newRow("paste Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
}

void TestInfoWindows::helpRefusesEdits()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    TMemo *memo = HelpFrm->Memo1;
    const QString before = memo->toPlainText();
    // Gives the paste rows something to insert, otherwise they would pass even if the memo took
    // edits.
    QGuiApplication::clipboard()->setText(u"wklejony"_s);
    QVERIFY(showActive(HelpFrm));
    // Something selected, so that cut and Delete would have something to take.
    QTextCursor cursor = memo->textCursor();
    // Anchor at 3 and caret at 10 select seven characters.
    cursor.setPosition(3);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);

    type(HelpFrm, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(memo->toPlainText(), before);
    // Tells a key that was refused from one that left the text alone because it closed the window.
    QVERIFY(HelpFrm->isVisible());
}

void TestInfoWindows::helpCopiesSelection()
{
    TMemo *memo = HelpFrm->Memo1;
    QClipboard *clipboard = QGuiApplication::clipboard();
    QString byKeys;
    QString byMenu;
    QStringList editActions;
    QVERIFY(showActive(HelpFrm));
    QCOMPARE(QApplication::focusWidget(), memo);

    // The caret moves with the keys: line 3, selected to its end.
    type(HelpFrm, Qt::Key_Home, Qt::ControlModifier);
    type(HelpFrm, Qt::Key_Down);
    type(HelpFrm, Qt::Key_Down);
    type(HelpFrm, Qt::Key_End, Qt::ShiftModifier);
    // Emptied before each copy, so that the text read back can only come from that copy.
    clipboard->clear();
    type(HelpFrm, Qt::Key_C, Qt::ControlModifier);
    byKeys = clipboard->text();

    type(HelpFrm, Qt::Key_Down, Qt::ShiftModifier);
    clipboard->clear();
    // The caller owns this menu. It is built while the selection stands, because copying is
    // enabled only when something is selected.
    const std::unique_ptr<QMenu> menu(memo->createStandardContextMenu());
    for (QAction *action : menu->actions()) {
        if (action->isEnabled() && action->objectName().startsWith(u"edit-"_s))
            editActions << action->objectName();
        if (action->objectName() == u"edit-copy"_s)
            action->trigger();
    }
    byMenu = clipboard->text();
    QCOMPARE(byKeys, u"1. wklej do okna tekst ze schowka - guzik WKLEJ, lub "_s);
    QCOMPARE(byMenu, u"1. wklej do okna tekst ze schowka - guzik WKLEJ, lub \nnapisz go w oknie"_s);
    // The menu offers copying, and nothing that would change the text.
    QCOMPARE(editActions, QStringList{u"edit-copy"_s});

    // The menu the user gets speaks Polish like the rest of the program.
    const QPoint at = memo->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, memo->viewport()->mapToGlobal(at));
    // Sent to the viewport, as a right click would be, so that the memo's own handling builds the
    // menu. The menu is still open when the call returns.
    QCoreApplication::sendEvent(memo->viewport(), &event);
    const QList<QMenu *> menus = memo->findChildren<QMenu *>();
    QVERIFY(!menus.isEmpty());
    // The menu made above is still alive and may be among those found, so the newest, last in the
    // list, is taken.
    QMenu *shown = menus.back();
    QStringList captions;
    for (const QAction *action : shown->actions()) {
        if (!action->isSeparator())
            captions << action->text().section(u'\t', 0, 0);
    }
    // Closed before the comparison, because a failed QCOMPARE returns at once and would leave the
    // popup open for the next test.
    shown->close();
    QCOMPARE(captions, (QStringList{u"&Kopiuj"_s, u"Zaznacz &wszystko"_s}));
}

void TestInfoWindows::closeKeys_data()
{
    QTest::addColumn<bool>("help");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("closes");

    QTest::newRow("help Esc") << true << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
    QTest::newRow("help Alt+Z") << true << int(Qt::Key_Z) << int(Qt::AltModifier) << true;
    // Shift must not matter: the accelerator is matched for a capital Z as well.
    QTest::newRow("help Alt+Shift+Z")
        << true << int(Qt::Key_Z) << int(Qt::AltModifier | Qt::ShiftModifier) << true;
    QTest::newRow("help Alt+Q") << true << int(Qt::Key_Q) << int(Qt::AltModifier) << false;
    QTest::newRow("about Esc") << false << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
    QTest::newRow("about Alt+Z") << false << int(Qt::Key_Z) << int(Qt::AltModifier) << false;
    QTest::newRow("about Enter") << false << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
}

void TestInfoWindows::closeKeys()
{
    QFETCH(bool, help);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, closes);

    TForm *window = help ? static_cast<TForm *>(HelpFrm) : static_cast<TForm *>(AboutMe);
    QVERIFY(showActive(window));
    // The Help window's text has the focus; the About window takes the keys itself.
    QCOMPARE(QApplication::focusWidget(), help ? static_cast<QWidget *>(HelpFrm->Memo1) : nullptr);
    type(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(window->isVisible(), !closes);
}

void TestInfoWindows::helpKeepsStateWhenReopened()
{
    TMemo *memo = HelpFrm->Memo1;
    QVERIFY(showActive(HelpFrm));
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(20);
    cursor.setPosition(50, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    QTest::mouseClick(HelpFrm->SpeedButton1, Qt::LeftButton);
    QVERIFY(HelpFrm->isHidden());
    // Takes the focus away from Help, so that finding it in the text later shows that the new
    // showing put it there.
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));

    // Shown again as the main window shows it: modally, with the focus in the text.
    bool focused = false;
    QTextCursor seen;
    // Queued before ShowModal(), which blocks in its own event loop; the timer fires inside that
    // loop. The lambda only records and then always types Esc: a failed check in here would return
    // before the key and leave the window open with the test stuck. The captured locals outlive
    // it, as ShowModal() returns only after the window closes.
    QTimer::singleShot(0, HelpFrm, [&] {
        focused = QTest::qWaitFor([memo] { return memo->hasFocus(); });
        seen = memo->textCursor();
        type(HelpFrm, Qt::Key_Escape);
    });
    QCOMPARE(HelpFrm->ShowModal(), TForm::mrCancel);
    QVERIFY(focused);
    QCOMPARE(seen.anchor(), 20);
    QCOMPARE(seen.position(), 50);
}

void TestInfoWindows::logoClickOpensAddress_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("releaseOver");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("requests");

    QTest::newRow("click") << kAddress << true << false << 1 << 1;
    QTest::newRow("two clicks") << kAddress << true << false << 2 << 2;
    // One double click asks once, where two separate clicks ask twice.
    QTest::newRow("double click") << kAddress << true << true << 1 << 1;
    QTest::newRow("release beside") << kAddress << false << false << 1 << 0;
    QTest::newRow("empty address") << QString() << true << false << 1 << 1;
}

void TestInfoWindows::logoClickOpensAddress()
{
    QFETCH(QString, caption);
    QFETCH(bool, releaseOver);
    QFETCH(bool, doubleClick);
    QFETCH(int, times);
    QFETCH(int, requests);

    AboutMe->Label1->setText(caption);
    // Runs on a failed check too, so the label is right again for the next row and for
    // description().
    const auto restore = qScopeGuard([] { AboutMe->Label1->setText(kAddress); });
    AboutMe->show();
    QVERIFY(QTest::qWaitForWindowExposed(AboutMe));

    QWindow *handle = AboutMe->windowHandle();
    const QPoint over = AboutMe->RxGIFAnimator1->geometry().center();
    // The centre is (105, 72); (5, 120) is left of the picture and below it, so the button goes
    // down on the logo and comes up beside it.
    const QPoint release = releaseOver ? over : QPoint(5, 120);
    for (int i = 0; i < times; ++i) {
        if (doubleClick) {
            QTest::mouseDClick(handle, Qt::LeftButton, {}, over);
        } else {
            QTest::mousePress(handle, Qt::LeftButton, {}, over);
            QTest::mouseRelease(handle, Qt::LeftButton, {}, release);
        }
    }
    // A list of that many copies of the caption, so one comparison checks both the number of
    // requests and the address in each; zero gives an empty list.
    QCOMPARE(m_requests, QStringList(requests, caption));
    QVERIFY(AboutMe->isVisible());
}

void TestInfoWindows::animationRunsWhileHidden()
{
    // The cycle started when the window was made and goes on while it is hidden.
    TGIFAnimator *logo = AboutMe->RxGIFAnimator1;
    QVERIFY(AboutMe->isHidden());
    QVERIFY(logo->IsAnimating());
    QSignalSpy changes(logo, &TGIFAnimator::frameChanged);
    // Runs the event loop for up to a second and fails if no frame change comes in that time.
    QVERIFY(changes.wait(1000));
    QVERIFY(AboutMe->isHidden());

    // Showing the window shows the frame reached, not the first.
    const int reached = logo->FrameIndex();
    AboutMe->show();
    // Compared straight after show(), without the test running an event loop in between, so the
    // cycle gets no turn to move on.
    QCOMPARE(logo->FrameIndex(), reached);
}

int main(int argc, char **argv)
{
    // Made before the test object, since widgets need an application, and destroyed after it. The
    // exit code is nonzero when a test fails.
    TApplication app;
    TestInfoWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_infowindows.moc"
