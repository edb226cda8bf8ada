#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The hand-over of a copied text from the program to a keeper process, over
// a stream socket (or pipe) that the program made. It is whole or not at all:
//   program -> keeper: the text's length in bytes, 8 bytes little-endian,
//                      then exactly that many bytes of UTF-8;
//   keeper -> program: the byte 'R' once it holds every byte and serves the
//                      clipboard; nothing (the stream just ends) otherwise.
// A keeper that gets fewer bytes than announced takes nothing; a program
// that gets no 'R' knows the text is not kept. The calls never block longer
// than their limits, also on a descriptor in blocking mode; over a pipe whose
// reader has gone a write raises SIGPIPE, which a caller then ignores.
namespace handover {

// Sends the length and the text. Gives up when the peer has taken nothing
// for idleLimit, so a large text over a slow peer still goes through.
bool SendText(int fd, std::string_view text, std::chrono::milliseconds idleLimit);

// Waits up to limit for the keeper's word that it holds the text.
bool AwaitHeld(int fd, std::chrono::milliseconds limit);

// Reads a whole text; nothing when the stream ends early, fails, or brings
// nothing for idleLimit. Memory grows with what arrives, not with the
// announced length.
std::optional<std::string> ReceiveText(int fd, std::chrono::milliseconds idleLimit);

// Tells the program that the text is held.
void ReportHeld(int fd);

// A keeper's first step: it closes the descriptors it inherited beyond the
// standard three (a pipe a shell or a test runner waits on to see its end)
// and takes no SIGPIPE from a peer that goes away.
void BecomeKeeper();

// A keeper's word on its standard input, the program's socket, after which it
// lets go of the socket on standard input and output alike, so the program
// sees the stream end and nothing later reuses those descriptors.
void ReportHeldAndLetGo();

} // namespace handover
