/*
 * Builds a small window from a table of controls and has the desktop open the address kept in a
 * hidden label. Build creates the children; the constructor then finds them by object name and
 * connects their clicks, so the names in the table and in the lookups must agree. A click on the
 * logo or the label ends in Shell::open, which prefers an opener stored by setOpener and otherwise
 * asks the platform.
 */
#include "AboutFrm.h"

#include "TGIFAnimator.h"
#include "TLabel.h"
#include "TSpeedButton.h"
#include "WindowHints.h"

#include <QDesktopServices>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
// Needs windows.h before it.
#include <shellapi.h>
#endif

#include <utility>

using namespace Qt::StringLiterals;

TAboutMe *AboutMe = nullptr;

namespace {

constexpr QRgb kNavy = qRgb(0, 0, 128);
constexpr TFont kTitleFont{u"Tahoma", 11, kNavy, true};
constexpr TFont kAddressFont{u"Tahoma", 13, qRgb(255, 0, 0), true, true};

const TFormDescription kForm{"AboutMe",
                             u"o...",
                             {210, 133},
                             TBorderStyle::ToolWindow,
                             0,
                             qRgb(239, 242, 247),
                             {u"MS Sans Serif", 11, qRgb(0, 0, 0)}};

// The window description, from the bottom of the stacking order to the top.
const TControlDescription kControls[] = {
    {.kind = TControlKind::GIFAnimator,
     .name = "RxGIFAnimator1",
     .bounds = {33, 42, 145, 61},
     .picture = u":/pictures/logo.gif",
     .cursor = Qt::PointingHandCursor},
    {.kind = TControlKind::Label,
     .name = "Label1",
     .bounds = {3, 76, 204, 16},
     .caption = u"https://wirulak.example.org/",
     .font = &kAddressFont,
     .visible = false,
     .cursor = Qt::PointingHandCursor},
    {TControlKind::SpeedButton, "SpeedButton1", {74, 106, 61, 21}, u"zamknij", &kTitleFont},
    {TControlKind::Label,
     "Label2",
     {19, 4, 173, 39},
     u"wIrUlAk v.0.1\n"
     u"grudzień 2026, © autorzy\n"
     u"freeware",
     &kTitleFont},
};

// A local static is built at the first call, so setOpener may run even while other globals are
// still being constructed. The reference lets setOpener assign to the same object that open reads.
Shell::Opener &opener()
{
    static Shell::Opener stored;
    return stored;
}

} // namespace

TAboutMe::TAboutMe(QWidget *parent) : TForm(parent)
{
    Build(kForm, kControls);
    // findChild matches both type and object name and gives null when either differs; the connects
    // below need real objects.
    RxGIFAnimator1 = findChild<TGIFAnimator *>(u"RxGIFAnimator1"_s);
    Label1 = findChild<TLabel *>(u"Label1"_s);
    SpeedButton1 = findChild<TSpeedButton *>(u"SpeedButton1"_s);
    Label2 = findChild<TLabel *>(u"Label2"_s);

    connect(Label1, &TLabel::clicked, this, &TAboutMe::Label1Click);
    OnKeyPress = [this](QObject *sender, QChar &key) { FormKeyPress(sender, key); };
    connect(SpeedButton1, &TSpeedButton::clicked, this, &TAboutMe::SpeedButton1Click);
    connect(RxGIFAnimator1, &TGIFAnimator::clicked, this, &TAboutMe::RxGIFAnimator1Click);
}

void TAboutMe::Label1Click()
{
    Shell::open(Label1->text());
}

void TAboutMe::FormKeyPress(QObject *, QChar &Key)
{
    // Character 27 is Escape.
    if (Key.unicode() == 27)
        Close();
}

void TAboutMe::SpeedButton1Click()
{
    Close();
}

void TAboutMe::RxGIFAnimator1Click()
{
    // The caption is the only copy of the address, so changing it in kControls changes what both
    // clicks open.
    Shell::open(Label1->text());
}

namespace Shell {

void open(const QString &file)
{
    // An opener that tests false leaves the work to the platform branch below.
    if (opener())
        opener()(file);
    else
#ifdef Q_OS_WIN
        // The shell itself, with the text as it is, even an empty one.
        ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t *>(file.utf16()), nullptr, nullptr,
                      SW_SHOWDEFAULT);
#else
        QDesktopServices::openUrl(QUrl(file));
#endif
}

void setOpener(Opener replacement)
{
    opener() = std::move(replacement);
}

} // namespace Shell
