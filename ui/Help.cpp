#include "Help.h"

THelpFrm *HelpFrm = nullptr;

namespace {

const TFormDescription kForm{"HelpFrm", u"pomoc",     {334, 229},          TBorderStyle::Dialog,
                             biSystemMenu, qRgb(239, 242, 247), {u"Tahoma", 11, qRgb(0, 0, 128), true}};

} // namespace

THelpFrm::THelpFrm(QWidget *parent) : TForm(parent)
{
    Build(kForm, {});
    OnKeyPress = [this](QObject *sender, QChar &key) { FormKeyPress(sender, key); };
}

void THelpFrm::FormKeyPress(QObject *, QChar &Key)
{
    if (Key.unicode() == 27)
        Close();
}
