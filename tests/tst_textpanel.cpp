#include "LineCounts.h"
#include "PanelDocument.h"
#include "PanelLayout.h"
#include "TTextPanel.h"
#include "TextBoundaries.h"
#include "support/SplitMix64.h"

#include <QAction>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// A text may pass 2^31 UTF-16 units, which a test cannot fill without 4 GB:
// every position and length the panel takes or gives is a qsizetype, which
// typing at the end of such a text cannot turn negative.
static_assert(std::is_same_v<decltype(&TTextPanel::TextLength), qsizetype (TTextPanel::*)() const>);
static_assert(std::is_same_v<decltype(&TTextPanel::SelStart), qsizetype (TTextPanel::*)() const>);
static_assert(std::is_same_v<decltype(&TTextPanel::SelectionEnd), qsizetype (TTextPanel::*)() const>);
static_assert(std::is_same_v<decltype(&TTextPanel::Position), qsizetype (TTextPanel::*)() const>);
static_assert(std::is_same_v<decltype(&TTextPanel::SetCaret), void (TTextPanel::*)(qsizetype)>);
static_assert(
    std::is_same_v<decltype(&TTextPanel::SetSelection), void (TTextPanel::*)(qsizetype, qsizetype)>);
static_assert(std::is_same_v<decltype(&TTextPanel::contentsChange),
                             void (TTextPanel::*)(qsizetype, qsizetype, qsizetype)>);

namespace {

// Where the paragraphs of a text start, counted afresh.
std::vector<qsizetype> paragraphStarts(const QString &text)
{
    std::vector<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            starts.push_back(i + 1);
    }
    return starts;
}

bool indexMatches(const PanelDocument &document)
{
    const std::vector<qsizetype> expected = paragraphStarts(document.text());
    if (qsizetype(expected.size()) != document.paragraphCount())
        return false;
    for (qsizetype p = 0; p < document.paragraphCount(); ++p) {
        if (document.paragraphStart(p) != expected[std::size_t(p)])
            return false;
    }
    return true;
}

// A replacement in the line counts and the same in a plain vector.
template <typename Estimate>
void replaceCounts(LineCounts &lines, std::vector<int> &model, qsizetype first, qsizetype removed,
                   qsizetype added, Estimate estimate)
{
    lines.replace(first, removed, added, estimate);
    model.erase(model.begin() + first, model.begin() + first + removed);
    std::vector<int> fresh;
    for (qsizetype p = first; p < first + added; ++p)
        fresh.push_back(lines.count(p));
    model.insert(model.begin() + first, fresh.begin(), fresh.end());
}

QString randomPiece(SplitMix64 &random)
{
    static const char16_t kAlphabet[] = u"ab \nżĄ-";
    QString piece;
    const int length = int(random.next() % 6);
    for (int i = 0; i < length; ++i)
        piece += QChar(kAlphabet[random.next() % (std::size(kAlphabet) - 1)]);
    return piece;
}

// The width the panel's text engine gives a piece of a line, as drawn.
qreal widthOf(const TTextPanel &panel, const QString &text)
{
    QFont font = panel.font();
    font.setKerning(false);
    return QFontMetricsF(font).horizontalAdvance(text);
}

QStringList visualLines(const TTextPanel &panel, int paragraph)
{
    const QString text = panel.Text();
    const QList<qsizetype> starts = panel.LineStarts(paragraph);
    const int end = paragraph + 1 < int(paragraphStarts(text).size())
                        ? int(paragraphStarts(text)[std::size_t(paragraph) + 1]) - 1
                        : int(text.size());
    QStringList lines;
    for (qsizetype i = 0; i < starts.size(); ++i)
        lines << text.mid(starts[i], (i + 1 < starts.size() ? starts[i + 1] : end) - starts[i]);
    return lines;
}

} // namespace

class TestTextPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void documentFollowsEdits_data();
    void documentFollowsEdits();
    void rewriteInPlace_data();
    void rewriteInPlace();
    void historyKeepsItsBudget();
    void historyCountMatchesModel_data();
    void historyCountMatchesModel();
    void historyBudgetAfterUndoneHugePaste();
    void lineCountsFindLines();
    void lineCountsAtScale();
    void wrapping_data();
    void wrapping();
    void boundaries_data();
    void boundaries();
    void layoutWithoutWidget();
    void keys_data();
    void keys();
    void undoSteps();
    void redoKeys_data();
    void redoKeys();
    void changesAreTold();
    void mouse();
    void clipboardKeys();
    void inputMethod();
    void contextMenuIsPolish();
    void hugeWordScrollsToItsEnd();
    void refinedLineCountsKeepTheView();
    void widerPanelKeepsItsView();

private:
    std::unique_ptr<TTextPanel> m_panel;
};

void TestTextPanel::init()
{
    m_panel = std::make_unique<TTextPanel>();
    m_panel->resize(329, 185);
    m_panel->show();
    m_panel->activateWindow();
    m_panel->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
}

void TestTextPanel::cleanup()
{
    m_panel.reset();
}

void TestTextPanel::documentFollowsEdits_data()
{
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("reach");

    // Texts of a few words, and texts of many blocks, where edits far apart
    // move the gap across blocks and a paste opens it wider.
    QTest::newRow("short") << 20 << 4;
    QTest::newRow("many blocks") << 6000 << 9000;
}

