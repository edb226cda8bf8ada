#include "HeldText.h"

#include "HandOver.h"

#include <QByteArray>

#include <algorithm>

HeldText holdText(QStringView text)
{
    auto shared = std::make_shared<handover::SharedText>();
    if (shared->valid()) {
        // A piece at a time, each converted as Qt converts a whole string
        // (lone surrogates alike), in a buffer that stays in the cache.
        constexpr qsizetype kPiece = 64 * 1024;
        bool written = true;
        for (qsizetype at = 0; written && at < text.size();) {
            qsizetype length = std::min(kPiece, text.size() - at);
            // A surrogate pair is converted whole, as it would be at once.
            if (at + length < text.size() && text[at + length - 1].isHighSurrogate())
                --length;
            const QByteArray piece = text.sliced(at, length).toUtf8();
            written = shared->append(std::string_view(piece.constData(), std::size_t(piece.size())));
            at += length;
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
