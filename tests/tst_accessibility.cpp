/*
 * Drives the text panel through Qt's accessibility interfaces, as a screen reader would, and
 * compares the answers with the panel's own state. The tests share one window and panel; init puts
 * the same text and caret back before each test and each data row. Questions go through
 * textInterface(), while changes come back as events, which recordEvent copies into g_told; a test
 * clears that list before a step and reads it after. The tests of huge texts take their sizes from
 * the limits in TextPanelAccessible, so their numbers move with those.
 */
#include "TTextPanel.h"
#include "TextPanelAccessible.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// 42 UTF-16 units with the line break, which is at 41. The next paragraph takes 42 to 62 and the
// third starts at 63. The tests lean on these places, such as "gęślą" at 7 to 12, so a change of
// wording here shifts the plain numbers below.
const QString kFirst = u"Zażółć gęślą jaźń. Pchnąć w tę łódź jeża!\n"_s;
const QString kSecond = u"Druga linia, krótka.\n"_s;
// Long enough to wrap into several lines in the panel below.
const QString kThird = u"Ćma w żółtej łące szuka pióra. "_s.repeated(6).chopped(1);
const QString kText = kFirst + kSecond + kThird;

// What an update handler was told, copied out of the event.
struct Told
{
    // The defaults stand for "not told": an event fills only the fields its type has, and a
    // position of -1 cannot be mistaken for the start of the text.
    QAccessible::Event type = QAccessible::InvalidEvent;
    QObject *object = nullptr;
    int position = -1;
    QString inserted;
    QString removed;
    int cursor = -1;
    int selectionStart = -1;
    int selectionEnd = -1;
};

// Global because Qt's update handler is a plain function, with no place for a pointer to the test.
std::vector<Told> g_told;

// Qt's event need not outlive the call, so what the tests read later is copied. The type alone
// picks the cast: each case must name the event class that Qt pairs with that type. A type without
// a case is still recorded, with its object only, so that tests counting events see it.
void recordEvent(QAccessibleEvent *event)
{
    Told told;
    told.type = event->type();
    told.object = event->object();
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        told.position = e->changePosition();
        told.inserted = e->textInserted();
        told.cursor = e->cursorPosition();
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        told.position = e->changePosition();
        told.removed = e->textRemoved();
        told.cursor = e->cursorPosition();
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        told.position = e->changePosition();
        told.inserted = e->textInserted();
        told.removed = e->textRemoved();
        told.cursor = e->cursorPosition();
        break;
    }
    case QAccessible::TextCaretMoved:
        told.cursor = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        break;
    case QAccessible::TextSelectionChanged: {
        const auto *e = static_cast<QAccessibleTextSelectionEvent *>(event);
        told.selectionStart = e->selectionStart();
        told.selectionEnd = e->selectionEnd();
        told.cursor = e->cursorPosition();
        break;
    }
    default:
        break;
    }
    g_told.push_back(told);
}

// The panel's line starts in the paragraph of a position, as offsets of
// Qt's accessibility, which counts in int.
QList<int> lineStartsAt(const TTextPanel &panel, qsizetype position)
{
    QList<int> starts;
    for (const qsizetype start : panel.LineStarts(panel.ParagraphAt(position)))
        starts.append(int(start));
    return starts;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void roleAndState();
    void boundaries_data();
    void boundaries();
    void linesFollowTheWrap();
    void geometryRoundTrip();
    void scrollToSubstringKeepsCaret();
    void selectionAndCaret();
    void editsAreUndoable_data();
    void editsAreUndoable();
    void eventsFollowEdits();
    void hugeTextsAnswerInPieces_data();
    void hugeTextsAnswerInPieces();
    void hugeChangesAreToldInPieces();

private:
    // Asks Qt anew at each call and may return null, which initTestCase rules out once for the
    // tests that use the result unchecked.
    QAccessibleTextInterface *textInterface() const
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(m_panel);
        return iface ? iface->textInterface() : nullptr;
    }

    // Owns the panel as well: m_panel is its child and is deleted with it.
    std::unique_ptr<QWidget> m_window;
    TTextPanel *m_panel = nullptr;
};

