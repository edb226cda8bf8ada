#include "TForm.h"

#include "AccessibleFactory.h"
#include "Fonts.h"
#include "FormAccessible.h"
#include "TApplication.h"
#include "TGIFAnimator.h"
#include "TImage.h"
#include "TLabel.h"
#include "TMemo.h"
#include "TSpeedButton.h"
#include "TTextPanel.h"
#include "WindowHints.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <stdexcept>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// How long after the first showing the window manager may still report the
// frame it put around the window.
constexpr qint64 kFrameSettleMs = 2000;

// How long a compositor may take to honour a modal window's request for the
// activation.
constexpr int kActivationWaitMs = 300;

Qt::WindowFlags flagsFor(TBorderStyle style, int icons)
{
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    switch (style) {
    case TBorderStyle::Single:
        flags |= Qt::Window;
        break;
    case TBorderStyle::Dialog:
        flags |= Qt::Dialog;
        break;
    case TBorderStyle::ToolWindow:
        flags |= Qt::Tool;
        break;
    }
    if (icons & biSystemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (icons & biMinimize)
        flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}

// A picture of the window description, embedded in the program: failing to
// read it is a failure to build the window.
QByteArray readPicture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read the picture " + file.fileName().toStdString());
    return file.readAll();
}

// The same picture at twice the size for scaled screens, beside it by Qt's
// name for one (`name@2x.gif`), or nothing where there is none.
QByteArray readSharpPicture(const char16_t *path)
{
    QString sharp = QString::fromUtf16(path);
    sharp.insert(sharp.lastIndexOf(u'.'), u"@2x"_s);
    return QFile::exists(sharp) ? readPicture(sharp) : QByteArray();
}

QString withoutAmpersand(QString caption)
{
    const qsizetype at = caption.indexOf(u'&');
    if (at >= 0 && at + 1 < caption.size())
        caption.remove(at, 1);
    return caption;
}

} // namespace

TForm *TForm::s_modalForm = nullptr;

TForm::TForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    static const bool accessible =
        (QAccessible::installFactory(accessibleFactory<TForm, FormAccessible>), true);
    Q_UNUSED(accessible)
    setAutoFillBackground(true);
}

TForm::~TForm() = default;

void TForm::Build(const TFormDescription &form, std::span<const TControlDescription> controls)
{
    setObjectName(QString::fromLatin1(form.name));
    setWindowFlags(flagsFor(form.borderStyle, form.borderIcons));
    setWindowTitle(QString::fromUtf16(form.caption));
    setFixedSize(form.clientSize);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(form.color));
    pal.setColor(QPalette::WindowText, QColor(form.font.color));
    pal.setColor(QPalette::Text, QColor(form.font.color));
    setPalette(pal);
    setFont(toQFont(form.font));
    // Without the system menu a window has no caption-bar button at all. The
    // hints belong to the native window, so it is made now, before any showing.
    if (!(form.borderIcons & biSystemMenu)) {
        winId();
        WindowHints::setNoCaptionButtons(this);
    }

    for (const TControlDescription &row : controls) {
        QWidget *control = nullptr;
        const QString caption = row.caption ? QString::fromUtf16(row.caption) : QString();
        switch (row.kind) {
        case TControlKind::Image: {
            auto *image = new TImage(this);
            image->SetGifData(readPicture(QString::fromUtf16(row.picture)), readSharpPicture(row.picture));
            control = image;
            break;
        }
        case TControlKind::SpeedButton:
            control = new TSpeedButton(caption, this);
            break;
        case TControlKind::TextPanel:
            control = new TTextPanel(this);
            break;
        case TControlKind::Label:
            control = new TLabel(caption, this);
            break;
        case TControlKind::Memo:
            control = new TMemo(caption, this);
            break;
        case TControlKind::GIFAnimator: {
            auto *animator = new TGIFAnimator(this);
            animator->SetGifData(readPicture(QString::fromUtf16(row.picture)), readSharpPicture(row.picture));
            control = animator;
            break;
        }
        }
        control->setObjectName(QString::fromLatin1(row.name));
        // A memo's caption is its content, not its name.
        const bool named = !caption.isEmpty() && row.kind != TControlKind::Memo;
        control->setAccessibleName(named ? withoutAmpersand(caption) : control->objectName());
        control->setGeometry(row.bounds);
        if (!row.visible)
            control->hide();
        if (row.cursor)
            control->setCursor(*row.cursor);
        if (row.font) {
            control->setFont(toQFont(*row.font));
            QPalette controlPalette = control->palette();
            controlPalette.setColor(QPalette::WindowText, QColor(row.font->color));
            controlPalette.setColor(QPalette::Text, QColor(row.font->color));
            control->setPalette(controlPalette);
        }
    }
}

int TForm::ShowModal()
{
    if (m_modalLoop || isVisible())
        return mrCancel;

    // The rest of the program is disabled, not only blocked, while this
    // window is up; what had the focus there gets it back afterwards.
    struct Disabled
    {
        QPointer<QWidget> window;
        QPointer<QWidget> focus;
    };
    std::vector<Disabled> disabled;
    const QPointer<QWidget> previouslyActive = QApplication::activeWindow();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible() && window->isEnabled()) {
            disabled.push_back({window, window->focusWidget()});
            window->setEnabled(false);
        }
    }

    QEventLoop loop;
    m_modalLoop = &loop;
    m_modalResult = 0;
    TForm *const outerModal = std::exchange(s_modalForm, this);
    const auto restore = qScopeGuard([&] {
        m_modalLoop = nullptr;
        s_modalForm = outerModal;
        hide();
        setWindowModality(Qt::NonModal);
        for (const Disabled &entry : disabled) {
            if (entry.window)
                entry.window->setEnabled(true);
            if (entry.focus)
                entry.focus->setFocus(Qt::OtherFocusReason);
        }
        if (previouslyActive)
            previouslyActive->activateWindow();
    });

    // The window manager has to know the window is modal, or a click on the
    // main window activates it and raises it over this one; on X11 the modal
    // state comes from the modality, on Wayland from the transient parent.
    setWindowModality(Qt::ApplicationModal);
    if (TForm *mainForm = TApplication::instance()->MainForm(); mainForm && mainForm != this) {
        winId();
        if (windowHandle() && mainForm->windowHandle())
            windowHandle()->setTransientParent(mainForm->windowHandle());
        WindowHints::setSkipTaskbar(this);
    }
    show();
    raise();
    activateWindow();
    if (!focusWidget())
        focusNextPrevChild(true);

    if (!TApplication::instance()->Terminated())
        loop.exec(QEventLoop::DialogExec);
    return m_modalResult ? m_modalResult : mrCancel;
}

