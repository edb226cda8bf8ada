/*
 * Drives the real program windows with simulated mouse, key, accessibility and window-system input
 * and checks what the user would see. The three windows are created once and shared by the tests,
 * and the panel is emptied and focused before each one, so a test may change the text but must
 * leave the secondary windows closed. Expected mixes are recomputed from the clock's seed. A call
 * that opens a modal window does not return until that window closes, so those tests queue a timer
 * callback first, which looks at the windows from the nested loop, records what it finds in local
 * flags and presses Esc; the checks follow once the loop has ended.
 */
#include "AboutFrm.h"
#include "ErrorBox.h"
#include "Help.h"
#include "MixLetterCase.h"
#include "MixSeed.h"
#include "TApplication.h"
#include "TImage.h"
#include "TMemo.h"
#include "TSpeedButton.h"
#include "TTextPanel.h"
#include "Unit1.h"
#include "resources.h"
#include "support/ProgramWindows.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The copy is what gets mixed: the non-const data() detaches it from the shared buffer, so the
// caller's text keeps its letters and can serve as the "before" for another seed.
QString mixed(const QString &text, std::uint32_t seed)
{
    QString copy = text;
    MixPanelText(reinterpret_cast<char16_t *>(copy.data()), std::size_t(copy.size()), seed);
    return copy;
}

// Runs the mix as the user would and checks the result against the clock's
// seed, read before and after so a second boundary cannot fail the test.
bool mixMatchesClock(const std::function<void()> &run, const QString &before)
{
    // The button handler takes its own seed somewhere between these two readings, so the seed it
    // used lies in first..last. Usually both are equal and one candidate is tried; if the clock
    // moves from 100 to 101 during the run, both 100 and 101 are tried.
    const std::uint32_t first = MixSeedFromClock();
    run();
    const std::uint32_t last = MixSeedFromClock();
    const QString after = Form1->Memo1->Text();
    // The end test is "not equal to last + 1" rather than "at most last" because the arithmetic is
    // unsigned: with last at 0xFFFFFFFF, last + 1 wraps to 0 and the loop still stops after that
    // seed.
    for (std::uint32_t seed = first; seed != last + 1; ++seed) {
        if (after == mixed(before, seed))
            return true;
    }
    qWarning() << "panel holds" << after << "not a mix of" << before;
    return false;
}

} // namespace

// Qt Test runs the slots in the order they are declared here, and a slot ending in _data supplies
// the rows for the slot of the same name. init() runs again before each row, not just before each
// function.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void description();
    void screenReaderNames_data();
    void screenReaderNames();
    void mixCaret_data();
    void mixCaret();
    void mixSkipsEqualWrite();
    void equalWriteKeepsSelection();
    void textIsTheDocuments_data();
    void textIsTheDocuments();
    void keyboard_data();
    void keyboard();
    void speedButtonMouse();
    void modalShowing_data();
    void modalShowing();
    void modalHoldsMainWindow_data();
    void modalHoldsMainWindow();
    void modalComesForward_data();
    void modalComesForward();
    void errorBoxText_data();
    void errorBoxText();
    void exceptionInHandlerReachesErrorBox();
    void escEndsProgram(); // last: it ends the application's loop for good
};

