/*
 * Checks the letter mixer at three levels: the random generator against a fixed list of draws, the
 * byte form against worked examples, and the in-place UTF-16 form against the byte form. An even
 * draw gives an upper-case letter and an odd one a lower-case letter, and characters that are not
 * letters use up draws too, so most rows are about which draw a letter lands on. Nothing here
 * needs a window or an application object.
 */
#include "MixLetterCase.h"

#include <QTest>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The Windows-1250 bytes of the Polish letters; every other character used
// here is ASCII.
struct PolishLetter
{
    char16_t unicode;
    unsigned char cp1250;
};
constexpr PolishLetter kPolish[] = {
    {u'ą', 0xB9}, {u'ć', 0xE6}, {u'ę', 0xEA}, {u'ł', 0xB3}, {u'ń', 0xF1}, {u'ó', 0xF3},
    {u'ś', 0x9C}, {u'ź', 0x9F}, {u'ż', 0xBF}, {u'Ą', 0xA5}, {u'Ć', 0xC6}, {u'Ę', 0xCA},
    {u'Ł', 0xA3}, {u'Ń', 0xD1}, {u'Ó', 0xD3}, {u'Ś', 0x8C}, {u'Ź', 0x8F}, {u'Ż', 0xAF},
};

// The byte form the original panel holds: Windows-1250 with CR LF breaks.
std::string toCp1250Crlf(const std::u16string &text)
{
    std::string bytes;
    for (char16_t c : text) {
        // The panel keeps a break as one character and the byte form as two, so the byte text can
        // be longer than the panel text.
        if (c == u'\n') {
            bytes += "\r\n";
            continue;
        }
        if (c < 0x80) {
            bytes += static_cast<char>(c);
            continue;
        }
        bool found = false;
        for (const auto &letter : kPolish) {
            if (letter.unicode == c) {
                bytes += static_cast<char>(letter.cp1250);
                found = true;
            }
        }
        // Stops the whole run: a character skipped or replaced here would shift the following
        // bytes and turn a gap in the table into a misleading mismatch.
        if (!found)
            qFatal("no Windows-1250 byte in this table for U+%04X", unsigned(c));
    }
    return bytes;
}

// Takes the text by value because MixPanelText() works in place; the caller's string stays unmixed
// for the next seed.
std::u16string mixPanel(std::u16string text, std::uint32_t seed)
{
    MixPanelText(text.data(), text.size(), seed);
    return text;
}

QString q(const std::u16string &s)
{
    return QString::fromStdU16String(s);
}

} // namespace

class TestMixer : public QObject
{
    Q_OBJECT

private slots:
    void generatorDraws();
    void byteMix_data();
    void byteMix();
    void caseOfInputDoesNotMatter();
    void remixWithSameSeedIsStable();
    void panelMatchesByteForm_data();
    void panelMatchesByteForm();
    void panelOutsideCp1250_data();
    void panelOutsideCp1250();
};

void TestMixer::generatorDraws()
{
    // From seed 0 the state becomes 1, then 22695477 + 1 = 22695478, and 22695478 / 65536 rounded
    // down is 346, the second value listed.
    const int expected[] = {0, 346, 130, 10982, 1090, 11656, 7117, 17595, 6415, 22948, 31126};
    TMixRandom random(0);
    for (int draw : expected)
        QCOMPARE(random.Draw(), draw);

    // The first draw comes from the advanced state, never from the seed.
    TMixRandom fromMax(0xFFFFFFFFu);
    fromMax.Draw();
    // The product wraps modulo 2^32, as the generator's own 32-bit state must.
    QCOMPARE(fromMax.State(), 0xFFFFFFFFu * 22695477u + 1u);
}

void TestMixer::byteMix_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("seed");
    QTest::addColumn<QByteArray>("expected");

    // Draws 0 to 5 are even, 6 to 8 odd, 9 and 10 even. The "k" and "o" at positions 7 and 8
    // therefore come out in lower case; draw 6 falls on the space and is spent there.
    QTest::newRow("worked example") << QByteArray("Ala ma kota") << 0u << QByteArray("ALA MA koTA");
    QTest::newRow("empty") << QByteArray() << 12345u << QByteArray();
    QTest::newRow("no letters") << QByteArray("0123 ,.;!?\t\r\n\xB9\xA5\xB3\xFF\x80") << 7u
                                << QByteArray("0123 ,.;!?\t\r\n\xB9\xA5\xB3\xFF\x80");
    // A break takes two draws: the letters after "\r\n" get draws 3 and 4 of
    // seed 0 (10982, 1090: even), so both are upper case; after a lone "\n"
    // they would get draws 2 and 3.
    QTest::newRow("crlf takes two draws") << QByteArray("a\r\nbc") << 0u << QByteArray("A\r\nBC");
    QTest::newRow("draw 7 odd") << QByteArray("XXXXXXXXXXX") << 0u << QByteArray("XXXXXXxxxXX");
    // These are the codes of a, A, z and Z with the top bit set, so a letter test that ignored
    // that bit would change them.
    QTest::newRow("bytes above 0x7F")
        << QByteArray("\xE1\xC1\xFA\xDA") << 0u << QByteArray("\xE1\xC1\xFA\xDA");
    // The length is given because the constructor would otherwise stop at the NUL. The "b" behind
    // it still gets draw 2.
    QTest::newRow("embedded NUL") << QByteArray("a\0b", 3) << 0u << QByteArray("A\0B", 3);
}

