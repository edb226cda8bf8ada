/*
 * Builds small GIF files in memory with giflib's encoder and checks how the decoder and the two
 * widgets treat them. Frames are described as digit strings, encoded to bytes by `makeGif`, and
 * handed to `TGIFImage`, `TImage` or `TGIFAnimator`; expected pictures are written as letter
 * strings and compared pixel by pixel. Broken input is made by hand-written bytes, truncation and
 * random byte changes, and must end in a `GIFError` or a consistent picture. The animator tests
 * also depend on real time, window exposure and mouse events delivered through the window.
 */
#include "TGIFAnimator.h"
#include "TGIFImage.h"
#include "TImage.h"
#include "resources.h"
#include "support/SplitMix64.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The global palette of every test picture. Index 4 repeats the black of index 1, so that transparency by
// colour can be told from transparency by index. Expected pictures are written with these letters.
const QList<QRgb> kPalette{qRgb(255, 255, 255), qRgb(0, 0, 0),   qRgb(255, 0, 0),   qRgb(0, 255, 0),
                           qRgb(0, 0, 0),       qRgb(0, 0, 255), qRgb(255, 255, 0), qRgb(128, 128, 128)};

// Index 4 has no letter of its own: its pixels are expected as 'k', since both blacks look alike
// once drawn. Index 7 has no letter either, so an expected picture cannot contain its grey. An
// unknown letter ends the whole test program, which is why no value is returned after the switch.
QRgb colourOfLetter(char letter)
{
    switch (letter) {
    case 'w':
        return kPalette[0];
    case 'k':
        return kPalette[1];
    case 'r':
        return kPalette[2];
    case 'g':
        return kPalette[3];
    case 'b':
        return kPalette[5];
    case 'y':
        return kPalette[6];
    default:
        qFatal("no colour for letter %c", letter);
    }
}

// Rows of characters separated by '/', e.g. "wkr/bgy".
std::vector<QByteArray> rowsOf(const char *rows)
{
    // Splitting an empty string still gives one empty row, so callers may use `front()` without
    // checking for an empty result.
    std::vector<QByteArray> result;
    for (const QByteArray &row : QByteArray(rows).split('/'))
        result.push_back(row);
    return result;
}