void TestMainWindow::initTestCase()
{
    // The windows must exist before any data function runs, because the rows of
    // screenReaderNames_data() store pointers to them and to their controls.
    createProgramWindows();
    QCOMPARE(TApplication::instance()->MainForm(), Form1);
    // Activation comes from the window system some time after the window is shown. Keyboard focus
    // and shortcuts work only in an active window, so the tests must not start before it.
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void TestMainWindow::init()
{
    Form1->Memo1->Clear();
    Form1->Memo1->setFocus();
    // Focus may arrive only after events are processed, hence the retrying check. A failure here
    // also shows that an earlier test left the main window disabled or inactive.
    QTRY_VERIFY(Form1->Memo1->hasFocus());
}

void TestMainWindow::description()
{
    QCOMPARE(Form1->windowTitle(), u"wIrUlAk"_s);
    QCOMPARE(Form1->size(), QSize(339, 271));
    QCOMPARE(Form1->Memo1->geometry(), QRect(4, 8, 329, 185));
    // The background lies under every control, at its natural size.
    QCOMPARE(Form1->Image1->Image().size(), QSize(341, 272));
    // Sibling widgets created later are drawn above earlier ones, so the order of the children
    // stands for the stacking order. The image must come directly before the first button; were it
    // created later, it would cover that button.
    QCOMPARE(Form1->children().indexOf(static_cast<QObject *>(Form1->Image1)),
             Form1->children().indexOf(static_cast<QObject *>(Form1->SpeedButton1)) - 1);
    QCOMPARE(Form1->SpeedButton4->Caption(), u"&pomieszaj"_s);
    // The accelerator is the letter after the ampersand in the caption. SpeedButton1 has no marked
    // letter and reports a null QChar, which must not match any key.
    QCOMPARE(Form1->SpeedButton4->Accelerator(), QChar(u'p'));
    QCOMPARE(Form1->SpeedButton1->Accelerator(), QChar());
    QCOMPARE(Form1->palette().color(QPalette::Window), QColor(239, 242, 247));
    QCOMPARE(Form1->SpeedButton3->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    QVERIFY(Form1->SpeedButton3->font().bold());
    QCOMPARE(Form1->Memo1->font().pixelSize(), 11);
    QVERIFY(!Form1->Memo1->font().bold());
    // The panel is the only control that takes the focus.
    for (auto *button : Form1->findChildren<TSpeedButton *>())
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    QCOMPARE(AboutMe->size(), QSize(210, 133));
    QCOMPARE(AboutMe->windowTitle(), u"o..."_s);
    QCOMPARE(HelpFrm->size(), QSize(334, 229));
    QCOMPARE(HelpFrm->windowTitle(), u"pomoc"_s);
}

void TestMainWindow::screenReaderNames_data()
{
    QTest::addColumn<QWidget *>("widget");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");

    QTest::newRow("main window") << static_cast<QWidget *>(Form1) << QAccessible::Window << u"wIrUlAk"_s;
    QTest::newRow("help window") << static_cast<QWidget *>(HelpFrm) << QAccessible::Dialog << u"pomoc"_s;
    QTest::newRow("about window") << static_cast<QWidget *>(AboutMe) << QAccessible::Dialog << u"o..."_s;
    QTest::newRow("panel") << static_cast<QWidget *>(Form1->Memo1) << QAccessible::EditableText
                           << u"tekst do pomieszania"_s;
    QTest::newRow("help text") << static_cast<QWidget *>(HelpFrm->Memo1) << QAccessible::EditableText
                               << u"instrukcja obsługi"_s;
    const std::pair<TSpeedButton *, QString> buttons[] = {
        {Form1->SpeedButton1, u"o..."_s},         {Form1->SpeedButton2, u"pomoc"_s},
        {Form1->SpeedButton3, u"wklej tekst"_s},  {Form1->SpeedButton4, u"pomieszaj"_s},
        {Form1->SpeedButton5, u"kopiuj tekst"_s}, {Form1->SpeedButton6, u"zamknij"_s},
        {HelpFrm->SpeedButton1, u"zamknij"_s},    {AboutMe->SpeedButton1, u"zamknij"_s}};
    for (const auto &[button, name] : buttons) {
        // The row name joins the window's and the button's object names, because SpeedButton1
        // exists in all three windows and the button name alone would not tell the rows apart.
        QTest::addRow("%s %s", qPrintable(button->window()->objectName()), qPrintable(button->objectName()))
            << static_cast<QWidget *>(button) << QAccessible::Button << name;
    }
}

void TestMainWindow::screenReaderNames()
{
    QFETCH(QWidget *, widget);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);

    // Qt caches the interface and keeps ownership of it, so the test must not delete it.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface);
    QCOMPARE(iface->role(), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
}

// The expected caret is the start of the selection, whichever way it was made: anchor 9 with
// position 3 and anchor 3 with position 9 both give 3. With no selection the caret stays where it
// was.
void TestMainWindow::mixCaret_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("caret");

    const QString lines = u"Ala ma kota\nŻółw ma skorupę\nkoniec"_s;
    QTest::newRow("empty panel") << QString() << 0 << 0 << 0;
    QTest::newRow("right to left") << lines << 9 << 3 << 3;
    QTest::newRow("left to right") << lines << 3 << 9 << 3;
    QTest::newRow("whole text") << lines << 0 << int(lines.size()) << 0;
    QTest::newRow("caret at end") << lines << int(lines.size()) << int(lines.size()) << int(lines.size());
    // The first line has 11 characters and its break is at 11, so the second line starts at 12 and
    // 17 lies inside it. The row shows that the caret does not jump back to the first paragraph.
    QTest::newRow("later line") << lines << 17 << 17 << 17;
    // The mix leaves this text as it is, yet the selection from 6 to 2 must still collapse to 2:
    // setting the caret must not depend on the text having been written.
    QTest::newRow("no letters") << u"123 ąęł !?\n456"_s << 6 << 2 << 2;
}

void TestMainWindow::mixCaret()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(int, caret);

    TTextPanel *panel = Form1->Memo1;
    panel->SetText(text);
    panel->SetSelection(anchor, position);
    // Taken before the mix, at the place where the caret is expected to end up, so that the check
    // after the click can tell whether the caret is still in the same paragraph.
    const qsizetype lineBefore = panel->ParagraphAt(caret);

    QVERIFY(mixMatchesClock([] { QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton); }, text));
    QVERIFY(!panel->HasSelection());
    QCOMPARE(panel->Position(), caret);
    QCOMPARE(panel->ParagraphAt(panel->Position()), lineBefore);
    QVERIFY(panel->hasFocus());
}

