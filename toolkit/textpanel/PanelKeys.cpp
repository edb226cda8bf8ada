/*
 * Turns key events into panel commands by walking one constant table from top to bottom. Both the
 * command lookup and the claim test stop at the first row that matches, so the order of rows
 * decides which command runs and whether the key is claimed. The list of shortcuts for a command
 * reads the same table the other way, from command to keys. Nothing here changes at run time, so
 * calls may come in any order.
 */
#include "PanelKeys.h"

#include <array>

namespace PanelKeys {

namespace {

using C = Command;
using SK = QKeySequence;

// Moves come before edits: on some platforms Delete and a move share a key
// with different modifiers, and the first match wins.
constexpr std::array kKeys{
    Key{C::NextChar, SK::MoveToNextChar},
    Key{C::NextChar, SK::SelectNextChar, {}, true},
    Key{C::PreviousChar, SK::MoveToPreviousChar},
    Key{C::PreviousChar, SK::SelectPreviousChar, {}, true},
    Key{C::NextWord, SK::MoveToNextWord, {}, false, true},
    Key{C::NextWord, SK::SelectNextWord, {}, true, true},
    Key{C::PreviousWord, SK::MoveToPreviousWord, {}, false, true},
    Key{C::PreviousWord, SK::SelectPreviousWord, {}, true, true},
    Key{C::LineStart, SK::MoveToStartOfLine},
    Key{C::LineStart, SK::SelectStartOfLine, {}, true},
    Key{C::LineEnd, SK::MoveToEndOfLine},
    Key{C::LineEnd, SK::SelectEndOfLine, {}, true},
    Key{C::NextLine, SK::MoveToNextLine},
    Key{C::NextLine, SK::SelectNextLine, {}, true},
    Key{C::PreviousLine, SK::MoveToPreviousLine},
    Key{C::PreviousLine, SK::SelectPreviousLine, {}, true},
    Key{C::NextPage, SK::MoveToNextPage},
    Key{C::NextPage, SK::SelectNextPage, {}, true},
    Key{C::PreviousPage, SK::MoveToPreviousPage},
    Key{C::PreviousPage, SK::SelectPreviousPage, {}, true},
    Key{C::ParagraphStart, SK::MoveToStartOfBlock},
    Key{C::ParagraphStart, SK::SelectStartOfBlock, {}, true},
    Key{C::ParagraphEnd, SK::MoveToEndOfBlock},
    Key{C::ParagraphEnd, SK::SelectEndOfBlock, {}, true},
    Key{C::DocumentStart, SK::MoveToStartOfDocument, {}, false, true},
    Key{C::DocumentStart, SK::SelectStartOfDocument, {}, true, true},
    Key{C::DocumentEnd, SK::MoveToEndOfDocument, {}, false, true},
    Key{C::DocumentEnd, SK::SelectEndOfDocument, {}, true, true},
    Key{C::Undo, SK::Undo, {}, false, true},
    Key{C::Redo, SK::Redo, {}, false, true},
    // People who come from Windows redo with Ctrl+Y.
    Key{C::Redo, SK::UnknownKey, Qt::ControlModifier | Qt::Key_Y, false, true},
    Key{C::Cut, SK::Cut, {}, false, true},
    Key{C::Copy, SK::Copy, {}, false, true},
    Key{C::Paste, SK::Paste, {}, false, true},
    Key{C::SelectAll, SK::SelectAll, {}, false, true},
    Key{C::DeleteStartOfWord, SK::DeleteStartOfWord, {}, false, true},
    Key{C::DeleteEndOfWord, SK::DeleteEndOfWord, {}, false, true},
    Key{C::Delete, SK::Delete, {}, false, true},
    Key{C::NewLine, SK::InsertParagraphSeparator},
    Key{C::NewLine, SK::InsertLineSeparator},
};

bool matches(const Key &key, const QKeyEvent *event)
{
    // A row's own combination counts only while its standard key is UnknownKey; a row that set
    // both would have its own ignored.
    if (key.standard != QKeySequence::UnknownKey)
        return event->matches(key.standard);
    // The modifiers must be equal too: Ctrl+Shift+Y does not match the Ctrl+Y row.
    return event->keyCombination() == key.own;
}

} // namespace

std::span<const Key> keys()
{
    return kKeys;
}

// The pointer leads into the constant table, so it stays valid and the caller must not delete it.
const Key *find(const QKeyEvent *event)
{
    for (const Key &key : kKeys) {
        if (matches(key, event))
            return &key;
    }
    return nullptr;
}

bool claims(const QKeyEvent *event)
{
    // Only the first matching row's flag counts, even if a later row matches too. A key without a
    // row, such as a plain letter, is not claimed.
    const Key *key = find(event);
    return key && key->claim;
}

// Selecting rows share their command with the plain move and are left out, so NextWord gives only
// the keys of MoveToNextWord.
QList<QKeySequence> shortcuts(Command command)
{
    QList<QKeySequence> found;
    for (const Key &key : kKeys) {
        if (key.command != command || key.select)
            continue;
        // A standard key may add several sequences, or none where the platform binds nothing to
        // it, so the list can be empty.
        if (key.standard != QKeySequence::UnknownKey)
            found << QKeySequence::keyBindings(key.standard);
        else
            found << QKeySequence(key.own);
    }
    return found;
}

} // namespace PanelKeys
