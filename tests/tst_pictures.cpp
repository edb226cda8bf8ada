// The embedded pictures have the shape the windows rely on: read byte by byte
// from the resources, independent of any GIF decoder.

#include "resources.h"

#include <QFile>
#include <QImage>
#include <QList>
#include <QTest>

namespace {

// One image of the file, with the control block that came before it. Without such a block delay,
// disposal and transparent stay -1; transparent is also -1 when the block names no transparent
// colour, so index 0 remains a real answer.
struct FrameInfo
{
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    bool localTable = false;
    bool hasControl = false;
    int delay = -1, disposal = -1, transparent = -1;
};

struct GifInfo
{
    QByteArray version;
    int width = 0, height = 0;
    int globalColours = 0; // 0: no global table
    QByteArray palette;    // RGB triplets
    int loopCount = -1;    // -1: no NETSCAPE2.0 block
    QList<FrameInfo> frames;
    bool complete = false; // ends with the trailer
};

// Reads past the end give 0, so a truncated file needs no bounds checks in readGif. The offset
// must not be negative.
int u8(const QByteArray &b, qsizetype at)
{
    return at < b.size() ? static_cast<unsigned char>(b[at]) : 0;
}
// GIF stores numbers low byte first: the bytes 0x91 0x00 read as 145.
int u16(const QByteArray &b, qsizetype at)
{
    return u8(b, at) | (u8(b, at + 1) << 8);
}

// Skips a chain of data sub-blocks; returns the offset after the terminator.
qsizetype skipSubBlocks(const QByteArray &b, qsizetype at)
{
    // A length byte comes before each sub-block, and a zero length ends the chain. With 03 a b c
    // 00 at offset 10, the offset goes to 14 and 15 is returned. Data cut short ends the loop by
    // size, and the result then lies past the end, which also stops readGif.
    while (at < b.size() && u8(b, at) != 0)
        at += 1 + u8(b, at);
    return at + 1;
}

// Walks the blocks of a GIF file, reading what the tests check.
GifInfo readGif(const QByteArray &b)
{
    GifInfo gif;
    gif.version = b.left(6);
    gif.width = u16(b, 6);
    gif.height = u16(b, 8);
    const int packed = u8(b, 10);
    // The six-byte signature and the seven-byte screen descriptor come first, so a global colour
    // table would start at 13.
    qsizetype at = 13;
    if (packed & 0x80) {
        // The low three bits hold the size as a power of two: 3 gives 2 << 3 = 16 colours, 7 gives
        // 256.
        gif.globalColours = 2 << (packed & 7);
        gif.palette = b.mid(at, 3 * gif.globalColours);
        at += 3 * gif.globalColours;
    }
    // Collects the control values until the image descriptor they belong to arrives.
    FrameInfo next;
    while (at < b.size()) {
        const int kind = u8(b, at);
        if (kind == 0x3B) {
            gif.complete = true;
            break;
        }
        if (kind == 0x21) {
            const int label = u8(b, at + 1);
            if (label == 0xF9 && u8(b, at + 2) == 4) {
                next.hasControl = true;
                // Bits 2 to 4 are the disposal and bit 0 says whether a transparent index follows:
                // 0x05 means disposal 1 with transparency.
                next.disposal = (u8(b, at + 3) >> 2) & 7;
                next.delay = u16(b, at + 4);
                next.transparent = (u8(b, at + 3) & 1) ? u8(b, at + 6) : -1;
            } else if (label == 0xFF && b.mid(at + 3, 11) == "NETSCAPE2.0" && u8(b, at + 14) == 3) {
                gif.loopCount = u16(b, at + 16);
            }
            // Every extension, known or not, is passed over from its first length byte, so unknown
            // ones do no harm.
            at = skipSubBlocks(b, at + 2);
        } else if (kind == 0x2C) {
            next.left = u16(b, at + 1);
            next.top = u16(b, at + 3);
            next.width = u16(b, at + 5);
            next.height = u16(b, at + 7);
            const int flags = u8(b, at + 9);
            next.interlaced = flags & 0x40;
            next.localTable = flags & 0x80;
            at += 10;
            if (next.localTable)
                at += 3 * (2 << (flags & 7));
            at = skipSubBlocks(b, at + 1); // after the LZW minimum code size
            gif.frames.append(next);
            // A control block covers one image only; without the reset its values would leak into
            // the next frame.
            next = FrameInfo();
        } else {
            break; // not a GIF block: leave complete false
        }
    }
    return gif;
}

// A file that can't be opened gives an empty array, which readGif turns into an empty version and
// no frames, so the first comparison fails.
QByteArray resource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray rgb(int r, int g, int b)
{
    QByteArray bytes;
    for (int c : {r, g, b})
        bytes.append(static_cast<char>(c));
    return bytes;
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the call precedes every use of a ":/" path.
    void initTestCase() { initWirulakResources(); }
    void logo();
    void logoFrames_data();
    void logoFrames();
    void background();
    void icon_data();
    void icon();
};

void TestPictures::logo()
{
    const GifInfo gif = readGif(resource(QStringLiteral(":/pictures/logo.gif")));
    QCOMPARE(gif.version, QByteArray("GIF89a"));
    QCOMPARE(gif.width, 145);
    QCOMPARE(gif.height, 61);
    QCOMPARE(gif.globalColours, 16);
    QCOMPARE(gif.palette.mid(0, 3), rgb(239, 242, 247));
    QCOMPARE(gif.palette.mid(3, 3), rgb(0, 0, 0));
    // Byte 27 is entry 9, black like entry 1. The frames use index 1 as transparent, so entry 9 is
    // a black that can still be drawn.
    QCOMPARE(gif.palette.mid(27, 3), rgb(0, 0, 0));
    // Zero means repeat without end, unlike the -1 of a file with no loop block.
    QCOMPARE(gif.loopCount, 0);
    QCOMPARE(gif.frames.size(), 3);
    QVERIFY(gif.complete);
}

// The later frames cover only part of the 145 by 61 picture.
void TestPictures::logoFrames_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<QRect>("area");
    QTest::newRow("first") << 0 << QRect(0, 0, 145, 61);
    QTest::newRow("second") << 1 << QRect(1, 25, 142, 29);
    QTest::newRow("third") << 2 << QRect(1, 24, 143, 30);
}

