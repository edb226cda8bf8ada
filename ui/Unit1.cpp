#include "Unit1.h"

#include "AboutFrm.h"
#include "Help.h"
#include "MixLetterCase.h"
#include "MixSeed.h"
#include "TClipboard.h"
#include "TImage.h"
#include "TSpeedButton.h"
#include "TTextPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QShortcut>

using namespace Qt::StringLiterals;

TForm1 *Form1 = nullptr;

namespace {

constexpr QRgb kBackground = qRgb(239, 242, 247);
constexpr QRgb kNavy = qRgb(0, 0, 128);
constexpr TFont kButtonFont{u"Tahoma", 11, kNavy, true};
constexpr TFont kPanelFont{u"Tahoma", 11, kNavy};

// The window description, from the bottom of the stacking order to the top.
const TFormDescription kForm{"Form1",
                             u"wIrUlAk",
                             {339, 271},
                             TBorderStyle::Single,
                             biSystemMenu | biMinimize,
                             kBackground,
                             {u"Tahoma", 11, qRgb(0, 0, 0)}};
const TControlDescription kControls[] = {
    {.kind = TControlKind::Image,
     .name = "Image1",
     .bounds = {0, 0, 339, 271},
     .picture = u":/pictures/background.gif"},
    {TControlKind::SpeedButton, "SpeedButton1", {132, 236, 75, 25}, u"o...", &kButtonFont},
    {TControlKind::SpeedButton, "SpeedButton2", {45, 236, 75, 25}, u"pomoc", &kButtonFont},
    {TControlKind::SpeedButton, "SpeedButton3", {44, 204, 75, 25}, u"wklej tekst", &kButtonFont},
    {TControlKind::SpeedButton, "SpeedButton4", {132, 204, 75, 25}, u"&pomieszaj", &kButtonFont},
    {TControlKind::SpeedButton, "SpeedButton5", {220, 204, 75, 25}, u"kopiuj tekst", &kButtonFont},
    {TControlKind::SpeedButton, "SpeedButton6", {219, 236, 75, 25}, u"&zamknij", &kButtonFont},
    {TControlKind::TextPanel, "Memo1", {4, 8, 329, 185}, nullptr, &kPanelFont},
};

// A command through a text this long keeps the UI thread for a moment (the
// mix and the copy take a few hundred milliseconds per 100 million characters
// here; the panel lays out a new text as long): the pointer shows it meanwhile.
constexpr qsizetype kBusyLength = qsizetype(8) << 20;

class BusyPointer
{
public:
    explicit BusyPointer(qsizetype length) : m_shown(length >= kBusyLength)
    {
        if (m_shown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyPointer()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;

private:
    bool m_shown;
};

} // namespace

TForm1::TForm1(QWidget *parent) : TForm(parent)
{
    Build(kForm, kControls);
    SpeedButton1 = findChild<TSpeedButton *>(u"SpeedButton1"_s);
    Memo1 = findChild<TTextPanel *>(u"Memo1"_s);
    SpeedButton2 = findChild<TSpeedButton *>(u"SpeedButton2"_s);
    Image1 = findChild<TImage *>(u"Image1"_s);
    SpeedButton3 = findChild<TSpeedButton *>(u"SpeedButton3"_s);
    SpeedButton4 = findChild<TSpeedButton *>(u"SpeedButton4"_s);
    SpeedButton5 = findChild<TSpeedButton *>(u"SpeedButton5"_s);
    SpeedButton6 = findChild<TSpeedButton *>(u"SpeedButton6"_s);

    connect(SpeedButton1, &TSpeedButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(SpeedButton2, &TSpeedButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(SpeedButton3, &TSpeedButton::clicked, this, &TForm1::SpeedButton3Click);
    connect(SpeedButton4, &TSpeedButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(SpeedButton5, &TSpeedButton::clicked, this, &TForm1::SpeedButton5Click);
    connect(SpeedButton6, &TSpeedButton::clicked, this, &TForm1::SpeedButton6Click);
    OnKeyPress = [this](QObject *sender, QChar &key) { FormKeyPress(sender, key); };
    setFocusProxy(Memo1);
    Memo1->setAccessibleName(u"tekst do pomieszania"_s);
    // The flat buttons never take the focus: F1 brings Help within the keyboard's reach.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, SpeedButton2,
            &TSpeedButton::Click);
}

void TForm1::SpeedButton1Click()
{
    AboutMe->ShowModal();
}

void TForm1::FormKeyPress(QObject *, QChar &Key)
{
    if (Key.unicode() == 27)
        Close();
}

void TForm1::SpeedButton2Click()
{
    HelpFrm->ShowModal();
}

void TForm1::SpeedButton3Click()
{
    TClipboard *clipboard = Clipboard();
    if (!clipboard->HasText())
        return;
    clipboard->Open();
    const auto closing = qScopeGuard([clipboard] { clipboard->Close(); });
    // A clipboard that gives no text after all leaves the panel as it is.
    if (const std::optional<QString> text = clipboard->AsText()) {
        const BusyPointer busy(text->size());
        Memo1->SetText(*text);
    }
}

void TForm1::SpeedButton4Click()
{
    const BusyPointer busy(Memo1->TextLength());
    const qsizetype start = Memo1->SelStart();
    // In place, a piece at a time: a second copy of a text of hundreds of
    // megabytes would double the memory the program takes.
    Memo1->RewriteText(
        [mixer = PanelTextMixer(MixSeedFromClock())](char16_t *text, qsizetype length) mutable {
            mixer.mix(text, static_cast<std::size_t>(length));
        });
    Memo1->SetCaret(start);
    Memo1->setFocus(Qt::OtherFocusReason);
}

void TForm1::SpeedButton5Click()
{
    const BusyPointer busy(Memo1->TextLength());
    Clipboard()->SetAsText(Memo1->Text());
}

void TForm1::SpeedButton6Click()
{
    Close();
}
