#pragma once

#include <QStringView>

#include <memory>
#include <string_view>

// A copied text as the program serves it: its UTF-8, converted once as it is
// taken, in a sealed memory file where the system has one (a keeper maps it
// at the end, without a copy), else in a byte array. The caller's string is
// not kept, so a text it shares with the panel stays the panel's alone.
struct HeldText
{
    std::shared_ptr<const void> owner; // keeps utf8 valid
    std::string_view utf8;
    int file = -1; // the sealed file, or -1
};

HeldText holdText(QStringView text);