void TestTextPanel::documentFollowsEdits()
{
    // Random edits keep the paragraph index right, and undo and redo walk
    // the whole history back and forth. The whole text is read between
    // edits, so an edit also finds its buffer shared, and the gap wanders
    // between them.
    QFETCH(int, repeat);
    QFETCH(int, reach);
    SplitMix64 random(20261215);
    PanelDocument document;
    std::vector<QString> history{QString()};
    for (int step = 0; step < 400; ++step) {
        const qsizetype size = document.size();
        if (step % 50 == 0) {
            document.setText(randomPiece(random).repeated(int(random.next() % std::uint64_t(repeat))), {});
        } else {
            const qsizetype position = qsizetype(random.next() % std::uint64_t(size + 1));
            const qsizetype length = qsizetype(random.next() % std::uint64_t(size - position + 1)) % reach;
            QString piece = randomPiece(random);
            if (step % 7 == 0)
                piece = piece.repeated(int(random.next() % std::uint64_t(reach) + 1));
            document.replace(position, length, piece, PanelDocument::EditKind::Other, {});
        }
        document.closeUndoStep();
        // The gap on its way to a caret somewhere, as between keys.
        document.prepareEditAt(qsizetype(random.next() % std::uint64_t(document.size() + 1)),
                               qsizetype(random.next() % std::uint64_t(reach)) + 1);
        QVERIFY2(indexMatches(document), qPrintable(u"after step %1"_s.arg(step)));
        history.push_back(document.text());
    }
    for (auto it = history.rbegin() + 1; it != history.rend(); ++it) {
        document.undo();
        QCOMPARE(document.text(), *it);
        QVERIFY(indexMatches(document));
    }
    QVERIFY(!document.canUndo());
    while (document.canRedo())
        document.redo();
    QCOMPARE(document.text(), history.back());
    QVERIFY(indexMatches(document));
}

void TestTextPanel::rewriteInPlace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("change");

    // change: 0 turns letters to the other case here and there, 1 also
    // makes one letter a line break and one line break a letter, 2 changes
    // nothing.
    const QString prose = u"Zażółć gęślą jaźń, a quick brown fox.\n"_s.repeated(4000);
    // Pairs on every unit, so that some piece ends where a pair starts.
    const QString pairs = u"a\U0001F600"_s.repeated(50000);
    QTest::newRow("letters") << prose << 0;
    QTest::newRow("letters and line breaks") << prose << 1;
    QTest::newRow("nothing") << prose << 2;
    QTest::newRow("surrogate pairs") << pairs << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestTextPanel::rewriteInPlace()
{
    // What the rewrite made is what the document holds, with its paragraphs
    // indexed; undo gives the text before back to the last unit, redo the
    // rewritten one; a change of case costs the history a bit per unit.
    QFETCH(QString, text);
    QFETCH(int, change);
    PanelDocument document;
    document.setText(text, {});
    QString expected = text;
    const auto rewrite = [change, offset = qsizetype(0), &expected](char16_t *units,
                                                                    qsizetype length) mutable {
        for (qsizetype i = 0; i < length; ++i, ++offset) {
            // No piece may end between the halves of a pair.
            if (i == length - 1 && QChar::isHighSurrogate(units[i]))
                expected = u"split"_s;
            if (change == 2)
                continue;
            if (offset % 3 == 0 && ((units[i] | 0x20) >= u'a' && (units[i] | 0x20) <= u'z'))
                units[i] ^= 0x20;
            if (change == 1 && offset == 70001)
                units[i] = units[i] == u'\n' ? u'x' : u'\n';
            if (change == 1 && offset == 5)
                units[i] = u'\n';
        }
    };
    // The same rewrite of a copy, in one go.
    auto whole = rewrite;
    whole(reinterpret_cast<char16_t *>(expected.data()), expected.size());
    const qsizetype stepsBefore = document.undoSteps();
    const bool changed = document.rewrite(rewrite, {}).has_value();
    QCOMPARE(document.text(), expected);
    QVERIFY(indexMatches(document));
    QCOMPARE(changed, expected != text);
    QCOMPARE(document.undoSteps(), stepsBefore + (changed ? 1 : 0));
    if (!changed)
        return;
    if (change == 0)
        QVERIFY2(document.historyChars() <= text.size() / 16 + 4,
                 qPrintable(QString::number(document.historyChars())));
    document.undo();
    QCOMPARE(document.text(), text);
    QVERIFY(indexMatches(document));
    document.redo();
    QCOMPARE(document.text(), expected);
    QVERIFY(indexMatches(document));
}

void TestTextPanel::historyKeepsItsBudget()
{
    // Whole texts past the budget push older steps out; the last step stays
    // whatever its size, so that the text before a paste can come back.
    // Each text pushed out goes whole to the sink, for its memory to serve
    // again, and none that can still come back.
    const qsizetype big = PanelDocument::kHistoryChars / 3 + 1;
    QString released;
    PanelDocument::setReleasedTextSink([&](QString &&text) {
        released += text.front();
        if (text.size() != 6)
            QCOMPARE(text, QString(big, text.front()));
    });
    const auto unset = qScopeGuard([] { PanelDocument::setReleasedTextSink({}); });
    PanelDocument document;
    for (int i = 0; i < 6; ++i) {
        document.setText(QString(big, QChar(u'a' + i)), {});
        QVERIFY(document.historyChars() <= PanelDocument::kHistoryChars);
    }
    QVERIFY(document.undoSteps() < 6);
    document.setText(QString(PanelDocument::kHistoryChars * 2, u'z'), {});
    document.setText(u"krótki"_s, {});
    QCOMPARE(document.undoSteps(), 1);
    QCOMPARE(released, u"abcdef"_s);
    document.undo();
    QCOMPARE(document.size(), PanelDocument::kHistoryChars * 2);
    // An edit after an undo drops the redo step with the text it would put
    // back.
    document.setText(u"inny"_s, {});
    QCOMPARE(released, u"abcdefk"_s);
}

namespace {

// What the undo history should hold, kept apart from the document: each
// step with the texts on both sides of it and the characters it holds on
// either side (what a replacement took away on the undo side, what it put
// in on the redo side, the bits of a rewrite on both).
class HistoryModel
{
public:
    struct Step
    {
        QString before, after;
        qsizetype undoChars = 0, redoChars = 0;
        PanelDocument::EditKind kind = PanelDocument::EditKind::Other;
        qsizetype position = 0, inserted = 0;
    };

    explicit HistoryModel(qsizetype budget) : m_budget(budget) {}

    const QString &text() const { return m_text; }
    qsizetype chars() const { return m_chars; }
    qsizetype undoSteps() const { return qsizetype(m_undo.size()); }
    qsizetype redoSteps() const { return qsizetype(m_redo.size()); }

