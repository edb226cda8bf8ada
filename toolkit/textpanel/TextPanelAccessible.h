#pragma once

#include <QAccessibleWidget>
#include <QList>
#include <QMetaObject>
#include <QString>

class TTextPanel;

// What a screen reader (Orca over AT-SPI) sees of a text panel: an editable
// multi-line text it reads by characters, words, sentences, lines and
// paragraphs, selects in and edits, and whose changes, caret moves and
// selections it is told of, as it was with a plain text edit.
//
// Nothing here reads more of the text than the question needs: a 10 MB text
// answers a word or a line from a few thousand characters around it.
class TextPanelAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface
{
public:
    explicit TextPanelAccessible(TTextPanel *panel);
    ~TextPanelAccessible() override;

    // For QAccessible::installFactory: the interface of every TTextPanel.
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    // QAccessibleInterface
    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString &text) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface: each edit is one undoable step.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    struct Range
    {
        int start = 0;
        int end = 0;
    };

    TTextPanel *panel() const;
    Range rangeAt(const QString &text, int offset, QAccessible::TextBoundaryType boundaryType) const;
    QString answer(const QString &text, Range range, int *startOffset, int *endOffset) const;

    void contentsChanged(int position, int charsRemoved, int charsAdded);
    void caretMoved();
    void selectionChanged();
    void rememberNearText();
    QString removedText(int position, int length) const;

    QList<QMetaObject::Connection> m_connections;
    // The text around the caret and a selection, as it was before the next
    // change: what a change removed is gone from the panel when it says so.
    QString m_nearText;
    int m_nearStart = 0;
};