void TestAccessibility::initTestCase()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(500, 220);
    m_panel = new TTextPanel(m_window.get());
    // The width decides where the third paragraph wraps; the line tests need at least three lines
    // of it, and the first two paragraphs unwrapped.
    m_panel->setGeometry(0, 0, 480, 200);
    m_window->show();
    m_window->activateWindow();
    // An inactive window would give its panel no focus, and roleAndState expects the focused
    // state.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QVERIFY(textInterface());
}

void TestAccessibility::init()
{
    m_panel->SetText(kText);
    m_panel->SetCaret(0);
    // Cleared after the text and caret are set, so that nothing of the preparation is left for a
    // test to find.
    g_told.clear();
}

void TestAccessibility::cleanupTestCase()
{
    // Taken away before the window goes, so that its end is not reported to the recorder.
    QAccessible::installUpdateHandler(nullptr);
    m_window.reset();
}

void TestAccessibility::roleAndState()
{
    m_panel->setAccessibleName(u"Tekst do pomieszania"_s);
    m_panel->setFocus();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(m_panel);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    const QAccessible::State state = iface->state();
    QVERIFY(state.multiLine);
    QVERIFY(state.editable);
    QVERIFY(state.selectableText);
    QVERIFY(state.focusable);
    QVERIFY(state.focused);
    QVERIFY(!state.readOnly);
    QCOMPARE(iface->text(QAccessible::Name), u"Tekst do pomieszania"_s);
    QCOMPARE(iface->text(QAccessible::Value), kText);
    QVERIFY(iface->editableTextInterface());
    QCOMPARE(iface->textInterface()->characterCount(), kText.size());
    // Ranges are half-open: 7 is the "g" and 12 the space after the word.
    QCOMPARE(iface->textInterface()->text(7, 12), u"gęślą"_s);
}

// Each row holds a text, a boundary, a place to ask about and the three expected pieces: the one
// around the offset, the one before and the one after. An empty piece means that there is none.
void TestAccessibility::boundaries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
    // The offset asked about: where this piece starts; empty for the end.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    // "ółć" is first found at 3, so the character there is "ó", with "ż" at 2 and "ł" at 4.
    QTest::newRow("character") << kText << QAccessible::CharBoundary << u"ółć"_s << u"ó"_s << u"ż"_s
                               << u"ł"_s;
    // The letter and its combining mark are two units but one character: asked at 3, the answer is
    // 3 to 5, and the next character is the space at 5, not the mark.
    QTest::newRow("character with a combining mark") << u"Łódz\u0301 i Kraków"_s << QAccessible::CharBoundary
                                                     << u"z\u0301"_s << u"z\u0301"_s << u"d"_s << u" "_s;
    // The offset is the text's size, 248, where no character stands; the one before it is the full
    // stop at 247.
    QTest::newRow("character at the end")
        << kText << QAccessible::CharBoundary << QString() << QString() << u"."_s << QString();
    // Asked at 9, inside the word, the answer is the whole word, 7 to 12. The runs between words
    // are pieces of their own, so both neighbours are single spaces.
    QTest::newRow("word") << kText << QAccessible::WordBoundary << u"ślą"_s << u"gęślą"_s << u" "_s << u" "_s;
    // Punctuation and the space after it make one piece: 17 to 19 here, between the words at 13 to
    // 17 and 19 to 25.
    QTest::newRow("word at punctuation")
        << kText << QAccessible::WordBoundary << u". Pchnąć"_s << u". "_s << u"jaźń"_s << u"Pchnąć"_s;
    // A sentence keeps the blank or line break after it, so the pieces join without gaps. The
    // first one has nothing before it.
    QTest::newRow("sentence") << kText << QAccessible::SentenceBoundary << u"gęślą"_s
                              << u"Zażółć gęślą jaźń. "_s << QString() << u"Pchnąć w tę łódź jeża!\n"_s;
    QTest::newRow("sentence after a line break")
        << kText << QAccessible::SentenceBoundary << u"linia"_s << kSecond << u"Pchnąć w tę łódź jeża!\n"_s
        << u"Ćma w żółtej łące szuka pióra. "_s;
    // Reaching further from the offset than a first look around it does.
    const QString longWord = u"a"_s.repeated(500) + u"b"_s + u"a"_s.repeated(500);
    // The word runs from 2 to 1003 and is asked about at its "b", 502, so 500 units must be
    // crossed on either side before a boundary is met.
    QTest::newRow("long word") << u"x "_s + longWord + u" y"_s << QAccessible::WordBoundary << u"ba"_s
                               << longWord << u" "_s << u" "_s;
    const QString longSentence = u"Słowo "_s.repeated(100) + u"koniec. "_s;
    // The sentence is 608 units long and starts at 8; "koniec" is at 608, so its start lies 600
    // units back.
    QTest::newRow("long sentence") << u"Krótko. "_s + longSentence + u"Dalej."_s
                                   << QAccessible::SentenceBoundary << u"koniec"_s << longSentence
                                   << u"Krótko. "_s << u"Dalej."_s;
    QTest::newRow("paragraph") << kText << QAccessible::ParagraphBoundary << u"krótka"_s << kSecond << kFirst
                               << kThird;
    // The line break at 41 belongs to the paragraph it ends: the answer is the first paragraph,
    // not the second.
    QTest::newRow("paragraph at its line break")
        << kText << QAccessible::ParagraphBoundary << u"\nDruga"_s << kFirst << QString() << kSecond;
    QTest::newRow("whole text") << kText << QAccessible::NoBoundary << u"linia"_s << kText << QString()
                                << QString();
}

