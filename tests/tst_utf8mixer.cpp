#include "MixKernels.h"
#include "MixLetterCase.h"
#include "MixParity.h"
#include "support/MixReference.h"
#include "support/MixTexts.h"
#include "support/SplitMix64.h"

#include <QStringDecoder>
#include <QTest>

#include <string>
#include <vector>

using namespace MixInternal;

namespace {

// One stream's mix by one of this machine's kernels, or by Utf8TextMixer
// (named "public"), which adds the choice among them.
class TStream
{
public:
    TStream(const QByteArray &name, std::uint32_t seed) : m_mixer(seed), m_place(firstDrawPlace(seed))
    {
        for (const MixKernel &kernel : mixKernels())
            if (name == kernel.name)
                m_kernel = &kernel;
        if (!m_kernel && name != "public")
            qFatal("no mix named %s", name.constData());
    }

    Utf8Mixed mix(char *text, std::size_t length)
    {
        return m_kernel ? m_kernel->utf8(text, length, m_place, m_afterCR) : m_mixer.mix(text, length);
    }

private:
    const MixKernel *m_kernel = nullptr;
    Utf8TextMixer m_mixer;
    std::uint32_t m_place;
    bool m_afterCR = false;
};

QList<QByteArray> mixNames()
{
    QList<QByteArray> names;
    for (const MixKernel &kernel : mixKernels())
        names.push_back(kernel.name);
    names.push_back("public");
    return names;
}

// What came out of a stream, and the offset where it stopped being UTF-8
// (its length when it did not).
struct TStreamed
{
    std::string out;
    std::size_t stop;
};

// Mixes text as a reader of a stream does, cut at cuts (ascending): each
// piece goes in after what the piece before left over, and only whole
// characters come out. A character cut off by the end of the text is not
// UTF-8.
TStreamed mixStream(const QByteArray &name, std::string_view text, const std::vector<std::size_t> &cuts,
                    std::uint32_t seed)
{
    TStream stream(name, seed);
    std::string out;
    std::string left;
    std::size_t passed = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(text.size());
    for (std::size_t end : ends) {
        std::string piece = left + std::string(text.substr(passed, end - passed));
        passed = end;
        const Utf8Mixed mixed = stream.mix(piece.data(), piece.size());
        out += piece.substr(0, mixed.whole);
        left = piece.substr(mixed.whole);
        if (!mixed.wellFormed)
            return {out, out.size()};
        if (left.size() > 3)
            qFatal("%zu bytes left over by a well-formed piece", left.size());
    }
    return {out, left.empty() ? text.size() : out.size()};
}

// Where text stops being UTF-8, as Qt's decoder sees it: the end of the
// last whole character before its first fault, or before an unfinished
// character at the end.
std::size_t utf8Stop(std::string_view text)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    std::size_t whole = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const QString decoded = decoder.decode(QByteArrayView(text.data() + i, 1));
        if (decoder.hasError())
            return whole;
        if (!decoded.isEmpty())
            whole = i + 1;
    }
    return whole;
}

std::string toUtf8(const std::u16string &text, const char *lineBreak)
{
    return QString::fromStdU16String(text)
        .replace(u'\n', QLatin1StringView(lineBreak))
        .toUtf8()
        .toStdString();
}

QByteArray failure(std::size_t at, std::uint32_t seed, const std::vector<std::size_t> &cuts)
{
    QByteArray message = "seed " + QByteArray::number(seed) + ", first difference at " +
                         QByteArray::number(qulonglong(at)) + ", cuts";
    for (std::size_t cut : cuts)
        message += " " + QByteArray::number(qulonglong(cut));
    return message;
}

std::size_t firstDifference(std::string_view a, std::string_view b)
{
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return at;
}

} // namespace

Q_DECLARE_METATYPE(std::string)

class TestUtf8Mixer : public QObject
{
    Q_OBJECT

private slots:
    void workedExample();
    void matchesPanel_data();
    void matchesPanel();
    void notUtf8_data();
    void notUtf8();
    void randomBytes_data();
    void randomBytes();
};

// Without line breaks or characters past ASCII, the draws are the byte mix's.
void TestUtf8Mixer::workedExample()
{
    std::string text = "Ala ma kota";
    Utf8TextMixer mixer(0);
    const Utf8Mixed mixed = mixer.mix(text.data(), text.size());
    QCOMPARE(text, std::string("ALA MA koTA"));
    QCOMPARE(mixed.whole, std::size_t{11});
    QVERIFY(mixed.wellFormed);
}

