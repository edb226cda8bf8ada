#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>
#include <cstdint>
#include <vector>

// One image of a GIF file: a rectangle of palette indices and its control block.
struct GifFrame
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height indices, row by row, top row first
    bool interlaced = false;
    bool hasControl = false; // write a graphics control extension before the image
    int delayCs = 0;
    int disposal = 0;
    int transparentIndex = -1;
};

// A whole GIF file with one global colour table (no local tables).
struct GifPicture
{
    int width = 0;
    int height = 0;
    QList<QRgb> palette; // 2, 4, ..., 256 entries
    int loopCount = -1;  // NETSCAPE2.0 loop count; -1 writes no loop extension
    std::vector<GifFrame> frames;
};

// Encodes the picture as GIF89a with giflib. Throws std::runtime_error on failure.
QByteArray encodeGif(const GifPicture &picture);

// Decodes a GIF and lays its frames over each other the way the About window's
// animator does: on a ground of the first frame's transparent colour, each
// frame laying down only the pixels whose colour differs from its transparent
// colour. Returns one image per frame. Throws std::runtime_error on failure.
QList<QImage> composeGifFrames(const QByteArray &gif);