    // A replacement of [position, position + removed) by text; a typed key,
    // backspace or delete joins the step before when it goes on from it.
    void replace(qsizetype position, qsizetype removed, const QString &text, PanelDocument::EditKind kind)
    {
        using Kind = PanelDocument::EditKind;
        QString after = m_text;
        after.replace(position, removed, text);
        Step *last = m_joinable && !m_undo.empty() && m_undo.back().kind == kind ? &m_undo.back() : nullptr;
        bool joined = false;
        if (last && kind == Kind::Typing && removed == 0 && position == last->position + last->inserted) {
            last->inserted += text.size();
            last->redoChars += text.size();
            joined = true;
        } else if (last && kind != Kind::Typing && kind != Kind::Other && last->inserted == 0 &&
                   text.isEmpty() &&
                   (kind == Kind::Backspace ? position + removed == last->position
                                            : position == last->position)) {
            last->undoChars += removed;
            last->position = position;
            joined = true;
        }
        if (joined) {
            m_chars += kind == Kind::Typing ? 0 : removed;
            last->after = after;
            m_text = after;
            m_joinable = true;
            trim();
            return;
        }
        push({m_text, after, removed, text.size(), kind, position, text.size()});
    }
    // A whole-text write or a rewrite in place that holds `chars` either way.
    void whole(const QString &after, qsizetype undoChars, qsizetype redoChars)
    {
        push({m_text, after, undoChars, redoChars, PanelDocument::EditKind::Other, 0, 0});
    }
    // Moves the last step to the other side: the texts and counts of its
    // side of it go for the other's.
    void step(bool undoing)
    {
        std::vector<Step> &from = undoing ? m_undo : m_redo;
        std::vector<Step> &to = undoing ? m_redo : m_undo;
        if (from.empty())
            return;
        Step step = from.back();
        from.pop_back();
        m_chars += undoing ? step.redoChars - step.undoChars : step.undoChars - step.redoChars;
        m_text = undoing ? step.before : step.after;
        to.push_back(step);
        m_joinable = false;
    }
    void closeStep() { m_joinable = false; }

private:
    void push(Step step)
    {
        for (const Step &s : m_redo)
            m_chars -= s.redoChars;
        m_redo.clear();
        m_chars += step.undoChars;
        m_text = step.after;
        m_undo.push_back(std::move(step));
        m_joinable = true;
        trim();
    }
    void trim()
    {
        while (m_chars > m_budget && m_undo.size() > 1) {
            m_chars -= m_undo.front().undoChars;
            m_undo.erase(m_undo.begin());
        }
    }

    qsizetype m_budget;
    QString m_text;
    std::vector<Step> m_undo, m_redo;
    qsizetype m_chars = 0;
    bool m_joinable = false;
};

} // namespace

void TestTextPanel::historyCountMatchesModel_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<qsizetype>("budget");

    // Budgets a few times the texts' size and below it, where every paste
    // pushes all older steps out.
    QTest::newRow("roomy") << quint64(1) << qsizetype(4000);
    QTest::newRow("tight") << quint64(2) << qsizetype(700);
    QTest::newRow("below a text") << quint64(3) << qsizetype(100);
    QTest::newRow("tight again") << quint64(4) << qsizetype(700);
}

void TestTextPanel::historyCountMatchesModel()
{
    // Random keys (typing, backspace, delete, each joining the one before
    // when it goes on from it), pastes, mixes, rewrites of more than the
    // case, replacements, undos and redos: after each, the history's count
    // is what the model says it holds, and undo and redo give the texts
    // before and after. A random walk toward undo so that long runs of undo
    // and redo happen, with texts large beside the budget.
    using Kind = PanelDocument::EditKind;
    QFETCH(quint64, seed);
    QFETCH(qsizetype, budget);
    SplitMix64 random(seed);
    PanelDocument document(budget);
    HistoryModel model(budget);
    qsizetype caret = 0;
    qsizetype largest = 0;
    const auto randomText = [&](qsizetype length) {
        static const char16_t kAlphabet[] = u"ab \nżĄ-";
        QString text;
        for (qsizetype i = 0; i < length; ++i)
            text += QChar(kAlphabet[random.below(std::size(kAlphabet) - 1)]);
        return text;
    };
    for (int step = 0; step < 3000; ++step) {
        const qsizetype size = document.size();
        caret = std::min(caret, size);
        QString what;
        switch (random.below(12)) {
        case 0:
        case 1:
        case 2: { // a key typed at the caret, which goes on after it
            const QString typed = randomText(random.below(3) + 1);
            document.replace(caret, 0, typed, Kind::Typing, {});
            model.replace(caret, 0, typed, Kind::Typing);
            caret += typed.size();
            what = u"type"_s;
            break;
        }
        case 3:
            if (caret > 0) {
                document.replace(caret - 1, 1, {}, Kind::Backspace, {});
                model.replace(caret - 1, 1, {}, Kind::Backspace);
                --caret;
            }
            what = u"backspace"_s;
            break;
        case 4:
            if (caret < size) {
                document.replace(caret, 1, {}, Kind::Delete, {});
                model.replace(caret, 1, {}, Kind::Delete);
            }
            what = u"delete"_s;
            break;
        case 5: { // a paste, as large as the budget or larger
            const QString pasted = randomText(random.below(budget * 3 + 1));
            if (document.setText(pasted, {}))
                model.whole(pasted, size, pasted.size());
            caret = 0;
            what = u"paste"_s;
            break;
        }
        case 6: { // the mix: some letters to the other case, a bit a character
            const quint64 pick = random.next();
            QString mixed = document.text();
            for (qsizetype i = 0; i < mixed.size(); ++i) {
                const char16_t u = mixed[i].unicode();
                if ((u | 0x20) >= u'a' && (u | 0x20) <= u'z' && (pick >> (i % 64) & 1))
                    mixed[i] = QChar(u ^ 0x20);
            }
            const auto turn = [&, offset = qsizetype(0)](char16_t *units, qsizetype length) mutable {
                std::copy_n(reinterpret_cast<const char16_t *>(mixed.constData()) + offset, length, units);
                offset += length;
            };
            if (document.rewrite(turn, {})) {
                const qsizetype bits = (size / 64 + 1) * 4;
                model.whole(mixed, bits, bits);
            }
            what = u"mix"_s;
            break;
        }
        case 7: { // a rewrite that changes every unit beyond its case
            const auto other = [](char16_t *units, qsizetype length) {
                for (qsizetype i = 0; i < length; ++i)
                    units[i] ^= 1;
            };
            QString changed = document.text();
            other(reinterpret_cast<char16_t *>(changed.data()), changed.size());
            if (document.rewrite(other, {})) {
                const qsizetype kept = (size / 64 + 1) * 4 + size;
                model.whole(changed, kept, kept);
            }
            what = u"rewrite"_s;
            break;
        }
        case 8: { // a selection typed over
            const qsizetype from = random.below(size + 1);
            const qsizetype length = random.below(size - from + 1);
            const QString typed = randomText(random.below(4));
            document.replace(from, length, typed, Kind::Other, {});
            model.replace(from, length, typed, Kind::Other);
            caret = from + typed.size();
            what = u"replace"_s;
            break;
        }
        case 9:
        case 10:
            document.undo();
            model.step(true);
            what = u"undo"_s;
            break;
        case 11:
            document.redo();
            model.step(false);
            what = u"redo"_s;
            break;
        }
        if (random.below(8) == 0) { // a click elsewhere
            document.closeUndoStep();
            model.closeStep();
            caret = random.below(document.size() + 1);
        }
        const QString where = u"step %1, %2"_s.arg(step).arg(what);
        QVERIFY2(document.text() == model.text(), qPrintable(where));
        QVERIFY2(
            document.historyChars() == model.chars(),
            qPrintable(
                u"%1: counted %2, holds %3"_s.arg(where).arg(document.historyChars()).arg(model.chars())));
        QVERIFY2(document.undoSteps() == model.undoSteps() && document.redoSteps() == model.redoSteps(),
                 qPrintable(u"%1: %2 undo and %3 redo steps, expected %4 and %5"_s.arg(where)
                                .arg(document.undoSteps())
                                .arg(document.redoSteps())
                                .arg(model.undoSteps())
                                .arg(model.redoSteps())));
        QVERIFY2(document.historyChars() >= 0, qPrintable(where));
        largest = std::max(largest, document.historyChars());
    }
    qInfo("history after 3000 steps: %lld characters (model %lld), largest %lld, budget %lld",
          qint64(document.historyChars()), qint64(model.chars()), qint64(largest), qint64(budget));
}

