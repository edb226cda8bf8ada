#include "TGIFImage.h"

#include <QByteArray>

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Decoded pictures are kept whole, one composited image per frame, so bound what a hostile file can make us
// allocate: 16 Mpx for the screen and 64 Mpx (256 MiB) for all composited frames together.
constexpr qint64 kMaxScreenPixels = qint64{1} << 24;
constexpr qint64 kMaxCompositedPixels = qint64{1} << 26;

constexpr int kDisposeToGround = 2;
constexpr int kDisposeToPrevious = 3;

struct MemoryReader
{
    std::span<const std::uint8_t> data;
    std::size_t position = 0;
};

// giflib's input callback: hands out what is left, and a short count at the end, which giflib reports as a
// read failure, so a truncated file never reads past its end.
int readFromMemory(GifFileType *gif, GifByteType *buffer, int wanted)
{
    auto *reader = static_cast<MemoryReader *>(gif->UserData);
    if (wanted <= 0)
        return 0;
    const std::size_t count =
        std::min(static_cast<std::size_t>(wanted), reader->data.size() - reader->position);
    if (count > 0)
        std::memcpy(buffer, reader->data.data() + reader->position, count);
    reader->position += count;
    return static_cast<int>(count);
}

struct GifCloser
{
    void operator()(GifFileType *gif) const noexcept
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

[[noreturn]] void fail(const std::string &what)
{
    throw TGIFError("Cannot read the GIF picture: " + what);
}

[[noreturn]] void failInGiflib(const std::string &what, int errorCode)
{
    const char *text = GifErrorString(errorCode);
    fail(what + " (giflib error " + std::to_string(errorCode) + ": " +
         (text != nullptr ? text : "unknown error") + ")");
}

QList<QRgb> toColours(const ColorMapObject *map)
{
    QList<QRgb> colours;
    if (map == nullptr || map->Colors == nullptr)
        return colours;
    colours.reserve(map->ColorCount);
    for (int i = 0; i < map->ColorCount; ++i)
        colours.append(qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    return colours;
}

// The rows of an image in the order the file stores them: interlaced images come in four passes.
std::vector<int> rowsInFileOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    constexpr std::array<std::pair<int, int>, 4> passes{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
    for (const auto &[first, step] : passes)
        for (int y = first; y < height; y += step)
            rows.push_back(y);
    return rows;
}

// Skips the compressed data of an image that has no pixels at all.
void skipImageData(GifFileType *gif, int frameNumber)
{
    int codeSize = 0;
    GifByteType *block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
        failInGiflib("cannot skip the data of frame " + std::to_string(frameNumber), gif->Error);
    while (block != nullptr)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            failInGiflib("cannot skip the data of frame " + std::to_string(frameNumber), gif->Error);
}

// Reads the image whose descriptor giflib has just read, keeping only the part inside the screen;
// control is the graphics control extension that came before it, if any.
TGIFImage::Frame readFrame(GifFileType *gif, QSize screen, const QList<QRgb> &globalColours,
                           const GraphicsControlBlock *control, int frameNumber)
{
    const GifImageDesc &desc = gif->Image;
    const std::string where = "frame " + std::to_string(frameNumber);

    TGIFImage::Frame frame;
    frame.colours = desc.ColorMap != nullptr ? toColours(desc.ColorMap) : globalColours;
    if (frame.colours.isEmpty())
        fail(where + " has no colour table");
    if (control) {
        frame.delay = control->DelayTime;
        frame.disposal = control->DisposalMode;
        if (control->TransparentColor != NO_TRANSPARENT_COLOR)
            frame.transparentIndex = control->TransparentColor;
    }

    const QRect stated(desc.Left, desc.Top, desc.Width, desc.Height);
    const QRect visible = stated.intersected(QRect(QPoint(0, 0), screen));
    if (!visible.isEmpty()) {
        frame.rect = visible;
        frame.pixels.resize(static_cast<std::size_t>(visible.width()) *
                            static_cast<std::size_t>(visible.height()));
    }

    if (desc.Width <= 0 || desc.Height <= 0) {
        skipImageData(gif, frameNumber);
        return frame;
    }

    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    const auto firstColumn = static_cast<std::size_t>(visible.left() - desc.Left);
    for (const int row : rowsInFileOrder(desc.Height, desc.Interlace)) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
            failInGiflib("cannot decode " + where, gif->Error);
        const int y = desc.Top + row;
        if (visible.isEmpty() || y < visible.top() || y > visible.bottom())
            continue;
        std::copy_n(line.begin() + static_cast<std::ptrdiff_t>(firstColumn), visible.width(),
                    frame.pixels.begin() + static_cast<std::ptrdiff_t>(y - visible.top()) * visible.width());
    }
    return frame;
}

std::optional<QRgb> transparentColour(const TGIFImage::Frame &frame)
{
    if (!frame.transparentIndex || *frame.transparentIndex >= frame.colours.size())
        return std::nullopt;
    return frame.colours.at(*frame.transparentIndex);
}

} // namespace

