#include "TApplication.h"

#include "ErrorBox.h"
#include "TForm.h"
#include "TTextPanelAccessible.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace {

// QApplication keeps a reference to argc for its whole life, and reads its
// options from argv: hand it the program name alone.
int g_argc = 1;
char g_programName[] = "wirulak";
char *g_argv[] = {g_programName, nullptr};

QString &titleStorage()
{
    static QString title;
    return title;
}

// The windows ask for Tahoma. Debian's fonts-wine ships it in Wine's own
// folder, which fontconfig does not search; elsewhere the system's own Tahoma
// or fontconfig's fallback serves.
void registerTahoma()
{
    // Windows has Tahoma itself.
#ifndef Q_OS_WIN
    const QDir wineFonts(u"/usr/share/wine/fonts"_s);
    for (const QString &file : {u"tahoma.ttf"_s, u"tahomabd.ttf"_s}) {
        if (QFile::exists(wineFonts.filePath(file)))
            QFontDatabase::addApplicationFont(wineFonts.filePath(file));
    }
#endif
}

} // namespace

TApplication::TApplication() : QApplication(g_argc, g_argv)
{
    registerTahoma();
    QAccessible::installFactory(TTextPanelAccessible::Factory);
    // Only the main window's close ends the program, not the last window hidden.
    setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication()
{
    for (auto &form : m_forms)
        form->hide();
    while (!m_forms.empty())
        m_forms.pop_back();
}

QString TApplication::Title()
{
    return titleStorage();
}

void TApplication::SetTitle(const QString &title)
{
    titleStorage() = title;
}

void TApplication::adopt(std::unique_ptr<TForm> form)
{
    if (!m_mainForm)
        m_mainForm = form.get();
    m_forms.push_back(std::move(form));
}

void TApplication::Run()
{
    if (!m_mainForm)
        return;
    m_mainForm->show();
    if (!m_terminated)
        exec();
}

void TApplication::Terminate()
{
    m_terminated = true;
    // exit() also ends every nested loop, so a modal showing returns first.
    exit(0);
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        if (event->type() == QEvent::KeyPress && receiver->isWidgetType()) {
            if (auto *form = qobject_cast<TForm *>(static_cast<QWidget *>(receiver)->window())) {
                if (form->PreviewKeyPress(static_cast<QKeyEvent *>(event)))
                    return true;
            }
        }
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Qt cannot carry an exception through its event loop: report it here,
        // where the event was dispatched, and go on.
        ErrorBox::show(ErrorBox::messageOf(std::current_exception()));
        return false;
    }
}