void TestTextPanel::historyBudgetAfterUndoneHugePaste()
{
    // A paste four times the budget undone and a key typed, then eight
    // pastes of half the budget each (64M characters and 8M at the real
    // budget): the budget holds, which a count left out of step with an
    // undone step ignored.
    const qsizetype budget = 1 << 16;
    PanelDocument document(budget);
    document.setText(QString(budget * 4, u'x'), {});
    document.undo();
    document.replace(0, 0, u"a"_s, PanelDocument::EditKind::Typing, {});
    QCOMPARE(document.historyChars(), 0);
    for (int i = 0; i < 8; ++i)
        document.setText(QString(budget / 2, QChar(u'a' + i)), {});
    QCOMPARE(document.historyChars(), budget);
    QCOMPARE(document.undoSteps(), 2);
}

void TestTextPanel::lineCountsFindLines()
{
    // Against plain sums, through replacements and single changes: the line
    // each paragraph starts on, and the paragraph of every line.
    SplitMix64 random(77);
    LineCounts lines;
    std::vector<int> model;
    const auto estimate = [&] { return int(random.below(4)) + 1; };
    for (int step = 0; step < 200; ++step) {
        if (step % 10 == 0 || model.empty()) {
            const qsizetype first = model.empty() ? 0 : random.below(qsizetype(model.size()));
            const qsizetype removed = model.empty() ? 0 : random.below(qsizetype(model.size()) - first + 1);
            const qsizetype added =
                random.below(qsizetype(40)) + (model.size() == std::size_t(removed) ? 1 : 0);
            replaceCounts(lines, model, first, removed, added, estimate);
        } else {
            const qsizetype p = random.below(qsizetype(model.size()));
            model[std::size_t(p)] = int(random.below(6)) + 1;
            lines.set(p, model[std::size_t(p)], true);
        }
        QCOMPARE(lines.size(), qsizetype(model.size()));
        qint64 line = 0;
        for (qsizetype p = 0; p < qsizetype(model.size()); ++p) {
            QCOMPARE(lines.before(p), line);
            for (int within = 0; within < model[std::size_t(p)]; ++within, ++line)
                QCOMPARE(lines.find(line), (std::pair<qsizetype, qint64>{p, within}));
        }
        QCOMPARE(lines.total(), line);
        QCOMPARE(lines.find(line + 5).first, qsizetype(model.size()) - 1);
    }
}