// The picture a frame should show, one letter per pixel.
QImage picture(const char *rows)
{
    // The first row sets the width for the whole picture, so the rows must be equally long; a
    // shorter later row would be read past its end. "wkr/bgy" gives an image 3 wide and 2 high
    // with 'b' at (0, 1).
    const std::vector<QByteArray> lines = rowsOf(rows);
    QImage image(int(lines.front().size()), int(lines.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, colourOfLetter(lines[std::size_t(y)][x]));
    return image;
}

// One frame to encode, with defaults that describe a single white, opaque pixel at the top left.
// The tests fill it with designated initialisers, which must name the fields in the order declared
// here, so reordering the fields breaks those calls.
struct FrameSpec
{
    QPoint at{0, 0};
    // The rows must have equal length, because `makeGif` takes the frame's width from the first
    // one. A digit selects from the local table if there is one, so with two local colours only 0
    // and 1 have an entry.
    const char *indices = "0"; // one digit (palette index) per pixel, rows separated by '/'
    // An index into the table this frame uses, local or global. It is written only when `control`
    // is true, as are the delay and the disposal.
    int transparent = NO_TRANSPARENT_COLOR;
    // In hundredths of a second, the unit of the GIF format: 20 means 200 ms.
    int delay = 0;
    int disposal = DISPOSE_DO_NOT;
    bool interlaced = false;
    QList<QRgb> local{}; // empty: the frame uses the global palette
    bool control = true; // whether a Graphics Control Extension precedes the frame
};

// Lets a `unique_ptr` release giflib's colour maps with giflib's own function. The pointer does
// not call it when null, so an absent table needs no special case.
struct MapFree
{
    void operator()(ColorMapObject *map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapFree>;

// An empty list gives null, which tells the encoder to write no table. GIF colour tables hold a
// power of two of entries and giflib refuses other counts, so the size is rounded up from 2: three
// colours give count 4, with the last entry filled with black, while the eight of `kPalette` fit
// exactly.
ColourMap colourMap(const QList<QRgb> &colours)
{
    if (colours.isEmpty())
        return nullptr;
    int count = 2;
    while (count < colours.size())
        count *= 2;
    ColourMap map(GifMakeMapObject(count, nullptr));
    for (int i = 0; i < count; ++i) {
        const QRgb c = i < colours.size() ? colours[i] : qRgb(0, 0, 0);
        map->Colors[i] = GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    return map;
}

// The output callback for giflib, which hands back the pointer given to `EGifOpen` as `UserData`.
// It has to return the number of bytes taken, since giflib treats any other count than `length` as
// a write error.
int appendToByteArray(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

// Reads the reason from `gif`, so it can only be used while the encoder is still open. A failure
// here means the test input could not be built, hence the end of the program instead of a failed
// test.
void check(int result, GifFileType *gif, const char *what)
{
    if (result == GIF_ERROR)
        qFatal("test GIF encoder: %s failed: %s", what, GifErrorString(gif->Error));
}

// Encodes a GIF89a with the test palette as its global table, the frames in order, rows interlaced on
// request.
QByteArray makeGif(QSize screen, const std::vector<FrameSpec> &frames, int background = 0)
{
    // giflib keeps a pointer to this array and appends through it, so it has to outlive `gif`. It
    // holds a complete file only after `EGifCloseFile`, which writes the trailer.
    QByteArray out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, appendToByteArray, &error);
    if (gif == nullptr)
        qFatal("test GIF encoder: EGifOpen failed: %s", GifErrorString(error));
    // The version is part of the header that goes out with the screen descriptor, so it has to be
    // chosen before `EGifPutScreenDesc`.
    EGifSetGifVersion(gif, true);
    const ColourMap global = colourMap(kPalette);
    check(EGifPutScreenDesc(gif, screen.width(), screen.height(), 8, background, global.get()), gif,
          "screen descriptor");
    for (const FrameSpec &frame : frames) {
        // A control extension applies to the image that follows it, so it is written ahead of the
        // image descriptor. Without it the file says nothing about transparency, delay or disposal
        // for this frame, which "ground without transparency" relies on.
        if (frame.control) {
            const GraphicsControlBlock block{frame.disposal, false, frame.delay, frame.transparent};
            GifByteType bytes[4];
            const auto length = int(EGifGCBToExtension(&block, bytes));
            check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, length, bytes), gif, "control extension");
        }
        const std::vector<QByteArray> rows = rowsOf(frame.indices);
        const int width = int(rows.front().size());
        const int height = int(rows.size());
        const ColourMap local = colourMap(frame.local);
        // giflib 5.2's encoder forgets, rather than frees, the previous frame's local table when the next
        // frame has none; free it here so the sanitizer build stays quiet.
        if (!local && gif->Image.ColorMap != nullptr) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        check(EGifPutImageDesc(gif, frame.at.x(), frame.at.y(), width, height, frame.interlaced, local.get()),
              gif, "image descriptor");
        // giflib writes lines in the order given: an interlaced image is handed over pass by pass.
        std::vector<int> order;
        // Each pair is the first row and the step of one pass. For nine rows, {0, 8} gives 0 and
        // 8, {4, 8} gives 4, {2, 4} gives 2 and 6, and {1, 2} gives 1, 3, 5 and 7. A pass that
        // starts beyond the last row adds nothing: three rows go out as 0, 2, 1. The plain case is
        // a single pass over the rows from top to bottom.
        const std::vector<std::pair<int, int>> passes =
            frame.interlaced ? std::vector<std::pair<int, int>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                             : std::vector<std::pair<int, int>>{{0, 1}};
        for (const auto &[first, step] : passes)
            for (int y = first; y < height; y += step)
                order.push_back(y);
        for (const int y : order) {
            std::vector<GifPixelType> line;
            for (const char digit : rows[std::size_t(y)])
                line.push_back(GifPixelType(digit - '0'));
            check(EGifPutLine(gif, line.data(), width), gif, "line");
        }
    }
    // Closing also frees `gif`, so the error comes back in a separate variable and `check`, which
    // would read `gif->Error`, cannot be used here.
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        qFatal("test GIF encoder: EGifCloseFile failed: %s", GifErrorString(error));
    return out;
}

// Three frames, 4 x 3: a white ground frame, a patch with a local table, a small interlaced patch.
QByteArray sampleAnimation()
{
    // The ground is black, from index 1 of the first frame. The second frame's transparent index 1
    // refers to its own table, where it is black too. The third names index 4, yet its bottom row
    // of index 1 is see-through as well, because the colours match. The delays of 20, 30 and 10 ms
    // are what `animatorCyclesWhileHidden` counts on.
    return makeGif({4, 3},
                   {{.indices = "0000/0000/0000", .transparent = 1, .delay = 2},
                    {.at = {1, 1},
                     .indices = "01/10",
                     .transparent = 1,
                     .delay = 3,
                     .local = {qRgb(0, 0, 255), qRgb(0, 0, 0)}},
                    {.at = {0, 0}, .indices = "23/42/11", .transparent = 4, .delay = 1, .interlaced = true}});
}

// Checks what every decoded picture must satisfy, whatever the file said.
void verifyConsistent(const TGIFImage &image)
{
    // A failing `QVERIFY` or `QCOMPARE` returns only from this helper, not from the test that
    // called it. The caller therefore has to ask `QTest::currentTestFailed()` afterwards.
    QVERIFY(image.FrameCount() >= 1);
    const QRect screen(QPoint(0, 0), image.Size());
    for (int k = 0; k < image.FrameCount(); ++k) {
        const TGIFImage::Frame &frame = image.Frames()[std::size_t(k)];
        // A frame wholly outside the screen is allowed and has an empty rectangle; whatever else
        // is kept must already be clipped to the screen.
        QVERIFY(frame.rect.isEmpty() || screen.contains(frame.rect));
        const qsizetype area = frame.rect.isEmpty() ? 0 : qsizetype(frame.rect.width()) * frame.rect.height();
        // The pixels must cover the clipped rectangle exactly, not the size stated in the file: a
        // 3 x 2 patch with only two pixels on the screen must have two entries.
        QCOMPARE(qsizetype(frame.pixels.size()), area);
        QVERIFY(!frame.colours.isEmpty());
        QCOMPARE(image.Composited(k).size(), image.Size());
        QCOMPARE(image.Composited(k).format(), QImage::Format_RGB32);
        QVERIFY(image.Delay(k) >= 1ms);
    }
}

// `picture` makes RGB32 images, and images of different formats do not compare equal, so the grab
// is converted first.
QImage grabbed(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a test once for each row its
// `_data` slot adds. The first group tests the decoder, the second both widgets' drawing, the last
// the animator's mouse handling and timing.
class TestGif : public QObject
{
    Q_OBJECT

private slots:
    void composited_data();
    void composited();
    void keepsFramesAsStored();
    void delay_data();
    void delay();
    void refuses_data();
    void refuses();
    void survivesTruncatedAndCorruptFiles();
    void readsShippedPictures();

    void imageDrawsFromTopLeftUnscaled_data();
    void imageDrawsFromTopLeftUnscaled();
    void scaledScreenShowsPixelBlocks();

    void animatorClicks_data();
    void animatorClicks();
    void animatorCyclesWhileHidden();
    void animatorShowsTheFrameReached();
    void animatorStandsStillWithOneFrame_data();
    void animatorStandsStillWithOneFrame();
};

void TestGif::composited_data()
{
    // Each row names a file, the frame to stop at and the full screen expected at that point, with
    // all earlier frames and their disposal applied.
    QTest::addColumn<QByteArray>("gif");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QImage>("expected");

    // Ground: the first frame's transparent colour (red here), not the screen's background colour (green).
    QTest::newRow("ground") << makeGif({3, 2}, {{.at = {1, 0}, .indices = "02/20", .transparent = 2}}, 3) << 0
                            << picture("rwr/rrw");
    // Without a transparent colour the ground falls back to the screen's background colour.
    QTest::newRow("ground without transparency")
        << makeGif({3, 2}, {{.at = {1, 0}, .indices = "00/00", .control = false}}, 3) << 0
        << picture("gww/gww");
    // Used for two rows, stopped at frame 0 and at frame 1. In the second frame "142" leaves two
    // white pixels and paints one red, and "514" paints blue and leaves two white.
    const QByteArray byColour =
        makeGif({3, 2}, {{.indices = "000/000", .transparent = 1}, {.indices = "142/514", .transparent = 1}});
    QTest::newRow("first frame only") << byColour << 0 << picture("www/www");
    // Indices 1 and 4 are the same black: both are see-through.
    QTest::newRow("transparency by colour") << byColour << 1 << picture("wwr/bww");
    QTest::newRow("offset") << makeGif({3, 2}, {{.indices = "000/000"}, {.at = {2, 1}, .indices = "3"}}) << 1
                            << picture("www/wwg");
    // Of a 3 x 2 patch at (2, 1) on a 3 x 2 screen only its top-left pixel is on the screen.
    QTest::newRow("clipped") << makeGif({3, 2},
                                        {{.indices = "000/000"}, {.at = {2, 1}, .indices = "235/556"}})
                             << 1 << picture("www/wwr");
    // The patch starts at (3, 2), one past the last column and row of a 3 x 2 screen, so it must
    // change nothing and must not be refused.
    QTest::newRow("wholly outside") << makeGif({3, 2},
                                               {{.indices = "000/000"}, {.at = {3, 2}, .indices = "2"}})
                                    << 1 << picture("www/www");
    // With the default disposal nothing is removed, so at frame 2 the red pixel of frame 1 still
    // stands beside the green one.
    const QByteArray layers = makeGif({3, 2}, {{.indices = "000/000", .transparent = 1},
                                               {.indices = "2", .transparent = 1},
                                               {.at = {1, 0}, .indices = "3", .transparent = 1}});
    QTest::newRow("frames stay in place") << layers << 2 << picture("rgw/www");
    // Index 1 is yellow in the local table but black in the global one, so using the wrong table
    // would give "wk". Index 0 is see-through and leaves the white below.
    QTest::newRow("local colour table")
        << makeGif({2, 1}, {{.indices = "00"},
                            {.indices = "01", .transparent = 0, .local = {kPalette[1], kPalette[6]}}})
        << 1 << picture("wy");
    // A transparent frame over a red patch that is cleared to the ground (black) afterwards.
    QTest::newRow("disposal to ground") << makeGif({2, 1}, {{.indices = "00", .transparent = 1},
                                                            {.indices = "2", .disposal = DISPOSE_BACKGROUND},
                                                            {.at = {1, 0}, .indices = "5"}})
                                        << 2 << picture("kb");
    // The counterpart of the row above: the red pixel gives way to the white that was there before
    // it, not to the black ground, so the left pixel is 'w' instead of 'k'.
    QTest::newRow("disposal to previous") << makeGif({2, 1}, {{.indices = "00", .transparent = 1},
                                                              {.indices = "2", .disposal = DISPOSE_PREVIOUS},
                                                              {.at = {1, 0}, .indices = "5"}})
                                          << 2 << picture("wb");
    // Nine rows come in four passes (0 4 8, 2 6, 1 3 5 7); they must land in picture order.
    QTest::newRow("interlaced") << makeGif({2, 9},
                                           {{.indices = "02/23/35/56/60/03/25/36/52", .interlaced = true}})
                                << 0 << picture("wr/rg/gb/by/yw/wg/rb/gy/br");
}

void TestGif::composited()
{
    QFETCH(QByteArray, gif);
    QFETCH(int, frame);
    QFETCH(QImage, expected);

    const TGIFImage image(gif);
    QCOMPARE(image.Size(), expected.size());
    QCOMPARE(image.Composited(frame), expected);
}

// Looks at the stored frames instead of the composited result. The delay stays in hundredths here,
// while `Delay()` converts it, and a frame without a local table carries the global colours.
void TestGif::keepsFramesAsStored()
{
    const TGIFImage image(
        makeGif({3, 2}, {{.indices = "000/000", .transparent = 1, .delay = 7},
                         {.at = {1, 1}, .indices = "235/556", .disposal = DISPOSE_PREVIOUS}}));
    QCOMPARE(image.FrameCount(), 2);
    const TGIFImage::Frame &ground = image.Frames()[0];
    QCOMPARE(ground.rect, QRect(0, 0, 3, 2));
    QCOMPARE(ground.transparentIndex.value_or(-1), 1);
    QCOMPARE(ground.delay, 7);
    QCOMPARE(ground.colours, kPalette);
    const TGIFImage::Frame &patch = image.Frames()[1];
    QCOMPARE(patch.rect, QRect(1, 1, 2, 1)); // the part inside the screen
    // Of the rows "235" and "556" placed at (1, 1), only the first row is on the screen and its
    // third pixel falls off the right edge, which leaves 2 and 3.
    QCOMPARE(patch.pixels, (std::vector<std::uint8_t>{2, 3}));
    QVERIFY(!patch.transparentIndex);
    QCOMPARE(patch.disposal, DISPOSE_PREVIOUS);
}

void TestGif::delay_data()
{
    QTest::addColumn<int>("hundredths");
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("20") << 20 << 200;
    QTest::newRow("1") << 1 << 10;
    QTest::newRow("0 becomes 1 ms") << 0 << 1;
    // 65535 is the most the 16-bit field can hold. Ten times that no longer fits into 16 bits, so
    // the conversion has to be done in a wider type.
    QTest::newRow("largest") << 65535 << 655350;
}

void TestGif::delay()
{
    QFETCH(int, hundredths);
    QFETCH(int, milliseconds);
    const TGIFImage image(makeGif({1, 1}, {{.delay = hundredths}}));
    QCOMPARE(image.Delay(0), std::chrono::milliseconds(milliseconds));
}

void TestGif::refuses_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("reason");

    // The last rows damage this three-frame file, so their messages can name a definite frame.
    const QByteArray valid = sampleAnimation();
    QTest::newRow("empty") << QByteArray() << u"not a GIF file"_s;
    QTest::newRow("other format") << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452")
                                  << u"not a GIF file"_s;
    QTest::newRow("header only") << QByteArray::fromHex("474946383961") << u"header is cut short"_s;
    QTest::newRow("empty screen") << QByteArray::fromHex("474946383961000001000000003b")
                                  << u"screen is empty"_s;
    QTest::newRow("huge screen") << QByteArray::fromHex("474946383961ffffffff000000003b") << u"too large"_s;
    QTest::newRow("no image") << QByteArray::fromHex("47494638396101000100800000000000ffffff3b")
                              << u"holds no image"_s;
    QTest::newRow("no colour table") << QByteArray::fromHex(
                                            "474946383961"         // header
                                            "01000100000000"       // 1 x 1 screen without global table
                                            "2c000000000100010000" // 1 x 1 image without local table
                                            "0202440100"           // its pixel: LZW, minimum code size 2
                                            "3b")
                                     << u"has no colour table"_s;
    QTest::newRow("short control extension")
        << QByteArray::fromHex("47494638396101000100800000000000ffffff21f903000000003b") << u"wrong length"_s;
    // The first 0x2c starts the first image. Its descriptor takes 10 bytes, followed by the code
    // size and the length of the data block, so keeping 14 bytes leaves two bytes of compressed
    // data and cuts the rest.
    QTest::newRow("cut in image data")
        << valid.left(valid.indexOf('\x2c') + 14) << u"cannot decode frame 0"_s;
    // All three frames are intact here and only the final byte is gone: a file without its trailer
    // is refused, not accepted for the frames it holds.
    QTest::newRow("no trailer") << valid.chopped(1) << u"after frame 3"_s;
    QTest::newRow("unknown block") << valid.chopped(1) + 'X' << u"after frame 3"_s;
}

void TestGif::refuses()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, reason);
    // The object is built inside the `try` block because the constructor does the decoding and
    // reports failure by throwing. Only part of the message is compared, so its wording around
    // `reason` may change.
    try {
        const TGIFImage image(data);
        QFAIL("decoded a broken file");
    } catch (const GIFError &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains(reason), qPrintable(message));
    }
}

