/*
 * Drives MixFilter and parseMixOptions with scripted data, without real files or a terminal. A
 * scripted input plays the part of a read call, and the helper that runs the filter passes the
 * inputs through it one by one, finishes the text, and collects the output and outcomes. The tests
 * compare that output with the plain reference mix of the joined bytes, or with the fault, offset
 * and error expected. The option tests flatten a parse result into one string, so that a row of
 * the table can hold it.
 */
#include "MixFilter.h"
#include "MixOptions.h"
#include "support/MixReference.h"
#include "support/MixTexts.h"
#include "support/SplitMix64.h"

#include <QTest>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An input that hands out its bytes in reads of the given sizes, the last
// size repeated, and then fails with error when that is not 0.
struct ScriptedInput
{
    std::string bytes;
    std::vector<std::size_t> reads;
    int error = 0;
    std::size_t done = 0;
    // Index of the next entry in reads. It keeps growing past the end, and the read clamps it to
    // the last entry.
    std::size_t next = 0;

    std::ptrdiff_t operator()(char *buffer, std::size_t size)
    {
        if (done == bytes.size()) {
            // errno is set before the return, as a failing read leaves it. An input with no bytes
            // comes here on its first call.
            errno = error;
            return error ? -1 : 0;
        }
        // With reads {3, 5} the sizes run 3, 5, 5 and so on; an empty list offers everything at
        // once. A size of 0 would look like the end of the input, so scripts use sizes above 0.
        std::size_t count = reads.empty() ? bytes.size() : reads[std::min(next++, reads.size() - 1)];
        count = std::min({count, size, bytes.size() - done});
        std::memcpy(buffer, bytes.data() + done, count);
        done += count;
        return static_cast<std::ptrdiff_t>(count);
    }
};

using Outcome = MixFilter::Outcome;

// The outcomes of filtering inputs, their names "0", "1", ..., and what came
// out; a fault that ends the text ends the run.
struct Run
{
    std::string out;
    // One entry for each input passed and one for finish(), which is missing when a fault ended
    // the run early.
    std::vector<Outcome::Kind> kinds;
    Outcome last;
};

// The inputs are taken by value, so a caller can run the same list again and each script starts
// from its first byte.
Run run(std::uint32_t seed, std::vector<ScriptedInput> inputs, std::size_t bufferSize = 1 << 20)
{
    Run result;
    MixFilter filter(
        seed,
        [&](const char *bytes, std::size_t size) {
            result.out.append(bytes, size);
            return true;
        },
        bufferSize);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // std::ref makes the filter read through this very object, so its position moves here and
        // not in a copy.
        result.last = filter.pass(std::to_string(i), std::ref(inputs[i]));
        result.kinds.push_back(result.last.kind);
        // A failed read is not in this condition: the loop goes on to the next input after it.
        if (result.last.kind == Outcome::NotUtf8 || result.last.kind == Outcome::WriteFailed)
            return result;
    }
    // Only the end of the whole text can show that a trailing sequence is incomplete, because a
    // later input might still have completed it.
    result.last = filter.finish();
    result.kinds.push_back(result.last.kind);
    return result;
}

} // namespace

class TestMixFilter : public QObject
{
    Q_OBJECT

private slots:
    void oneTextAcrossReadsAndInputs_data();
    void oneTextAcrossReadsAndInputs();
    void notUtf8Names_data();
    void notUtf8Names();
    void readFailureGoesOn();
    void writeFailureEnds();
    void options_data();
    void options();
};

void TestMixFilter::oneTextAcrossReadsAndInputs_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("cuts");
    QTest::addColumn<int>("read");

    // The CR of the first CR LF is byte 3, so a cut at 4 parts the two. Cuts at 19 and 20 leave
    // the second CR of CR CR LF alone in an input, and 27 falls between the two bytes of the last
    // letter.
    const QByteArray breaks = "Ala\r\nma\rkota\na kot\r\r\nma Al\xc4\x99\r";
    QTest::newRow("cr | lf") << breaks << QList<int>{4} << 1000;
    QTest::newRow("cr | lf, byte reads") << breaks << QList<int>{4} << 1;
    QTest::newRow("cr at the end | lf") << breaks << QList<int>{19, 20} << 1000;
    QTest::newRow("inside a character") << breaks << QList<int>{27} << 1000;
    // Equal cuts give empty inputs: sizes 0, 0, 10, 0 and 19 of the 29 bytes.
    QTest::newRow("empty inputs") << breaks << QList<int>{0, 0, 10, 10} << 3;
    const QByteArray emoji = "\xf0\x9f\x98\x80 Zaż\xc3\xb3\xc5\x82\xc4\x87 \xf0\x9d\x84\x9e!";
    for (int cut = 1; cut < 4; ++cut)
        QTest::addRow("emoji cut after %d", cut) << emoji << QList<int>{cut} << 1000;
    // The first character takes four bytes, so cuts at 2 and 3 spread it over three inputs.
    QTest::newRow("emoji, byte reads") << emoji << QList<int>{2, 3} << 1;
    const std::u16string prose = MixTexts::make(MixTexts::Kind::Polish, 200'000);
    const QByteArray long_ = QString::fromStdU16String(prose).replace(u'\n', QStringLiteral("\r\n")).toUtf8();
    QTest::newRow("long, odd reads") << long_ << QList<int>{70'001, 140'003} << 4093;
}