void TestTextPanel::lineCountsAtScale()
{
    // Thousands of paragraphs at once and counts past two bytes: against
    // plain sums at sampled paragraphs and lines, around chunk edges too.
    SplitMix64 random(4242);
    LineCounts lines;
    std::vector<int> model;
    const auto estimate = [&] { return random.below(50) == 0 ? 40000 + int(random.below(40000)) : 1; };
    for (int step = 0; step < 60; ++step) {
        const auto size = qsizetype(model.size());
        if (step % 3 == 0 || size == 0) {
            const qsizetype first = size == 0 ? 0 : random.below(size);
            const qsizetype removed =
                size == 0 ? 0 : random.below(std::min<qsizetype>(size - first, 7000) + 1);
            const qsizetype added = random.below(qsizetype(9000)) + (size == removed ? 1 : 0);
            replaceCounts(lines, model, first, removed, added, estimate);
        } else {
            for (int i = 0; i < 50; ++i) {
                const qsizetype p = random.below(size);
                model[std::size_t(p)] = random.below(10) == 0 ? 70000 : int(random.below(6)) + 1;
                lines.set(p, model[std::size_t(p)], true);
            }
        }
        QCOMPARE(lines.size(), qsizetype(model.size()));
        std::vector<qint64> before{0};
        for (const int count : model)
            before.push_back(before.back() + count);
        QCOMPARE(lines.total(), before.back());
        for (int i = 0; i < 300; ++i) {
            const qsizetype p =
                i < 4 ? qsizetype(i) * 2048 % qsizetype(model.size()) : random.below(qsizetype(model.size()));
            QCOMPARE(lines.before(p), before[std::size_t(p)]);
            QCOMPARE(lines.count(p), model[std::size_t(p)]);
            const qint64 within = random.below(qint64(model[std::size_t(p)]));
            QCOMPARE(lines.find(before[std::size_t(p)] + within), (std::pair<qsizetype, qint64>{p, within}));
        }
    }
}

void TestTextPanel::wrapping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("breaksAnywhere");

    QString words;
    for (int i = 0; i < 60; ++i)
        words += u"słowo%1 "_s.arg(i * 37 % 1000);
    QTest::newRow("words") << words << false;
    QTest::newRow("hyphens")
        << u"dwu-trzy-cztero-pięcio-sześcio-siedmio-ośmio-dziewięcio-dziesięcio-"_s.repeated(3) << false;
    QTest::newRow("no-break spaces hold words together") << u"ala\u00A0ma\u00A0kota "_s.repeated(12) << false;
    QTest::newRow("a run of blanks longer than a line") << u"a"_s + u" "_s.repeated(500) + u"b"_s << true;
    QTest::newRow("long word") << u"abcdefghijklmnopqrstuvwxyz"_s.repeated(20) << true;
    QTest::newRow("short words and a long one") << u"a b c "_s + u"x"_s.repeated(400) + u" d e"_s << true;
    QTest::newRow("accents and emoji") << u"e\u0301\U0001F600"_s.repeated(200) << true;
}

void TestTextPanel::wrapping()
{
    QFETCH(QString, text);
    QFETCH(bool, breaksAnywhere);

    m_panel->SetText(text);
    const QStringList lines = visualLines(*m_panel, 0);
    QVERIFY(lines.size() > 1);
    QCOMPARE(lines.join(QString()), text);
    const qreal width = m_panel->viewport()->width();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // Blanks at the end of a line may hang past the edge; nothing else.
        QVERIFY2(widthOf(*m_panel, line.trimmed()) <= width, qPrintable(line));
        if (i + 1 == lines.size())
            break;
        const QChar next = lines[i + 1].front();
        QVERIFY2(!next.isLowSurrogate() && !next.isMark(), "a line starts inside a character");
        if (breaksAnywhere && !line.back().isSpace())
            continue;
        // Greedy: the next line's first word would not have fitted.
        QVERIFY2(line.back().isSpace() || line.back() == u'-', qPrintable(line));
        // The next word with its hyphen, which goes with it.
        const QString nextWord = QRegularExpression(u"^[^ -]*-?"_s).match(lines[i + 1]).captured();
        QVERIFY2(widthOf(*m_panel, line + nextWord) > width - 4, qPrintable(line + u"|"_s + nextWord));
    }
}

void TestTextPanel::boundaries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("nextCharacter");
    QTest::addColumn<int>("previousCharacter");
    QTest::addColumn<int>("nextWord");
    QTest::addColumn<int>("previousWord");
    QTest::addColumn<int>("wordFrom");
    QTest::addColumn<int>("wordTo");

    QTest::newRow("inside a word") << u"ala ma kota"_s << 5 << 6 << 4 << 7 << 4 << 4 << 6;
    QTest::newRow("at a word's end") << u"ala ma kota"_s << 3 << 4 << 2 << 4 << 0 << 0 << 3;
    QTest::newRow("accent goes with its letter") << u"e\u0301xy"_s << 0 << 2 << 0 << 4 << 0 << 0 << 4;
    QTest::newRow("back over an accent") << u"ae\u0301"_s << 3 << 3 << 1 << 3 << 0 << 0 << 3;
    QTest::newRow("emoji is one character") << u"a\U0001F600b"_s << 1 << 3 << 0 << 4 << 0 << 0 << 4;
    QTest::newRow("word steps stop at a line break") << u"ab  \ncd"_s << 2 << 3 << 1 << 4 << 0 << 0 << 2;
    QTest::newRow("a line break is a step of its own") << u"ab\ncd"_s << 2 << 3 << 1 << 3 << 0 << 0 << 2;
    QTest::newRow("a comma after a word") << u"a, b"_s << 1 << 2 << 0 << 3 << 0 << 0 << 1;
    QTest::newRow("double click on a comma") << u"a ,b"_s << 2 << 3 << 1 << 3 << 0 << 2 << 3;
    QTest::newRow("the end") << u"ab"_s << 2 << 2 << 1 << 2 << 0 << 0 << 2;
}

// The boundaries are plain functions over a text: no panel is needed.
void TestTextPanel::boundaries()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(int, nextCharacter);
    QFETCH(int, previousCharacter);
    QFETCH(int, nextWord);
    QFETCH(int, previousWord);
    QFETCH(int, wordFrom);
    QFETCH(int, wordTo);

    QCOMPARE(TextBoundaries::nextCharacter(text, position), nextCharacter);
    QCOMPARE(TextBoundaries::previousCharacter(text, position), previousCharacter);
    QCOMPARE(TextBoundaries::nextWord(text, position), nextWord);
    QCOMPARE(TextBoundaries::previousWord(text, position), previousWord);
    const auto [from, to] = TextBoundaries::wordAt(text, position);
    QCOMPARE(from, wordFrom);
    QCOMPARE(to, wordTo);
}

