#pragma once

#include <string>
#include <string_view>

// What the clipboard mode needs of its system's clipboard, in UTF-8. One
// file per system implements it (unix/, windows/).
namespace SystemClipboard {

// The clipboard's text, read under the rules of the program's paste.
struct Read
{
    enum Kind {
        Text,   // utf8 holds it, line breaks as its owner wrote them
        NoText, // nothing there, or nothing that is text
        Failed, // why says so; nothing was read
    } kind = NoText;
    std::string utf8;
    std::string why;
};
Read readText();

// Puts the text on the clipboard in place of all it holds, there to stay
// after the command has ended. Empty, or why that failed, in which case the
// clipboard holds what it held.
std::string keepText(std::string_view utf8);

} // namespace SystemClipboard
