// The windows as they are drawn, at whatever scale the screen has (ctest
// runs this at 100 %, 150 % and 200 % through QT_SCALE_FACTOR): bold text
// bold, Help's lines each on a row of its own and all in view, and a
// sans-serif face where the one asked for is missing.
#include "AboutFrm.h"
#include "Fonts.h"
#include "Help.h"
#include "TApplication.h"
#include "TLabel.h"
#include "TMemo.h"
#include "TSpeedButton.h"
#include "Unit1.h"
#include "support/ProgramWindows.h"

#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScopeGuard>
#include <QTest>
#include <QTextBlock>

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

// The same text drawn plainly in the same place with Tahoma in the given
// weight, without antialiasing, so that a face's own letters show where it
// has bitmaps for the size, as Wine's Tahoma Bold has.
QImage tahomaText(QWidget *control, const QString &text, int alignment, bool bold)
{
    QImage image = whiteCanvas(control->size(), control->devicePixelRatioF());
    QFont font(u"Tahoma"_s);
    font.setPixelSize(control->font().pixelSize());
    font.setBold(bold);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(control->palette().color(QPalette::WindowText));
    painter.drawText(QRect(QPoint(0, 0), control->size()), alignment, text);
    return image;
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
    void sansSerifStandIn();
};

void TestLook::initTestCase()
{
    createProgramWindows();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    qInfo("screen scale %g", Form1->devicePixelRatioF());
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
    const double regular = ink(tahomaText(control, text, alignment, false));
    const double bold = ink(tahomaText(control, text, alignment, true));
    const QString figures = u"ink %1, Tahoma %2, Tahoma Bold %3"_s.arg(drawn).arg(regular).arg(bold);
    qInfo("%s", qPrintable(figures));
    QVERIFY2(drawn >= 1.15 * regular, qPrintable(figures));
    // Where Tahoma Bold has letters of its own at this size, the text is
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

void TestLook::sansSerifStandIn()
{
    // A capital I of a face the system lacks, large: a serif face gives it
    // feet wider than its stem.
    const TFont missing{u"No Such Face wIrUlAk", 100, qRgb(0, 0, 0)};
    QImage image = whiteCanvas({120, 140}, 1);
    QPainter painter(&image);
    painter.setFont(toQFont(missing));
    painter.drawText(QRect(0, 0, 120, 140), Qt::AlignCenter, u"I"_s);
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
    QVERIFY2(foot <= stem + 2,
             qPrintable(u"%1: stem %2 pixels wide, foot %3"_s.arg(QFontInfo(toQFont(missing)).family())
                            .arg(stem)
                            .arg(foot)));
}

int main(int argc, char **argv)
{
    TApplication app;
    TestLook test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_look.moc"
