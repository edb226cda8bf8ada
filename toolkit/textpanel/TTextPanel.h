#pragma once

#include "PanelDocument.h"
#include "PanelLayout.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>

class QMenu;

// The editable multi-line text panel. The program reads and writes its text
// only whole; a write equal to the current text is skipped, so caret,
// selection and scroll position stay put.
//
// It keeps its text in one buffer with a gap at the caret and lays out only
// what it shows: a paste of hundreds of megabytes shows at once, typing costs
// the same in it as in a line, and a word of a million letters wraps in
// pieces the width of the panel. Words wrap at the panel's width; a word longer than a
// line breaks anywhere.
class TTextPanel : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TTextPanel(QWidget *parent = nullptr);
    ~TTextPanel() override;

    // The whole text, line breaks as LF. It shares the panel's memory: an
    // edit while a copy of it lives copies the text first. Positions and
    // lengths are in UTF-16 units, as qsizetype: a text may pass 2^31 units.
    QString Text() const { return m_document.text(); }
    qsizetype TextLength() const { return m_document.size(); }
    // A piece of the text, copied.
    QString TextRange(qsizetype from, qsizetype length) const { return m_document.mid(from, length); }

    // Replaces the whole text in one step; does nothing when it is equal.
    // A new text shows from its start, with the caret before it.
    void SetText(const QString &text);

    // Rewrites the whole text in place, a piece at a time in order, as one
    // undoable step; the rewrite keeps the length. Caret, selection and view
    // stay, as after SetText.
    void RewriteText(const PanelDocument::Rewrite &rewrite);

    // The lower end of the selection, or the caret when nothing is selected.
    qsizetype SelStart() const;

    // An empty selection at the given position: the caret stands there.
    void SetCaret(qsizetype position);

    qsizetype Anchor() const { return m_anchor; }
    qsizetype Position() const { return m_position; }
    qsizetype SelectionEnd() const;
    bool HasSelection() const { return m_anchor != m_position; }
    QString SelectedText() const;
    // Selects from anchor to position; the caret stands at position.
    void SetSelection(qsizetype anchor, qsizetype position);
    // The paragraph (line of text between line breaks) that holds a position.
    qsizetype ParagraphAt(qsizetype position) const;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    qsizetype AvailableUndoSteps() const { return m_document.undoSteps(); }
    // Where the caret would stand at a position, in viewport coordinates.
    QRect CursorRect(qsizetype position) const { return rectAt(position, false); }
    // The position nearest to a point of the viewport.
    qsizetype PositionAt(QPoint point) const { return hitTest(point); }
    // Replaces a range by a text as one undoable edit, as if it were typed
    // over a selection of the range.
    void ReplaceRange(qsizetype from, qsizetype to, const QString &text);
    // Where the paragraph's visual lines start, as positions in the text.
    QList<qsizetype> LineStarts(qsizetype paragraph) const;

public Q_SLOTS:
    void Undo();
    void Redo();
    void Cut();
    void Copy();
    void Paste();
    void SelectAll();
    void Clear();

Q_SIGNALS:
    void contentsChange(qsizetype position, qsizetype charsRemoved, qsizetype charsAdded);
    void cursorPositionChanged();
    void selectionChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    using LinePos = PanelLayout::LinePos;
    enum class Unit { Character, Word, Paragraph };

    // Layout
    void onDocumentChanged(const PanelDocument::ParagraphChange &change);
    void lineCountChanged();
    void resetLineCounts();
    void scheduleRefinement();
    // Gets the text ready for the user's next key where the caret stands.
    void followCaretSoon();
    void refineSome();
    int visibleLines() const;
    qreal wrapWidth() const;
    void fontChanged();

    // View
    void updateScrollBar();
    void setTop(LinePos top);
    qint64 topLine() const;
    void ensureCaretVisible();
    qsizetype hitTest(QPoint point) const;
    PanelLayout::Preedit preeditAt(qsizetype position) const;
    QRect rectAt(qsizetype position, bool withPreedit) const;
    QRect caretRect() const { return rectAt(m_position, true); }
    void restartBlink();

    // Editing
    void setCursor(qsizetype anchor, qsizetype position, bool keepGoalX = false);
    void insertText(const QString &text, PanelDocument::EditKind kind);
    // Takes the selection away, or without one the range.
    void deleteSelectionOr(qsizetype from, qsizetype to, PanelDocument::EditKind kind);
    void applyStep(const PanelDocument::Step &step);
    // Lays out and tells a change of the text, then sets the selection.
    void showChange(const PanelDocument::ParagraphChange &change, qsizetype position, qsizetype removed,
                    qsizetype added, qsizetype anchorAfter, qsizetype positionAfter);
    qsizetype verticalMove(qsizetype position, qint64 lines);
    // Carries out a command of the key table; false when the key is not one.
    bool handleKey(QKeyEvent *event);
    void selectUnitAt(qsizetype position, Unit unit, bool extend);
    void extendSelectionTo(qsizetype position);
    void copyToSelectionClipboard();
    QMenu *createContextMenu();
    void applyColours();

    PanelDocument m_document;
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    qreal m_goalX = -1;

    PanelLayout m_layout;
    QBasicTimer m_refineTimer;
    QBasicTimer m_gapTimer;
    bool m_refining = false;

    // The top of the view as a paragraph and a line in it, so that a change
    // of line counts above does not move what is shown.
    LinePos m_top;
    qreal m_wrappedWidth = -1;
    bool m_scrollBarStale = false;
    bool m_settingScrollBar = false;

    QBasicTimer m_blinkTimer;
    bool m_caretShown = false;
    QBasicTimer m_autoScrollTimer;
    QBasicTimer m_tripleClickTimer;
    QPoint m_tripleClickPoint;
    Unit m_dragUnit = Unit::Character;
    qsizetype m_dragOrigin = 0;
    qsizetype m_dragOriginEnd = 0;
    bool m_dragging = false;
    QString m_preedit;
    int m_preeditCursor = 0;
    QList<QInputMethodEvent::Attribute> m_preeditAttributes;
};
