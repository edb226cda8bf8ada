/*
 * Writes and reads GIF files in memory through giflib, whose I/O callbacks find their byte array
 * in the handle's UserData. Encoding goes strictly in file order: screen and global colours, the
 * optional loop extension, then each frame's control block, descriptor and rows. Decoding loads
 * the whole file first, then paints the frames one after another on a shared canvas and keeps a
 * copy after each. Handles sit in unique_ptrs, so an error thrown midway still closes them.
 */
#include "GifCodec.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Closes an encoder abandoned by an exception. The close's own error is dropped, since a
// destructor must not throw while another exception is on its way.
struct EncoderCloser
{
    void operator()(GifFileType *gif) const
    {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
using EncoderPtr = std::unique_ptr<GifFileType, EncoderCloser>;

struct DecoderCloser
{
    void operator()(GifFileType *gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using DecoderPtr = std::unique_ptr<GifFileType, DecoderCloser>;

// Needed because giflib makes its own copy of the map for the screen descriptor, so the one built
// here stays ours to free.
struct MapCloser
{
    void operator()(ColorMapObject *map) const { GifFreeMapObject(map); }
};
using MapPtr = std::unique_ptr<ColorMapObject, MapCloser>;

[[noreturn]] void fail(const char *what, int error)
{
    // GifErrorString returns null for a code it does not know, and adding a null pointer to a
    // std::string would be undefined.
    const char *text = GifErrorString(error);
    throw std::runtime_error(std::string(what) + ": " + (text ? text : "unknown giflib error"));
}

int writeToByteArray(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    // giflib compares the returned count with the one it asked for and takes a difference as a
    // write error.
    return length;
}

// The read position in a borrowed byte array; both must outlive the decoder that reads through
// them.
struct ReadCursor
{
    const QByteArray *bytes;
    qsizetype offset;
};

int readFromByteArray(GifFileType *gif, GifByteType *data, int length)
{
    auto *cursor = static_cast<ReadCursor *>(gif->UserData);
    const qsizetype available = cursor->bytes->size() - cursor->offset;
    // Near the end the read comes up short: with 10 bytes left, a request for 255 returns 10 and
    // the next returns 0. giflib reports a short read as an error, and offset never passes the
    // size.
    const int count = static_cast<int>(qMin<qsizetype>(length, available));
    std::memcpy(data, cursor->bytes->constData() + cursor->offset, static_cast<size_t>(count));
    cursor->offset += count;
    return count;
}

// Rows in the order an interlaced image stores them: every 8th from 0, every
// 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> rowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    // For 10 rows the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9. In a very low image some
    // passes are empty, which the loop condition takes care of.
    const int starts[] = {0, 4, 2, 1};
    const int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass])
            rows.push_back(y);
    return rows;
}

} // namespace

