#pragma once

#include <QPointer>
#include <QRect>
#include <QRgb>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>

class QEventLoop;
class QKeyEvent;

// A font as a window description gives it: sizes are character heights in
// pixels at 96 dpi, not points.
struct TFont
{
    const char16_t *face;
    int pixelHeight;
    QRgb color;
    bool bold = false;
    bool underline = false;
};

enum class TBorderStyle {
    Single,    // fixed single frame
    Dialog,    // dialog frame, no icon in the caption bar
    ToolWindow // narrow caption bar
};

enum TBorderIcon {
    biSystemMenu = 0x1, // system menu and close button
    biMinimize = 0x2,
};

struct TFormDescription
{
    const char *name;
    const char16_t *caption;
    QSize clientSize;
    TBorderStyle borderStyle;
    int borderIcons; // TBorderIcon flags
    QRgb color;
    TFont font;
};

enum class TControlKind {
    Image,       // static picture, natural size from the top-left corner
    SpeedButton, // flat button
    TextPanel,   // the editable multi-line text panel
    Label,       // text on the window's background; lines of a multi-line caption are centred
    Memo,        // read-only multi-line text: the caption, lines broken by '\n'
    GIFAnimator, // animated picture, running from the moment the window is made
};

// One control of a window description. Controls are created in table order,
// so a later row lies above an earlier one.
struct TControlDescription
{
    TControlKind kind;
    const char *name;
    QRect bounds;                      // left, top, width, height at 96 dpi
    const char16_t *caption = nullptr; // '&' marks the accelerator letter
    const TFont *font = nullptr;       // nullptr: the window's font
    const char16_t *picture = nullptr; // resource path of a picture
    bool visible = true;
    std::optional<Qt::CursorShape> cursor = std::nullopt; // none: the control's own pointer
};

// A top-level window: key preview, screen-centred first showing, modal
// showing that disables the rest of the program, close that only hides a
// secondary window and ends the program for the main one.
class TForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int mrCancel = 2;

    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    // Sets the frame, caption, size, colour and font, and creates the controls.
    void Build(const TFormDescription &form, std::span<const TControlDescription> controls);

    // Shows the window modally: returns its modal result once it is closed.
    // The window manager knows it as modal and transient for the main window.
    int ShowModal();

    // Closes the window: ends a modal showing, ends the program for the main
    // window, and hides any other window.
    void Close();

    // Called with every typed character before the focused control sees it;
    // the character is never consumed.
    std::function<void(QObject *sender, QChar &key)> OnKeyPress;
    bool KeyPreview = true;

    // Called by the application for every key press aimed at this window,
    // before the focused control. Returns true when the key was consumed.
    bool PreviewKeyPress(QKeyEvent *event);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool clickAccelerator(QKeyEvent *event);
    void centreOnScreen();
    void followFrame();

    void comeForward();

    // The window whose modal showing runs innermost, if any.
    static TForm *s_modalForm;

    QEventLoop *m_modalLoop = nullptr;
    int m_modalResult = 0;
    bool m_placed = false;
    QMargins m_centredFrame;  // the frame the window was last centred with
    bool m_shownAnew = false; // shown anew to come forward, and not active since
};