// Inputs make one text, as cat joins them, wherever reads and inputs cut it:
// the output is the panel's mix of the whole, written as it goes.
void TestMixFilter::oneTextAcrossReadsAndInputs()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, cuts);
    QFETCH(int, read);
    const std::string whole = text.toStdString();
    std::vector<ScriptedInput> inputs;
    int from = 0;
    // The end of the text serves as the last cut, so n cuts make n + 1 inputs. Cuts must not
    // decrease.
    cuts.push_back(int(whole.size()));
    for (int cut : cuts) {
        inputs.push_back({whole.substr(std::size_t(from), std::size_t(cut - from)), {std::size_t(read)}});
        from = cut;
    }
    // A buffer smaller than a read as well.
    for (std::size_t bufferSize : {std::size_t{1} << 20, std::size_t{64}}) {
        const Run result = run(1765000000u, inputs, bufferSize);
        // Checking the last outcome is enough: a fault that ends the run is the last one, and
        // these inputs have no read error.
        QCOMPARE(result.last.kind, Outcome::Done);
        QVERIFY(result.out == MixInternal::mixUtf8Plain(whole, 1765000000u));
    }
}

void TestMixFilter::notUtf8Names_data()
{
    QTest::addColumn<QList<QByteArray>>("inputs");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qulonglong>("offset");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("in the first") << QList<QByteArray>{"ab\xff", "cd"} << QByteArray("0") << 2ull
                                  << QByteArray("AB");
    // The fault is at the lead byte, offset 1, and not at the bracket after it that breaks the
    // sequence.
    QTest::newRow("in the second") << QList<QByteArray>{"ab", "c\xc3(d"} << QByteArray("1") << 1ull
                                   << QByteArray("ABC");
    QTest::newRow("cut off at the end")
        << QList<QByteArray>{"ab", "cd\xe2\x82"} << QByteArray("1") << 2ull << QByteArray("ABCD");
    // A character begun in one input and broken in the next is at fault
    // where it begins.
    QTest::newRow("begun before") << QList<QByteArray>{"abc\xe2", "\x82(", "x"} << QByteArray("0") << 3ull
                                  << QByteArray("ABC");
    QTest::newRow("begun two before")
        << QList<QByteArray>{"abc\xf0", "\x9f", "\x98(", "x"} << QByteArray("0") << 3ull << QByteArray("ABC");
    // The three bytes of the first character are completed across the inputs and go out unchanged.
    // The fault is the next byte, at offset 1 of the third input.
    QTest::newRow("finished after") << QList<QByteArray>{"abc\xe2", "\x82", "\xac\xff"} << QByteArray("2")
                                    << 1ull << QByteArray("ABC\xe2\x82\xac");
}

// A fault names the input and the offset in it where the text stops being
// UTF-8, reads byte by byte or whole, and the output ends just before it.
void TestMixFilter::notUtf8Names()
{
    QFETCH(QList<QByteArray>, inputs);
    QFETCH(QByteArray, input);
    QFETCH(qulonglong, offset);
    QFETCH(QByteArray, out);
    for (std::size_t read : {std::size_t{1}, std::size_t{1000}}) {
        std::vector<ScriptedInput> scripted;
        for (const QByteArray &bytes : inputs)
            scripted.push_back({bytes.toStdString(), {read}});
        const Run result = run(0, scripted);
        QCOMPARE(result.last.kind, Outcome::NotUtf8);
        QCOMPARE(QByteArray::fromStdString(result.last.notUtf8.input), input);
        QCOMPARE(qulonglong(result.last.notUtf8.offset), offset);
        QCOMPARE(QByteArray::fromStdString(result.out), out);
    }
}

