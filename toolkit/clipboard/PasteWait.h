#pragma once

#include "PasteRules.h"

#include <functional>

// The UI thread's side of a paste, for every backend that reads another
// program's bytes (PasteReader.h): the read runs on a thread of its own,
// while the UI thread goes on handling the window system's events (repaints,
// the window manager's pings, which otherwise mark the window as not
// responding). The user's keys and clicks meanwhile are held back, so that
// no command runs inside another, and follow once the paste has given a text
// or none, as they would after any command that keeps the UI thread. Esc
// cancels the paste, and so does a close request to a window; the program
// goes on, and what else the user did meanwhile is dropped, as it is when
// the paste fails. The application's end (a signal) cancels it too. After
// a moment the pointer shows that the program is busy.

// Runs `read` on a thread of its own and returns its outcome once it has
// returned. A failure the user should be told of (paste::failureMessage) is
// thrown, for the error box; so is an exception of `read`. Elsewhere than on
// the UI thread of an application it runs on the caller's thread.
paste::Outcome whilePasting(const paste::Limits &limits,
                            const std::function<paste::Outcome(const paste::Cancel &)> &read);
