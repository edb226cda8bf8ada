#pragma once

#include "AboutFrm.h"
#include "Help.h"
#include "TApplication.h"
#include "Unit1.h"
#include "resources.h"

// Builds the program's three windows as its start-up does and shows the main
// one; the application object owns them from then on.
inline void createProgramWindows()
{
    using namespace Qt::StringLiterals;
    initWirulakResources();
    TApplication::SetTitle(u"wIrUlAk"_s);
    TApplication *app = TApplication::instance();
    app->CreateForm(Form1);
    app->CreateForm(AboutMe);
    app->CreateForm(HelpFrm);
    Form1->show();
    Form1->activateWindow();
}
