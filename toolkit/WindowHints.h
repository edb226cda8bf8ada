#pragma once

class QWidget;

// Window-manager hints that Qt offers no API for. They do nothing on
// platforms other than X11.
namespace WindowHints {

// Keeps a secondary window out of the taskbar and pager, so the program shows
// one taskbar entry. Call it before the window is shown.
void setSkipTaskbar(QWidget *window);

} // namespace WindowHints
