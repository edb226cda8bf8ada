#include "AboutFrm.h"
#include "ErrorBox.h"
#include "Help.h"
#include "TApplication.h"
#include "TClipboard.h"
#include "Unit1.h"
#include "resources.h"
#include "version.h"

using namespace Qt::StringLiterals;

int main(int, char **)
{
    TApplication Application;
    QCoreApplication::setApplicationVersion(QStringLiteral(WIRULAK_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(WIRULAK_APP_ID));
    try {
        TApplication::SetTitle(u"wIrUlAk"_s);
        Application.setWindowIcon(wirulakIcon());
        Application.CreateForm(Form1);
        Application.CreateForm(AboutMe);
        Application.CreateForm(HelpFrm);
        Application.Run();
        // A copied text stays on the clipboard after the program has ended.
        Clipboard()->KeepAfterExit();
    } catch (...) {
        ErrorBox::show(ErrorBox::messageOf(std::current_exception()));
    }
    return 0;
}
