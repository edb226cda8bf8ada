#pragma once

#include "ClipboardBackend.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

// The Windows clipboard through the system's own calls. Qt's clipboard gives
// programs that ask for CF_TEXT the system's ANSI code page, which on a western
// Windows has no Polish letters; this one stores CF_UNICODETEXT, CF_TEXT in
// Windows-1250 and a CF_LOCALE that says Polish, all at once, so nothing is
// rendered on request and the text outlives the program by the system's rule.
// A store makes and fills every block before the old content goes, so that
// one that cannot be had or locked leaves the clipboard as it was.
//
// allocate gives a movable global block (an HGLOBAL) of a size, or null; by
// default GlobalAlloc, a test's may fail.
using GlobalBlockAllocator = std::function<void *(std::size_t size)>;
std::unique_ptr<ClipboardBackend> makeWinClipboardBackend(GlobalBlockAllocator allocate = {});

// The text with CR LF line breaks, as Windows programs expect them.
QString withWindowsLineBreaks(const QString &text);

// The bytes of CF_TEXT: Windows-1250, a character the code page lacks as '?'.
// The system converts at most 2^31 units at a time: a longer text goes in
// pieces of at most `piece` units, never between the halves of a pair.
QByteArray toWindows1250(const QString &text, qsizetype piece = qsizetype(1) << 30);