void TestUtf8Mixer::matchesPanel_data()
{
    QTest::addColumn<QByteArray>("mix");
    QTest::addColumn<std::string>("text");

    const std::u16string prose = MixTexts::make(MixTexts::Kind::Polish, 1200);
    const struct
    {
        const char *name;
        std::string text;
    } texts[] = {
        {"empty", ""},
        {"lf", "Ala\nma\nkota\n"},
        {"crlf", "Ala\r\nma\r\nkota\r\n"},
        {"cr", "Ala\rma\rkota\r"},
        {"every break", "a\r\n\rb\n\r\nc\r\r\nd\n\ne\r\rf\n\rg"},
        {"cr at the end", "koniec\r"},
        {"polish", "Zażółć gęślą jaźń, ZAŻÓŁĆ GĘŚLĄ JAŹŃ: Ala ma kota"},
        {"emoji", "a😀b𝄞c€dÿ\u0800x\U0010FFFFy\uFFFDz"},
        {"prose lf", toUtf8(prose, "\n")},
        {"prose crlf", toUtf8(prose, "\r\n")},
        {"prose cr", toUtf8(prose, "\r")},
        {"emoji words", toUtf8(MixTexts::make(MixTexts::Kind::Emoji, 1000), "\r\n")},
        {"short lines", toUtf8(MixTexts::make(MixTexts::Kind::Lines, 1000), "\r\n")},
        {"controls", toUtf8(MixTexts::make(MixTexts::Kind::Controls, 1000), "\r")},
        {"long prose", toUtf8(MixTexts::make(MixTexts::Kind::Polish, 300'000), "\r\n")},
    };
    for (const QByteArray &mix : mixNames())
        for (const auto &text : texts)
            QTest::addRow("%s %s", mix.constData(), text.name) << mix << text.text;
}

// A text comes out as the panel's mix of it makes it, in one piece or cut
// anywhere: between a CR and its LF, inside a character, into empty pieces.
void TestUtf8Mixer::matchesPanel()
{
    QFETCH(QByteArray, mix);
    QFETCH(std::string, text);
    SplitMix64 random(text.size());

    const auto check = [&](const std::vector<std::size_t> &cuts) {
        const std::uint32_t seed = random.seed();
        const std::string expected = mixUtf8Plain(text, seed);
        const TStreamed streamed = mixStream(mix, text, cuts, seed);
        const std::size_t at = firstDifference(streamed.out, expected);
        QVERIFY2(at == text.size() && streamed.out.size() == text.size(),
                 failure(at, seed, cuts).constData());
        QCOMPARE(streamed.stop, text.size());
    };

    check({});
    // Two pieces cut at every place, and three with a short middle piece.
    if (text.size() <= 2000) {
        for (std::size_t cut = 0; cut <= text.size() && !QTest::currentTestFailed(); ++cut)
            for (std::size_t middle = 0; middle <= 4 && cut + middle <= text.size(); ++middle)
                check({cut, cut + middle});
    }
    // Pieces of one length, from single bytes to past a few blocks.
    for (std::size_t piece : {1, 2, 3, 5, 63, 64, 65, 200, 4099}) {
        std::vector<std::size_t> cuts;
        for (std::size_t cut = piece; cut < text.size(); cut += piece)
            cuts.push_back(cut);
        if (!QTest::currentTestFailed())
            check(cuts);
    }
}

void TestUtf8Mixer::notUtf8_data()
{
    QTest::addColumn<QByteArray>("mix");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<qulonglong>("stop");

    // What follows a fault: more text, for all but the cut at the end.
    const struct
    {
        const char *name;
        std::string bytes;
        bool last;
    } faults[] = {
        {"lone continuation", "\x80", false},
        {"overlong C0", "\xC0\xAF", false},
        {"overlong C1", "\xC1\xBF", false},
        {"overlong E0", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"overlong F0", "\xF0\x8F\xBF\xBF", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5", "\xF5\x80\x80\x80", false},
        {"FF", "\xFF", false},
        {"lead then ASCII", "\xE2\x82", false},
        {"lead then lead", "\xC3\xC3\xA9", false},
        {"emoji cut at the end", "\xF0\x9F\x98", true},
        {"lead at the end", "\xC5", true},
    };
    // The valid text before a fault: Polish prose with its breaks, cut to
    // a character's end and filled up with ASCII to the fault's offset.
    const std::string prose = toUtf8(MixTexts::make(MixTexts::Kind::Polish, 70'000), "\r\n");
    const auto textBefore = [&](std::size_t offset) {
        std::size_t end = offset;
        while (end > 0 && (static_cast<unsigned char>(prose[end]) & 0xC0) == 0x80)
            --end;
        std::string before = prose.substr(0, end);
        // A CR before the fault makes no CR LF with a fault's bytes.
        return before + std::string(offset - end, 'x');
    };
    for (const QByteArray &mix : mixNames())
        for (const auto &fault : faults)
            for (std::size_t offset : {0, 1, 62, 63, 64, 65, 127, 129, 40'000}) {
                const std::string text =
                    textBefore(offset) + fault.bytes + (fault.last ? "" : "Ala\r\nma kota");
                QTest::addRow("%s %s at %zu", mix.constData(), fault.name, offset)
                    << mix << text << qulonglong(offset);
            }
}

// The text is mixed up to the fault and not past it, in one piece or cut
// anywhere near it; the fault's offset is where it stops.
void TestUtf8Mixer::notUtf8()
{
    QFETCH(QByteArray, mix);
    QFETCH(std::string, text);
    QFETCH(qulonglong, stop);
    const std::uint32_t seed = 1765000000u;
    const std::string expected = mixUtf8Plain(text.substr(0, stop), seed);
    QCOMPARE(utf8Stop(text), std::size_t(stop)); // the table agrees with Qt

    std::string inPlace = text;
    TStream stream(mix, seed);
    const Utf8Mixed mixed = stream.mix(inPlace.data(), inPlace.size());
    QCOMPARE(mixed.whole, std::size_t(stop));
    QCOMPARE(inPlace.substr(0, stop), expected);
    QCOMPARE(inPlace.substr(stop), text.substr(stop));

    const std::size_t from = stop > 70 ? stop - 70 : 0;
    for (std::size_t cut = from; cut <= text.size() && cut < stop + 70; ++cut) {
        const TStreamed streamed = mixStream(mix, text, {cut}, seed);
        QCOMPARE(streamed.stop, std::size_t(stop));
        QCOMPARE(streamed.out, expected);
    }
}

void TestUtf8Mixer::randomBytes_data()
{
    QTest::addColumn<QByteArray>("mix");
    for (const QByteArray &mix : mixNames())
        QTest::newRow(mix.constData()) << mix;
}

// Texts of characters of every length, breaks and now and then a byte of any
// value, or a character's bytes in the wrong order: each stops where Qt's
// decoder finds the first fault, mixed as the panel mixes what comes before.
void TestUtf8Mixer::randomBytes()
{
    QFETCH(QByteArray, mix);
    SplitMix64 random(7);
    static const char *const kParts[] = {"a",    "Z", "q", " ", "\r", "\n",
                                         "\r\n", "ł", "Ś", "€", "😀",  "\xF4\x8F\xBF\xBF"};
    for (int round = 0; round < 3000 && !QTest::currentTestFailed(); ++round) {
        const std::size_t length = random.below(300u);
        const std::uint32_t faultEvery = 1 + random.below(round % 2 ? 2000u : 40u);
        std::string text;
        while (text.size() < length) {
            if (random.below(faultEvery) == 0) {
                text += static_cast<char>(random.below(256u));
            } else {
                std::string part = kParts[random.below(std::size(kParts))];
                if (part.size() > 1 && random.below(faultEvery) == 0)
                    std::swap(part.front(), part.back());
                text += part;
            }
        }
        const std::size_t stop = utf8Stop(text);
        const std::uint32_t seed = random.seed();
        const std::string expected = mixUtf8Plain(text.substr(0, stop), seed);
        const std::size_t cut = random.below(text.size() + 1);
        const TStreamed streamed = mixStream(mix, text, {cut}, seed);
        QVERIFY2(streamed.stop == stop, QByteArray("round " + QByteArray::number(round) + ": stop " +
                                                   QByteArray::number(qulonglong(streamed.stop)) +
                                                   ", expected " + QByteArray::number(qulonglong(stop)))
                                            .constData());
        QVERIFY2(streamed.out == expected,
                 failure(firstDifference(streamed.out, expected), seed, {cut}).constData());
    }
}

QTEST_APPLESS_MAIN(TestUtf8Mixer)
#include "tst_utf8mixer.moc"
