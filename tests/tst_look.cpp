// The windows as they are drawn, at whatever scale the screen has (ctest
// runs this at 100 %, 150 % and 200 % through QT_SCALE_FACTOR): bold text
// bold, Help's lines each on a row of its own and all in view, the pictures
// sharp, and a sans-serif face where the one asked for is missing (ctest runs
// it under wine also without Tahoma).
#include "AboutFrm.h"
#include "Fonts.h"
#include "Help.h"
#include "TApplication.h"
#include "TGIFAnimator.h"
#include "TImage.h"
#include "TLabel.h"
#include "TMemo.h"
#include "TSpeedButton.h"
#include "Unit1.h"
#include "support/ProgramWindows.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScopeGuard>
#include <QTest>
#include <QTextBlock>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// How dark a picture is, in pixels of full black at 100 %.
double ink(const QImage &image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += 255 - qGray(image.pixel(x, y));
    return sum / 255 / (image.devicePixelRatio() * image.devicePixelRatio());
}

QImage whiteCanvas(QSize size, qreal ratio)
{
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
}

// What a control draws of itself on white: its text alone, for these
// controls paint no background.
QImage drawnText(QWidget *control)
{
    QImage image = whiteCanvas(control->size(), control->devicePixelRatioF());
    control->render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// The same text drawn plainly in the same place in the control's face
// (Tahoma, or what stands in for it) and the given weight, antialiased or
// not as the control's text is, so that a face's own bold letters show where
// it has bitmaps for the size, as Wine's Tahoma Bold has.
QImage plainText(QWidget *control, const QString &text, int alignment, bool bold)
{
    QImage image = whiteCanvas(control->size(), control->devicePixelRatioF());
    QFont font = control->font();
    // The face's own regular or bold, whichever the control's text is made from.
    font.setStyleName({});
    font.setBold(bold);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(control->palette().color(QPalette::WindowText));
    painter.drawText(QRect(QPoint(0, 0), control->size()), alignment, text);
    return image;
}

// How many columns and rows repeat their neighbour, out of all: a picture
// drawn in blocks of pixels has many more than the picture itself.
double repeats(const QImage &image)
{
    const auto columnRepeats = [](const QImage &picture, int x) {
        for (int y = 0; y < picture.height(); ++y)
            if (picture.pixel(x, y) != picture.pixel(x - 1, y))
                return false;
        return true;
    };
    const QImage turned = image.transformed(QTransform().rotate(90));
    int count = 0;
    for (int x = 1; x < image.width(); ++x)
        count += columnRepeats(image, x);
    for (int x = 1; x < turned.width(); ++x)
        count += columnRepeats(turned, x);
    return double(count) / (image.width() + image.height() - 2);
}

// The mean difference of each colour channel between a picture drawn at
// some scale, averaged back to its pixels at 100 %, and the picture itself.
double differenceAt100(const QImage &drawn, const QImage &picture)
{
    const QImage reduced = drawn.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb a = reduced.pixel(x, y);
            const QRgb b = picture.pixel(x, y);
            sum +=
                std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    }
    return sum / (3.0 * picture.width() * picture.height());
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void boldText_data();
    void boldText();
    void helpRows_data();
    void helpRows();
    void sharpPictures_data();
    void sharpPictures();
    void sansSerif_data();
    void sansSerif();
};

void TestLook::initTestCase()
{
    createProgramWindows();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    qInfo("screen scale %g, face %s", Form1->devicePixelRatioF(),
          qPrintable(QFontInfo(Form1->font()).family()));
    // The run meant to find no Tahoma proves nothing where it finds one.
    if (qEnvironmentVariableIsSet("WIRULAK_TEST_NO_TAHOMA"))
        QVERIFY(!QFontDatabase::families().contains(u"Tahoma"_s, Qt::CaseInsensitive));
}

void TestLook::boldText_data()
{
    QTest::addColumn<QWidget *>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");

    QTest::newRow("main window's button")
        << static_cast<QWidget *>(Form1->SpeedButton5) << u"kopiuj tekst"_s << int(Qt::AlignCenter);
    QTest::newRow("About's button") << static_cast<QWidget *>(AboutMe->SpeedButton1) << u"zamknij"_s
                                    << int(Qt::AlignCenter);
    QTest::newRow("About's title") << static_cast<QWidget *>(AboutMe->Label2) << AboutMe->Label2->text()
                                   << int(Qt::AlignHCenter | Qt::AlignTop);
}

void TestLook::boldText()
{
    QFETCH(QWidget *, control);
    QFETCH(QString, text);
    QFETCH(int, alignment);

    const double drawn = ink(drawnText(control));
    const double regular = ink(plainText(control, text, alignment, false));
    const double bold = ink(plainText(control, text, alignment, true));
    const QString figures =
        u"ink %1, %2 %3, bold %4"_s.arg(drawn).arg(control->font().family()).arg(regular).arg(bold);
    qInfo("%s", qPrintable(figures));
#ifdef Q_OS_WIN
    // Wine's Tahoma Bold is bold only in its bitmaps: at other sizes Windows's
    // font calls draw its outlines, the regular letters, and give Qt nothing
    // bolder. A Windows's own Tahoma Bold is bold at every size.
    if (bold < 1.05 * regular)
        QEXPECT_FAIL("", "the system's bold face is not bold at this size", Continue);
#endif
    QVERIFY2(drawn >= 1.15 * regular, qPrintable(figures));
    // Where the bold face has letters of its own at this size, the text is
    // drawn with them, or as dark.
    if (bold >= 1.2 * regular)
        QVERIFY2(drawn >= regular + 0.8 * (bold - regular), qPrintable(figures));
}