void TestGif::survivesTruncatedAndCorruptFiles()
{
    const std::vector<QByteArray> samples{
        sampleAnimation(),
        makeGif({5, 9}, {{.at = {1, 2},
                          .indices = "0123/4567/7654/3210/0246/1357/7531/6420/1111",
                          .transparent = 3,
                          .interlaced = true},
                         {.at = {3, 7}, .indices = "765/432/101", .disposal = DISPOSE_BACKGROUND}})};

    // Every proper prefix lacks at least the trailer.
    for (const QByteArray &sample : samples)
        for (qsizetype length = 0; length < sample.size(); ++length)
            QVERIFY_THROWS_EXCEPTION(GIFError, TGIFImage(sample.left(length)));

    // The fixed seed makes each run damage the same bytes in the same way, so the round number in
    // a failure message is enough to reproduce it.
    SplitMix64 random(20240611);
    int refused = 0;
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        // Assigning shares the sample's data until the first write, which makes a private copy;
        // the samples stay intact for later rounds. Even rounds take the first sample, odd rounds
        // the second.
        QByteArray data = samples[std::size_t(round) % samples.size()];
        const qsizetype changes = 1 + random.below(4);
        for (qsizetype i = 0; i < changes; ++i)
            data[random.below(data.size())] = char(random.below(256));
        // Both outcomes are acceptable, since a changed colour byte can still leave a valid file.
        // Any other exception type is not caught here and fails the test.
        try {
            const TGIFImage image(data);
            verifyConsistent(image);
            // Without this check the loop would go on after a failure inside `verifyConsistent`
            // and count the picture as decoded.
            if (QTest::currentTestFailed())
                qFatal("inconsistent picture decoded in round %d", round);
            ++decoded;
        } catch (const GIFError &) {
            ++refused;
        }
    }
    // Both ways out must have been taken, or the corruption never reached the decoder.
    QVERIFY(refused > 0);
    QVERIFY(decoded > 0);
}

