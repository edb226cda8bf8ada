#include "TSpeedButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

// The flat button's look, rendered over a window of a known colour.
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

private:
    QImage render() const { return m_window->grab(m_button->geometry()).toImage(); }
    void hover() const
    {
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
    delete m_window;
}

void TestSpeedButton::restingShowsNoFrameNorBackground()
{
    const QImage image = render();
    for (const QPoint corner : {QPoint(0, 0), QPoint(74, 0), QPoint(0, 24), QPoint(74, 24), QPoint(37, 0)})
        QCOMPARE(image.pixel(corner), kWindow);
}

void TestSpeedButton::hoverRaisesPressSinks()
{
    hover();
    QImage image = render();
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
    plain.show();
    m_button->hide();
    const QImage withoutMark = render();
    plain.hide();
    m_button->show();
    const QImage withMark = render();
    // Only the underline differs: a short run on one or two rows.
    QRect differing;
    for (int y = 0; y < withMark.height(); ++y)
        for (int x = 0; x < withMark.width(); ++x)
            if (withMark.pixel(x, y) != withoutMark.pixel(x, y))
                differing |= QRect(x, y, 1, 1);
    QVERIFY(!differing.isEmpty());
    QVERIFY2(differing.height() <= 2 && differing.width() <= 10,
             qPrintable(u"differs in %1x%2"_s.arg(differing.width()).arg(differing.height())));
}

QTEST_MAIN(TestSpeedButton)
#include "tst_speedbutton.moc"
