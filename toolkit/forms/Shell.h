#pragma once

#include <QString>

#include <functional>

// The desktop's opener, which a window hands a file or an address to.
namespace Shell {

// Asks the desktop to open a file or address; the outcome is not reported.
void open(const QString &file);

// Puts another opener in the desktop's place (tests record the requests with
// it); an empty function restores the desktop's own.
using Opener = std::function<void(const QString &file)>;
void setOpener(Opener opener);

} // namespace Shell