void TestMainWindow::mixSkipsEqualWrite()
{
    // No letters: the mix gives the same text, so the panel is not written.
    TTextPanel *panel = Form1->Memo1;
    panel->SetText(u"1234, ąść\n5678"_s);
    // The spy is made after SetText(), so the write that fills the panel is not counted and the
    // expected count is exactly zero.
    QSignalSpy changes(panel, &TTextPanel::contentsChange);
    QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
    QCOMPARE(changes.count(), 0);
}

// Writing a text equal to the present one must leave the view alone: a selection, its direction
// and the scroll position all survive. The mix button goes further and drops the selection itself,
// as mixCaret() checks.
void TestMainWindow::equalWriteKeepsSelection()
{
    TTextPanel *panel = Form1->Memo1;
    QString text;
    // Two hundred lines are far more than the panel can show, so the scroll bar has a range in
    // which 57 is a valid value.
    for (int i = 0; i < 200; ++i)
        text += u"linia %1 tekstu\n"_s.arg(i);
    panel->SetText(text);
    panel->SetSelection(40, 25);
    // Set after the selection, because placing the caret may scroll the panel by itself and change
    // the value under test.
    panel->verticalScrollBar()->setValue(57);

    panel->SetText(QString(text));
    QCOMPARE(panel->Anchor(), 40);
    QCOMPARE(panel->Position(), 25);
    QCOMPARE(panel->verticalScrollBar()->value(), 57);
}

// Each row gives a text to write and the text that must be read back. The rows with U+00A0 and
// U+2028 matter because QTextDocument's plain-text export turns such characters into an ordinary
// space and a line feed.
void TestMainWindow::textIsTheDocuments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<bool>("undo");

    QTest::newRow("plain") << u"zażółć\ngęślą"_s << u"zażółć\ngęślą"_s << false;
    QTest::newRow("CR LF is one break") << u"a\r\nb"_s << u"a\nb"_s << false;
    // Only ASCII letters may change: other characters come back as written.
    QTest::newRow("no-break space") << u"a\u00A0b"_s << u"a\u00A0b"_s << false;
    QTest::newRow("line separator") << u"a\u2028b"_s << u"a\u2028b"_s << false;
    QTest::newRow("undo of a write") << u"drugi"_s << u"pierwszy"_s << true;
}

