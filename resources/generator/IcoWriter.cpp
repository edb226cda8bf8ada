/*
 * Builds an .ico file in memory: a 6-byte header, one 16-byte directory entry per image, then the
 * bitmaps. The bitmaps are made first because the directory must state each one's size and offset
 * before the data appears. Every number goes through put16 or put32, which emit the low byte first
 * whatever the host's byte order.
 */
#include "IcoWriter.h"

#include <stdexcept>

namespace {

void put16(QByteArray &out, int value)
{
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

void put32(QByteArray &out, qint64 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xff));
}

// BITMAPINFOHEADER, then the colour rows bottom-up in BGRA, then the 1-bit mask rows bottom-up.
QByteArray dibOf(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // Mask rows are padded to whole 32-bit words: a width of 16 takes 4 bytes, 48 takes 8.
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray dib;
    put32(dib, 40);
    put32(dib, w);
    put32(dib, 2 * h); // colour rows and mask rows
    put16(dib, 1);
    put16(dib, 32);
    put32(dib, 0); // BI_RGB
    // The size of both pixel parts without the header: 1024 + 64 = 1088 for a 16-pixel image.
    put32(dib, qint64(w) * h * 4 + qint64(maskStride) * h);
    put32(dib, 0);
    put32(dib, 0);
    put32(dib, 0);
    put32(dib, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            dib.append(static_cast<char>(qBlue(row[x])));
            dib.append(static_cast<char>(qGreen(row[x])));
            dib.append(static_cast<char>(qRed(row[x])));
            dib.append(static_cast<char>(qAlpha(row[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray mask(maskStride, '\0');
        // The leftmost pixel is the highest bit, so x = 10 sets 0x20 in byte 1. A set bit means
        // transparent; partly transparent pixels stay 0 and rely on their alpha.
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) == 0)
                mask[x / 8] = static_cast<char>(mask[x / 8] | (0x80 >> (x % 8)));
        dib.append(mask);
    }
    return dib;
}

} // namespace

QByteArray encodeIco(const QList<QImage> &images)
{
    QList<QByteArray> dibs;
    for (const QImage &image : images) {
        if (image.width() != image.height() || image.width() < 1 || image.width() > 256)
            throw std::runtime_error("ICO images must be square, 1 to 256 pixels");
        dibs.append(dibOf(image));
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 1); // icon
    put16(out, static_cast<int>(images.size()));
    // The first bitmap follows the whole directory: with two images it starts at 38.
    qint64 offset = 6 + 16 * images.size();
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        // One byte cannot hold 256, so the format writes that size as 0.
        out.append(static_cast<char>(size == 256 ? 0 : size));
        out.append(static_cast<char>(size == 256 ? 0 : size));
        out.append('\0'); // no palette
        out.append('\0');
        put16(out, 1);  // planes
        put16(out, 32); // bits per pixel
        put32(out, dibs[i].size());
        put32(out, offset);
        offset += dibs[i].size();
    }
    // Must keep the directory's order, since the offsets were summed in it.
    for (const QByteArray &dib : dibs)
        out.append(dib);
    return out;
}
