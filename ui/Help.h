#pragma once

#include "TForm.h"

class TSpeedButton;
class TMemo;
class QWidget;

// The Help window: fixed instructions in a read-only text field and a button
// that closes the window.
class THelpFrm : public TForm
{
    Q_OBJECT

public:
    explicit THelpFrm(QWidget *parent = nullptr);

    TMemo *Memo1;
    TSpeedButton *SpeedButton1; // "&zamknij"

    void SpeedButton1Click();
    void FormKeyPress(QObject *Sender, QChar &Key);
};

extern THelpFrm *HelpFrm;
