#pragma once

// Gives the text panels the application's clipboard object for cut, copy and
// paste, so that their texts go the same way as the main window's commands;
// the mouse selection stays with Qt's clipboard.
void linkPanelClipboard();
