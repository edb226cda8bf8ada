#pragma once

#include <QApplication>

#include <memory>
#include <vector>

class TForm;

// The application object: owns the windows, runs the message loop, and shows
// any exception that leaves an event handler in the error box instead of
// letting it end the program.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    // Takes no command-line arguments: Qt's own options are ignored too.
    TApplication();
    ~TApplication() override;

    // The program's title: taskbar text and caption of the error box.
    static QString Title();
    static void SetTitle(const QString &title);

    // Builds a window and takes ownership of it; the reference is set once the
    // window is built and left null when building it fails. The first window
    // created becomes the main window.
    template <class Form> void CreateForm(Form *&reference)
    {
        reference = nullptr;
        auto form = std::make_unique<Form>();
        reference = form.get();
        adopt(std::move(form));
    }

    TForm *MainForm() const { return m_mainForm; }

    // Shows the main window and runs the message loop until it is closed.
    void Run();

    // Closes the main window's loop: the program ends once the current event is done.
    void Terminate();
    bool Terminated() const { return m_terminated; }

    bool notify(QObject *receiver, QEvent *event) override;

    static TApplication *instance() { return static_cast<TApplication *>(QCoreApplication::instance()); }

private:
    void adopt(std::unique_ptr<TForm> form);

    std::vector<std::unique_ptr<TForm>> m_forms;
    TForm *m_mainForm = nullptr;
    bool m_terminated = false;
};
