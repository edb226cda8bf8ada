#include "TextDecoder.h"

#include <algorithm>
#include <cstring>

void TextDecoder::take(xcb_atom_t type, QByteArrayView piece, std::size_t announced)
{
    if (!m_decoder) {
        const auto flags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
        if (type == m_utf8String || type == m_textPlainUtf8)
            m_decoder.emplace(QStringDecoder::Utf8, flags);
        else if (type == XCB_ATOM_STRING)
            m_decoder.emplace(QStringDecoder::Latin1, flags);
        else
            return;
        m_utf8 = type != XCB_ATOM_STRING;
        // The owner's word on the size is trusted only this far: an
        // owner announcing gigabytes and sending a few bytes must not
        // make the program reserve what it does not have.
        m_announced = qsizetype(std::min(announced, kFirstStep));
    }
    // Both are ASCII, so the bytes tell; the look is cheap while the
    // chunk is in the cache.
    m_plain = m_plain && !std::memchr(piece.data(), '\0', std::size_t(piece.size())) &&
              !std::memchr(piece.data(), '\r', std::size_t(piece.size()));
    if (!m_utf8) {
        decode(piece);
        return;
    }
    if (!m_carry.isEmpty()) {
        qsizetype joined = 0;
        while (joined < piece.size() && continuation(piece[joined]))
            ++joined;
        m_carry += piece.first(joined);
        if (joined == piece.size())
            return;
        decode(m_carry);
        m_carry.clear();
        piece = piece.sliced(joined);
    }
    // A sequence is at most four bytes: a start further back is whole.
    qsizetype cut = piece.size();
    for (qsizetype back = 1; back <= 4 && back <= piece.size(); ++back) {
        if (!continuation(piece[piece.size() - back])) {
            cut = piece.size() - back;
            break;
        }
    }
    decode(piece.first(cut));
    m_carry = piece.sliced(cut).toByteArray();
}

QString TextDecoder::finish()
{
    if (!m_carry.isEmpty())
        decode(m_carry);
    if (m_pieces.empty())
        return QString();
    m_pieces.back().truncate(m_used);
    if (m_pieces.size() == 1)
        return std::move(m_pieces.front());
    qsizetype size = 0;
    for (const QString &piece : m_pieces)
        size += piece.size();
    QString whole(size, Qt::Uninitialized);
    QChar *out = whole.data();
    for (const QString &piece : m_pieces)
        out = std::copy(piece.cbegin(), piece.cend(), out);
    return whole;
}

// Into the piece at hand while it has room, else into a new one as large
// as all before it, so their number stays small: growing one buffer of
// megabytes would copy it over and over, as an owner that announces no
// size (xclip) leaves it to grow from nothing.
void TextDecoder::decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    const qsizetype needed = m_decoder->requiredSpace(bytes.size());
    if (m_pieces.empty() || m_used + needed > m_pieces.back().size()) {
        if (!m_pieces.empty()) {
            m_pieces.back().truncate(m_used);
            m_decoded += m_used;
        }
        m_pieces.emplace_back(std::max(needed, m_pieces.empty() ? m_announced + 4 : m_decoded),
                              Qt::Uninitialized);
        m_used = 0;
    }
    QString &piece = m_pieces.back();
    m_used = m_decoder->appendToBuffer(piece.data() + m_used, bytes) - piece.constData();
}
