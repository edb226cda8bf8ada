#pragma once

#include <QPlainTextEdit>

// A read-only multi-line text: the caret still moves and text can be
// selected and copied, but no key or command changes it.
class TMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TMemo(const QString &text, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void applyColours();
};
