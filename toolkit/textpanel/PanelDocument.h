#pragma once

#include "PanelText.h"

#include <QString>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The text panel's content: its characters with their paragraph index, and
// the undo history. Every change is one replacement of a range, or a rewrite
// of the whole text in place. An undo step holds only what the text does
// not: what a replacement took away, or which letters a rewrite turned to
// the other case.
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

    // A rewrite of the text in place: it gets a piece of the text at a
    // time, in order, and must keep its length.
    using Rewrite = std::function<void(char16_t *text, qsizetype length)>;

    // Undo keeps whole texts for whole-text writes; past this many characters
    // of history an edit pushes the oldest steps out, the last one always
    // staying. Undo and redo only move text between the document and the
    // history, so they push nothing out.
    static constexpr qsizetype kHistoryChars = qsizetype(16) << 20;

    explicit PanelDocument(qsizetype historyBudget = kHistoryChars) : m_history(historyBudget) {}

    // Where a text that an undo history lets go is handed, so that its
    // memory can serve again; unset, it is freed.
    static void setReleasedTextSink(std::function<void(QString &&)> sink);

    // The whole text, sharing the document's memory.
    QString text() const { return m_text.whole(); }
    qsizetype size() const { return m_text.size(); }
    QChar at(qsizetype position) const { return QChar(m_text.at(position)); }
    // [from, to) in one piece, valid until the next call on the document.
    QStringView view(qsizetype from, qsizetype to) const { return m_text.view(from, to); }
    QString mid(qsizetype from, qsizetype length) const { return m_text.mid(from, length); }

    // Runs find(text, position), a search over the text that returns a
    // position in it or a pair of them, on a window of the text around the
    // position, and widens the window while an answer falls on its edge.
    template <typename Find> auto around(qsizetype position, Find find) const;

    // Moves the text's gap toward an edit at position, a step of at most
    // `units`; true once it stands there.
    bool prepareEditAt(qsizetype position, qsizetype units) { return m_text.prepareEditAt(position, units); }

    qsizetype paragraphCount() const { return m_text.lineFeeds() + 1; }
    qsizetype paragraphStart(qsizetype paragraph) const { return m_text.afterLineFeed(paragraph); }
    // The end of the paragraph's text, before its line break.
    qsizetype paragraphEnd(qsizetype paragraph) const;
    qsizetype paragraphAt(qsizetype position) const { return m_text.lineFeedsBefore(position); }
    // The end of the paragraph that starts at or holds a position: a walk
    // through paragraphs in order costs one pass over their text.
    qsizetype nextLineBreak(qsizetype from) const { return m_text.nextLineFeed(from); }

    // Replaces the range by the text and records it for undo; `before` is
    // the selection the edit started from, which undo gives back.
    ParagraphChange replace(qsizetype position, qsizetype length, QStringView text, EditKind kind,
                            Selection before);
    // Replaces the whole text without copying it, CR LF and a lone CR made
    // LF; an undo step too. Nothing when that gives the text it holds.
    std::optional<ParagraphChange> setText(const QString &text, Selection before);
    // Rewrites the whole text in place as one undo step; nothing when the
    // rewrite changed nothing.
    std::optional<ParagraphChange> rewrite(const Rewrite &rewrite, Selection before);

    bool canUndo() const { return !m_history.undoSteps().empty(); }
    bool canRedo() const { return !m_history.redoSteps().empty(); }
    qsizetype undoSteps() const { return qsizetype(m_history.undoSteps().size()); }
    qsizetype redoSteps() const { return qsizetype(m_history.redoSteps().size()); }
    // The characters the undo and redo history holds, a case flip counted
    // as a sixteenth of one.
    qsizetype historyChars() const { return m_history.chars(); }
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
    // A replacement step: the range [position, position + length) holds on
    // this side of the step what `text` held on the other.
    struct Replacement
    {
        qsizetype position = 0;
        qsizetype length = 0;
        QString text;
        EditKind kind = EditKind::Other;
        // Takes the next edit in when it goes on where this one stopped:
        // typing on, or backspace or delete again.
        bool absorb(const Replacement &next);
    };
    // A rewrite in place of the whole text: the letters it turned, a bit
    // each, and the pieces it changed otherwise, as they were on the other
    // side of the step.
    struct CaseRewrite
    {
        qsizetype length = 0;
        std::vector<quint64> caseFlips;
        std::vector<std::pair<qsizetype, QString>> pieces;
    };
    struct Edit
    {
        std::variant<Replacement, CaseRewrite> change;
        Selection before;
        qsizetype chars() const;
    };

    // The undo and redo steps and the characters they hold. Every change to
    // either list goes through here, so the count is always what they hold.
    class History
    {
    public:
        explicit History(qsizetype budget) : m_budget(budget) {}
        const std::vector<Edit> &undoSteps() const { return m_undo; }
        const std::vector<Edit> &redoSteps() const { return m_redo; }
        qsizetype chars() const { return m_chars; }
        // A new edit: the redo steps go, the edit joins the last step when
        // it may and goes on from it, and past the budget the oldest steps
        // go but the last.
        void record(Edit edit, bool mayJoin);
        // Moves the last undo step (or redo step) to the other list,
        // changed on the way by apply(Edit &); false when there is none.
        template <typename Apply> bool step(bool undoing, Apply apply);

    private:
        // Takes a step's characters off the count, its text to the sink.
        void release(Edit &edit);

        std::vector<Edit> m_undo;
        std::vector<Edit> m_redo;
        qsizetype m_chars = 0;
        qsizetype m_budget;
    };

    // Puts the text in the place of the range and gives back what was there.
    QString swapRange(qsizetype position, qsizetype length, QString text, ParagraphChange &change);
    // Turns a rewrite's letters and pieces back, or forth again.
    ParagraphChange togglePatch(CaseRewrite &rewrite);
    Step step(bool undoing);

    PanelText m_text;
    History m_history;
    bool m_mergeable = false;
};

template <typename Find> auto PanelDocument::around(qsizetype position, Find find) const
{
    const qsizetype total = size();
    for (qsizetype reach = 256;; reach *= 16) {
        const qsizetype from = std::max<qsizetype>(0, position - reach);
        const qsizetype to = std::min(total, position + reach);
        const auto inside = [&](qsizetype at) {
            return (at > from || from == 0) && (at < to || to == total);
        };
        const auto found = find(view(from, to), position - from);
        if constexpr (std::is_same_v<std::decay_t<decltype(found)>, qsizetype>) {
            if (inside(found + from))
                return found + from;
        } else {
            if (inside(found.first + from) && inside(found.second + from))
                return std::pair<qsizetype, qsizetype>(found.first + from, found.second + from);
        }
    }
}
