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
// Nothing here reads more of the text than the question needs, each piece
// copied out so that the panel's gap stays where the user types: a text of
// hundreds of megabytes answers a word or a line from a few thousand
// characters around it.
class TextPanelAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface
{
public:
    // The most text one event carries. Qt's AT-SPI bridge sends an event's
    // text whole, in one D-Bus signal, and gives that text's length as the
    // change's: a paste of 200 MB was one signal past what D-Bus carries
    // (128 MiB), and the bus dropped the program for good. A longer change
    // is told by its first piece at its place; a screen reader reads on from
    // there as far as it wants.
    static constexpr int kMostTold = 64 * 1024;
    // The most text one answer carries, by the same rule: a screen reader
    // that asks for the whole of a huge text gets its first mebi-character,
    // one that asks for a longer paragraph the part around its offset.
    static constexpr int kMostAnswered = 1 << 20;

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
    // At most `most` characters of the text from `from`, a surrogate pair
    // kept whole.
    QString piece(int from, int length, int most) const;
    // Where the paragraph holding `from` ends, its line break included.
    int afterLineBreak(int from) const;
    Range rangeAt(int offset, QAccessible::TextBoundaryType boundaryType) const;
    // The text of the range, cut around the offset when it is too long.
    QString answer(Range range, int offset, int *startOffset, int *endOffset) const;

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
