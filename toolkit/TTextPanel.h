#pragma once

#include <QPlainTextEdit>

// The editable multi-line text panel. The program reads and writes its text
// only whole; a write equal to the current text is skipped, so caret,
// selection and scroll position stay put.
class TTextPanel : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TTextPanel(QWidget *parent = nullptr);

    // The whole text, line breaks as LF.
    QString Text() const;

    // Replaces the whole text in one step; does nothing when it is equal.
    void SetText(const QString &text);

    // The lower end of the selection, or the caret when nothing is selected.
    int SelStart() const;

    // An empty selection at the given position: the caret stands there.
    void SetCaret(int position);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateWrapMode(const QString &text);
    void applyColours();

    // The whole text as the document would give it, kept while the document
    // is unchanged: reading 10 MB back out of the document costs more than
    // the mix itself, and the mix and the copy read it right after a write.
    mutable QString m_text;
    mutable bool m_textKnown = true;
};