void TestLook::helpRows_data()
{
    QTest::addColumn<QString>("face");
    QTest::newRow("window's font") << QString();
    // Faces that stand in where there is no Tahoma: wider letters, taller rows, serifs.
    QTest::newRow("DejaVu Sans") << u"DejaVu Sans"_s;
    QTest::newRow("Noto Sans") << u"Noto Sans"_s;
    QTest::newRow("serif") << u"DejaVu Serif"_s;
}

void TestLook::helpRows()
{
    QFETCH(QString, face);
    TMemo *memo = HelpFrm->Memo1;
    const QFont own = memo->font();
    const auto restore = qScopeGuard([memo, own] {
        memo->setFont(own);
        HelpFrm->hide();
    });
    if (!face.isEmpty()) {
        QFont standIn(face);
        standIn.setPixelSize(11);
        standIn.setBold(true);
        memo->setFont(standIn);
    }
    HelpFrm->show();
    QVERIFY(QTest::qWaitForWindowExposed(HelpFrm));

    // Each line on a row of its own, as on Windows, and the last, the rights
    // notice, in view whole.
    const QTextDocument *document = memo->document();
    const auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document->documentLayout());
    QCOMPARE(document->blockCount(), 14);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // As it is drawn, without waiting for the painting to lay it out.
        layout->ensureBlockLayout(block);
        QVERIFY2(block.layout()->lineCount() == 1,
                 qPrintable(u"line %1 takes %2 rows: %3"_s.arg(block.blockNumber() + 1)
                                .arg(block.layout()->lineCount())
                                .arg(block.text())));
    }
    QTextCursor end(memo->document());
    end.movePosition(QTextCursor::End);
    const QRect last = memo->cursorRect(end);
    QVERIFY2(last.top() >= 0 && last.bottom() < memo->viewport()->height(),
             qPrintable(u"the last row is at %1 to %2 of %3"_s.arg(last.top())
                            .arg(last.bottom())
                            .arg(memo->viewport()->height())));
}

void TestLook::sharpPictures_data()
{
    QTest::addColumn<QWidget *>("control");
    QTest::addColumn<int>("frame");

    QTest::newRow("background") << static_cast<QWidget *>(Form1->Image1) << 0;
    for (int frame = 0; frame < AboutMe->RxGIFAnimator1->Picture().FrameCount(); ++frame)
        QTest::addRow("logo, frame %d", frame + 1)
            << static_cast<QWidget *>(AboutMe->RxGIFAnimator1) << frame;
}

void TestLook::sharpPictures()
{
    QFETCH(QWidget *, control);
    QFETCH(int, frame);

    QImage picture;
    if (auto *logo = qobject_cast<TGIFAnimator *>(control)) {
        while (logo->FrameIndex() != frame)
            logo->AdvanceFrame();
        picture = logo->CurrentImage();
    } else {
        picture = static_cast<TImage *>(control)->Image();
    }
    // The window shows as much of the picture as fits.
    const QSize shown = picture.size().boundedTo(control->size());
    picture = picture.copy(QRect(QPoint(0, 0), shown)).convertToFormat(QImage::Format_RGB32);
    const QImage drawn =
        control->grab(QRect(QPoint(0, 0), shown)).toImage().convertToFormat(QImage::Format_RGB32);

    QCOMPARE(drawn.size(), shown * control->devicePixelRatioF());
    const QString figures =
        u"repeated columns and rows: drawn %1, picture %2; difference at 100 %%: %3"_s.arg(repeats(drawn))
            .arg(repeats(picture))
            .arg(differenceAt100(drawn, picture));
    qInfo("%s", qPrintable(figures));
    QVERIFY2(repeats(drawn) <= repeats(picture) + 0.05, qPrintable(figures));
    QVERIFY2(differenceAt100(drawn, picture) < 12, qPrintable(figures));
}

void TestLook::sansSerif_data()
{
    QTest::addColumn<QFont>("font");
    QTest::newRow("missing face") << toQFont({u"No Such Face wIrUlAk", 100, qRgb(0, 0, 0)});
    // Tahoma, or its stand-in where the system has none.
    QFont windows = HelpFrm->Memo1->font();
    windows.setPixelSize(100);
    QTest::newRow("windows' face") << windows;
}

void TestLook::sansSerif()
{
    QFETCH(QFont, font);
    // A capital T, large: a serif face gives it feet wider than its stem.
    // (Not an I, which Tahoma draws with bars.)
    QImage image = whiteCanvas({120, 140}, 1);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 120, 140), Qt::AlignCenter, u"T"_s);
    painter.end();

    const auto inkWidth = [&image](int y) {
        int width = 0;
        for (int x = 0; x < image.width(); ++x)
            width += qGray(image.pixel(x, y)) < 128;
        return width;
    };
    int top = 0, bottom = image.height() - 1;
    while (top < bottom && inkWidth(top) == 0)
        ++top;
    while (bottom > top && inkWidth(bottom) == 0)
        --bottom;
    QVERIFY(bottom - top > 40);
    const int stem = inkWidth((top + bottom) / 2);
    const int foot = inkWidth(bottom - 1);
    QVERIFY2(
        foot <= stem + 2,
        qPrintable(u"%1: stem %2 pixels wide, foot %3"_s.arg(QFontInfo(font).family()).arg(stem).arg(foot)));
}

int main(int argc, char **argv)
{
    TApplication app;
    TestLook test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_look.moc"