void TestMainWindow::textIsTheDocuments()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);
    QFETCH(bool, undo);

    TTextPanel *panel = Form1->Memo1;
    // Gives the undo row something to return to: "pierwszy" is replaced by "drugi", and one Undo()
    // must bring "pierwszy" back, so a write by the program has to be a single undoable step.
    panel->SetText(u"pierwszy"_s);
    panel->SetText(text);
    if (undo)
        panel->Undo();
    QCOMPARE(panel->Text(), readBack);
    // Read afresh from the document, not from what the panel kept.
    panel->SetCaret(panel->Text().size());
    // The two keys change the document and change it back, so the content is the same but anything
    // remembered from SetText() is out of date. Text() must still give the same characters,
    // including the special ones.
    QTest::keyClick(panel, Qt::Key_X);
    QTest::keyClick(panel, Qt::Key_Backspace);
    QCOMPARE(panel->Text(), readBack);
}

// In the rows where "mixes" is true the "typed" column is not looked at; in the others it is what
// the key must add at the end of the text, empty when the key adds nothing.
void TestMainWindow::keyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("mixes");
    QTest::addColumn<QString>("typed");

    QTest::newRow("Alt+P") << int(Qt::Key_P) << int(Qt::AltModifier) << true << QString();
    QTest::newRow("Alt+Shift+P") << int(Qt::Key_P) << int(Qt::AltModifier | Qt::ShiftModifier) << true
                                 << QString();
    QTest::newRow("Alt+Q marks nothing") << int(Qt::Key_Q) << int(Qt::AltModifier) << false << QString();
    QTest::newRow("P alone types") << int(Qt::Key_P) << int(Qt::NoModifier) << false << u"p"_s;
    QTest::newRow("Tab is not typed") << int(Qt::Key_Tab) << int(Qt::NoModifier) << false << QString();
    QTest::newRow("Enter starts a line") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << u"\n"_s;
}

void TestMainWindow::keyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, mixes);
    QFETCH(QString, typed);

    const QString text = u"abcdefghijklmnop"_s;
    TTextPanel *panel = Form1->Memo1;
    panel->SetText(text);
    // Typed characters go in at the caret, so it must stand at the end for the result to be text +
    // typed.
    panel->SetCaret(panel->Text().size());
    const auto press = [&] { QTest::keyClick(panel, Qt::Key(key), Qt::KeyboardModifiers(modifiers)); };
    if (mixes) {
        QVERIFY(mixMatchesClock(press, text));
    } else {
        press();
        QCOMPARE(panel->Text(), text + typed);
    }
    // This is what the Tab row is really for: Tab must neither insert a character nor move the
    // focus away. For Alt+P it shows that the accelerator works without taking the focus from the
    // panel.
    QVERIFY(panel->hasFocus());
}

void TestMainWindow::speedButtonMouse()
{
    TSpeedButton *button = Form1->SpeedButton4;
    QSignalSpy clicks(button, &TSpeedButton::clicked);
    const QPoint inside = button->rect().center();
    // Twenty pixels beyond the bottom right corner in both directions, which is surely off the
    // button. A release there must cancel the press.
    const QPoint outside = button->rect().bottomRight() + QPoint(20, 20);

    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    QVERIFY(button->IsDown());
    QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
    QCOMPARE(clicks.count(), 0);

    QTest::mouseClick(button, Qt::RightButton, {}, inside);
    // The spy's count adds up over the whole test, so zero here covers both the cancelled press
    // and the right click, and the one left click below must bring it to exactly one.
    QCOMPARE(clicks.count(), 0);

    QTest::mouseClick(button, Qt::LeftButton, {}, inside);
    QCOMPARE(clicks.count(), 1);
    QVERIFY(!button->IsDown());
    QVERIFY(Form1->Memo1->hasFocus());
}

// How a secondary window is asked for.
enum class Asked { Click, F1, Press };

void TestMainWindow::modalShowing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<Asked>("asked");

    QTest::newRow("help by click") << u"SpeedButton2"_s << Asked::Click;
    QTest::newRow("help by F1") << u"SpeedButton2"_s << Asked::F1;
    QTest::newRow("help by a screen reader's press") << u"SpeedButton2"_s << Asked::Press;
    QTest::newRow("about by click") << u"SpeedButton1"_s << Asked::Click;
    QTest::newRow("about by a screen reader's press") << u"SpeedButton1"_s << Asked::Press;
}

