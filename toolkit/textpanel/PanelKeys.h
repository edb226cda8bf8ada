#pragma once

#include <QKeyEvent>
#include <QKeySequence>

#include <span>

// The panel's keys, in one table that both its key handler and its claim on
// window shortcuts read: a key handled but not claimed would be taken by a
// window's shortcut before the panel ever saw it.
namespace PanelKeys {

enum class Command {
    NextChar,
    PreviousChar,
    NextWord,
    PreviousWord,
    LineStart,
    LineEnd,
    NextLine,
    PreviousLine,
    NextPage,
    PreviousPage,
    ParagraphStart,
    ParagraphEnd,
    DocumentStart,
    DocumentEnd,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    DeleteStartOfWord,
    DeleteEndOfWord,
    Delete,
    NewLine,
};

struct Key
{
    Command command;
    // The platform's key for the command, or a key of our own where the
    // platform's does not cover what people press (Ctrl+Y redoes too).
    QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
    QKeyCombination own = {};
    // A move that extends the selection.
    bool select = false;
    // Claimed from the window's shortcuts, which come first otherwise.
    bool claim = false;
};

// In the order the handler tries them.
std::span<const Key> keys();

// The row that a key event matches, or null.
const Key *find(const QKeyEvent *event);

// Whether the panel claims the key from the window's shortcuts.
bool claims(const QKeyEvent *event);

// The keys of a command as a menu shows them, the platform's first.
QList<QKeySequence> shortcuts(Command command);

} // namespace PanelKeys
