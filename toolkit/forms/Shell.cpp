#include "Shell.h"

#include <QDesktopServices>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
// Needs windows.h before it.
#include <shellapi.h>
#endif

#include <utility>

namespace {

Shell::Opener &opener()
{
    static Shell::Opener stored;
    return stored;
}

} // namespace

namespace Shell {

void open(const QString &file)
{
    if (opener())
        opener()(file);
    else
#ifdef Q_OS_WIN
        // The shell itself, with the text as it is, even an empty one.
        ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t *>(file.utf16()), nullptr, nullptr,
                      SW_SHOWDEFAULT);
#else
        QDesktopServices::openUrl(QUrl(file));
#endif
}

void setOpener(Opener replacement)
{
    opener() = std::move(replacement);
}

} // namespace Shell
