#include "MixCommand.h"
#include "MixFilter.h"
#include "MixSeed.h"
#include "StandardStreams.h"

#include <cerrno>

namespace {

std::string inputName(const std::string &input)
{
    return input == "-" ? std::string("standardowe wejście") : "plik „" + input + "”";
}

} // namespace

int runFilter(const TMixOptions &options)
{
    using TOutcome = TMixFilter::TOutcome;
    TMixFilter filter(options.seed ? *options.seed : MixSeedFromClock(),
                      [](const char *bytes, std::size_t size) {
                          return StandardStreams::writeAll(StandardStreams::Output, {bytes, size});
                      });
    const std::vector<std::string> inputs =
        options.inputs.empty() ? std::vector<std::string>{"-"} : options.inputs;
    int exitCode = 0;
    TOutcome outcome;
    for (const std::string &input : inputs) {
        const bool standardInput = input == "-";
        const int file = standardInput ? StandardStreams::Input : StandardStreams::openInput(input);
        if (file < 0) {
            reportError("nie można czytać: " + inputName(input) + ": " + errorReason(errno));
            exitCode = 1;
            continue;
        }
        outcome = filter.pass(input, [file](char *buffer, std::size_t size) {
            return StandardStreams::readSome(file, buffer, size);
        });
        if (!standardInput)
            StandardStreams::closeInput(file);
        if (outcome.kind == TOutcome::ReadFailed) {
            reportError("nie można czytać: " + inputName(input) + ": " + errorReason(outcome.error));
            exitCode = 1;
        } else if (outcome.kind != TOutcome::Done) {
            break;
        }
    }
    if (outcome.kind != TOutcome::NotUtf8 && outcome.kind != TOutcome::WriteFailed)
        outcome = filter.finish();
    switch (outcome.kind) {
    case TOutcome::NotUtf8:
        reportError(inputName(outcome.notUtf8.input) + " przestaje być tekstem UTF-8 w bajcie " +
                    std::to_string(outcome.notUtf8.offset) +
                    " (licząc od 0); wynik urywa się przed tym bajtem");
        return 1;
    case TOutcome::WriteFailed:
        // A reader that has had enough, as head has, needs no message.
        if (outcome.error != EPIPE)
            reportError("nie można zapisać wyniku: " + errorReason(outcome.error));
        return 1;
    default:
        return exitCode;
    }
}