void TestPictures::logoFrames()
{
    QFETCH(int, frame);
    QFETCH(QRect, area);
    const GifInfo gif = readGif(resource(QStringLiteral(":/pictures/logo.gif")));
    // A failed QVERIFY leaves the function, so the index below stays within the list.
    QVERIFY(frame < gif.frames.size());
    const FrameInfo &f = gif.frames[frame];
    QCOMPARE(QRect(f.left, f.top, f.width, f.height), area);
    QVERIFY(!f.localTable);
    QVERIFY(f.hasControl);
    // Delays count hundredths of a second: 20 is 200 ms.
    QCOMPARE(f.delay, 20);
    // Disposal 1 leaves the frame in place, so the smaller frames are drawn over what is already
    // there.
    QCOMPARE(f.disposal, 1);
    QCOMPARE(f.transparent, 1);
}

void TestPictures::background()
{
    const GifInfo gif = readGif(resource(QStringLiteral(":/pictures/background.gif")));
    QVERIFY(gif.version.startsWith("GIF"));
    QCOMPARE(gif.width, 341);
    QCOMPARE(gif.height, 272);
    QCOMPARE(gif.globalColours, 256);
    QCOMPARE(gif.frames.size(), 1);
    QCOMPARE(QRect(gif.frames[0].left, gif.frames[0].top, gif.frames[0].width, gif.frames[0].height),
             QRect(0, 0, 341, 272));
    QVERIFY(gif.frames[0].interlaced);
    QVERIFY(gif.complete);
}

void TestPictures::icon_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 32, 48, 64, 128})
        QTest::addRow("%d", size) << size;
}

void TestPictures::icon()
{
    QFETCH(int, size);
    const QImage image(QStringLiteral(":/icons/wirulak-%1.png").arg(size));
    // An image that failed to load has size 0 by 0 and stops the test here, before any pixel is
    // read.
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    bool graded = false;
    // Looks for one partly transparent pixel, which a plain on-or-off mask would not have; both
    // loops stop at the first.
    for (int y = 0; y < size && !graded; ++y)
        for (int x = 0; x < size && !graded; ++x)
            graded = qAlpha(image.pixel(x, y)) > 0 && qAlpha(image.pixel(x, y)) < 255;
    QVERIFY(graded);
}

QTEST_APPLESS_MAIN(TestPictures)
#include "tst_pictures.moc"
