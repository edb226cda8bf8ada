#include "AboutFrm.h"

TAboutMe *AboutMe = nullptr;

namespace {

const TFormDescription kForm{"AboutMe", u"o...", {210, 133},          TBorderStyle::ToolWindow,
                             0,       qRgb(239, 242, 247), {u"MS Sans Serif", 11, qRgb(0, 0, 0)}};

} // namespace

TAboutMe::TAboutMe(QWidget *parent) : TForm(parent)
{
    Build(kForm, {});
    OnKeyPress = [this](QObject *sender, QChar &key) { FormKeyPress(sender, key); };
}

void TAboutMe::FormKeyPress(QObject *, QChar &Key)
{
    if (Key.unicode() == 27)
        Close();
}
