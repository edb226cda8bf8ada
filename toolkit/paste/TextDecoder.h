#pragma once

#include "PasteSource.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <cstddef>
#include <optional>

namespace paste {

// Decodes a text chunk by chunk as it arrives, so the next chunk is on its
// way while this one is decoded, and no copy of the whole bytes is made.
// Bytes that are no UTF-8 become U+FFFD, exactly as Qt reads the whole text
// at once: the pieces are cut only right before a byte that starts a
// sequence, where a decoder starts afresh anyway (Qt's own decoder that
// keeps its state across pieces replaces invalid bytes differently). A byte
// order mark stays, for a byte-identical copy.
class TextDecoder
{
public:
    // The text is never given room for more than `limit` bytes' worth.
    explicit TextDecoder(std::size_t limit) : m_limit(qsizetype(limit)) {}

    // Takes the next piece; the first piece's encoding chooses the decoding,
    // and one that is no text leaves the decoder without one.
    void take(Encoding encoding, QByteArrayView piece, std::size_t announced);

    bool knowsType() const { return m_decoder.has_value(); }
    bool plain() const { return m_plain; }

    // The whole text decoded; called once, after the last piece.
    QString finish();

private:
    static bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

    static constexpr std::size_t kFirstStep = std::size_t(16) << 20;
    static constexpr std::size_t kLargePiece = std::size_t(64) << 10;
    static constexpr qsizetype kSlack = qsizetype(4) << 20;
    // A text expected this large is decoded into the spare buffer, if any.
    static constexpr qsizetype kSpareWorthy = qsizetype(1) << 20;

    void decode(QByteArrayView bytes);
    void notePlain(QByteArrayView bytes);
    void adviseHugePages();

    qsizetype m_limit;
    std::optional<QStringDecoder> m_decoder;
    bool m_utf8 = true;
    bool m_plain = true; // no NUL and no CR so far
    qsizetype m_announced = 0;
    QString m_text;       // room ahead beyond m_used
    qsizetype m_used = 0; // characters decoded
    QByteArray m_carry;   // the bytes of a sequence that may go on in the next piece
};

} // namespace paste
