/*
 * Shows fixed instructions in a memo with one button under it. Build creates both from the tables
 * here, and the constructor finds them by object name before it uses them. The button and the
 * Escape key both end in Close.
 */
#include "Help.h"

#include "TMemo.h"
#include "TSpeedButton.h"

using namespace Qt::StringLiterals;

THelpFrm *HelpFrm = nullptr;

namespace {

const TFormDescription kForm{"HelpFrm",
                             u"pomoc",
                             {334, 229},
                             TBorderStyle::Dialog,
                             biSystemMenu,
                             qRgb(239, 242, 247),
                             {u"Tahoma", 11, qRgb(0, 0, 128), true}};

// The instructions, one literal per line: the blanks at line ends and around
// the hyphen are part of the text.
constexpr char16_t kInstructions[] = u"wirulak v.0.1  -  instrukcja obsługi ()___()\n"
                                     u"\n"
                                     u"1. wklej do okna tekst ze schowka - guzik WKLEJ, lub \n"
                                     u"napisz go w oknie\n"
                                     u"\n"
                                     u"2 . naciśnij guzik POMIESZAJ\n"
                                     u"\n"
                                     u"3. skopiuj pomieszany tekst do schowka - guzik KOPIUJ \n"
                                     u"(nie musisz go zaznaczać, tekst skopiuje się w całości)\n"
                                     u"\n"
                                     u"4. wklej go tam gdzie chcesz ^^\n"
                                     u"\n"
                                     u"\n"
                                     u"© 2026 autorzy wIrUlAk, wszelkie prawa zastrzeżone";

// Bounds are left, top, width and height inside the 334 by 229 form. The memo ends at 4 + 189 =
// 193 and the button starts at 200; the button spans 114 to 219, which leaves 115 on its right and
// so centres it. A longer caption or another form size means working these out again.
const TControlDescription kControls[] = {
    {TControlKind::Memo, "Memo1", {4, 4, 325, 189}, kInstructions},
    {TControlKind::SpeedButton, "SpeedButton1", {114, 200, 105, 25}, u"&zamknij"},
};

} // namespace

THelpFrm::THelpFrm(QWidget *parent) : TForm(parent)
{
    Build(kForm, kControls);
    // The type and the name must both match the kControls entry: findChild gives null otherwise,
    // and Memo1 is used without a check two lines on.
    Memo1 = findChild<TMemo *>(u"Memo1"_s);
    SpeedButton1 = findChild<TSpeedButton *>(u"SpeedButton1"_s);
    // The memo has no label beside it, so a screen reader gets its name from here.
    Memo1->setAccessibleName(u"instrukcja obsługi"_s);

    connect(SpeedButton1, &TSpeedButton::clicked, this, &THelpFrm::SpeedButton1Click);
    OnKeyPress = [this](QObject *sender, QChar &key) { FormKeyPress(sender, key); };
}

void THelpFrm::SpeedButton1Click()
{
    Close();
}

void THelpFrm::FormKeyPress(QObject *, QChar &Key)
{
    // Character 27 is Escape; other keys pass through with Key unchanged.
    if (Key.unicode() == 27)
        Close();
}
