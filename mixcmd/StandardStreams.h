#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the command needs of its system: its arguments, files and the three
// standard streams, all in bytes as they are, names and messages in UTF-8.
// One file per system implements it (unix/, windows/).
namespace StandardStreams {

inline constexpr int Input = 0;
inline constexpr int Output = 1;
inline constexpr int Errors = 2;

// The command's arguments, without the program's name.
std::vector<std::string> arguments(int argc, char **argv);

// Makes the standard streams carry bytes unchanged, and a write to a closed
// pipe fail with EPIPE rather than end the process.
void prepare();

// A file opened for reading, or -1 with errno set.
int openInput(const std::string &name);
void closeInput(int file);

// As read(2): the count read, 0 at the end, or -1 with errno set.
std::ptrdiff_t readSome(int file, char *buffer, std::size_t size);

// Writes all of bytes, whole UTF-8 characters, to Output or Errors; false,
// with errno set, when that fails.
bool writeAll(int stream, std::string_view bytes);

} // namespace StandardStreams