void TestGif::readsShippedPictures()
{
    initWirulakResources();
    QFile logoFile(u":/pictures/logo.gif"_s);
    QFile backgroundFile(u":/pictures/background.gif"_s);
    QVERIFY(logoFile.open(QIODevice::ReadOnly));
    QVERIFY(backgroundFile.open(QIODevice::ReadOnly));

    const TGIFImage logo(logoFile.readAll());
    QCOMPARE(logo.Size(), QSize(145, 61));
    QCOMPARE(logo.FrameCount(), 3);
    for (int k = 0; k < logo.FrameCount(); ++k)
        QCOMPARE(logo.Delay(k), 200ms);
    QCOMPARE(logo.GroundColour(), qRgb(0, 0, 0));
    // Neighbouring pictures must differ, otherwise frames that were lost or drawn empty would go
    // unnoticed by the checks on count and delay.
    QVERIFY(logo.Composited(1) != logo.Composited(0));
    QVERIFY(logo.Composited(2) != logo.Composited(1));

    const TGIFImage background(backgroundFile.readAll());
    QCOMPARE(background.Size(), QSize(341, 272));
    QCOMPARE(background.FrameCount(), 1);
}

void TestGif::imageDrawsFromTopLeftUnscaled_data()
{
    QTest::addColumn<QSize>("widgetSize");
    QTest::newRow("smaller: right and bottom cut off") << QSize(3, 2);
    QTest::newRow("same size") << QSize(4, 3);
    QTest::newRow("larger") << QSize(6, 5);
}

