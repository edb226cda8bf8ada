#pragma once

#include <QString>

class QMenu;

// The program speaks Polish only, Qt's own edit menus included: captions of
// the edit commands by the object names Qt gives their actions.
QString editCommandCaption(QStringView objectName);

// Gives every edit command of the menu its Polish caption.
void translateEditMenu(QMenu *menu);
