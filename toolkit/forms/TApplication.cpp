#include "TApplication.h"

#include "ErrorBox.h"
#include "Fonts.h"
#include "TForm.h"

#include <QKeyEvent>

#include <cstdio>
#include <cstdlib>
#include <vector>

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

// Without a display Qt ends the process from inside QApplication's
// constructor: qFatal() with its advice to reinstall, then abort() and a core
// dump. While the application object is made, Qt's messages are held back; if
// no platform can start, one line says what is missing and the program ends
// with 0 like every other run, else the held messages go out as they came.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

std::vector<HeldMessage> &heldMessages()
{
    static std::vector<HeldMessage> held;
    return held;
}

QtMessageHandler g_passedOn = nullptr;

QByteArray missingDisplayLine()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QByteArrayLiteral(
            "cannot show its window: no X11 or Wayland display (DISPLAY and WAYLAND_DISPLAY are not set)");
    QByteArrayList tried;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            tried << QByteArray(name) + '=' + qgetenv(name);
    }
    return "cannot show its window: no X11 or Wayland display could be opened (" + tried.join(", ") + ')';
}

void holdWhileStarting(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        heldMessages().push_back({type, QByteArray(context.category), text});
        return;
    }
    const QByteArray line =
        text.contains(u"platform plugin"_s) ? missingDisplayLine() : text.section(u'\n', 0, 0).toLocal8Bit();
    std::fprintf(stderr, "%s: %s\n", g_programName, line.constData());
    std::fflush(stderr);
    // Nothing of the half-made application object may run on the way out.
    std::_Exit(0);
}

int &argcHoldingMessages()
{
    g_passedOn = qInstallMessageHandler(holdWhileStarting);
    return g_argc;
}

void passOnHeldMessages()
{
    qInstallMessageHandler(g_passedOn);
    for (const HeldMessage &message : heldMessages()) {
        const char *category = message.category.isNull() ? nullptr : message.category.constData();
        const QMessageLogContext context(nullptr, 0, nullptr, category);
        if (g_passedOn)
            g_passedOn(message.type, context, message.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message.text));
    }
    heldMessages().clear();
}

} // namespace

TApplication::TApplication() : QApplication(argcHoldingMessages(), g_argv)
{
    passOnHeldMessages();
    registerTahoma();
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
