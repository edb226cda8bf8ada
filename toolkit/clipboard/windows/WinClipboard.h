#pragma once

#include "ClipboardBackend.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The Windows clipboard through the system's own calls. Qt's clipboard gives
// programs that ask for CF_TEXT the system's ANSI code page, which on a western
// Windows has no Polish letters; this one stores CF_UNICODETEXT, CF_TEXT in
// Windows-1250 and a CF_LOCALE that says Polish, all at once, so nothing is
// rendered on request and the text outlives the program by the system's rule.
std::unique_ptr<ClipboardBackend> makeWinClipboardBackend();

// The text with CR LF line breaks, as Windows programs expect them.
QString withWindowsLineBreaks(const QString &text);

// The bytes of CF_TEXT: Windows-1250, a character the code page lacks as '?'.
QByteArray toWindows1250(const QString &text);
