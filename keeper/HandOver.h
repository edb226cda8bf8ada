#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The hand-over of a copied text from the program to a keeper process, over
// a stream socket (or pipe) that the program made. It is whole or not at all:
//   program -> keeper: the text's length in bytes, 8 bytes little-endian,
//                      then exactly that many bytes of UTF-8;
//                      or, over a socket, the length alone with a sealed
//                      memory file (SharedText) passed along with it, whose
//                      first that many bytes are the text;
//   keeper -> program: the byte 'R' once it holds every byte and serves the
//                      clipboard; nothing (the stream just ends) otherwise.
// A keeper that gets fewer bytes than announced takes nothing, nor a memory
// file that is shorter than announced or could still change; a program that
// gets no 'R' knows the text is not kept. The calls never block longer than
// their limits, also on a descriptor in blocking mode; over a pipe whose
// reader has gone a write raises SIGPIPE, which a caller then ignores.
namespace handover {

// A text in a memory file of its own (Linux's memfd), written once and then
// sealed: from then on neither the program nor a keeper it is passed to can
// change it, shrink it or grow it. A keeper maps it instead of reading it,
// so the hand-over costs the same for any size, and both share its pages.
class SharedText
{
public:
    // An empty file to write to; not valid() where the system has none.
    SharedText();
    ~SharedText();
    SharedText(const SharedText &) = delete;
    SharedText &operator=(const SharedText &) = delete;

    bool valid() const { return m_fd >= 0; }
    // Adds bytes at the end; false when the system took them not all.
    bool append(std::string_view bytes);
    // Seals the file and maps it for reading; false leaves it not valid().
    bool seal();

    int fd() const { return m_fd; }
    // The text, once sealed.
    std::string_view view() const { return {m_data, m_size}; }

private:
    void reset();

    int m_fd = -1;
    std::size_t m_size = 0;
    const char *m_data = nullptr;
};

// A text a keeper received: the bytes, and what keeps them valid (a string
// read from the stream, or the mapping of a memory file).
struct Received
{
    std::shared_ptr<const void> owner;
    std::string_view bytes;
};

// Sends the length and the text. Gives up when the peer has taken nothing
// for idleLimit, so a large text over a slow peer still goes through.
bool SendText(int fd, std::string_view text, std::chrono::milliseconds idleLimit);

// Sends the length and the sealed file (SharedText::fd) with it, a socket
// only; the keeper then reads nothing more from the stream.
bool SendSharedText(int fd, int file, std::size_t length, std::chrono::milliseconds idleLimit);

// Waits up to limit for the keeper's word that it holds the text.
bool AwaitHeld(int fd, std::chrono::milliseconds limit);

// Reads a whole text, from the stream or from a sealed file passed with the
// length; nothing when the stream ends early, fails, or brings nothing for
// idleLimit, or the file is not sealed or holds less than announced. Memory
// grows with what arrives, not with the announced length.
std::optional<Received> ReceiveText(int fd, std::chrono::milliseconds idleLimit);

// Tells the program that the text is held.
void ReportHeld(int fd);

// A keeper's first step: it closes the descriptors it inherited beyond the
// standard three (a pipe a shell or a test runner waits on to see its end),
// takes no SIGPIPE from a peer that goes away, and works from the root
// folder, so that it keeps no other folder busy.
void BecomeKeeper();

// A keeper's word on its standard input, the program's socket, after which it
// lets go of the socket on standard input and output alike, so the program
// sees the stream end and nothing later reuses those descriptors.
void ReportHeldAndLetGo();

} // namespace handover