void TForm::Close()
{
    if (m_modalLoop) {
        m_modalResult = mrCancel;
        m_modalLoop->quit();
    } else if (this == TApplication::instance()->MainForm()) {
        TApplication::instance()->Terminate();
    } else {
        hide();
    }
}

void TForm::closeEvent(QCloseEvent *event)
{
    // The caption-bar button goes the same way as every other close. A window
    // disabled by a modal showing refuses it, as it refuses the mouse: the
    // window manager or the taskbar may still ask.
    event->ignore();
    if (isEnabled())
        Close();
}

bool TForm::PreviewKeyPress(QKeyEvent *event)
{
    // A disabled window sees no keys at all, not even the preview of them:
    // Esc there would close the main window under a modal one.
    if (!isEnabled())
        return false;
    QString typed = event->text();
    // Some X keymaps, such as one that xdotool has remapped, give Esc no text.
    if (typed.isEmpty() && event->key() == Qt::Key_Escape)
        typed = QChar(27);
    if (KeyPreview && OnKeyPress && !typed.isEmpty()) {
        QChar key = typed.front();
        OnKeyPress(this, key);
    }
    return clickAccelerator(event);
}

bool TForm::clickAccelerator(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Ctrl+Alt is AltGr on Windows: it types Polish letters, so it is no accelerator.
    const bool alt = (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier);

    QChar letter = event->text().size() == 1 ? event->text().front() : QChar();
    if ((letter.isNull() || !letter.isPrint()) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        letter = QChar(u'a' + (event->key() - Qt::Key_A));
    if (letter.isNull() || !letter.isPrint() || letter.isSpace())
        return false;

    // Without Alt a letter belongs to a focused control that takes text.
    if (!alt && focusWidget() && focusWidget() != this)
        return false;

    const QString folded = QString(letter).toCaseFolded();
    for (TSpeedButton *button : findChildren<TSpeedButton *>()) {
        const QChar accelerator = button->Accelerator();
        if (button->isEnabled() && !accelerator.isNull() && QString(accelerator).toCaseFolded() == folded) {
            button->Click();
            return true;
        }
    }
    // An Alt+letter that no caption marks must not be typed either.
    return alt;
}

bool TForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate) {
        m_shownAnew = false;
        if (s_modalForm && s_modalForm != this && !isEnabled())
            QMetaObject::invokeMethod(s_modalForm, &TForm::comeForward, Qt::QueuedConnection);
    }
    if (event->type() == QEvent::Show && !m_placed) {
        m_placed = true;
        centreOnScreen();
        followFrame();
    }
    return QWidget::event(event);
}

void TForm::comeForward()
{
    // Queued after the activation of a window this one blocks: a Wayland
    // compositor knows nothing of the modal showing and activates the window
    // under it on a click or from the taskbar; sway also raises it over this
    // one, and the user sees a window that ignores everything.
    if (this != s_modalForm || !isVisible() || QApplication::activeWindow() == this)
        return;
    raise();
    activateWindow(); // through xdg-activation on Wayland
    // Not every compositor honours that: sway marks the window urgent, GNOME
    // refuses an activation that no input to it asked for. A window shown
    // anew comes up in front with the focus there (an X window manager keeps
    // a modal window in front itself, and may manage one shown anew late).
    // Hiding this one gives the window under it the activation again: until
    // this one has been active since, it is not shown anew again, or where
    // even that does not work the two would take turns for ever.
    if (!QGuiApplication::platformName().startsWith(u"wayland"_s))
        return;
    QTimer::singleShot(kActivationWaitMs, this, [this] {
        if (this != s_modalForm || QApplication::activeWindow() == this || m_shownAnew)
            return;
        m_shownAnew = true;
        hide();
        show();
        activateWindow();
    });
}

void TForm::followFrame()
{
    // The window manager tells the outer frame only after mapping: centre
    // again by the real frame as soon as it is known, then leave the window
    // wherever the user puts it.
    auto *timer = new QTimer(this);
    QElapsedTimer clock;
    clock.start();
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, this, [this, timer, clock] {
        if (!isVisible()) {
            timer->deleteLater();
            return;
        }
        const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        if (frame != m_centredFrame)
            centreOnScreen();
        if (clock.elapsed() > kFrameSettleMs)
            timer->deleteLater();
    });
    timer->start();
}

void TForm::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    m_centredFrame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize outer = size().grownBy(m_centredFrame);
    const int left = std::max(0, (area.width() - outer.width()) / 2);
    const int top = std::max(0, (area.height() - outer.height()) / 2);
    const QPoint framePosition = area.topLeft() + QPoint(left, top);
    // QWidget::move() converts by the frame the widget last heard of, which
    // lags behind the window manager; the window converts by the current one.
    if (QWindow *window = windowHandle())
        window->setFramePosition(framePosition);
    else
        move(framePosition);
}
