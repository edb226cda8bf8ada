#pragma once

#include <QString>

// The program's line break is LF. Text from Windows programs ends its lines
// with CR LF, and a lone CR is a break too: each becomes one LF.
inline QString WithLineFeeds(QString text)
{
    // The look is far cheaper than a replacement that finds nothing.
    if (text.contains(u'\r')) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    return text;
}
