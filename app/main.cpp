#include "AboutFrm.h"
#include "ErrorBox.h"
#include "Help.h"
#include "PanelClipboardLink.h"
#include "TApplication.h"
#include "TClipboard.h"
#include "Unit1.h"
#include "resources.h"
#include "version.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// A command on a huge text goes through a few buffers of the text's size
// (the clipboard's bytes, the text, its mixed copy). By default glibc gives
// each back to the kernel when it is freed, and the next command pays for
// fresh pages again, a large part of a huge paste. Kept for reuse, they
// cost resident memory up to the largest text's working set instead.
void keepLargeBuffers()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

} // namespace

int main(int, char **)
{
    keepLargeBuffers();
    TApplication Application;
    QCoreApplication::setApplicationVersion(QStringLiteral(WIRULAK_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(WIRULAK_APP_ID));
    try {
        linkPanelClipboard();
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