// Asks for all three pieces at one offset and checks text and range of each.
void TestAccessibility::boundaries()
{
    QFETCH(QString, text);
    QFETCH(QAccessible::TextBoundaryType, boundary);
    QFETCH(QString, where);
    QFETCH(QString, at);
    QFETCH(QString, before);
    QFETCH(QString, after);

    m_panel->SetText(text);
    const int offset = int(where.isEmpty() ? text.size() : text.indexOf(where));
    // indexOf gives -1 for a piece missing from the text; a mistyped row stops here instead of
    // asking at a senseless offset.
    QVERIFY(offset >= 0);
    QAccessibleTextInterface *iface = textInterface();
    int start = -1;
    int end = -1;
    // Each answer's range is where its text stands.
    const auto check = [&](const QString &answer, const QString &expected) {
        QCOMPARE(answer, expected);
        // The interface call is an argument of check, so start and end have been filled by the
        // time this body reads them. They are captured by reference for that reason. A failed
        // comparison leaves only this lambda, so the later checks of the row still run.
        QCOMPARE(text.mid(start, end - start), answer);
    };
    check(iface->textAtOffset(offset, boundary, &start, &end), at);
    // At the end of the text no piece holds the offset, and its range is not held to contain it.
    if (!at.isEmpty())
        QVERIFY(start <= offset && offset < end);
    check(iface->textBeforeOffset(offset, boundary, &start, &end), before);
    check(iface->textAfterOffset(offset, boundary, &start, &end), after);
}

// Compares the interface's lines with the wrap the panel reports. The first two paragraphs fit on
// a line each, so there the line is the paragraph with its line break.
void TestAccessibility::linesFollowTheWrap()
{
    QAccessibleTextInterface *iface = textInterface();
    int start = -1;
    int end = -1;
    QCOMPARE(iface->textAtOffset(3, QAccessible::LineBoundary, &start, &end), kFirst);
    QCOMPARE(iface->textAfterOffset(3, QAccessible::LineBoundary, &start, &end), kSecond);

    const int third = int(kText.indexOf(kThird));
    const QList<int> starts = lineStartsAt(*m_panel, third);
    // A first, a middle and a last line are wanted, so that the steps below meet both kinds of
    // line end: a wrap and the end of the text.
    QVERIFY2(starts.size() >= 3, qPrintable(u"%1 lines"_s.arg(starts.size())));
    // From the first line of a paragraph, the line before is the last one of the paragraph above.
    QCOMPARE(iface->textBeforeOffset(third, QAccessible::LineBoundary, &start, &end), kSecond);
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // A line ends where the next starts, with no gap between them; the last one ends with the
        // text, at 248.
        const int lineEnd = i + 1 < starts.size() ? starts[i + 1] : int(kText.size());
        // The first, a middle and the last offset of the line. The last, lineEnd - 1, would show a
        // wrap counted one unit early, since the next unit already belongs to the next line.
        for (const int offset : {starts[i], (starts[i] + lineEnd) / 2, lineEnd - 1}) {
            iface->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
            QCOMPARE(start, starts[i]);
            QCOMPARE(end, lineEnd);
        }
        if (i > 0) {
            iface->textBeforeOffset(starts[i], QAccessible::LineBoundary, &start, &end);
            QCOMPARE(start, starts[i - 1]);
            QCOMPARE(end, starts[i]);
            // The wrap must show in the geometry too: a line's first character stands lower than
            // that of the line above.
            QVERIFY(iface->characterRect(starts[i]).top() > iface->characterRect(starts[i - 1]).top());
        }
    }
    // The end of the text is on the last line.
    iface->textAtOffset(int(kText.size()), QAccessible::LineBoundary, &start, &end);
    // This offset is past the last character, yet a caret can stand there, so it still has a line.
    QCOMPARE(start, starts.last());
}

