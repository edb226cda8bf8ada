#include "AboutFrm.h"
#include "EndOnSignal.h"
#include "ErrorBox.h"
#include "Help.h"
#include "PanelClipboardLink.h"
#include "TApplication.h"
#include "TClipboard.h"
#include "Unit1.h"
#include "resources.h"
#include "version.h"

#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// A command on a huge text goes through a few buffers of the text's size
// (the clipboard's bytes, the text). By default glibc gives each back to the
// kernel when it is freed, and the next command pays for fresh pages again,
// a large part of a huge paste. So they are kept while the user works, in one
// arena for every thread, and go back to the system once the program has been
// left alone for two seconds: idle, it holds little more than the text.
void keepLargeBuffers()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    mallopt(M_ARENA_MAX, 1);
#endif
}

class ReleaseWhenIdle : public QObject
{
public:
    ReleaseWhenIdle()
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(2000);
#ifdef __GLIBC__
        connect(&m_timer, &QTimer::timeout, [] { malloc_trim(0); });
#endif
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Every command starts with a click or a key.
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonRelease || type == QEvent::KeyRelease)
            m_timer.start();
        return false;
    }

private:
    QTimer m_timer;
};

} // namespace

int main(int, char **)
{
    keepLargeBuffers();
    TApplication Application;
    QCoreApplication::setApplicationVersion(QStringLiteral(WIRULAK_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(WIRULAK_APP_ID));
    // A signal to end (kill, Ctrl+C, a closed terminal) ends the program as
    // its close does, so that a copied text is still kept.
    const EndOnSignal endOnSignal([&Application] { Application.Terminate(); });
    try {
        linkPanelClipboard();
        // Before any window: GNOME tells the owner of the clipboard only to
        // the connections a program had when it last got the focus.
        Clipboard();
        TApplication::SetTitle(u"wIrUlAk"_s);
        Application.setWindowIcon(wirulakIcon());
        Application.CreateForm(Form1);
        Application.CreateForm(AboutMe);
        Application.CreateForm(HelpFrm);
        const ReleaseWhenIdle releaseWhenIdle;
        Application.Run();
        // A copied text stays on the clipboard after the program has ended.
        Clipboard()->KeepAfterExit();
    } catch (...) {
        ErrorBox::show(ErrorBox::messageOf(std::current_exception()));
    }
    return 0;
}
