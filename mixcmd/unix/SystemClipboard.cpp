/*
 * Reads the desktop's clipboard as UTF-8 and leaves a new text on it, with each fault told as a
 * message for the user. Reading tries Wayland's data-control first and X second, as the build and
 * the environment allow, and turns the outcome of either into the same Read. Writing gathers the
 * paths of keeper programs, starting from the command's own folder, and hands them to StartKeeper
 * with the text. The two directions share no state.
 */
#include "SystemClipboard.h"

#include "KeeperStart.h"
#include "PasteReader.h"
#include "PasteRules.h"

#ifdef WIRULAK_HAVE_XCB
#include "XClipboardReader.h"
#endif
#ifdef WIRULAK_HAVE_DATA_CONTROL
#include "WaylandSelection.h"
#endif

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

namespace SystemClipboard {

namespace {

// A variable that is set but empty counts as missing.
bool environmentHas(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// A read that gave up, in the command's words.
std::string failure(paste::Outcome outcome, const paste::Limits &limits)
{
    switch (outcome) {
    case paste::Outcome::TooLarge:
        // The shift turns bytes into MB: a ceiling of 1 << 30 is shown as 1024.
        return "tekst w schowku jest za duży: wymieszać można najwyżej " +
               std::to_string(limits.ceiling >> 20) + " MB";
    case paste::Outcome::Silent:
        return "program, z którego pochodzi tekst w schowku, przestał odpowiadać";
    case paste::Outcome::CutShort:
        return "tekst ze schowka nie dotarł w całości";
    case paste::Outcome::Text:
    case paste::Outcome::NoText:
    case paste::Outcome::Cancelled:
        break;
    }
    return "nie można przeczytać schowka";
}

Read result(paste::Pasted &&pasted, const paste::Limits &limits)
{
    switch (pasted.outcome) {
    case paste::Outcome::Text: {
        Read read{Read::Text, {}, {}};
        // The exchanged text is a temporary, freed at the end of this statement, so a large text
        // is not held in UTF-16 while its bytes are copied below.
        const QByteArray utf8 = std::exchange(pasted.text, {}).toUtf8();
        read.utf8.assign(utf8.constData(), std::size_t(utf8.size()));
        return read;
    }
    case paste::Outcome::NoText:
        return {};
    default:
        return {Read::Failed, {}, failure(pasted.outcome, limits)};
    }
}

// The folder this command's file is in, where the build tree has the keepers.
std::string programFolder()
{
    std::vector<char> path(PATH_MAX);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no NUL and cuts a long path without an error, so a length that fills the
    // buffer counts as a failure.
    if (length <= 0 || std::size_t(length) >= path.size())
        return ".";
    const std::string file(path.data(), std::size_t(length));
    return file.substr(0, file.rfind('/'));
}

} // namespace

// The clipboard a Wayland compositor offers through data-control is read
// there; one that offers none (GNOME) is read on Xwayland's display, which
// GNOME keeps in step with its own clipboard.
Read readText()
{
    const paste::Limits limits = paste::Limits::standard();
    const paste::Cancel cancel;
    const bool wayland = environmentHas("WAYLAND_DISPLAY");
#ifdef WIRULAK_HAVE_DATA_CONTROL
    if (wayland) {
        // Only an empty optional goes on to X; a read that failed here is final and gets reported.
        if (std::optional<paste::Pasted> pasted = readWaylandSelection(limits, cancel))
            return result(std::move(*pasted), limits);
    }
#endif
#ifdef WIRULAK_HAVE_XCB
    if (environmentHas("DISPLAY")) {
        paste::XClipboardReader reader;
        if (!reader.connected())
            return {Read::Failed, {}, "nie można połączyć się z ekranem X (DISPLAY)"};
        return result(reader.text(limits, cancel), limits);
    }
#endif
    if (wayland)
        return {Read::Failed, {}, "ten pulpit nie pozwala programom bez okna czytać schowka"};
    return {Read::Failed, {}, "nie ma ekranu: ani WAYLAND_DISPLAY, ani DISPLAY nie wskazuje pulpitu"};
}

std::string keepText(std::string_view utf8)
{
    const std::string folder = programFolder();
    std::vector<std::string> paths;
    for (const std::string &name : handover::KeeperNames(false, false)) {
        // Names without a path are left out, so an empty list means that no keeper was found,
        // which has a message of its own.
        if (std::string path = handover::KeeperPath(folder, name); !path.empty())
            paths.push_back(std::move(path));
    }
    if (paths.empty())
        return "nie znaleziono programu, który zatrzyma tekst w schowku (wirulak-keeper)";
    if (!handover::StartKeeper(paths, utf8))
        return "nie udało się zostawić wyniku w schowku";
    return {};
}

} // namespace SystemClipboard