// Goes from an offset to its rectangle and back from points in that rectangle to the offset.
void TestAccessibility::geometryRoundTrip()
{
    QAccessibleTextInterface *iface = textInterface();
    const QList<int> starts = lineStartsAt(*m_panel, kText.indexOf(kThird));
    // Picks the start of the text, places within the first line, the start of a paragraph and both
    // starts and insides of wrapped lines, where a mistake in the line's offset or height would
    // show.
    for (const int offset :
         {0, 1, 7, int(kText.indexOf(u"Druga")), starts[1], starts[1] + 3, starts.last() + 2}) {
        const QRect rect = iface->characterRect(offset);
        // The points asked about lie one pixel inside each edge. With a width of 3 from 10,
        // right() is 12 and both points are 11; anything narrower would put them on or past an
        // edge.
        QVERIFY2(rect.width() > 2, qPrintable(QString::number(offset)));
        // Either half of a character is that character.
        QCOMPARE(iface->offsetAtPoint(QPoint(rect.left() + 1, rect.center().y())), offset);
        QCOMPARE(iface->offsetAtPoint(QPoint(rect.right() - 1, rect.center().y())), offset);
    }
    // Character rectangles are in screen coordinates, so the viewport is mapped to the screen
    // before the two are compared.
    const QRect viewport(m_panel->viewport()->mapToGlobal(QPoint(0, 0)), m_panel->viewport()->size());
    QVERIFY(viewport.contains(iface->characterRect(5)));
    // A point outside the viewport has no character, not the nearest one.
    QCOMPARE(iface->offsetAtPoint(viewport.bottomRight() + QPoint(20, 20)), -1);
}

void TestAccessibility::scrollToSubstringKeepsCaret()
{
    QString text;
    for (int line = 0; line < 200; ++line)
        text += u"Wiersz %1\n"_s.arg(line);
    m_panel->SetText(text);
    m_panel->SetSelection(2, 5);
    QAccessibleTextInterface *iface = textInterface();
    // "Wiersz 150" is ten units long and occurs once; "Wiersz 15" has its line break where the 0
    // would be.
    const int far = int(text.indexOf(u"Wiersz 150"));
    iface->scrollToSubstring(far, far + 10);
    const QRect viewport(m_panel->viewport()->mapToGlobal(QPoint(0, 0)), m_panel->viewport()->size());
    QVERIFY(viewport.contains(iface->characterRect(far)));
    // The selection from 2 to 5 must come through whole: scrolling by moving the caret would
    // change the position or the anchor.
    QCOMPARE(m_panel->Anchor(), 2);
    QCOMPARE(m_panel->Position(), 5);
}

