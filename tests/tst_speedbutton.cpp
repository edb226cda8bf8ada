/*
 * Checks a button through its pixels, its accessibility interface and its clicked signal. Qt Test
 * calls init before each test function and each data row, and cleanup after it, so every case
 * starts with a new window and an unpressed button at a fixed place. The drawing tests put the
 * button in a state by sending it events, then compare pixels cut from a grab of the window. The
 * accessibility tests ask Qt for the button's interface, and the last one presses through it and
 * runs the event loop to count clicks.
 */
#include "TSpeedButton.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// The flat button's look, rendered over a window of a known colour, and what
// a screen reader sees of it and can do with it.
class TestSpeedButton : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restingShowsNoFrameNorBackground();
    void hoverRaisesPressSinks();
    void captionMovesWhilePressed();
    void ampersandUnderlinesItsLetter();
    void screenReaderSeesPushButton_data();
    void screenReaderSeesPushButton();
    void pressClicksWhereTheMouseCould_data();
    void pressClicksWhereTheMouseCould();

private:
    // Grabs from the window, not the button, so the window's colour shows wherever the button
    // paints nothing. The image's (0, 0) is the button's own corner; the pixel positions in the
    // tests need a device pixel ratio of 1.
    QImage render() const { return m_window->grab(m_button->geometry()).toImage(); }
    void hover() const
    {
        // The event is sent directly and handled before sendEvent returns, so the next render
        // shows its effect without moving the real pointer.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(m_button, &enter);
    }

    static constexpr QRgb kWindow = qRgb(239, 242, 247);
    QWidget *m_window = nullptr;
    TSpeedButton *m_button = nullptr;
};

void TestSpeedButton::init()
{
    m_window = new QWidget;
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(kWindow));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    // Light and Dark differ from each other and from the window's colour, so a pixel tells which
    // frame edge was drawn there.
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Dark, QColor(128, 128, 128));
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);
    m_button = new TSpeedButton(u"&pomieszaj"_s, m_window);
    m_button->setGeometry(10, 10, 75, 25);
    m_window->resize(100, 50);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestSpeedButton::cleanup()
{
    // The button is a child of the window and is deleted with it.
    delete m_window;
}

void TestSpeedButton::restingShowsNoFrameNorBackground()
{
    const QImage image = render();
    // The button is 75 by 25, so 74 and 24 are its last column and row; the fifth point is the
    // middle of the top edge.
    for (const QPoint corner : {QPoint(0, 0), QPoint(74, 0), QPoint(0, 24), QPoint(74, 24), QPoint(37, 0)})
        QCOMPARE(image.pixel(corner), kWindow);
}

void TestSpeedButton::hoverRaisesPressSinks()
{
    hover();
    QImage image = render();
    // Raised means light at the top left and dark at the bottom right; pressing swaps the two.
    QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(74, 24), qRgb(128, 128, 128));

    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(30, 12));
    image = render();
    QCOMPARE(image.pixel(0, 0), qRgb(128, 128, 128));
    QCOMPARE(image.pixel(74, 24), qRgb(255, 255, 255));
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(30, 12));
}

void TestSpeedButton::captionMovesWhilePressed()
{
    hover();
    // Taken while hovered, and inside the frame, so that the frame's change of colour stays out of
    // the comparison. The pressed copy starts one pixel further right and down, so equal images
    // mean the caption moved by exactly (1, 1).
    const QImage resting = render().copy(2, 2, 70, 20);
    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(30, 12));
    const QImage pressed = render().copy(3, 3, 70, 20);
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(30, 12));
    QCOMPARE(pressed, resting);
}

void TestSpeedButton::ampersandUnderlinesItsLetter()
{
    // The '&' is not drawn: the caption is as wide as its text without it.
    TSpeedButton plain(u"pomieszaj"_s, m_window);
    plain.setGeometry(m_button->geometry());
    // A child added to a window already on screen stays hidden until it is shown. The two buttons
    // share one place, so only one may be visible in each grab.
    plain.show();
    m_button->hide();
    const QImage withoutMark = render();
    plain.hide();
    m_button->show();
    const QImage withMark = render();
    // Only the underline differs: a short run on one or two rows.
    QRect differing;
    // Grows one rectangle around all the differing pixels. A drawn '&' or shifted letters would
    // make it taller than an underline.
    for (int y = 0; y < withMark.height(); ++y)
        for (int x = 0; x < withMark.width(); ++x)
            if (withMark.pixel(x, y) != withoutMark.pixel(x, y))
                differing |= QRect(x, y, 1, 1);
    QVERIFY(!differing.isEmpty());
    QVERIFY2(differing.height() <= 2 && differing.width() <= 10,
             qPrintable(u"differs in %1x%2"_s.arg(differing.width()).arg(differing.height())));
}

void TestSpeedButton::screenReaderSeesPushButton_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");

    QTest::newRow("accelerator") << u"&pomieszaj"_s << u"pomieszaj"_s << u"Alt+P"_s;
    QTest::newRow("accelerator inside") << u"za&mknij"_s << u"zamknij"_s << u"Alt+M"_s;
    QTest::newRow("none") << u"o..."_s << u"o..."_s << QString();
    // With no letter after it, the '&' marks nothing: it stays in the name and there is no key.
    QTest::newRow("'&' at the end") << u"tak&"_s << u"tak&"_s << QString();
}

void TestSpeedButton::screenReaderSeesPushButton()
{
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QFETCH(QString, key);

    m_button->SetCaption(caption);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(m_button);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Accelerator), key);
    QVERIFY(!iface->state().focusable);
    QAccessibleActionInterface *actions = iface->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // Without an accelerator the list must be empty, not hold one empty string.
    QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
             key.isEmpty() ? QStringList() : QStringList{key});
}

void TestSpeedButton::pressClicksWhereTheMouseCould_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("clicks");

    QTest::newRow("shown") << u"shown"_s << 1;
    QTest::newRow("window disabled") << u"disabled"_s << 0;
    QTest::newRow("hidden") << u"hidden"_s << 0;
    QTest::newRow("behind a modal window") << u"modal elsewhere"_s << 0;
    QTest::newRow("in the modal window") << u"modal here"_s << 1;
}

void TestSpeedButton::pressClicksWhereTheMouseCould()
{
    QFETCH(QString, state);
    QFETCH(int, clicks);

    // Lives until the function returns, so a modal state it sets ends with the test row.
    QWidget other;
    if (state == u"disabled"_s)
        m_window->setEnabled(false);
    else if (state == u"hidden"_s)
        m_button->hide();
    QWidget *modal = state == u"modal elsewhere"_s ? &other : state == u"modal here"_s ? m_window : nullptr;
    if (modal) {
        // Qt ignores a change of modality on a visible window, and m_window is already shown by
        // init.
        modal->hide();
        modal->setWindowModality(Qt::ApplicationModal);
        modal->show();
        QVERIFY(QTest::qWaitForWindowExposed(modal));
        // Makes sure the modality took hold; otherwise the modal rows would prove nothing.
        QCOMPARE(QApplication::activeModalWidget(), modal);
    }
    QSignalSpy spy(m_button, &TSpeedButton::clicked);
    QAccessible::queryAccessibleInterface(m_button)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    // The press returns first; the click comes from the event loop.
    QCOMPARE(spy.count(), 0);
    // The state set above still holds when the queued click is delivered, so a count of 0 doesn't
    // tell whether the press or the delivery held it back.
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), clicks);
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestSpeedButton)
#include "tst_speedbutton.moc"