void TestMainWindow::modalShowing()
{
    QFETCH(QString, button);
    QFETCH(Asked, asked);

    TForm *secondary =
        button == u"SpeedButton2"_s ? static_cast<TForm *>(HelpFrm) : static_cast<TForm *>(AboutMe);
    // The button is looked up by its object name, so the names in the data rows must match those
    // set on the controls; a wrong name gives a null pointer.
    auto *clicked = Form1->findChild<TSpeedButton *>(button);
    bool sawMainDisabled = false;
    bool sawShown = false;
    int pressesLeft = 0;
    // Looks in while the window is up, from its nested loop, then closes it.
    QTimer watch;
    // A repeating timer is used because the moment of showing differs: a click opens the window at
    // once, an accessibility press only later. Ticks before the window is visible do nothing.
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, secondary, [&] {
        if (!secondary->isVisible())
            return;
        // Stopped before any event is processed below, because processEvents() could otherwise
        // deliver another tick and run this callback inside itself.
        watch.stop();
        sawMainDisabled = !Form1->isEnabled();
        sawShown = true;
        // Keys typed into the disabled main window reach nothing, and a
        // screen reader's press of its buttons clicks nothing either.
        QTest::keyClick(Form1->Memo1, Qt::Key_X);
        QTest::keyClick(Form1->Memo1, Qt::Key_F1);
        QSignalSpy others(clicked, &TSpeedButton::clicked);
        QAccessible::queryAccessibleInterface(clicked)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        // An accessibility press takes effect from the event loop, not in the call, so pending
        // events must run before the count means anything. Read at once, it would be zero even if
        // the click were on its way.
        QCoreApplication::processEvents();
        pressesLeft = int(others.count());
        // Closes the window and so ends the nested loop; without it the call that opened the
        // window would never return.
        QTest::keyClick(secondary, Qt::Key_Escape);
    });
    watch.start();
    switch (asked) {
    case Asked::Click:
        QTest::mouseClick(clicked, Qt::LeftButton);
        break;
    case Asked::F1:
        // A shortcut goes to the active window only. Under wine the closed
        // secondary window keeps the focus until the main one is activated.
        Form1->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(Form1));
        QTest::keyClick(Form1->Memo1, Qt::Key_F1);
        break;
    case Asked::Press:
        QAccessible::queryAccessibleInterface(clicked)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        // The press returns before the window shows, and it shows from the event loop.
        QVERIFY(!secondary->isVisible());
        // The retry loop processes events, which shows the window and runs its nested loop inside
        // this wait. By the time the wait ends, the watcher has seen the window and closed it.
        QTRY_VERIFY(sawShown);
        break;
    }

    QVERIFY(sawShown);
    QVERIFY(sawMainDisabled);
    QCOMPARE(pressesLeft, 0);
    QVERIFY(!secondary->isVisible());
    QVERIFY(Form1->isEnabled());
    // init() emptied the panel, so an empty text proves that the X sent to the disabled window
    // never arrived.
    QCOMPARE(Form1->Memo1->Text(), QString());
    QTRY_VERIFY(Form1->Memo1->hasFocus());
    QVERIFY(Form1->isVisible());
    QVERIFY(!TApplication::instance()->Terminated());
}

// Ways the disabled main window may be asked to close while a secondary
// window is open: by the keys the user types, and by the window manager.
enum class CloseAsked {
    EscToPanel,  // the key preview sees Esc aimed at the panel
    EscToWindow, // Esc through the window system, as a window manager that focused the main window sends it
    AltZ,        // the close button's accelerator
    CloseEvent,  // the caption-bar close button or the taskbar's close
    WindowClose, // a close of the native window
};

void TestMainWindow::modalHoldsMainWindow_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<CloseAsked>("asked");

    const std::pair<const char *, QString> windows[] = {{"help", u"SpeedButton2"_s},
                                                        {"about", u"SpeedButton1"_s}};
    const std::pair<const char *, CloseAsked> asks[] = {{"Esc to panel", CloseAsked::EscToPanel},
                                                        {"Esc to window", CloseAsked::EscToWindow},
                                                        {"Alt+Z", CloseAsked::AltZ},
                                                        {"close event", CloseAsked::CloseEvent},
                                                        {"window close", CloseAsked::WindowClose}};
    for (const auto &[windowName, button] : windows) {
        for (const auto &[askName, asked] : asks)
            QTest::addRow("%s, %s", windowName, askName) << button << asked;
    }
}

