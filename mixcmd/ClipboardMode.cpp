#include "MixCommand.h"
#include "MixLetterCase.h"
#include "MixSeed.h"
#include "SystemClipboard.h"

#include <algorithm>

namespace {

constexpr const char *kLeftAsItWas = "; schowek zostaje bez zmian";

} // namespace

int runClipboard(const MixOptions &options)
{
    SystemClipboard::Read read = SystemClipboard::readText();
    if (read.kind == SystemClipboard::Read::Failed) {
        reportError(read.why + kLeftAsItWas);
        return 1;
    }
    std::string &text = read.utf8;
    // The text ends at its first NUL, as the program pastes it. Some owners
    // end it with NULs, which go; a text that goes on after one would be cut
    // by a write-back, so it is left alone.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        if (std::any_of(text.begin() + std::ptrdiff_t(nul), text.end(), [](char c) { return c != '\0'; })) {
            reportError("tekst w schowku ma w bajcie " + std::to_string(nul) +
                        " znak NUL, a za nim dalszy tekst, którego program by nie wkleił" + kLeftAsItWas);
            return 1;
        }
        text.resize(nul);
    }
    if (read.kind == SystemClipboard::Read::NoText || text.empty()) {
        reportError("w schowku nie ma tekstu" + std::string(kLeftAsItWas));
        return 0;
    }
    // Line breaks stay as they came: each takes the panel's two draws.
    Utf8TextMixer mixer(options.seed ? *options.seed : MixSeedFromClock());
    const Utf8Mixed mixed = mixer.mix(text.data(), text.size());
    if (!mixed.wellFormed || mixed.whole != text.size()) {
        // The readers give UTF-8 alone; this would be a fault of theirs.
        reportError("tekst ze schowka nie jest tekstem UTF-8" + std::string(kLeftAsItWas));
        return 1;
    }
    if (const std::string why = SystemClipboard::keepText(text); !why.empty()) {
        reportError(why + kLeftAsItWas);
        return 1;
    }
    return 0;
}
