#pragma once

class QWidget;

// Window-manager hints that Qt offers no API for. They do nothing on
// platforms other than X11.
namespace WindowHints {

// Keeps a secondary window out of the taskbar and pager, so the program shows
// one taskbar entry. Call it before the window is shown.
void setSkipTaskbar(QWidget *window);

// Asks for a caption bar with no button and no window menu at all: the window
// can be moved but not closed, resized, minimised or maximised from its frame.
// Qt leaves the decorations to the window manager, which then shows its usual
// buttons. Call it once the native window exists and before it is shown.
void setNoCaptionButtons(QWidget *window);

} // namespace WindowHints
