#pragma once

#include <QPlainTextEdit>

// A read-only multi-line text: the caret still moves and text can be
// selected and copied, but no key or command changes it. It has no scroll
// bars, so its whole text stays in view: where the font's letters run wider
// or its rows taller than the field was laid out for (another face standing
// in, another system's metrics), it draws them a little tighter, each line of
// the text on a row of its own.
class TMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TMemo(const QString &text, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyColours();
    void fitText();
};
