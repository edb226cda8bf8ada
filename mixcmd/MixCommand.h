#pragma once

#include "MixOptions.h"

#include <string>

// The command's modes, one file each; each returns the exit code.

// Mixes the inputs to standard output (FilterMode.cpp).
int runFilter(const MixOptions &options);

// Mixes the clipboard's text in place, kept there after the end
// (ClipboardMode.cpp).
int runClipboard(const MixOptions &options);

// A message on standard error, "wirulak-mix: " and a line break around it.
void reportError(const std::string &message);

// errno's reason in the command's words.
std::string errorReason(int error);