void TestGif::imageDrawsFromTopLeftUnscaled()
{
    QFETCH(QSize, widgetSize);
    // The same picture as the indices "0235/6523/3102" below, with no two neighbours alike in a
    // row, so a shift by one pixel or any scaling shows up.
    const QImage expected = picture("wrgb/ybrg/gkwr");
    TImage image;
    image.SetGifData(makeGif({4, 3}, {{.indices = "0235/6523/3102"}}));
    image.resize(widgetSize);
    // The hint must follow the picture and not the size just given to the widget.
    QCOMPARE(image.sizeHint(), QSize(4, 3));

    // Only the area that widget and picture have in common is compared: 3 x 2 for the small
    // widget, 4 x 3 for the other two. What a larger widget shows beyond the picture is not
    // tested.
    const QRect shared = QRect(QPoint(0, 0), widgetSize).intersected(expected.rect());
    QCOMPARE(grabbed(image).copy(shared), expected.copy(shared));
}

void TestGif::scaledScreenShowsPixelBlocks()
{
    const QByteArray gif = makeGif({4, 3}, {{.indices = "0235/6523/3102"}});
    // Fast transformation repeats pixels without blending, so each picture pixel becomes a 2 x 2
    // block of one colour.
    const QImage expected =
        picture("wrgb/ybrg/gkwr").scaled(8, 6, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    TImage image;
    image.SetGifData(gif);
    image.resize(4, 3);
    TGIFAnimator animator;
    animator.SetGifData(gif);

    for (QWidget *widget : std::initializer_list<QWidget *>{&image, &animator}) {
        QImage target(8, 6, QImage::Format_RGB32);
        // At ratio 2 the 8 x 6 target measures 4 x 3 in widget coordinates, exactly the size of
        // both widgets. The ratio goes back to 1 before the comparison because `QCOMPARE` on
        // images takes it into account and `expected` has 1.
        target.setDevicePixelRatio(2);
        widget->render(&target);
        target.setDevicePixelRatio(1);
        QCOMPARE(target, expected);
    }
}

void TestGif::animatorClicks_data()
{
    // Each letter of a script is one mouse action, carried out in order. A click needs both press
    // and release over the picture, and a double click counts once where two separate clicks count
    // twice.
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("clicks");
    // C click, D double click, P press, R release over the picture; p, r beside it in the same window.
    QTest::newRow("click") << u"C"_s << 1;
    QTest::newRow("release beside") << u"Pr"_s << 0;
    QTest::newRow("press beside") << u"pR"_s << 0;
    QTest::newRow("double click") << u"D"_s << 1;
    QTest::newRow("two clicks") << u"CC"_s << 2;
}

void TestGif::animatorClicks()
{
    QFETCH(QString, script);
    QFETCH(int, clicks);

    QWidget window;
    window.resize(40, 30);
    auto *animator = new TGIFAnimator(&window);
    animator->SetGifData(sampleAnimation());
    animator->move(10, 10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(animator->cursor().shape(), Qt::PointingHandCursor);

    // The native window exists only once the window has been shown. Events go to it instead of to
    // the animator, so that Qt itself decides which widget gets them; after "P" the release beside
    // the picture still reaches the animator, as with a real mouse.
    QWindow *handle = window.windowHandle();
    // The 4 x 3 picture at (10, 10) has its centre at (11, 11), while (2, 2) lies clear of it in
    // the same window.
    const QPoint over = animator->geometry().center();
    const QPoint beside(2, 2);
    QSignalSpy clicked(animator, &TGIFAnimator::clicked);
    for (const QChar step : script) {
        switch (step.toLatin1()) {
        case 'C':
            QTest::mouseClick(handle, Qt::LeftButton, {}, over);
            break;
        case 'D':
            QTest::mouseDClick(handle, Qt::LeftButton, {}, over);
            break;
        case 'P':
            QTest::mousePress(handle, Qt::LeftButton, {}, over);
            break;
        case 'R':
            QTest::mouseRelease(handle, Qt::LeftButton, {}, over);
            break;
        case 'p':
            QTest::mousePress(handle, Qt::LeftButton, {}, beside);
            break;
        case 'r':
            QTest::mouseRelease(handle, Qt::LeftButton, {}, beside);
            break;
        default:
            QFAIL("unknown step");
        }
    }
    QCOMPARE(clicked.count(), clicks);
}

void TestGif::animatorCyclesWhileHidden()
{
    // Delays 2, 3 and 1 hundredths: the first four changes take at least 20 + 30 + 10 + 20 = 80 ms.
    QElapsedTimer clock;
    // Started before the animation is, so the measured time cannot come out shorter than the
    // frames really took.
    clock.start();
    TGIFAnimator animator;
    animator.SetGifData(sampleAnimation());
    QCOMPARE(animator.size(), QSize(4, 3));
    QCOMPARE(animator.FrameIndex(), 0);
    QVERIFY(animator.isHidden());

    QSignalSpy changes(&animator, &TGIFAnimator::frameChanged);
    // Runs the event loop until enough changes have arrived. More than four may come in before the
    // check, so only the first four are looked at.
    QTRY_VERIFY(changes.count() >= 4);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i)
        seen.push_back(changes.at(i).at(0).toInt());
    // Frame 0 is current from the start and causes no entry; the first change goes to 1, and after
    // 2 the sequence wraps to 0.
    QCOMPARE(seen, (std::vector<int>{1, 2, 0, 1}));
    // Five milliseconds below the sum of the delays, to tolerate timers that fire a little early.
    QVERIFY2(clock.elapsed() >= 75, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(animator.isHidden());
}

void TestGif::animatorShowsTheFrameReached()
{
    QWidget window;
    auto *animator = new TGIFAnimator(&window);
    // Long delays keep the timer out of the way; the step is taken by hand while the window is hidden.
    animator->SetGifData(makeGif({2, 1}, {{.indices = "00", .delay = 500}, {.indices = "2", .delay = 500}}));
    // With 5 s per frame the timer does not interfere. Showing the window afterwards must neither
    // restart the animation at frame 0 nor paint an outdated picture: the red pixel over the white
    // ground gives "rw".
    animator->AdvanceFrame();
    QCOMPARE(animator->FrameIndex(), 1);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(animator->FrameIndex(), 1);
    QCOMPARE(animator->CurrentImage(), picture("rw"));
    QCOMPARE(grabbed(*animator), picture("rw"));
    QVERIFY(animator->IsAnimating());
}

void TestGif::animatorStandsStillWithOneFrame_data()
{
    QTest::addColumn<QByteArray>("gif");
    QTest::addColumn<bool>("animates");
    QTest::newRow("one frame") << makeGif({1, 1}, {{.indices = "2", .delay = 1}}) << false;
    QTest::newRow("two frames") << makeGif({1, 1}, {{.indices = "2", .delay = 100}, {.indices = "3"}})
                                << true;
}

void TestGif::animatorStandsStillWithOneFrame()
{
    QFETCH(QByteArray, gif);
    QFETCH(bool, animates);
    TGIFAnimator animator;
    animator.SetGifData(gif);
    QCOMPARE(animator.IsAnimating(), animates);
    // Even a step taken by hand must leave a single frame at index 0. With two frames it moves to
    // 1, and as no event loop runs in between, the timer cannot add a step of its own.
    animator.AdvanceFrame();
    QCOMPARE(animator.FrameIndex(), animates ? 1 : 0);
}

// Widgets need an application object, which this macro creates before running the tests. The moc
// output is included below because the `Q_OBJECT` class is defined in a source file.
QTEST_MAIN(TestGif)
#include "tst_gif.moc"
