#include "HeldText.h"

#include "HandOver.h"

#include "ShortSequences.h"

#include <QByteArray>

#include <algorithm>
#include <vector>

namespace {

// [at, at + length) of the text, at most `length`, ending where no surrogate
// pair is parted: a pair is converted whole, as it would be at once.
qsizetype whole(QStringView text, qsizetype at, qsizetype length)
{
    length = std::min(length, text.size() - at);
    if (at + length < text.size() && text[at + length - 1].isHighSurrogate())
        --length;
    return length;
}

} // namespace

HeldText holdText(QStringView text)
{
    auto shared = std::make_shared<handover::SharedText>();
    if (shared->valid()) {
        // A piece at a time, each converted as Qt converts a whole string
        // (lone surrogates alike), in a buffer that stays in the cache:
        // the fast encoder as far as it goes, Qt a stretch at a time.
        constexpr qsizetype kPiece = 64 * 1024;
        constexpr qsizetype kStretch = 1024;
        std::vector<char> buffer(std::size_t(3 * kPiece));
        bool written = true;
        for (qsizetype at = 0; written && at < text.size();) {
            const qsizetype end = at + whole(text, at, kPiece);
            char *out = buffer.data();
            while (at != end) {
                const char16_t *units = text.utf16() + at;
                at += paste::encodeShortSequences(units, text.utf16() + end, out) - units;
                const qsizetype stretch = whole(text.first(end), at, kStretch);
                const QByteArray bytes = text.sliced(at, stretch).toUtf8();
                out = std::copy(bytes.begin(), bytes.end(), out);
                at += stretch;
            }
            written = shared->append(std::string_view(buffer.data(), std::size_t(out - buffer.data())));
        }
        if (written && shared->seal()) {
            const int file = shared->fd();
            const std::string_view bytes = shared->view();
            return {std::move(shared), bytes, file};
        }
    }
    const auto utf8 = std::make_shared<const QByteArray>(text.toUtf8());
    return {utf8, std::string_view(utf8->constData(), std::size_t(utf8->size())), -1};
}
