#include "MixChars.h"
#include "MixKernels.h"
#include "MixLetterCase.h"
#include "MixParity.h"
#include "support/MixReference.h"
#include "support/MixTexts.h"
#include "support/SplitMix64.h"

#include <QTest>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

using namespace MixInternal;

namespace {

// The mixes run by this test: each kernel this machine has, and the public
// functions, which add the choice among them, the result's allocation and,
// for the panel's text, the hand-over from piece to piece.
struct TMixUnderTest
{
    QByteArray name;
    void (*bytes)(const char *in, char *out, std::size_t length, std::uint32_t seed) noexcept;
    // Mixes UTF-16 text in place with the draws of seed; returns where the
    // next draw stands in parityCycle(), when the mix tells.
    std::function<std::optional<std::uint32_t>(char16_t *, std::size_t, std::uint32_t)> units;
};

void publicBytes(const char *in, char *out, std::size_t length, std::uint32_t seed) noexcept
{
    const std::string mixed = MixLetterCase(std::string_view(in, length), seed);
    std::copy(mixed.begin(), mixed.end(), out);
}

std::vector<TMixUnderTest> mixesUnderTest()
{
    std::vector<TMixUnderTest> mixes;
    for (const MixKernel &kernel : mixKernels())
        mixes.push_back({kernel.name, kernel.bytes,
                         [units = kernel.units](char16_t *text, std::size_t length, std::uint32_t seed) {
                             return std::optional(units(text, length, firstDrawPlace(seed)));
                         }});
    mixes.push_back({"public", publicBytes, [](char16_t *text, std::size_t length, std::uint32_t seed) {
                         MixPanelText(text, length, seed);
                         return std::optional<std::uint32_t>();
                     }});
    return mixes;
}

TMixUnderTest mixNamed(const QByteArray &name)
{
    for (const TMixUnderTest &mix : mixesUnderTest())
        if (mix.name == name)
            return mix;
    qFatal("no mix named %s", name.constData());
}

// A letter of either case half of the time, any byte the other half: the
// neighbours of the letter ranges and the bytes above 0x7F among them.
char randomByte(SplitMix64 &random)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (random.below(2))
        return kLetters[random.below(52)];
    return static_cast<char>(random.below(256));
}

// Lengths short enough to run at every start alignment, and a few long ones
// that run many whole vectors, wrap the generator's parity period and, at
// 9 MB, write the output with streaming stores.
constexpr std::size_t kAllAlignmentsUpTo = 200;
constexpr std::size_t kLongLengths[] = {4095, 65537, (1u << 20) + 3, 9'000'001};
constexpr std::size_t kLongTextLengths[] = {4095, 65537, 300'007};

QByteArray where(std::size_t length, std::size_t offset, std::uint32_t seed, std::size_t at)
{
    return QByteArray("length ") + QByteArray::number(qulonglong(length)) + " offset " +
           QByteArray::number(qulonglong(offset)) + " seed " + QByteArray::number(seed) +
           ": first difference at " + QByteArray::number(qulonglong(at));
}

// The first place in buffer where a 64-byte cache line starts.
template <typename Char> Char *lineStart(Char *buffer)
{
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    return buffer + (64 - address % 64) % 64 / sizeof(Char);
}

template <typename Char> std::size_t firstDifference(const Char *a, const Char *b, std::size_t length)
{
    return std::size_t(std::mismatch(a, a + length, b).first - a);
}

// Units of UTF-16 text, drawn by weight from these kinds.
enum TUnitKind { Ascii, Polish, LineFeed, Pair, LoneHigh, LoneLow, AnyUnit, UnitKinds };

void appendUnit(std::u16string &text, const QList<int> &weights, int totalWeight, SplitMix64 &random)
{
    static constexpr char16_t kPolishLetters[] = u"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
    int pick = int(random.below(std::uint32_t(totalWeight)));
    int kind = 0;
    while (kind + 1 < UnitKinds && pick >= weights[kind])
        pick -= weights[kind++];
    switch (kind) {
    case Ascii:
        text += char16_t(randomByte(random) & 0x7F);
        break;
    case Polish:
        text += kPolishLetters[random.below(18)];
        break;
    case LineFeed:
        text += u'\n';
        break;
    case Pair:
        text += char16_t(0xD800 + random.below(0x400));
        text += char16_t(0xDC00 + random.below(0x400));
        break;
    case LoneHigh:
        text += char16_t(0xD800 + random.below(0x400));
        break;
    case LoneLow:
        text += char16_t(0xDC00 + random.below(0x400));
        break;
    default:
        text += char16_t(random.below(0x10000));
        break;
    }
}

std::u16string randomText(std::size_t length, const QList<int> &weights, SplitMix64 &random)
{
    const int totalWeight = std::accumulate(weights.begin(), weights.end(), 0);
    std::u16string text;
    while (text.size() < length)
        appendUnit(text, weights, totalWeight, random);
    text.resize(length); // may cut a pair: a lone high surrogate at the end
    return text;
}

} // namespace

