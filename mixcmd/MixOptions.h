#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a command line asks of wirulak-mix.
struct MixOptions
{
    enum class Mode { Filter, Clipboard, Help, Version };
    Mode mode = Mode::Filter;
    // Without it, the clock's seconds, as in the program's window.
    std::optional<std::uint32_t> seed;
    // Read one after the other; "-" and no name at all mean standard input.
    // None with the clipboard.
    std::vector<std::string> inputs;
};

// The options of arguments (without the program's name), or, in usage, what
// is wrong with them, for a message of its own.
struct ParsedOptions
{
    MixOptions options;
    std::string usage;
};
ParsedOptions parseMixOptions(const std::vector<std::string> &arguments);

// The --help text.
const char *mixUsageText();