// Asks the main window to close while a secondary window is open, and checks that the program goes
// on, both windows stay and the text is kept.
void TestMainWindow::modalHoldsMainWindow()
{
    QFETCH(QString, button);
    QFETCH(CloseAsked, asked);

    const QString text = u"tekst, który ma zostać"_s;
    Form1->Memo1->SetText(text);
    TForm *secondary =
        button == u"SpeedButton2"_s ? static_cast<TForm *>(HelpFrm) : static_cast<TForm *>(AboutMe);
    // Each flag starts at the value that fails the test, so a callback that never runs cannot pass
    // for a good result.
    bool knownModal = false;
    bool terminated = true;
    bool stillShown = false;
    // Queued before the click: the click blocks in the modal loop, and the timer fires from that
    // loop once the window is up.
    QTimer::singleShot(0, secondary, [&] {
        // What the window manager learns: a modal window, transient for the main one.
        const QWindow *handle = secondary->windowHandle();
        knownModal = handle && handle->modality() == Qt::ApplicationModal &&
                     handle->transientParent() == Form1->windowHandle() &&
                     QGuiApplication::modalWindow() == handle;
        switch (asked) {
        case CloseAsked::EscToPanel:
            QTest::keyClick(Form1->Memo1, Qt::Key_Escape);
            break;
        case CloseAsked::EscToWindow:
            QTest::keyClick(Form1->windowHandle(), Qt::Key_Escape);
            break;
        case CloseAsked::AltZ:
            QTest::keyClick(Form1->Memo1, Qt::Key_Z, Qt::AltModifier);
            break;
        case CloseAsked::CloseEvent: {
            QCloseEvent close;
            // Sent straight to the widget, so it skips the window-system layer that the
            // WindowClose case goes through. The two cases test the refusal at different levels.
            QCoreApplication::sendEvent(Form1, &close);
            break;
        }
        case CloseAsked::WindowClose:
            Form1->windowHandle()->close();
            break;
        }
        // Both flags must be read before the Esc below, which closes the secondary window in the
        // proper way and would make stillShown false.
        terminated = TApplication::instance()->Terminated();
        stillShown = secondary->isVisible();
        QTest::keyClick(secondary, Qt::Key_Escape);
    });
    QTest::mouseClick(Form1->findChild<TSpeedButton *>(button), Qt::LeftButton);

    QVERIFY(!terminated);
    QVERIFY(stillShown);
    QVERIFY(Form1->isVisible());
    QCOMPARE(Form1->Memo1->Text(), text);
    QVERIFY(knownModal);
    // Modal only while shown modally: afterwards nothing blocks the main window.
    QCOMPARE(secondary->windowHandle()->modality(), Qt::NonModal);
    QCOMPARE(QGuiApplication::modalWindow(), nullptr);
}

void TestMainWindow::modalComesForward_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");

    QTest::newRow("help") << u"SpeedButton2"_s << u"pomoc"_s;
    QTest::newRow("about") << u"SpeedButton1"_s << u"o..."_s;
}

