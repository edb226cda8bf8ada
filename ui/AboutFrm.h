#pragma once

#include "TForm.h"

// The About window: the program's name and version and its animated logo.
class TAboutMe : public TForm
{
    Q_OBJECT

public:
    explicit TAboutMe(QWidget *parent = nullptr);

    void FormKeyPress(QObject *Sender, QChar &Key);
};

extern TAboutMe *AboutMe;