class TestMixerFast : public QObject
{
    Q_OBJECT

private slots:
    void jumpAhead_data();
    void jumpAhead();
    void bytesMatchPlain_data();
    void bytesMatchPlain();
    void everySeedResidue_data();
    void everySeedResidue();
    void unitsMatchPlain_data();
    void unitsMatchPlain();
    void piecesMatchOneCall_data();
    void piecesMatchOneCall();
    void panelPiecesMatchOneCall();
};

void TestMixerFast::jumpAhead_data()
{
    QTest::addColumn<uint>("seed");
    QTest::addColumn<qulonglong>("draws");

    QTest::newRow("none") << 12345u << 0ull;
    QTest::newRow("one") << 0u << 1ull;
    QTest::newRow("a chunk") << 0xFFFFFFFFu << 16384ull;
    QTest::newRow("parity period") << 1765000000u << 131072ull;
    QTest::newRow("odd count") << 42u << 1000003ull;
}

void TestMixerFast::jumpAhead()
{
    QFETCH(uint, seed);
    QFETCH(qulonglong, draws);
    TMixRandom random(seed);
    for (qulonglong i = 0; i < draws; ++i)
        random.Draw();
    QCOMPARE(stateAfter(seed, draws), random.State());
}

void TestMixerFast::bytesMatchPlain_data()
{
    QTest::addColumn<QByteArray>("mix");
    for (const TMixUnderTest &mix : mixesUnderTest())
        QTest::newRow(mix.name.constData()) << mix.name;
}

void TestMixerFast::bytesMatchPlain()
{
    QFETCH(QByteArray, mix);
    const TMixUnderTest kernel = mixNamed(mix);
    SplitMix64 random(1);

    const auto check = [&](std::size_t length, std::size_t offset) {
        // Input and output start at different places within a 64-byte line;
        // the bytes around the output show any write outside it.
        const std::size_t outOffset = (offset * 37 + 5) % 64;
        std::vector<char> in(length + 128), out(length + 128, '#');
        std::generate(in.begin(), in.end(), [&] { return randomByte(random); });
        const char *input = lineStart(in.data()) + offset;
        char *output = lineStart(out.data()) + outOffset;
        const std::vector<char> inBefore = in;
        const std::uint32_t seed = random.seed();

        kernel.bytes(input, output, length, seed);

        const std::string expected = mixLetterCasePlain(std::string_view(input, length), seed);
        const std::size_t at = firstDifference(output, expected.data(), length);
        QVERIFY2(at == length, where(length, offset, seed, at).constData());
        const auto untouched = [](char c) { return c == '#'; };
        QVERIFY(std::all_of(out.data(), output, untouched));
        QVERIFY(std::all_of(output + length, out.data() + out.size(), untouched));
        QVERIFY(in == inBefore);
    };

    for (std::size_t length = 0; length <= kAllAlignmentsUpTo && !QTest::currentTestFailed(); ++length)
        for (std::size_t offset = 0; offset < 64 && !QTest::currentTestFailed(); ++offset)
            check(length, offset);
    for (std::size_t length : kLongLengths)
        for (std::size_t offset : {0, 63})
            if (!QTest::currentTestFailed())
                check(length, offset);
}

void TestMixerFast::everySeedResidue_data()
{
    bytesMatchPlain_data();
}

