/*
 * Registers the embedded pictures once per process and builds the window icon from their PNG
 * files.
 */
#include "resources.h"

#include <QString>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

void initWirulakResources()
{
    // A local static's initialiser runs on the first call only, even with several threads.
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered);
}

QIcon wirulakIcon()
{
    initWirulakResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/wirulak-%1.png").arg(size), QSize(size, size));
    return icon;
}
