/*
 * Finds caret stops and word edges by scanning outward from a position in a UTF-16 view, keeping
 * no state between calls. Character steps decode whole code points, while word scans test single
 * units and hand over to the character steps where there is no word to take. Positions run from 0
 * to the text's size, both included.
 */
#include "TextBoundaries.h"

#include <algorithm>

namespace TextBoundaries {

bool isWordCharacter(QStringView text, qsizetype at)
{
    const QChar c = text[at];
    // Either half of a surrogate pair counts, so scans moving by one unit never stop inside a
    // pair; emoji therefore join words too.
    return c.isLetterOrNumber() || c == u'_' || c.isMark() || c.isSurrogate();
}

qsizetype nextCharacter(QStringView text, qsizetype position)
{
    if (position >= text.size())
        return text.size();
    int length = 1;
    codePointAt(text, position, &length);
    position += length;
    // Combining marks go with the letter before them.
    while (position < text.size() && isMark(codePointAt(text, position, &length)))
        position += length;
    return position;
}

qsizetype previousCharacter(QStringView text, qsizetype position)
{
    for (;;) {
        if (position <= 0)
            return 0;
        --position;
        if (position > 0 && text[position].isLowSurrogate() && text[position - 1].isHighSurrogate())
            --position;
        // A mark sends the loop back to its letter; at 0 a mark with no letter before it stands
        // alone.
        if (position == 0 || !isMark(codePointAt(text, position)))
            return position;
    }
}

qsizetype previousCodePoint(QStringView text, qsizetype position)
{
    qsizetype from = std::max<qsizetype>(position - 1, 0);
    if (from > 0 && text[from].isLowSurrogate() && text[from - 1].isHighSurrogate())
        --from;
    return from;
}

qsizetype nextWord(QStringView text, qsizetype position)
{
    const qsizetype size = text.size();
    if (position < size && text[position] == u'\n')
        return position + 1;
    qsizetype at = position;
    while (at < size && isWordCharacter(text, at))
        ++at;
    // A line break ends the scan: in "ab, cd" 0 leads to 4, in "ab \ncd" to 3.
    while (at < size && !isWordCharacter(text, at) && text[at] != u'\n')
        ++at;
    return at == position ? nextCharacter(text, position) : at;
}

qsizetype previousWord(QStringView text, qsizetype position)
{
    if (position > 0 && text[position - 1] == u'\n')
        return position - 1;
    qsizetype at = position;
    while (at > 0 && !isWordCharacter(text, at - 1) && text[at - 1] != u'\n')
        --at;
    while (at > 0 && isWordCharacter(text, at - 1))
        --at;
    return at == position ? previousCharacter(text, position) : at;
}

std::pair<qsizetype, qsizetype> wordAt(QStringView text, qsizetype position)
{
    qsizetype at = position;
    // Just past a word, the word wins over what follows: in "ab cd" position 2 gives {0, 2}.
    if ((at >= text.size() || !isWordCharacter(text, at)) && at > 0 && isWordCharacter(text, at - 1))
        --at;
    if (at < text.size() && isWordCharacter(text, at)) {
        qsizetype from = at;
        qsizetype to = at;
        while (from > 0 && isWordCharacter(text, from - 1))
            --from;
        while (to < text.size() && isWordCharacter(text, to))
            ++to;
        return {from, to};
    }
    if (at < text.size() && text[at] != u'\n')
        return {at, nextCharacter(text, at)};
    return {position, position};
}

} // namespace TextBoundaries
