#pragma once

#include <QString>

#include <optional>
#include <vector>

// The text panel's content: one string, an index of where its paragraphs
// start, and the undo history. Every change is one replacement of a range,
// so that a 10 MB text costs one string and one small vector, and an edit
// costs a move of the text after it.
class PanelDocument
{
public:
    // What a replacement did to the paragraphs: from `first` on, `removed`
    // paragraphs made way for `added` ones.
    struct ParagraphChange
    {
        qsizetype first = 0;
        qsizetype removed = 0;
        qsizetype added = 0;
    };

    // How an edit may join the one before it in a single undo step.
    enum class EditKind { Other, Typing, Backspace, Delete };

    struct Selection
    {
        qsizetype anchor = 0;
        qsizetype position = 0;
    };

    PanelDocument();

    const QString &text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }

    qsizetype paragraphCount() const { return qsizetype(m_starts.size()); }
    qsizetype paragraphStart(qsizetype paragraph) const { return m_starts[std::size_t(paragraph)]; }
    // The end of the paragraph's text, before its line break.
    qsizetype paragraphEnd(qsizetype paragraph) const;
    qsizetype paragraphAt(qsizetype position) const;

    // Replaces the range by the text and records it for undo; `before` is
    // the selection the edit started from, which undo gives back.
    ParagraphChange replace(qsizetype position, qsizetype length, const QString &text, EditKind kind,
                            Selection before);
    // Replaces the whole text without copying it, CR LF and a lone CR made
    // LF; an undo step too. Nothing when that gives the text it holds.
    std::optional<ParagraphChange> setText(const QString &text, Selection before);

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    qsizetype undoSteps() const { return qsizetype(m_undo.size()); }
    // Take back or redo one step; the result is where the edit was and the
    // selection to show afterwards.
    struct Step
    {
        ParagraphChange change;
        qsizetype position = 0;
        qsizetype removed = 0;
        qsizetype added = 0;
        Selection selection;
    };
    Step undo();
    Step redo();
    // A following edit starts a step of its own.
    void closeUndoStep() { m_mergeable = false; }

private:
    struct Edit
    {
        qsizetype position;
        QString removed;
        QString inserted;
        Selection before;
        EditKind kind;
    };

    ParagraphChange apply(qsizetype position, qsizetype length, const QString &text);
    void reindex();
    // True when the text holds a CR, which then needs its line breaks made LF.
    static bool indexParagraphs(const QString &text, std::vector<qsizetype> &starts);
    void record(Edit edit);
    void trimHistory();

    QString m_text;
    std::vector<qsizetype> m_starts;
    std::vector<qsizetype> m_spareStarts;
    std::vector<Edit> m_undo;
    std::vector<Edit> m_redo;
    qsizetype m_historyChars = 0;
    bool m_mergeable = false;
};