void TestAccessibility::selectionAndCaret()
{
    QAccessibleTextInterface *iface = textInterface();
    int start = -1;
    int end = -1;
    // Start after end makes a backward selection: the anchor goes to 8 and the caret to 3. The
    // interface reports the range in order, 3 to 8, so its direction shows only in the cursor
    // position.
    iface->setSelection(0, 8, 3);
    QCOMPARE(m_panel->Anchor(), 8);
    QCOMPARE(m_panel->Position(), 3);
    QCOMPARE(iface->selectionCount(), 1);
    iface->selection(0, &start, &end);
    QCOMPARE(start, 3);
    QCOMPARE(end, 8);
    QCOMPARE(iface->cursorPosition(), 3);

    // Placing the caret also drops the selection.
    iface->setCursorPosition(10);
    QCOMPARE(m_panel->Position(), 10);
    QCOMPARE(iface->selectionCount(), 0);

    // Units 1, 2 and 3. Removing this selection unselects the text but deletes nothing, and the
    // caret stays at the selection's end, 4.
    iface->addSelection(1, 4);
    QCOMPARE(m_panel->SelectedText(), u"ażó"_s);
    iface->removeSelection(0);
    QCOMPARE(iface->selectionCount(), 0);
    QCOMPARE(iface->cursorPosition(), 4);
}

void TestAccessibility::editsAreUndoable_data()
{
    QTest::addColumn<QString>("replaced");
    QTest::addColumn<QString>("by");
    QTest::addColumn<QString>("expected");

    // Works on a copy, since replace changes the string it is called on. It replaces every
    // occurrence, so a row's piece must occur once in kText to match a single edit.
    const auto with = [](const QString &from, const QString &to) { return QString(kText).replace(from, to); };
    QTest::newRow("insert") << QString() << u"Tak. "_s << u"Tak. "_s + kText;
    QTest::newRow("delete") << u" jaźń"_s << QString() << with(u" jaźń"_s, QString());
    QTest::newRow("replace") << u"gęślą"_s << u"GĘŚLĄ"_s << with(u"gęślą"_s, u"GĘŚLĄ"_s);
    QTest::newRow("replace across a line break")
        << u"!\nDruga"_s << u"; druga"_s << with(u"!\nDruga"_s, u"; druga"_s);
}

// The row's empty column picks the call: nothing replaced is an insertion at 0, nothing put in is
// a deletion, and both given is a replacement.
void TestAccessibility::editsAreUndoable()
{
    QFETCH(QString, replaced);
    QFETCH(QString, by);
    QFETCH(QString, expected);

    QAccessibleEditableTextInterface *edit =
        QAccessible::queryAccessibleInterface(m_panel)->editableTextInterface();
    const int from = replaced.isEmpty() ? 0 : int(kText.indexOf(replaced));
    const int to = from + int(replaced.size());
    if (replaced.isEmpty())
        edit->insertText(from, by);
    else if (by.isEmpty())
        edit->deleteText(from, to);
    else
        edit->replaceText(from, to, by);
    QCOMPARE(m_panel->Text(), expected);
    QCOMPARE(textInterface()->characterCount(), expected.size());
    // One undo has to bring the text back, so a replacement must be a single step and not a
    // deletion followed by an insertion.
    m_panel->Undo();
    QCOMPARE(m_panel->Text(), kText);
}

