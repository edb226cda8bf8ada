#pragma once

#include "TForm.h"

// The Help window: fixed instructions in a read-only text field.
class THelpFrm : public TForm
{
    Q_OBJECT

public:
    explicit THelpFrm(QWidget *parent = nullptr);

    void FormKeyPress(QObject *Sender, QChar &Key);
};

extern THelpFrm *HelpFrm;
