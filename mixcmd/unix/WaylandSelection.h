#pragma once

#include "PasteReader.h"

#include <optional>

// The Wayland selection's text, received through a data-control device into
// a pipe and read under the paste's rules; nothing when the display cannot
// be reached or its compositor offers no data-control protocol.
std::optional<paste::Pasted> readWaylandSelection(const paste::Limits &limits, const paste::Cancel &cancel);
