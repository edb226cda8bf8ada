#pragma once

// Gives the text panels the application's clipboard object for cut, copy and
// paste, so that their texts go the same way as the main window's commands;
// the mouse selection stays with Qt's clipboard. A large text a panel's undo
// history lets go is kept for the next paste to decode into, where the paste
// library has a place for it.
void linkPanelClipboard();