void TestMainWindow::modalComesForward()
{
    QFETCH(QString, button);
    QFETCH(QString, window);

    TForm *secondary = window == u"pomoc"_s ? static_cast<TForm *>(HelpFrm) : static_cast<TForm *>(AboutMe);
    QList<QWindow *> focused;
    const QMetaObject::Connection watch = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                                                  [&focused](QWindow *focus) { focused << focus; });
    // The callback writes to the local list, while its context object, the test, outlives this
    // function. The guard cuts the connection on every way out, including the early return of a
    // failed check.
    const auto unwatch = qScopeGuard([&watch] { disconnect(watch); });

    // The window system activates the main window under the open one, as a
    // Wayland compositor does on a click on it or on its taskbar entry.
    bool shown = false;
    bool cameForward = false;
    QTimer::singleShot(0, secondary, [&] {
        shown = QTest::qWaitForWindowActive(secondary);
        // Opening the window has already reported focus changes. They are dropped so that the main
        // window's entry can come only from the activation on the next line.
        focused.clear();
        Form1->activateWindow();
        // Both conditions are needed. The secondary window has the focus to begin with, so
        // checking that alone would succeed before anything happened; the list proves that the
        // main window really had the focus in between.
        cameForward = QTest::qWaitFor([&] {
            return focused.contains(Form1->windowHandle()) &&
                   QGuiApplication::focusWindow() == secondary->windowHandle();
        });
        // Sent even when the wait has timed out, so that a failure is reported below instead of
        // leaving the test stuck in the modal loop.
        QTest::keyClick(secondary, Qt::Key_Escape);
    });
    QTest::mouseClick(Form1->findChild<TSpeedButton *>(button), Qt::LeftButton);

    QVERIFY(shown);
    QVERIFY2(cameForward, "the open window did not take the activation back from the main window");
    QVERIFY(!secondary->isVisible());
    QTRY_VERIFY(Form1->Memo1->hasFocus());
}

// The rows fit one rule: a full stop is added when the last character's code is above that of the
// full stop itself. Hyphen, full stop and slash are neighbours at 0x2D, 0x2E and 0x2F, so "błąd -"
// stays as it is while "a/b/" gains a stop. An empty message stays empty.
void TestMainWindow::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter") << u"Brak pamięci"_s << u"Brak pamięci."_s;
    QTest::newRow("full stop") << u"Koniec."_s << u"Koniec."_s;
    QTest::newRow("exclamation") << u"Uwaga!"_s << u"Uwaga!"_s;
    QTest::newRow("parenthesis") << u"błąd (5)"_s << u"błąd (5)"_s;
    QTest::newRow("space") << u"błąd "_s << u"błąd "_s;
    QTest::newRow("hyphen") << u"błąd -"_s << u"błąd -"_s;
    QTest::newRow("slash above dot") << u"a/b/"_s << u"a/b/."_s;
    QTest::newRow("digit") << u"kod 5"_s << u"kod 5."_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestMainWindow::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBox::text(message), shown);
}

void TestMainWindow::exceptionInHandlerReachesErrorBox()
{
    QStringList shown;
    ErrorBox::setPresenter([&](const QString &caption, const QString &text) { shown << caption << text; });
    // Declared after the list and before the button, so on leaving, the button goes first, then
    // the presenter is reset, and only then is the list it writes to destroyed.
    const auto guard = qScopeGuard([] { ErrorBox::setPresenter({}); });

    TSpeedButton thrower(u"rzuć"_s, Form1);
    connect(&thrower, &TSpeedButton::clicked, this,
            [] { throw std::runtime_error("Nie można utworzyć okna"); });
    thrower.setGeometry(0, 0, 20, 20);
    thrower.show();
    // The slot throws during this call. It returns normally only if the program catches the
    // exception on the way; the message must then reach the presenter with the window's caption
    // and an added full stop.
    QTest::mouseClick(&thrower, Qt::LeftButton);
    QCOMPARE(shown, QStringList({u"wIrUlAk"_s, u"Nie można utworzyć okna."_s}));

    // The program goes on: the next event is handled as usual.
    QTest::keyClick(Form1->Memo1, Qt::Key_A);
    QCOMPARE(Form1->Memo1->Text(), u"a"_s);
}

// Esc must end the program even with unsaved text in the panel. Terminated() stays true
// afterwards, while earlier tests require it to be false, so this slot has to stay last.
void TestMainWindow::escEndsProgram()
{
    Form1->Memo1->SetText(u"tekst, który przepadnie"_s);
    QTest::keyClick(Form1->Memo1, Qt::Key_Escape);
    QVERIFY(TApplication::instance()->Terminated());
}

int main(int argc, char **argv)
{
    // Written out instead of using QTEST_MAIN because the windows need the program's own
    // application class. It must be built before the test creates any widget and outlive the run.
    TApplication app;
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