// What was read of an input that fails goes out, and the text goes on with
// the next input.
void TestMixFilter::readFailureGoesOn()
{
    const Run result = run(0, {{"Ala ", {}, EIO}, {"ma kota", {}}});
    // The third outcome comes from finish(). The output below equals one unbroken mix, so the
    // failure must not restart the draws.
    QCOMPARE(result.kinds, (std::vector{Outcome::ReadFailed, Outcome::Done, Outcome::Done}));
    QCOMPARE(result.out, MixInternal::mixUtf8Plain("Ala ma kota", 0));
}

// A failed write ends the text with the write's error; nothing more is read.
void TestMixFilter::writeFailureEnds()
{
    ScriptedInput input{std::string(100, 'a'), {10}};
    int writes = 0;
    MixFilter filter(0, [&](const char *, std::size_t) {
        errno = EPIPE;
        // The first write succeeds and the second fails. With reads of 10 bytes, each written
        // before the next read, the input stands at 20.
        return ++writes < 2;
    });
    const Outcome outcome = filter.pass("0", std::ref(input));
    QCOMPARE(outcome.kind, Outcome::WriteFailed);
    QCOMPARE(outcome.error, EPIPE);
    QCOMPARE(input.done, std::size_t{20});
}

void TestMixFilter::options_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QByteArray>("expected"); // mode, seed, inputs; or the usage message

    using L = QList<QByteArray>;
    QTest::newRow("none") << L{} << QByteArray("filter - ");
    // The first dash stands for a seed not given, the second is an input named "-".
    QTest::newRow("files") << L{"a", "-", "b"} << QByteArray("filter - a - b ");
    QTest::newRow("seed") << L{"--seed", "0", "a"} << QByteArray("filter 0 a ");
    QTest::newRow("seed=") << L{"--seed=4294967295"} << QByteArray("filter 4294967295 ");
    QTest::newRow("leading zeros") << L{"--seed", "007"} << QByteArray("filter 7 ");
    QTest::newRow("last seed") << L{"--seed", "1", "--seed", "2"} << QByteArray("filter 2 ");
    QTest::newRow("after --") << L{"--", "--seed", "-x"} << QByteArray("filter - --seed -x ");
    QTest::newRow("help") << L{"--version", "--help", "a"} << QByteArray("help - a ");
    QTest::newRow("version") << L{"--version"} << QByteArray("version - ");
    // The first value is one past the largest 32-bit seed and the last does not fit in 64 bits
    // either. The others are not plain digits from end to end.
    for (const char *bad : {"4294967296", "-1", "+1", "", " 1", "1 ", "0x10", "1e3", "99999999999999999999"})
        QTest::addRow("seed '%s'", bad)
            << L{"--seed", bad} << "--seed wymaga liczby od 0 do 4294967295, a nie „" + QByteArray(bad) + "”";
    QTest::newRow("seed missing") << L{"a", "--seed"}
                                  << QByteArray("--seed wymaga liczby od 0 do 4294967295");
    QTest::newRow("unknown") << L{"-x"} << QByteArray("nieznana opcja „-x”");
    // Parsing goes on after --help, so a later bad option still gives the usage message.
    QTest::newRow("after help") << L{"--help", "--bad"} << QByteArray("nieznana opcja „--bad”");
    QTest::newRow("clipboard") << L{"--seed", "5", "--clipboard"} << QByteArray("clipboard 5 ");
    QTest::newRow("clipboard, help") << L{"--clipboard", "--help"} << QByteArray("help - ");
    QTest::newRow("clipboard, a file")
        << L{"--clipboard", "a"} << QByteArray("--clipboard miesza tekst ze schowka, bez plików");
}

void TestMixFilter::options()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, expected);
    std::vector<std::string> list;
    for (const QByteArray &argument : arguments)
        list.push_back(argument.toStdString());
    const ParsedOptions parsed = parseMixOptions(list);
    // Returning here hides no failure: where a row expects a parse, its expected string differs
    // from the usage message.
    if (!parsed.usage.empty()) {
        QCOMPARE(QByteArray::fromStdString(parsed.usage), expected);
        return;
    }
    const MixOptions &options = parsed.options;
    QByteArray actual = options.mode == MixOptions::Mode::Filter      ? "filter "
                        : options.mode == MixOptions::Mode::Clipboard ? "clipboard "
                        : options.mode == MixOptions::Mode::Help      ? "help "
                                                                      : "version ";
    // The seed is optional, so a given 0 prints as "0" and stays distinct from none.
    actual += options.seed ? QByteArray::number(*options.seed) + ' ' : QByteArray("- ");
    for (const std::string &input : options.inputs)
        actual += QByteArray::fromStdString(input) + ' ';
    QCOMPARE(actual, expected);
}

// Runs the tests without creating a Qt application object. The moc file is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_APPLESS_MAIN(TestMixFilter)
#include "tst_mixfilter.moc"
