/*
 * Runs the inputs one after the other through a single MixFilter to standard output and turns the
 * outcomes into messages and an exit code. An input that cannot be opened or read is reported and
 * the next one follows, while bad text or a failed write ends the run at once through endOfText.
 * Because the filter is shared, a character may begin in one input and end in the next.
 */
#include "MixCommand.h"
#include "MixFilter.h"
#include "MixSeed.h"
#include "StandardStreams.h"

#include <cerrno>

namespace {

using Outcome = MixFilter::Outcome;

std::string inputName(const std::string &input)
{
    return input == "-" ? std::string("standardowe wejście") : "plik „" + input + "”";
}

void reportUnreadable(const std::string &input, int error)
{
    reportError("nie można czytać: " + inputName(input) + ": " + errorReason(error));
}

// The exit code of a text that ended with the fault in outcome.
int endOfText(const Outcome &outcome)
{
    if (outcome.kind == Outcome::NotUtf8) {
        reportError(inputName(outcome.notUtf8.input) + " przestaje być tekstem UTF-8 w bajcie " +
                    std::to_string(outcome.notUtf8.offset) +
                    " (licząc od 0); wynik urywa się przed tym bajtem");
    } else if (outcome.error != EPIPE) {
        // A reader that has had enough, as head has, needs no message.
        reportError("nie można zapisać wyniku: " + errorReason(outcome.error));
    }
    return 1;
}

} // namespace

int runFilter(const MixOptions &options)
{
    MixFilter filter(options.seed ? *options.seed : MixSeedFromClock(),
                     [](const char *bytes, std::size_t size) {
                         return StandardStreams::writeAll(StandardStreams::Output, {bytes, size});
                     });
    const std::vector<std::string> inputs =
        options.inputs.empty() ? std::vector<std::string>{"-"} : options.inputs;
    int exitCode = 0;
    for (const std::string &input : inputs) {
        const bool standardInput = input == "-";
        const int file = standardInput ? StandardStreams::Input : StandardStreams::openInput(input);
        if (file < 0) {
            // errno is taken as an argument here, before the message's strings are built and could
            // change it.
            reportUnreadable(input, errno);
            exitCode = 1;
            continue;
        }
        const Outcome outcome = filter.pass(input, [file](char *buffer, std::size_t size) {
            return StandardStreams::readSome(file, buffer, size);
        });
        // The outcome already carries its own errno, so closing cannot spoil the reason reported
        // below. Standard input stays open, since "-" may be named more than once.
        if (!standardInput)
            StandardStreams::closeInput(file);
        if (outcome.kind == Outcome::ReadFailed) {
            reportUnreadable(input, outcome.error);
            exitCode = 1;
        } else if (outcome.kind != Outcome::Done) {
            return endOfText(outcome);
        }
    }
    const Outcome end = filter.finish();
    // After a good end the 1 of an earlier unreadable input still stands. A character cut off at
    // the very end gives 1 as well, even if every input was read.
    return end.kind == Outcome::Done ? exitCode : endOfText(end);
}