// Only the seed modulo 2^17 decides the parities, so these seeds, with random
// upper bits, start the draws from every place the generator can.
void TestMixerFast::everySeedResidue()
{
    QFETCH(QByteArray, mix);
    const TMixUnderTest kernel = mixNamed(mix);
    SplitMix64 random(2);
    const std::string letters =
        "ZazolcGESLAjaznZAZOLCgeslaJAZNpchnacWtePuszczeJezaLubOsmSkrzynFigABCDEFGHIJK";
    const std::u16string units(letters.begin(), letters.end());

    for (std::uint32_t residue = 0; residue < (1u << 17); ++residue) {
        const std::uint32_t seed = residue | (random.seed() << 17);
        std::string bytes(letters.size(), '\0');
        kernel.bytes(letters.data(), bytes.data(), letters.size(), seed);
        std::u16string mixedUnits = units;
        kernel.units(mixedUnits.data(), mixedUnits.size(), seed);
        std::u16string plainUnits = units;
        mixPanelTextPlain(plainUnits.data(), plainUnits.size(), seed);

        const std::string expected = mixLetterCasePlain(letters, seed);
        if (bytes != expected || mixedUnits != plainUnits)
            QFAIL(QByteArray("seed " + QByteArray::number(seed)).constData());
    }
}

void TestMixerFast::unitsMatchPlain_data()
{
    QTest::addColumn<QByteArray>("mix");
    QTest::addColumn<QList<int>>("weights");

    // Weights of: ASCII, Polish letter, LF, surrogate pair, lone high
    // surrogate, lone low surrogate, any 16-bit unit.
    const struct
    {
        const char *name;
        QList<int> weights;
    } texts[] = {
        {"ascii", {1, 0, 0, 0, 0, 0, 0}},
        {"polish lines", {60, 8, 2, 0, 0, 0, 0}},
        {"dense breaks", {3, 1, 3, 0, 0, 0, 0}},
        {"mostly breaks", {1, 0, 12, 0, 0, 0, 0}}, // blocks that take more than 57 draws
        {"pairs", {20, 2, 1, 3, 0, 0, 0}},
        {"lone surrogates", {20, 2, 2, 2, 2, 2, 0}},
        {"any units", {4, 1, 1, 1, 1, 1, 4}},
    };
    for (const TMixUnderTest &mix : mixesUnderTest())
        for (const auto &text : texts)
            QTest::addRow("%s %s", mix.name.constData(), text.name) << mix.name << text.weights;
}

void TestMixerFast::unitsMatchPlain()
{
    QFETCH(QByteArray, mix);
    QFETCH(QList<int>, weights);
    const TMixUnderTest kernel = mixNamed(mix);
    SplitMix64 random(3);

    const auto check = [&](std::size_t length, std::size_t offset) {
        // The text starts offset units past a 64-byte line; the units around
        // it show any write outside it.
        const std::u16string text = randomText(length, weights, random);
        std::vector<char16_t> buffer(length + 64, u'#');
        char16_t *start = lineStart(buffer.data()) + offset;
        std::copy(text.begin(), text.end(), start);
        const std::uint32_t seed = random.seed();

        const std::optional<std::uint32_t> place = kernel.units(start, length, seed);

        std::u16string expected = text;
        const std::uint32_t endState = mixPanelTextPlain(expected.data(), length, seed);
        const std::size_t at = firstDifference(start, expected.data(), length);
        QVERIFY2(at == length, where(length, offset, seed, at).constData());
        // The place handed to the next piece of a text: the one after the
        // generator's last draw.
        if (place)
            QCOMPARE(*place, firstDrawPlace(endState));
        const auto untouched = [](char16_t c) { return c == u'#'; };
        QVERIFY(std::all_of(buffer.data(), start, untouched));
        QVERIFY(std::all_of(start + length, buffer.data() + buffer.size(), untouched));
    };

    for (std::size_t length = 0; length <= kAllAlignmentsUpTo && !QTest::currentTestFailed(); ++length)
        for (std::size_t offset = 0; offset < 32 && !QTest::currentTestFailed(); ++offset)
            check(length, offset);
    for (std::size_t length : kLongTextLengths)
        for (std::size_t offset : {0, 31})
            if (!QTest::currentTestFailed())
                check(length, offset);
}

