#pragma once

#include "TForm.h"

class TSpeedButton;
class TTextPanel;
class TImage;
class QWidget;

// The main window: the text panel, the background picture and six flat
// buttons in two rows under the panel.
class TForm1 : public TForm
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);

    TSpeedButton *SpeedButton1; // "o..."
    TTextPanel *Memo1;
    TSpeedButton *SpeedButton2; // "pomoc"
    TImage *Image1;
    TSpeedButton *SpeedButton3; // "wklej tekst"
    TSpeedButton *SpeedButton4; // "&pomieszaj"
    TSpeedButton *SpeedButton5; // "kopiuj tekst"
    TSpeedButton *SpeedButton6; // "&zamknij"

    void SpeedButton1Click();
    void FormKeyPress(QObject *Sender, QChar &Key);
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
};

extern TForm1 *Form1;
