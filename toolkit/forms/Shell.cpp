#include "Shell.h"

#include <QDesktopServices>
#include <QUrl>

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
        QDesktopServices::openUrl(QUrl(file));
}

void setOpener(Opener replacement)
{
    opener() = std::move(replacement);
}

} // namespace Shell