void TestMixerFast::piecesMatchOneCall_data()
{
    QTest::addColumn<QString>("text");

    // Short texts of every kind, cut anywhere: between the halves of a pair,
    // next to breaks, into empty pieces and pieces of one unit.
    constexpr std::size_t kShort = 1500;
    for (const MixTexts::KindName &kind : MixTexts::kinds)
        QTest::newRow(kind.name) << QString::fromStdU16String(MixTexts::make(kind.kind, kShort));
    // Lone halves beside pairs, and runs of breaks.
    SplitMix64 random(4);
    std::u16string halves;
    while (halves.size() < kShort) {
        static constexpr char16_t kUnits[] = {u'a', u'Z', u'\n', 0xD83D, 0xDE00, u'\t'};
        const std::uint32_t pick = random.below(8u);
        if (pick < 6) {
            halves += kUnits[pick];
        } else {
            halves += char16_t(0xD800 + random.below(0x400u));
            halves += char16_t(0xDC00 + random.below(0x400u));
        }
    }
    QTest::newRow("lone halves") << QString::fromStdU16String(halves);
}

// Mixed a piece at a time, a text comes out as one call to MixPanelText
// would leave it, wherever the cuts fall.
void TestMixerFast::piecesMatchOneCall()
{
    QFETCH(QString, text);
    const std::u16string original = text.toStdU16String();
    const std::size_t length = original.size();
    SplitMix64 random(5);

    const auto check = [&](const std::vector<std::size_t> &cuts, std::uint32_t seed) {
        std::u16string expected = original;
        mixPanelTextPlain(expected.data(), length, seed);
        std::u16string mixed = original;
        PanelTextMixer mixer(seed);
        std::size_t done = 0;
        for (std::size_t cut : cuts) {
            mixer.mix(mixed.data() + done, cut - done);
            done = cut;
        }
        mixer.mix(mixed.data() + done, length - done);
        const std::size_t at = firstDifference(mixed.data(), expected.data(), length);
        if (at != length) {
            QByteArray pieces = "cuts";
            for (std::size_t cut : cuts)
                pieces += " " + QByteArray::number(qulonglong(cut));
            QFAIL((pieces + ", seed " + QByteArray::number(seed) + ": first difference at " +
                   QByteArray::number(qulonglong(at)))
                      .constData());
        }
    };

    // Two pieces, cut at every place; three, with a short middle piece
    // (empty, one unit, a pair's half and more) at every place.
    for (std::size_t cut = 0; cut <= length && !QTest::currentTestFailed(); ++cut) {
        check({cut}, random.seed());
        for (std::size_t middle = 0; middle <= 3 && cut + middle <= length && !QTest::currentTestFailed();
             ++middle)
            check({cut, cut + middle}, random.seed());
    }
    // Pieces of one length, from single units up to past a vector's width.
    for (std::size_t piece : {1, 2, 3, 7, 31, 32, 33, 64, 65, 500}) {
        std::vector<std::size_t> cuts;
        for (std::size_t cut = piece; cut < length; cut += piece)
            cuts.push_back(cut);
        if (!QTest::currentTestFailed())
            check(cuts, random.seed());
    }
}

// A text of each kind far longer than a piece, in the pieces the panel mixes:
// 64K units, each cut moved back by one where it would split a pair, or cut
// at 64K units whatever falls there.
void TestMixerFast::panelPiecesMatchOneCall()
{
    constexpr std::size_t kPiece = 1 << 16;
    for (const MixTexts::KindName &kind : MixTexts::kinds) {
        const std::u16string original = MixTexts::make(kind.kind, 5 * kPiece + 12345);
        const std::uint32_t seed = 1765000000u;
        std::u16string expected = original;
        mixPanelTextPlain(expected.data(), expected.size(), seed);
        for (const bool keepPairs : {true, false}) {
            std::u16string mixed = original;
            PanelTextMixer mixer(seed);
            for (std::size_t done = 0; done < mixed.size();) {
                std::size_t end = std::min(mixed.size(), done + kPiece);
                if (keepPairs && end < mixed.size() && isHighSurrogate(mixed[end - 1]))
                    --end;
                mixer.mix(mixed.data() + done, end - done);
                done = end;
            }
            const std::size_t at = firstDifference(mixed.data(), expected.data(), mixed.size());
            QVERIFY2(at == mixed.size(), (QByteArray(kind.name) + (keepPairs ? " pairs kept" : " pairs cut") +
                                          ": first difference at " + QByteArray::number(qulonglong(at)))
                                             .constData());
        }
    }
}

QTEST_APPLESS_MAIN(TestMixerFast)
#include "tst_mixer_fast.moc"
