#pragma once

#include <string>
#include <string_view>
#include <vector>

// Starting a keeper and handing it a copied text, for every program that
// leaves a text on the clipboard after its end: the program at its end (with
// Qt) and wirulak-mix --clipboard (without). Plain POSIX, no Qt.
namespace handover {

// The keepers to try, the first first, for the window system a program runs
// on: a Wayland client (waylandClient), an X11 client (x11Client), or
// neither, a program without a window that goes by the environment alone.
std::vector<std::string> KeeperNames(bool waylandClient, bool x11Client);

// The keeper's file next to the program (programFolder) or in the keepers'
// install folder; empty where it is not found.
std::string KeeperPath(const std::string &programFolder, const std::string &name);

// Hands a text (UTF-8) to the first of the keepers that takes it. True only
// once a keeper holds every byte and owns the clipboard; otherwise no keeper
// is left running. sharedFile, when not -1, is a sealed memory file holding
// exactly the bytes (SharedText), passed on as it is; without one the bytes
// are put into one first where the system allows, else sent over the socket.
bool StartKeeper(const std::vector<std::string> &paths, std::string_view utf8, int sharedFile = -1);
bool StartKeeperAt(const std::string &path, std::string_view utf8, int sharedFile = -1);

} // namespace handover
