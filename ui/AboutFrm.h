#pragma once

#include "TForm.h"

#include <QString>

#include <functional>

class QWidget;
class TGIFAnimator;
class TLabel;
class TSpeedButton;

// The About window: the program's name and version and its animated logo,
// whose click asks the desktop to open the maker's home page.
class TAboutMe : public TForm
{
    Q_OBJECT

public:
    explicit TAboutMe(QWidget *parent = nullptr);

    TGIFAnimator *RxGIFAnimator1;
    TLabel *Label1;             // hidden; its caption is the home-page address
    TSpeedButton *SpeedButton1; // "zamknij"
    TLabel *Label2;

    void Label1Click();
    void FormKeyPress(QObject *Sender, QChar &Key);
    void SpeedButton1Click();
    void RxGIFAnimator1Click();
};

extern TAboutMe *AboutMe;

// The desktop's opener, which the About window hands its address to.
namespace Shell {

// Asks the desktop to open a file or address; the outcome is not reported.
void open(const QString &file);

// Puts another opener in the desktop's place (tests record the requests with
// it); an empty function restores the desktop's own.
using Opener = std::function<void(const QString &file)>;
void setOpener(Opener opener);

} // namespace Shell