void TestMixer::byteMix()
{
    QFETCH(QByteArray, text);
    QFETCH(uint, seed);
    QFETCH(QByteArray, expected);

    const std::string mixed = MixLetterCase(std::string_view(text.constData(), size_t(text.size())), seed);
    QCOMPARE(QByteArray(mixed.data(), qsizetype(mixed.size())), expected);
}

void TestMixer::caseOfInputDoesNotMatter()
{
    const std::string lower = "the quick brown fox jumps over the lazy dog\r\nzazolc gesla jazn";
    std::string upper = lower;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 0x20);
    for (std::uint32_t seed : {0u, 1u, 1700000000u, 0xFFFFFFFFu})
        QCOMPARE(MixLetterCase(lower, seed), MixLetterCase(upper, seed));
}

// Mixing changes neither the length nor which characters are letters, so a second pass with the
// same seed gives each letter the same draw and the same case.
void TestMixer::remixWithSameSeedIsStable()
{
    const std::string text = "Ala ma kota, a kot ma Ale.\r\nZażółć";
    for (std::uint32_t seed : {0u, 42u, 2147483648u}) {
        const std::string once = MixLetterCase(text, seed);
        QCOMPARE(MixLetterCase(once, seed), once);
    }
}

void TestMixer::panelMatchesByteForm_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << u"Ala ma kota"_s;
    QTest::newRow("polish") << u"Zażółć gęślą jaźń, ŻÓŁW i ĄĘ"_s;
    QTest::newRow("breaks") << u"pierwsza\ndruga\n\ntrzecia linia\n"_s;
    // Each break must take two draws, like CR LF in the bytes. With seed 0 the letters then get
    // draws 6, 7 and 8, all odd, and stay "abc"; at one draw per break they would get 3, 4 and 5
    // and become "ABC".
    QTest::newRow("only breaks") << u"\n\n\nabc"_s;
    QTest::newRow("mixed") << u"Łódź\nKRAKÓW\nwarszawa 123 !@#\n\tźrebię"_s;
}

void TestMixer::panelMatchesByteForm()
{
    QFETCH(QString, text);
    const std::u16string unicode = text.toStdU16String();
    const std::string bytes = toCp1250Crlf(unicode);

    for (std::uint32_t seed : {0u, 1u, 99u, 1765000000u, 0xFFFFFFFFu}) {
        const std::string mixedBytes = MixLetterCase(bytes, seed);
        const std::u16string mixedPanel = mixPanel(unicode, seed);
        // The panel result is turned into bytes, not the reverse, so a wrong case or a damaged
        // Polish letter shows up as a differing byte.
        QCOMPARE(toCp1250Crlf(mixedPanel), mixedBytes);
    }
}

void TestMixer::panelOutsideCp1250_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Seed 0 draws: 0 346 130 10982 1090 11656 7117 17595 6415 ...
    // Each character outside Windows-1250 takes one draw per code point, so
    // the letters after it stay on the draws the byte form would give them.
    QTest::newRow("cyrillic") << u"Жaaaaaaaaaa"_s << u"ЖAAAAAaaaAA"_s;
    QTest::newRow("cjk") << u"漢aaaaaaaaaa"_s << u"漢AAAAAaaaAA"_s;
    // The emoji is two UTF-16 units. Counted as two draws, it would push the first "a" from draw 1
    // to draw 2 and leave four capitals before the small letters instead of five.
    QTest::newRow("emoji is one draw") << u"😀aaaaaaaaaa"_s << u"😀AAAAAaaaAA"_s;
    // Half a surrogate pair is no valid code point, yet it must pass through unchanged and take
    // one draw. It is built from a QChar because a string literal cannot hold it.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + u"aaaaaaaaaa"_s
                                    << QString(QChar(0xD800)) + u"AAAAAaaaAA"_s;
}

void TestMixer::panelOutsideCp1250()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(q(mixPanel(text.toStdU16String(), 0)), expected);
}

QTEST_APPLESS_MAIN(TestMixer)
#include "tst_mixer.moc"