// The layout needs a document, a font and a width, and no widget: its lines
// cover the text in order, each found again from its start, and counts made
// exact in the background add up to the lines walked.
void TestTextPanel::layoutWithoutWidget()
{
    PanelDocument document;
    QString text;
    for (int i = 0; i < 40; ++i)
        text += u"akapit %1 "_s.arg(i).repeated(i % 7 * 5) + u"\n"_s;
    document.setText(text, {});
    qreal width = 300;
    PanelLayout layout(document, [&width] { return width; });
    layout.setFont(QFont());
    while (!layout.refineSome(1'000'000'000)) {
    }

    const auto walk = [&] {
        qint64 lines = 0;
        qsizetype expectedStart = 0;
        PanelLayout::LinePos at;
        do {
            const qsizetype start = layout.lineStart(at);
            if (start != expectedStart)
                return qint64(-1);
            if (!(layout.linePosOf(start) == at) || layout.visualLine(at) != lines)
                return qint64(-2);
            expectedStart =
                layout.lineEnd(at) + (layout.lineEnd(at) == document.paragraphEnd(at.paragraph) ? 1 : 0);
            ++lines;
        } while (layout.moveLines(at, 1));
        return expectedStart == document.size() + 1 ? lines : qint64(-3);
    };
    const qint64 wide = walk();
    QVERIFY(wide > document.paragraphCount());
    QCOMPARE(layout.totalLines(), wide);

    width = 150;
    layout.resetLineCounts();
    while (!layout.refineSome(1'000'000'000)) {
    }
    const qint64 narrow = walk();
    QVERIFY2(narrow > wide, qPrintable(u"%1 lines at 150, %2 at 300"_s.arg(narrow).arg(wide)));
    QCOMPARE(layout.totalLines(), narrow);

    // Edits while the counts are made exact, some before the place the
    // background pass has reached, some taking or adding line breaks, some
    // past what is wrapped at once: the counts still add up to the lines.
    width = 220;
    layout.documentChanged(*document.setText(text.repeated(10), {}));
    layout.refineSome(0);
    const QString many = u"nowy akapit, dość długi, by się zawinął\n"_s.repeated(100);
    const std::vector<std::tuple<qsizetype, qsizetype, QString>> edits{{document.size() / 2, 10, many},
                                                                       {3, 2000, QString()},
                                                                       {0, 0, u"x\ny\n"_s},
                                                                       {5, 0, u"słowo "_s},
                                                                       {document.size() - 5, 3, u"\n"_s}};
    for (const auto &[position, length, piece] : edits) {
        layout.documentChanged(document.replace(position, length, piece, PanelDocument::EditKind::Other, {}));
        layout.refineSome(0);
    }
    while (!layout.refineSome(1'000'000'000)) {
    }
    // Counted before the walk, which wraps every paragraph it passes.
    const qint64 counted = layout.totalLines();
    QCOMPARE(counted, walk());
}

void TestTextPanel::keys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("anchorAfter");
    QTest::addColumn<int>("positionAfter");

    const QString emoji = u"a\U0001F600b"_s;
    const QString accent = u"e\u0301x"_s;
    const QString words = u"ala ma kota"_s;
    QTest::newRow("Backspace takes a whole emoji")
        << emoji << 3 << 3 << QKeySequence(Qt::Key_Backspace) << u"ab"_s << 1 << 1;
    QTest::newRow("Backspace takes an accent alone")
        << accent << 2 << 2 << QKeySequence(Qt::Key_Backspace) << u"ex"_s << 1 << 1;
    QTest::newRow("Delete takes a letter with its accent")
        << accent << 0 << 0 << QKeySequence(Qt::Key_Delete) << u"x"_s << 0 << 0;
    QTest::newRow("Right steps over an accent")
        << accent << 0 << 0 << QKeySequence(Qt::Key_Right) << accent << 2 << 2;
    QTest::newRow("Ctrl+Right to the next word")
        << words << 0 << 0 << QKeySequence(Qt::CTRL | Qt::Key_Right) << words << 4 << 4;
    QTest::newRow("Ctrl+Backspace takes a word")
        << words << 11 << 11 << QKeySequence(Qt::CTRL | Qt::Key_Backspace) << u"ala ma "_s << 7 << 7;
    QTest::newRow("typing replaces the selection")
        << words << 6 << 4 << QKeySequence(Qt::Key_X) << u"ala x kota"_s << 5 << 5;
    QTest::newRow("Enter splits the line")
        << u"ab"_s << 1 << 1 << QKeySequence(Qt::Key_Return) << u"a\nb"_s << 2 << 2;
    QTest::newRow("Shift+End selects to the line's end")
        << u"ab\ncd"_s << 0 << 0 << QKeySequence(Qt::SHIFT | Qt::Key_End) << u"ab\ncd"_s << 0 << 2;
    QTest::newRow("Left ends a selection at its start")
        << words << 8 << 4 << QKeySequence(Qt::Key_Left) << words << 4 << 4;
    QTest::newRow("Down keeps the column through a short line")
        << u"abcd\nab\nabcd"_s << 3 << 3 << QKeySequence(Qt::Key_Down, Qt::Key_Down) << u"abcd\nab\nabcd"_s
        << 11 << 11;
    QTest::newRow("Ctrl+A and Delete empty it")
        << words << 2 << 2 << QKeySequence(Qt::CTRL | Qt::Key_A, Qt::Key_Delete) << QString() << 0 << 0;
    QTest::newRow("Ctrl+End to the end")
        << u"a\nb\nc"_s << 0 << 0 << QKeySequence(Qt::CTRL | Qt::Key_End) << u"a\nb\nc"_s << 5 << 5;
    QTest::newRow("Tab is not typed") << words << 0 << 0 << QKeySequence(Qt::Key_Tab) << words << 0 << 0;
    QTest::newRow("Ctrl+letter types nothing")
        << words << 0 << 0 << QKeySequence(Qt::CTRL | Qt::Key_B) << words << 0 << 0;
}

void TestTextPanel::keys()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, after);
    QFETCH(int, anchorAfter);
    QFETCH(int, positionAfter);

    m_panel->SetText(text);
    m_panel->SetSelection(anchor, position);
    QTest::keySequence(m_panel.get(), keys);
    QCOMPARE(m_panel->Text(), after);
    QCOMPARE(m_panel->Anchor(), anchorAfter);
    QCOMPARE(m_panel->Position(), positionAfter);
}

