#pragma once

#include "PasteSource.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace paste {

// A text type that a Wayland owner offers, and how its bytes are text.
struct TextType
{
    QByteArray mime;
    Encoding encoding = Encoding::None;
};

// The type to ask an owner for among the MIME types it offers: UTF-8 first,
// Latin-1 (STRING) last, as on X11; nothing when it offers no text.
std::optional<TextType> preferredTextType(const QList<QByteArray> &offered);

// A pipe for an owner to write its text into: `send` hands the owner the
// write end (asks its offer to send into it, and flushes the request). Ours
// is closed then, so that the pipe ends when the owner closes its copy or
// goes. The read end, for a PipeSource, or -1 when no pipe could be had.
int receiveIntoPipe(const std::function<void(int writeEnd)> &send);

// The bytes an owner writes into a pipe and ends by closing it: a Wayland
// offer received into the pipe's write end. The pipe's end is the text's
// end; an owner that closes it before its first byte gives no text.
class PipeSource final : public Source
{
public:
    // Takes the read end, made non-blocking here. Closing it at the end tells
    // an owner still writing that nobody reads any longer.
    PipeSource(int fd, Encoding encoding);
    ~PipeSource() override;
    PipeSource(const PipeSource &) = delete;
    PipeSource &operator=(const PipeSource &) = delete;

    int descriptor() const override { return m_fd; }
    Status next(std::size_t room, Piece &piece) override;

    struct Buffers;

private:
    int m_fd;
    Encoding m_encoding;
    bool m_ended = false;
    bool m_sawBytes = false;
    std::shared_ptr<Buffers> m_buffers;
};

} // namespace paste