TGIFImage::TGIFImage(const QByteArray &data)
    : TGIFImage(std::span(reinterpret_cast<const std::uint8_t *>(data.constData()),
                          static_cast<std::size_t>(data.size())))
{
}

TGIFImage::TGIFImage(std::span<const std::uint8_t> data)
{
    MemoryReader reader{data};
    int openError = 0;
    const GifHandle gif(DGifOpen(&reader, readFromMemory, &openError));
    if (!gif)
        failInGiflib("not a GIF file or its header is cut short", openError);

    const QSize screen(gif->SWidth, gif->SHeight);
    if (screen.isEmpty())
        fail("the logical screen is empty");
    const qint64 screenPixels = qint64{screen.width()} * screen.height();
    if (screenPixels > kMaxScreenPixels)
        fail("the logical screen is too large");
    const QList<QRgb> globalColours = toColours(gif->SColorMap);

    // Read record by record rather than with DGifSlurp, so that no frame larger than the screen is ever held
    // whole and every failure gets its own message.
    std::vector<Frame> frames;
    // The graphics control extension of the next frame, if one came. A plain
    // value and a flag: GCC 12 takes the fields of an std::optional one for
    // uninitialised once readFrame is inlined.
    GraphicsControlBlock control{};
    bool controlled = false;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            failInGiflib("cannot read the block after frame " + std::to_string(frames.size()), gif->Error);
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
                failInGiflib("cannot read an extension block", gif->Error);
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR)
                    fail("a graphics control extension has the wrong length");
                controlled = true;
            }
            while (block != nullptr)
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                    failInGiflib("cannot read an extension block", gif->Error);
            continue;
        }
        // DGifGetRecordType refuses any other record, so this is an image.
        if (qint64(frames.size() + 1) * screenPixels > kMaxCompositedPixels)
            fail("too many frames for a picture of this size");
        const int number = static_cast<int>(frames.size());
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            failInGiflib("cannot read the image descriptor of frame " + std::to_string(number), gif->Error);
        frames.push_back(
            readFrame(gif.get(), screen, globalColours, controlled ? &control : nullptr, number));
        controlled = false;
    }
    if (frames.empty())
        fail("it holds no image");

    m_size = screen;
    m_frames = std::move(frames);
    if (const std::optional<QRgb> first = transparentColour(m_frames.front()))
        m_ground = *first;
    else if (gif->SBackGroundColor >= 0 && gif->SBackGroundColor < globalColours.size())
        m_ground = globalColours.at(gif->SBackGroundColor);
    else
        m_ground = qRgb(0, 0, 0);
    composite();
}

std::chrono::milliseconds TGIFImage::delay(int index) const
{
    const int hundredths = m_frames.at(static_cast<std::size_t>(index)).delay;
    return std::chrono::milliseconds(std::max(1, hundredths * 10));
}

void TGIFImage::composite()
{
    QImage canvas(m_size, QImage::Format_RGB32);
    canvas.fill(m_ground);
    m_composited.reserve(m_frames.size());
    for (const Frame &frame : m_frames) {
        // One look-up per palette index: its colour, or see-through when that colour is the transparent one.
        std::array<QRgb, 256> colourOf{};
        std::array<bool, 256> seeThrough{};
        const std::optional<QRgb> transparent = transparentColour(frame);
        for (std::size_t i = 0; i < colourOf.size(); ++i) {
            const auto index = static_cast<qsizetype>(i);
            colourOf[i] = index < frame.colours.size() ? frame.colours.at(index) : qRgb(0, 0, 0);
            seeThrough[i] = transparent && colourOf[i] == *transparent; // both built by qRgb: opaque
        }

        const QImage before = canvas; // shared until drawn on; only kept for disposal 3
        const std::uint8_t *source = frame.pixels.data();
        for (int y = frame.rect.top(); y <= frame.rect.bottom() && !frame.rect.isEmpty(); ++y) {
            auto *target = reinterpret_cast<QRgb *>(canvas.scanLine(y)) + frame.rect.left();
            for (int x = 0; x < frame.rect.width(); ++x, ++source)
                if (!seeThrough[*source])
                    target[x] = colourOf[*source];
        }
        m_composited.push_back(canvas);

        if (frame.disposal == kDisposeToGround && !frame.rect.isEmpty()) {
            for (int y = frame.rect.top(); y <= frame.rect.bottom(); ++y)
                std::fill_n(reinterpret_cast<QRgb *>(canvas.scanLine(y)) + frame.rect.left(),
                            frame.rect.width(), m_ground);
        } else if (frame.disposal == kDisposeToPrevious) {
            canvas = before;
        }
    }
}
