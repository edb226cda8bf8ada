#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <memory>

namespace paste {

// How a piece's bytes are text: the X property type or the MIME type that
// the owner chose says so.
enum class Encoding { Utf8, Latin1, None };

// Bytes as they came from the owner, kept valid by `owner` (an xcb reply, a
// buffer read from a pipe) for as long as the piece is held.
struct Piece
{
    std::shared_ptr<const void> owner;
    QByteArrayView bytes;
    Encoding encoding = Encoding::None;
};

// Where a paste's bytes come from: an X selection conversion (one property,
// or chunks), or a pipe read to its end. A source never blocks: the reader
// (PasteReader.h) waits on its descriptor and keeps the time, the ceiling and
// the cancel, so that every source holds the same rules.
class Source
{
public:
    enum class Status {
        Piece,   // `piece` holds the next bytes
        Waiting, // nothing yet: wait until the descriptor is readable
        End,     // the transfer is whole
        NoData,  // the owner refused, or has gone before its answer
        Broken,  // the transfer broke off midway
    };

    virtual ~Source() = default;

    // Readable when next() may have news. Whatever the source read off it
    // into its own queue is given out by next() before it says Waiting.
    virtual int descriptor() const = 0;

    // The next step, at once. A piece holds at most room bytes unless the
    // owner had more to give, which the reader takes for too large.
    virtual Status next(std::size_t room, Piece &piece) = 0;

    // The whole size as the owner announced it, a lower bound; 0 if unknown.
    virtual std::size_t announced() const { return 0; }
};

} // namespace paste
