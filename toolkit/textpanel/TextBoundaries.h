#pragma once

#include <QChar>
#include <QStringView>

#include <utility>

// Where the panel's text may be cut: code points, combining marks, blanks,
// words. The caret moves, deletes and selects by these, and lines wrap by the
// blanks; a text here is the panel's whole text, line breaks as LF.
namespace TextBoundaries {

// The code point at a position, a surrogate pair as one; its length in
// UTF-16 units goes to length when asked for.
inline char32_t codePointAt(QStringView text, qsizetype at, int *length = nullptr)
{
    const char16_t u = text[at].unicode();
    if (QChar::isHighSurrogate(u) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        if (length)
            *length = 2;
        return QChar::surrogateToUcs4(u, text[at + 1].unicode());
    }
    if (length)
        *length = 1;
    return u;
}

// Where a line may break after: runs of blanks hang past the right edge.
// No-break spaces are kept with their words.
inline bool isBreakingSpace(char32_t c)
{
    if (c == u' ' || c == u'\t')
        return true;
    // Below U+1680 the only other blanks are NEL and the no-break space.
    if (c < 0x1680 || c == 0x2007 || c == 0x202F)
        return c == 0x85;
    return QChar::isSpace(c);
}

// A combining mark goes with the letter before it.
inline bool isMark(char32_t c)
{
    return c >= 0x300 && QChar::isMark(c);
}

// Line and paragraph separators would end a line's layout early; inside the
// panel they show as blanks and take their place in the text unchanged.
inline bool isSeparator(char32_t c)
{
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Letters, digits, the underscore and marks make words.
bool isWordCharacter(QStringView text, qsizetype at);

// The position after the character at position, its marks included; the
// size at the end.
qsizetype nextCharacter(QStringView text, qsizetype position);
// The start of the character before position, marks going with their letter.
qsizetype previousCharacter(QStringView text, qsizetype position);
// The start of the code point before position: Backspace takes one, so that a
// letter can lose its accent mark.
qsizetype previousCodePoint(QStringView text, qsizetype position);

// Ctrl+Right: past the word and the blanks after it, stopping at a line break.
qsizetype nextWord(QStringView text, qsizetype position);
// Ctrl+Left: back over blanks to the start of the word before.
qsizetype previousWord(QStringView text, qsizetype position);

// What a double click at position selects: the word there or just before it,
// else the one character there; an empty range at a line break or the end.
std::pair<qsizetype, qsizetype> wordAt(QStringView text, qsizetype position);

} // namespace TextBoundaries
