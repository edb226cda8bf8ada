// wirulak-mix: the program's mix for terminals and scripts, a filter from
// files or standard input to standard output, and for a keyboard shortcut,
// the clipboard's text mixed in place.
#include "MixCommand.h"
#include "StandardStreams.h"

#include <cerrno>
#include <cstring>

// The write's result is dropped: when a message cannot be shown, the exit status is the only sign
// left.
void reportError(const std::string &message)
{
    StandardStreams::writeAll(StandardStreams::Errors, "wirulak-mix: " + message + "\n");
}

// Takes an errno value, which the caller must save before another call overwrites it; a value
// without a case gets the C library's own words.
std::string errorReason(int error)
{
    switch (error) {
    case ENOENT:
        return "nie ma takiego pliku ani folderu";
    case EACCES:
    case EPERM:
        return "brak uprawnień";
    case EISDIR:
        return "to jest folder";
    case ENOSPC:
        return "brak miejsca na dysku";
    case EIO:
        return "błąd wejścia-wyjścia";
    default:
        return std::strerror(error);
    }
}

int main(int argc, char **argv)
{
    // Comes before any output, since the writes below count on it: a closed pipe must come back as
    // false, and so as status 1.
    StandardStreams::prepare();
    const ParsedOptions parsed = parseMixOptions(StandardStreams::arguments(argc, argv));
    // Status 2 marks a wrong command line, apart from the 1 below for output that failed.
    if (!parsed.usage.empty()) {
        reportError(parsed.usage + "\nWięcej: wirulak-mix --help");
        return 2;
    }
    switch (parsed.options.mode) {
    case MixOptions::Mode::Help:
        return StandardStreams::writeAll(StandardStreams::Output, mixUsageText()) ? 0 : 1;
    case MixOptions::Mode::Version:
        return StandardStreams::writeAll(StandardStreams::Output, "wirulak-mix " WIRULAK_VERSION "\n") ? 0
                                                                                                       : 1;
    case MixOptions::Mode::Clipboard:
        return runClipboard(parsed.options);
    case MixOptions::Mode::Filter:
        break;
    }
    return runFilter(parsed.options);
}