// Makes one change at a time and checks what is told of it. Where the order or number of events
// matters, the size of the list is checked exactly; elsewhere only the first event is.
void TestAccessibility::eventsFollowEdits()
{
    QAccessible::installUpdateHandler(recordEvent);
    // The space before "gęślą", at 6. The letter below goes in there and leaves the caret at 7.
    const int word = int(kText.indexOf(u" gęślą"));

    m_panel->SetCaret(word);
    QCOMPARE(g_told.size(), 1u);
    QCOMPARE(g_told[0].type, QAccessible::TextCaretMoved);
    QCOMPARE(g_told[0].object, m_panel);
    QCOMPARE(g_told[0].cursor, word);

    // A letter typed: its insertion, then the caret after it.
    g_told.clear();
    // No key of its own stands for the letter: it travels as the event's text. sendEvent returns
    // only after the panel has handled it, so the events can be read at once.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, u"ą"_s);
    QApplication::sendEvent(m_panel, &letter);
    QCOMPARE(g_told.size(), 2u);
    QCOMPARE(g_told[0].type, QAccessible::TextInserted);
    QCOMPARE(g_told[0].position, word);
    QCOMPARE(g_told[0].inserted, u"ą"_s);
    QCOMPARE(g_told[1].type, QAccessible::TextCaretMoved);
    QCOMPARE(g_told[1].cursor, word + 1);

    // Backspace: the screen reader is told the letter that went, not a blank.
    g_told.clear();
    QTest::keyClick(m_panel, Qt::Key_Backspace);
    QVERIFY(!g_told.empty());
    QCOMPARE(g_told[0].type, QAccessible::TextRemoved);
    QCOMPARE(g_told[0].position, word);
    QCOMPARE(g_told[0].removed, u"ą"_s);

    g_told.clear();
    m_panel->SetSelection(0, 6);
    QVERIFY(!g_told.empty());
    QCOMPARE(g_told[0].type, QAccessible::TextSelectionChanged);
    QCOMPARE(g_told[0].selectionStart, 0);
    QCOMPARE(g_told[0].selectionEnd, 6);

    // A new whole text, as the mix writes it: one update of the whole range.
    g_told.clear();
    // Upper case keeps the length here but changes the letters, so the panel has a real change to
    // tell.
    const QString mixed = kText.toUpper();
    m_panel->SetText(mixed);
    QVERIFY(!g_told.empty());
    QCOMPARE(g_told[0].type, QAccessible::TextUpdated);
    QCOMPARE(g_told[0].position, 0);
    // Only the length of what went is checked, not its wording.
    QCOMPARE(g_told[0].removed.size(), kText.size());
    QCOMPARE(g_told[0].inserted, mixed);

    QAccessible::installUpdateHandler(nullptr);
}

// Texts past what one answer carries: short lines with a surrogate pair
// where an answer is cut, and prose with one long paragraph.
enum class Asked { Range, Value, Boundary };

// Builds texts longer than one answer and puts surrogate pairs exactly where an answer would be
// cut. "none" is also given for rows that do not ask for a boundary.
void TestAccessibility::hugeTextsAnswerInPieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Asked>("asked");
    QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
    QTest::addColumn<int>("offset");

    const int most = TextPanelAccessible::kMostAnswered;
    // Ten units a line, repeated to about a thousand units past the limit.
    const QString lines = u"Wiersz 1.\n"_s.repeated(most / 10 + 100);
    // Two units give way to the two of the pair, so the length and all other offsets stay the
    // same.
    const auto pairAt = [&lines](int at) { return QString(lines).replace(at, 2, u"😀"_s); };
    // The repeated sentence has 31 units, so most / 28 of them make one paragraph longer than the
    // limit.
    const QString prose =
        kFirst + u"Ćma w żółtej łące szuka pióra. "_s.repeated(most / 28) + u"\n"_s + kSecond;
    const auto none = QAccessible::NoBoundary;
    // The pair takes most - 1 and most, so an answer cut at the limit would keep only its first
    // half.
    QTest::newRow("range") << pairAt(most - 1) << Asked::Range << none << 0;
    QTest::newRow("value") << pairAt(most - 1) << Asked::Value << none << 0;
    // Cut around the offset, half before it, where a pair starts one early.
    QTest::newRow("whole text") << pairAt(300) << Asked::Boundary << none << most / 2 + 301;
    // A piece of the full size that ends with the text starts at size - most, the second half of
    // this pair. The offset is 3 from the end, so less than half a piece lies after it.
    QTest::newRow("whole text near its end")
        << pairAt(int(lines.size()) - most - 1) << Asked::Boundary << none << int(lines.size()) - 3;
    QTest::newRow("long paragraph") << prose << Asked::Boundary << QAccessible::ParagraphBoundary << most;
    // The offset is in the short last paragraph, which must be answered whole, with nothing of the
    // long one before it.
    QTest::newRow("paragraph after a long one")
        << prose << Asked::Boundary << QAccessible::ParagraphBoundary << int(prose.size()) - 3;
}