QByteArray encodeGif(const GifPicture &picture)
{
    // Declared before the encoder so that it is destroyed after it: closing the encoder, even
    // during an exception, can still append to this array.
    QByteArray out;
    int error = 0;
    EncoderPtr gif(EGifOpen(&out, writeToByteArray, &error));
    if (!gif)
        fail("EGifOpen", error);
    // Without this giflib's low-level writer stamps the file GIF87a.
    EGifSetGifVersion(gif.get(), true);

    std::vector<GifColorType> colours;
    for (QRgb rgb : picture.palette)
        colours.push_back(GifColorType{static_cast<GifByteType>(qRed(rgb)),
                                       static_cast<GifByteType>(qGreen(rgb)),
                                       static_cast<GifByteType>(qBlue(rgb))});
    MapPtr map(GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
    if (!map)
        throw std::runtime_error("GifMakeMapObject: the palette size must be a power of two");
    if (EGifPutScreenDesc(gif.get(), picture.width, picture.height, 8, 0, map.get()) == GIF_ERROR)
        fail("EGifPutScreenDesc", gif->Error);

    if (picture.loopCount >= 0) {
        const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // A sub-block id of 1, then the count in 16 bits, low byte first: 300 is stored as 1, 44,
        // 1. A count of 0 means looping without end.
        const GifByteType loop[] = {1, static_cast<GifByteType>(picture.loopCount & 0xff),
                                    static_cast<GifByteType>((picture.loopCount >> 8) & 0xff)};
        if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif.get(), sizeof app, app) == GIF_ERROR ||
            EGifPutExtensionBlock(gif.get(), sizeof loop, loop) == GIF_ERROR ||
            EGifPutExtensionTrailer(gif.get()) == GIF_ERROR)
            fail("NETSCAPE2.0 extension", gif->Error);
    }

    for (const GifFrame &frame : picture.frames) {
        // The row copies below index pixels by width and height, so a short vector would be read
        // past its end.
        if (frame.pixels.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height))
            throw std::runtime_error("GIF frame: pixel count does not match its size");
        // A control block applies to the image that follows it, so it has to be written before the
        // descriptor. A transparentIndex of -1 equals giflib's NO_TRANSPARENT_COLOR and leaves the
        // transparency flag clear.
        if (frame.hasControl) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = frame.disposal;
            gcb.UserInputFlag = false;
            gcb.DelayTime = frame.delayCs;
            gcb.TransparentColor = frame.transparentIndex;
            GifByteType block[4];
            const size_t length = EGifGCBToExtension(&gcb, block);
            if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block) ==
                GIF_ERROR)
                fail("graphics control extension", gif->Error);
        }
        if (EGifPutImageDesc(gif.get(), frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                             nullptr) == GIF_ERROR)
            fail("EGifPutImageDesc", gif->Error);
        // giflib compresses lines in the order it is handed them, so an
        // interlaced image must be handed its rows in pass order.
        std::vector<GifPixelType> line(static_cast<size_t>(frame.width));
        for (int y : rowOrder(frame.height, frame.interlaced)) {
            const auto *row = frame.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.width);
            // EGifPutLine takes a non-const line and masks its indices in place, so it is given a
            // copy and the caller's frame stays as it was.
            std::memcpy(line.data(), row, line.size());
            if (EGifPutLine(gif.get(), line.data(), frame.width) == GIF_ERROR)
                fail("EGifPutLine", gif->Error);
        }
    }

    // Closing frees the handle, so it is released first or the deleter would close it again. The
    // explicit close also lets its error be reported, and it writes the trailer byte that
    // completes the file.
    GifFileType *raw = gif.release();
    if (EGifCloseFile(raw, &error) == GIF_ERROR)
        fail("EGifCloseFile", error);
    return out;
}

QList<QImage> composeGifFrames(const QByteArray &bytes)
{
    ReadCursor cursor{&bytes, 0};
    int error = 0;
    DecoderPtr gif(DGifOpen(&cursor, readFromByteArray, &error));
    if (!gif)
        fail("DGifOpen", error);
    // Slurping also puts interlaced rows back in top-down order, so the loops below can treat
    // every raster alike.
    if (DGifSlurp(gif.get()) == GIF_ERROR)
        fail("DGifSlurp", gif->Error);

    auto colourAt = [&](const ColorMapObject *map, int index) {
        const GifColorType &c = map->Colors[index];
        return qRgb(c.Red, c.Green, c.Blue);
    };
    // When a frame has no control block the call fails and leaves gcb alone, so the preset value
    // stands and the frame counts as opaque.
    auto transparentOf = [&](int frame) {
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif.get(), frame, &gcb);
        return gcb.TransparentColor;
    };

    QList<QImage> result;
    if (gif->ImageCount == 0)
        return result;
    const ColorMapObject *global = gif->SColorMap;
    const ColorMapObject *firstMap =
        gif->SavedImages[0].ImageDesc.ColorMap ? gif->SavedImages[0].ImageDesc.ColorMap : global;
    const int firstTransparent = transparentOf(0);
    QImage canvas(gif->SWidth, gif->SHeight, QImage::Format_RGB32);
    canvas.fill(firstTransparent >= 0 ? colourAt(firstMap, firstTransparent) : qRgb(0, 0, 0));
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage &image = gif->SavedImages[i];
        const ColorMapObject *map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : global;
        const int transparent = transparentOf(i);
        const bool seeThrough = transparent >= 0;
        const QRgb clear = seeThrough ? colourAt(map, transparent) : 0;
        for (int y = 0; y < image.ImageDesc.Height; ++y) {
            for (int x = 0; x < image.ImageDesc.Width; ++x) {
                const int index = image.RasterBits[y * image.ImageDesc.Width + x];
                const QRgb colour = colourAt(map, index);
                // Colours are compared, not indices: if entries 3 and 7 are both white and 3 is
                // transparent, pixels of index 7 are skipped too.
                if (seeThrough && colour == clear)
                    continue;
                const int cx = image.ImageDesc.Left + x;
                const int cy = image.ImageDesc.Top + y;
                // Clips a frame that reaches past the screen. Only the right and bottom need a
                // test, as GIF offsets are unsigned.
                if (cx < canvas.width() && cy < canvas.height())
                    canvas.setPixel(cx, cy, colour);
            }
        }
        // A deep copy, because the canvas goes on to the next frame with its pixels kept; disposal
        // modes play no part.
        result.append(canvas.copy());
    }
    return result;
}