void TestTextPanel::undoSteps()
{
    // Typing makes one step, a caret move starts the next, and a whole-text
    // write is a step of its own.
    m_panel->SetText(u"tekst"_s);
    m_panel->SetCaret(5);
    QTest::keyClicks(m_panel.get(), u" abc"_s);
    QTest::keyClick(m_panel.get(), Qt::Key_Home);
    QTest::keyClicks(m_panel.get(), u"xy"_s);
    QCOMPARE(m_panel->Text(), u"xytekst abc"_s);

    QTest::keySequence(m_panel.get(), QKeySequence::Undo);
    QCOMPARE(m_panel->Text(), u"tekst abc"_s);
    QCOMPARE(m_panel->Position(), 0);
    QTest::keySequence(m_panel.get(), QKeySequence::Undo);
    QCOMPARE(m_panel->Text(), u"tekst"_s);
    QCOMPARE(m_panel->Position(), 5);
    QTest::keySequence(m_panel.get(), QKeySequence::Undo);
    QCOMPARE(m_panel->Text(), QString());
    QTest::keySequence(m_panel.get(), QKeySequence::Redo);
    QTest::keySequence(m_panel.get(), QKeySequence::Redo);
    QCOMPARE(m_panel->Text(), u"tekst abc"_s);
    QCOMPARE(m_panel->Position(), 9);

    // Backspaces in a row go back in one step too.
    QTest::keyClick(m_panel.get(), Qt::Key_Backspace);
    QTest::keyClick(m_panel.get(), Qt::Key_Backspace);
    QCOMPARE(m_panel->Text(), u"tekst a"_s);
    m_panel->Undo();
    QCOMPARE(m_panel->Text(), u"tekst abc"_s);
}

void TestTextPanel::redoKeys_data()
{
    QTest::addColumn<QKeySequence>("redo");
    QTest::newRow("Ctrl+Shift+Z") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    QTest::newRow("Ctrl+Y") << QKeySequence(Qt::CTRL | Qt::Key_Y);
}

void TestTextPanel::redoKeys()
{
    QFETCH(QKeySequence, redo);

    // A window shortcut on the same key must not take it from the panel.
    QAction windowShortcut(m_panel.get());
    windowShortcut.setShortcut(redo);
    m_panel->addAction(&windowShortcut);
    QSignalSpy shortcutTaken(&windowShortcut, &QAction::triggered);

    QTest::keyClicks(m_panel.get(), u"abc"_s);
    QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(m_panel->Text(), QString());
    QTest::keySequence(m_panel.get(), redo);
    QCOMPARE(m_panel->Text(), u"abc"_s);
    QCOMPARE(m_panel->Position(), 3);
    QCOMPARE(shortcutTaken.count(), 0);

    // The menu's redo shows a shortcut and answers to both keys.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), m_panel->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(m_panel->viewport(), &event);
    QMenu *menu = m_panel->findChild<QMenu *>();
    QVERIFY(menu);
    const QAction *redoAction = menu->findChild<QAction *>(u"edit-redo"_s);
    QVERIFY(redoAction);
    QVERIFY(!redoAction->shortcut().isEmpty());
    QVERIFY2(redoAction->shortcuts().contains(redo), qPrintable(redo.toString()));
    menu->close();
}

void TestTextPanel::changesAreTold()
{
    // Assistive tools follow the panel by its signals: an edit that takes a
    // selection away, or a new text that moves the caret, says so.
    m_panel->SetText(u"ala ma kota"_s);
    m_panel->SetSelection(2, 5);
    QSignalSpy changes(m_panel.get(), &TTextPanel::contentsChange);
    QSignalSpy selections(m_panel.get(), &TTextPanel::selectionChanged);
    QSignalSpy carets(m_panel.get(), &TTextPanel::cursorPositionChanged);
    QTest::keyClick(m_panel.get(), Qt::Key_Delete);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0), (QVariantList{2, 3, 0}));
    QCOMPARE(selections.count(), 1);
    QCOMPARE(carets.count(), 1);

    m_panel->SetCaret(8);
    m_panel->SetText(u"ab"_s);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(1), (QVariantList{0, 8, 2}));
    QCOMPARE(carets.count(), 3);
    QCOMPARE(m_panel->Position(), 2);
    // An equal text, even with other line breaks, is no change at all.
    m_panel->SetText(u"a\r\nb"_s);
    m_panel->SetText(u"a\nb"_s);
    QCOMPARE(changes.count(), 3);
    QCOMPARE(m_panel->AvailableUndoSteps(), 4);
}

