#pragma once

#include "TForm.h"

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