void TestAccessibility::hugeTextsAnswerInPieces()
{
    QFETCH(QString, text);
    QFETCH(Asked, asked);
    QFETCH(QAccessible::TextBoundaryType, boundary);
    QFETCH(int, offset);

    m_panel->SetText(text);
    QAccessibleTextInterface *iface = textInterface();
    // Range and Value start at the row's offset, 0, and reach for the whole text; a boundary
    // question overwrites both numbers with the range it answered.
    int start = offset;
    int end = int(text.size());
    QString answer;
    switch (asked) {
    case Asked::Range:
        answer = iface->text(offset, end);
        break;
    case Asked::Value:
        answer = QAccessible::queryAccessibleInterface(m_panel)->text(QAccessible::Value);
        break;
    case Asked::Boundary:
        answer = iface->textAtOffset(offset, boundary, &start, &end);
        QVERIFY(start <= offset && offset < end);
        // A paragraph has its line break only at the end.
        QVERIFY(boundary != QAccessible::ParagraphBoundary || !answer.chopped(1).contains(u'\n'));
        break;
    }
    QVERIFY2(answer.size() <= TextPanelAccessible::kMostAnswered, qPrintable(QString::number(answer.size())));
    // An answer must use its room: it may fall short of the limit by a unit at either end, where a
    // pair was kept whole, or else it must reach the end of what was asked.
    QVERIFY(answer.size() >= TextPanelAccessible::kMostAnswered - 2 || end == start + answer.size());
    QCOMPARE(answer, text.mid(start, answer.size()));
    // The other questions return no range, and there end is what was asked for, not what came.
    if (asked == Asked::Boundary)
        QCOMPARE(end, start + answer.size());
    // A cut never parts a surrogate pair.
    QVERIFY(!answer.front().isLowSurrogate());
    QVERIFY(!answer.back().isHighSurrogate());
}

void TestAccessibility::hugeChangesAreToldInPieces()
{
    QAccessible::installUpdateHandler(recordEvent);
    const int most = TextPanelAccessible::kMostTold;
    // Three units a turn: a pair at 0 and 1, an "a" at 2. The cut expected below needs kMostTold
    // to leave 1 when divided by 3. With 4, the fourth unit is the first half of a pair, so only 3
    // units, most - 1, can be told.
    const QString huge = u"😀a"_s.repeated(most);
    // Near the start, so that the old text, 248 units, is known when it is replaced.
    m_panel->SetCaret(1);
    g_told.clear();

    // A new whole text: what it took away (near the caret, so known) and
    // what it brought, the latter as far as an event carries it.
    m_panel->SetText(huge);
    QVERIFY(!g_told.empty());
    QCOMPARE(g_told[0].type, QAccessible::TextUpdated);
    QCOMPARE(g_told[0].position, 0);
    QCOMPARE(g_told[0].removed, kText);
    QCOMPARE(g_told[0].inserted, huge.left(most - 1));

    // Taken away far from the caret: blanks, as many as an event carries.
    g_told.clear();
    // Moving the caret is told as well, so the update is searched for below instead of being taken
    // as the first event.
    m_panel->SetCaret(int(huge.size()));
    m_panel->SetText(u"krótki"_s);
    const auto update = std::find_if(g_told.begin(), g_told.end(),
                                     [](const Told &told) { return told.type == QAccessible::TextUpdated; });
    QVERIFY(update != g_told.end());
    // The text that went is three times the limit, so the blanks stop at the limit and do not give
    // its true length.
    QCOMPARE(update->removed, QString(most, u' '));
    QCOMPARE(update->inserted, u"krótki"_s);

    // Typed into the huge text: the letter, as ever.
    m_panel->SetText(huge);
    // With the same remainder of 1, this is right after a pair and before an "a": for 4 it is 5,
    // with the pair at 3 and 4. The letter therefore splits no pair.
    m_panel->SetCaret(most + 1);
    g_told.clear();
    QTest::keyClick(m_panel, Qt::Key_Q);
    QVERIFY(!g_told.empty());
    QCOMPARE(g_told[0].type, QAccessible::TextInserted);
    QCOMPARE(g_told[0].position, most + 1);
    QCOMPARE(g_told[0].inserted, u"q"_s);

    QAccessible::installUpdateHandler(nullptr);
}

// The panel installs its accessibility itself, whatever the application object.
QTEST_MAIN(TestAccessibility)

#include "tst_accessibility.moc"
