#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

class QByteArray;

// Thrown when bytes cannot be read as a GIF picture; what() tells why, in giflib's words where giflib failed.
class GIFError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A GIF picture decoded from memory: its frames as stored, and the opaque picture that each frame shows,
// worked out once so that painting is a plain copy. Frames are numbered from 0.
//
// What frame k shows: frames 0..k laid over each other in order, each at its own offset, on a ground of the
// first frame's transparent colour. A pixel is see-through when its colour (RGB, not its index) equals the
// transparent colour of its frame, so any palette entry with that colour lets the picture beneath show.
// Cases the format leaves open, decided here:
// - first frame without a transparent colour: the ground is the screen's background colour from the global
//   colour table, or black when there is no such entry;
// - disposal 2 clears the frame's area to the ground before the next frame, disposal 3 restores what lay
//   there before the frame; 0, 1 and the reserved values 4..7 leave the frame in place;
// - a pixel index beyond its colour table is drawn black;
// - a transparent index beyond its colour table makes nothing see-through;
// - parts of a frame outside the logical screen are cut off while decoding and never stored.
class TGIFImage
{
public:
    // One frame as the file gives it, cut to the logical screen.
    struct Frame
    {
        QRect rect;                       // placement on the screen, already clipped (empty: nothing visible)
        std::vector<std::uint8_t> pixels; // rect.width() * rect.height() colour indices, rows top to bottom
        QList<QRgb> colours;              // the frame's local colour table, else the global one
        int delay = 0;                    // hundredths of a second, as stored
        int disposal = 0;                 // 0..7, as stored
        std::optional<int> transparentIndex;
    };

    // A null picture: no frames, empty size.
    TGIFImage() = default;
    // Decodes a complete GIF file held in memory; throws GIFError for anything malformed or truncated.
    explicit TGIFImage(std::span<const std::uint8_t> data);
    explicit TGIFImage(const QByteArray &data);

    // True only for a default-constructed picture; a decoded one has at least one frame.
    bool IsNull() const { return m_frames.empty(); }
    // The logical screen, which every composited frame fills.
    QSize Size() const { return m_size; }
    int FrameCount() const { return static_cast<int>(m_frames.size()); }
    const std::vector<Frame> &Frames() const { return m_frames; }
    // The opaque picture (Format_RGB32, Size()) shown while frame `index` is current; index in [0,
    // FrameCount()).
    const QImage &Composited(int index) const { return m_composited.at(static_cast<std::size_t>(index)); }
    // How long frame `index` stays: its delay times 10 ms, at least 1 ms.
    std::chrono::milliseconds Delay(int index) const;
    // The colour showing wherever no frame has laid down a pixel.
    QRgb GroundColour() const { return m_ground; }

private:
    void composite();

    QSize m_size;
    QRgb m_ground = 0;
    std::vector<Frame> m_frames;
    std::vector<QImage> m_composited;
};