void TestTextPanel::mouse()
{
    QString text;
    for (int i = 0; i < 30; ++i)
        text +=
            u"wiersz %1 z kilkoma słowami, które się zawiną, bo jest ich tu więcej niż mieści panel\n"_s.arg(
                i);
    m_panel->SetText(text);
    QWidget *view = m_panel->viewport();

    // A click lands on the character it points at, also at the end of a
    // wrapped line and on a later paragraph.
    const QList<qsizetype> starts = m_panel->LineStarts(1);
    QVERIFY(starts.size() > 1);
    for (const qsizetype position : {qsizetype(0), qsizetype(3), starts[1] - 2, starts[1], starts[1] + 4,
                                     paragraphStarts(text)[5] + 7}) {
        QTest::mouseClick(view, Qt::LeftButton, {}, m_panel->CursorRect(position).center() + QPoint(1, 0));
        QCOMPARE(m_panel->Position(), position);
    }

    // A drag selects, a double click takes a word.
    QTest::mousePress(view, Qt::LeftButton, {}, m_panel->CursorRect(2).center() + QPoint(1, 0));
    QTest::mouseMove(view, m_panel->CursorRect(9).center() + QPoint(1, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, m_panel->CursorRect(9).center() + QPoint(1, 0));
    QCOMPARE(m_panel->Anchor(), 2);
    QCOMPARE(m_panel->Position(), 9);
    QTest::mouseDClick(view, Qt::LeftButton, {}, m_panel->CursorRect(2).center() + QPoint(1, 0));
    QCOMPARE(m_panel->SelectedText(), u"wiersz"_s);
}

void TestTextPanel::clipboardKeys()
{
    m_panel->SetText(u"ala ma kota"_s);
    m_panel->SetSelection(4, 6);
    QTest::keySequence(m_panel.get(), QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"ma"_s);
    QTest::keySequence(m_panel.get(), QKeySequence::Cut);
    QCOMPARE(m_panel->Text(), u"ala  kota"_s);

    // Line breaks from elsewhere become the panel's own.
    QGuiApplication::clipboard()->setText(u"a\r\nb\rc"_s);
    QTest::keySequence(m_panel.get(), QKeySequence::Paste);
    QCOMPARE(m_panel->Text(), u"ala a\nb\nc kota"_s);
    QCOMPARE(m_panel->Position(), 9);
}

void TestTextPanel::inputMethod()
{
    m_panel->SetText(u"ab"_s);
    m_panel->SetCaret(1);
    QInputMethodEvent preedit(u"zaz"_s, {});
    QCoreApplication::sendEvent(m_panel.get(), &preedit);
    QCOMPARE(m_panel->Text(), u"ab"_s);

    QInputMethodEvent commit;
    commit.setCommitString(u"zażółć"_s);
    QCoreApplication::sendEvent(m_panel.get(), &commit);
    QCOMPARE(m_panel->Text(), u"azażółćb"_s);
    QCOMPARE(m_panel->inputMethodQuery(Qt::ImCursorPosition).toInt(), 7);
    QCOMPARE(m_panel->inputMethodQuery(Qt::ImSurroundingText).toString(), u"azażółćb"_s);

    // An input method may take back what was typed before the caret.
    QInputMethodEvent replace;
    replace.setCommitString(u"Ż"_s, -6, 1);
    QCoreApplication::sendEvent(m_panel.get(), &replace);
    QCOMPARE(m_panel->Text(), u"aŻażółćb"_s);
}

void TestTextPanel::contextMenuIsPolish()
{
    m_panel->SetText(u"ala"_s);
    m_panel->SetSelection(0, 1);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), m_panel->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(m_panel->viewport(), &event);
    QMenu *menu = m_panel->findChild<QMenu *>();
    QVERIFY(menu);
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    QCOMPARE(texts, (QStringList{u"&Cofnij"_s, u"&Ponów"_s, u"Wy&tnij"_s, u"&Kopiuj"_s, u"&Wklej"_s,
                                 u"&Usuń"_s, u"Zaznacz &wszystko"_s}));
    menu->actions().at(menu->actions().size() - 1)->trigger();
    QCOMPARE(m_panel->SelectedText(), u"ala"_s);
    menu->close();
}

void TestTextPanel::hugeWordScrollsToItsEnd()
{
    const QString word = u"abcdefghijklmnopqrstuvwxyz"_s.repeated(40000);
    m_panel->SetText(word);
    const QList<qsizetype> starts = m_panel->LineStarts(0);
    QVERIFY(starts.size() > 1000);
    QTest::keySequence(m_panel.get(), QKeySequence::MoveToEndOfDocument);
    QCOMPARE(m_panel->Position(), word.size());
    QVERIFY(m_panel->viewport()->rect().contains(m_panel->CursorRect(word.size())));
    QScrollBar *bar = m_panel->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(bar->maximum() + bar->pageStep(), starts.size());
    // A key in the middle of it changes one letter and shows it.
    m_panel->SetCaret(word.size() / 2);
    QTest::keyClick(m_panel.get(), Qt::Key_Z);
    QCOMPARE(m_panel->Text().size(), word.size() + 1);
    QVERIFY(m_panel->viewport()->rect().contains(m_panel->CursorRect(m_panel->Position())));
}

void TestTextPanel::refinedLineCountsKeepTheView()
{
    // Line counts start as estimates and become exact in the background; the
    // lines in view stay where they are meanwhile.
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += u"%1 %2\n"_s.arg(i).arg(u"słowo "_s.repeated(i % 23));
    m_panel->SetText(text);
    QScrollBar *bar = m_panel->verticalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    bar->setValue(bar->maximum() / 2);
    const qsizetype shown = m_panel->PositionAt(QPoint(3, 3));

    const int paragraphs = int(paragraphStarts(text).size());
    const auto exactLines = [&] {
        int lines = 0;
        for (int p = 0; p < paragraphs; ++p)
            lines += int(m_panel->LineStarts(p).size());
        return lines;
    };
    QTRY_COMPARE(bar->maximum() + bar->pageStep(), exactLines());
    QCOMPARE(m_panel->PositionAt(QPoint(3, 3)), shown);
}

void TestTextPanel::widerPanelKeepsItsView()
{
    // Shown from a late line of a long paragraph, the panel grows wider: the
    // paragraph has fewer lines now, and the view stays on it.
    // Narrow letters: the paragraph has far fewer lines than estimated.
    const QString paragraph = u"ili "_s.repeated(5000);
    const QString text = paragraph + u"\nkrótka linia"_s.repeated(200);
    m_panel->SetText(text);
    m_panel->SetCaret(paragraph.size());
    const int linesBefore = int(m_panel->LineStarts(0).size());
    m_panel->resize(m_panel->width() * 3, m_panel->height());
    QVERIFY(int(m_panel->LineStarts(0).size()) < linesBefore);
    m_panel->grab();
    const qsizetype shown = m_panel->PositionAt(QPoint(3, 3));
    QVERIFY(shown > 0 && shown < text.size());
    QScrollBar *bar = m_panel->verticalScrollBar();
    QVERIFY(bar->value() <= bar->maximum());
}

QTEST_MAIN(TestTextPanel)
#include "tst_textpanel.moc"
