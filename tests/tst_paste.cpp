// The paste's reader and its rules over a scripted source: pieces that come
// at set times, then an end, a break, silence, or no end at all. The source's
// descriptor is a timer that fires when its next step is due, so the reader
// waits as it waits on a real owner.
#include "PasteReader.h"
#include "PipeSource.h"
#include "SpareText.h"
#include "support/SplitMix64.h"

#include <QElapsedTimer>
#include <QStringDecoder>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using paste::Outcome;
using Status = paste::Source::Status;

namespace {

struct Step
{
    std::chrono::milliseconds after; // since the step before, or the start
    Status status = Status::Piece;
    QByteArray bytes;
    paste::Encoding encoding = paste::Encoding::Utf8;
};
using Script = QList<Step>;

Step piece(std::chrono::milliseconds after, const QByteArray &bytes)
{
    return {after, Status::Piece, bytes};
}

Step step(std::chrono::milliseconds after, Status status)
{
    return {after, status, {}};
}

// Plays the script; past its end it is silent, or with `endless` repeats its
// last step for ever.
class ScriptedSource final : public paste::Source
{
public:
    ScriptedSource(Script script, bool endless, std::size_t announced)
        : m_script(std::move(script)), m_endless(endless), m_announced(announced),
          m_timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
          m_last(std::chrono::steady_clock::now())
    {
    }
    ~ScriptedSource() override { ::close(m_timer); }

    int descriptor() const override { return m_timer; }
    std::size_t announced() const override { return m_announced; }
    std::size_t given() const { return m_given; }

    Status next(std::size_t, paste::Piece &piece) override
    {
        std::uint64_t expirations = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_timer, &expirations, sizeof expirations);
        if (m_index >= m_script.size() && !(m_endless && !m_script.isEmpty()))
            return Status::Waiting;
        const Step &step = m_script[std::min(m_index, m_script.size() - 1)];
        const auto due = m_last + step.after;
        if (std::chrono::steady_clock::now() < due) {
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
            itimerspec at{};
            at.it_value.tv_sec = time_t(ns / 1000000000);
            at.it_value.tv_nsec = long(ns % 1000000000);
            ::timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &at, nullptr);
            return Status::Waiting;
        }
        m_last = std::chrono::steady_clock::now();
        ++m_index;
        if (step.status == Status::Piece) {
            auto bytes = std::make_shared<QByteArray>(step.bytes);
            piece.bytes = *bytes;
            piece.owner = std::move(bytes);
            piece.encoding = step.encoding;
            m_given += std::size_t(step.bytes.size());
        }
        return step.status;
    }

private:
    Script m_script;
    bool m_endless;
    std::size_t m_announced;
    int m_timer;
    std::chrono::steady_clock::time_point m_last;
    qsizetype m_index = 0;
    std::size_t m_given = 0;
};

// Small limits, far enough apart that a wait by the wrong one shows even on
// a busy machine.
const paste::Limits kLimits{1000, 200ms, 1000ms};

} // namespace

Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(paste::Encoding)

class TestPaste : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void cancel_data();
    void cancel();
    void piecesCutAnywhere();
    void decodesAsQtDoes();
    void spareBuffer();
    void ceiling_data();
    void ceiling();
    void pipe_data();
    void pipe();
    void textType_data();
    void textType();
};

void TestPaste::rules_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<int>("announced");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("belowMs");

    const QByteArray hundred(100, 'a');
    const Step end = step(0ms, Status::End);
    QTest::newRow("whole") << Script{piece(0ms, "Zażółć "), piece(50ms, "gęślą"), end} << false << 0
                           << Outcome::Text << u"Zażółć gęślą"_s << 50 << 1000;
    QTest::newRow("empty") << Script{piece(0ms, ""), end} << false << 0 << Outcome::Text << QString() << 0
                           << 1000;
    QTest::newRow("Latin-1") << Script{{0ms, Status::Piece, "caf\xE9", paste::Encoding::Latin1}, end} << false
                             << 0 << Outcome::Text << u"café"_s << 0 << 1000;
    QTest::newRow("no text type") << Script{{0ms, Status::Piece, "\x89PNG", paste::Encoding::None}, end}
                                  << false << 0 << Outcome::NoText << QString() << 0 << 1000;
    QTest::newRow("refused") << Script{step(0ms, Status::NoData)} << false << 0 << Outcome::NoText
                             << QString() << 0 << 1000;
    // Nothing from the owner: given up on after the start limit, not the
    // longer one between pieces.
    QTest::newRow("silent at the start")
        << Script{} << false << 0 << Outcome::Silent << QString() << 200 << 1000;
    QTest::newRow("first piece too late")
        << Script{piece(600ms, "a"), end} << false << 0 << Outcome::Silent << QString() << 200 << 600;
    // Once bytes flow, pauses longer than the start limit get through.
    QTest::newRow("slow, within the limits")
        << Script{piece(150ms, "a"), piece(600ms, "b"), piece(600ms, "c"), step(600ms, Status::End)} << false
        << 0 << Outcome::Text << u"abc"_s << 1800 << 5000;
    QTest::newRow("silent midway") << Script{piece(0ms, "a"), piece(50ms, "b")} << false << 0
                                   << Outcome::Silent << QString() << 1050 << 3000;
    QTest::newRow("cut short") << Script{piece(0ms, "a"), piece(50ms, "b"), step(50ms, Status::Broken)}
                               << false << 0 << Outcome::CutShort << QString() << 100 << 1000;
    QTest::newRow("endless") << Script{piece(1ms, hundred)} << true << 0 << Outcome::TooLarge << QString()
                             << 0 << 3000;
    QTest::newRow("at the ceiling") << Script{piece(0ms, hundred.repeated(10)), end} << false << 0
                                    << Outcome::Text << QString::fromLatin1(hundred.repeated(10)) << 0
                                    << 1000;
    QTest::newRow("a byte past it") << Script{piece(0ms, hundred.repeated(10)), piece(0ms, "a"), end} << false
                                    << 0 << Outcome::TooLarge << QString() << 0 << 1000;
    // The owner's lower bound of the size is past the ceiling: not waited for.
    QTest::newRow("announced past it")
        << Script{} << false << 1001 << Outcome::TooLarge << QString() << 0 << 150;
}

void TestPaste::rules()
{
    QFETCH(Script, script);
    QFETCH(bool, endless);
    QFETCH(int, announced);
    QFETCH(Outcome, outcome);
    QFETCH(QString, text);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);

    ScriptedSource source(script, endless, std::size_t(announced));
    const paste::Cancel cancel;
    QElapsedTimer timer;
    timer.start();
    const paste::Pasted pasted = paste::readText(source, kLimits, cancel);
    const qint64 took = timer.elapsed();
    QCOMPARE(pasted.outcome, outcome);
    QCOMPARE(pasted.text, text);
    QVERIFY2(took >= atLeastMs && took < belowMs, qPrintable(u"took %1 ms"_s.arg(took)));
    // Past the ceiling nothing more is taken than the piece that crossed it.
    QVERIFY(source.given() <= kLimits.ceiling + 100);
}

// A cancel ends a read at once, whatever it waits for, also one asked for
// before the read.
void TestPaste::cancel_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("cancelAfterMs"); // -1: before the read

    QTest::newRow("before the read") << Script{piece(0ms, "a")} << -1;
    QTest::newRow("at the start") << Script{} << 100;
    QTest::newRow("midway") << Script{piece(0ms, "a")} << 100;
}

void TestPaste::cancel()
{
    QFETCH(Script, script);
    QFETCH(int, cancelAfterMs);

    ScriptedSource source(script, false, 0);
    paste::Cancel cancel;
    if (cancelAfterMs < 0)
        cancel.cancel();
    const paste::Limits patient{1000, 5s, 5s};
    QElapsedTimer timer;
    timer.start();
    std::thread canceller([&] {
        if (cancelAfterMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(cancelAfterMs));
            cancel.cancel();
        }
    });
    const paste::Pasted pasted = paste::readText(source, patient, cancel);
    canceller.join();
    QCOMPARE(pasted.outcome, Outcome::Cancelled);
    QVERIFY2(timer.elapsed() < std::max(cancelAfterMs, 0) + 1000,
             qPrintable(QString::number(timer.elapsed())));
}

// The decoder's pieces may split a sequence anywhere; what comes out is what
// Qt makes of the whole bytes at once, invalid bytes included, and a CR in
// the last piece is seen.
void TestPaste::piecesCutAnywhere()
{
    const QByteArray whole = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xF0\x9F\x98\x80 \xE2\x82\xAC ab\xFF"
                             "cd\xC3(\xE2\x82"
                             "e\xF0\x9F\x98 \xF0\x9D\x84\x9E koniec\r\n";
    for (qsizetype size = 1; size <= 7; ++size) {
        Script script;
        for (qsizetype at = 0; at < whole.size(); at += size)
            script << piece(0ms, whole.mid(at, size));
        script << step(0ms, Status::End);
        ScriptedSource source(script, false, 0);
        const paste::Cancel cancel;
        const paste::Pasted pasted = paste::readText(source, {1 << 20, 1s, 1s}, cancel);
        QCOMPARE(pasted.outcome, Outcome::Text);
        QCOMPARE(pasted.text, QString::fromUtf8(whole));
        QVERIFY(!pasted.plain);
    }
}

// Texts of every kind of sequence, well-formed or not, in long runs of one
// kind and mixed, cut into pieces anywhere: decoded as Qt decodes the whole.
// (The fast decoder takes the long runs of one- and two-byte sequences.)
void TestPaste::decodesAsQtDoes()
{
    const QByteArrayList kinds = {"a kot ma Al\xC4\x99 ",
                                  "\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87",
                                  "\xE2\x82\xAC\xE6\xBC\xA2",
                                  "\xF0\x9F\x98\x80",
                                  "\xEF\xBB\xBF",
                                  "\r\n",
                                  QByteArray(1, '\0'),
                                  "\xFF",
                                  "\xC0\xAF",
                                  "\x80",
                                  "\xE2\x82",
                                  "\xED\xA0\x80",
                                  "\xC3",
                                  "\xDF\xBF\xC2\x80"};
    SplitMix64 random(19);
    for (int round = 0; round < 300; ++round) {
        QByteArray whole;
        while (whole.size() < 4000) {
            // Mostly the plain kinds, often many of one in a row.
            const qsizetype kind =
                random.below(4) != 0 ? random.below(qsizetype(2)) : random.below(kinds.size());
            const int times = random.below(2) != 0 ? 1 : 1 + random.below(60);
            for (int i = 0; i < times; ++i)
                whole += kinds[kind];
        }
        Script script;
        for (qsizetype at = 0; at < whole.size();) {
            const qsizetype size = std::min(whole.size() - at, 1 + random.below(qsizetype(700)));
            script << piece(0ms, whole.mid(at, size));
            at += size;
        }
        script << step(0ms, Status::End);
        ScriptedSource source(script, false, 0);
        const paste::Cancel cancel;
        const paste::Pasted pasted = paste::readText(source, {1 << 20, 1s, 1s}, cancel);
        QCOMPARE(pasted.outcome, Outcome::Text);
        // A byte order mark at the start stays, for a byte-identical copy.
        QStringDecoder qt(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QCOMPARE(pasted.text, QString(qt(whole)));
        QCOMPARE(pasted.plain, !whole.contains('\0') && !whole.contains('\r'));
    }
}

// A large text is decoded into the buffer kept from an earlier one, whose
// memory is already the program's; a small one leaves it for the next, and
// a buffer that something else still shares is not kept.
void TestPaste::spareBuffer()
{
    const auto paste = [](const QByteArray &bytes) {
        ScriptedSource source({piece(0ms, bytes), step(0ms, Status::End)}, false, 0);
        const paste::Cancel cancel;
        return paste::readText(source, {std::size_t(64) << 20, 1s, 1s}, cancel);
    };
    QString kept(3 << 20, u'x');
    const QChar *memory = kept.constData();
    paste::keepSpare(std::move(kept));

    QCOMPARE(paste("krótki").text, u"krótki"_s);
    const QByteArray large = QByteArray(2 << 20, 'a') + "\xC5\xBC";
    const paste::Pasted pasted = paste(large);
    QCOMPARE(pasted.text, QString::fromUtf8(large));
    QCOMPARE(pasted.text.constData(), memory);
    QVERIFY(paste::takeSpare().isNull());

    QString shared(3 << 20, u'x');
    const QString other = shared;
    paste::keepSpare(std::move(shared));
    QVERIFY(paste::takeSpare().isNull());
}

void TestPaste::ceiling_data()
{
    QTest::addColumn<qulonglong>("physical");
    QTest::addColumn<qulonglong>("ceiling");
    QTest::addColumn<QString>("named");

    constexpr qulonglong GiB = 1ull << 30;
    QTest::newRow("unknown") << 0ull << GiB << u"1024 MB"_s;
    QTest::newRow("4 GiB") << 4 * GiB << GiB / 2 << u"512 MB"_s;
    QTest::newRow("64 GiB") << 64 * GiB << GiB << u"1024 MB"_s;
}

// The smaller of 1 GiB and an eighth of the memory, named in the message.
void TestPaste::ceiling()
{
    QFETCH(qulonglong, physical);
    QFETCH(qulonglong, ceiling);
    QFETCH(QString, named);

    QCOMPARE(qulonglong(paste::ceilingFor(physical)), ceiling);
    paste::Limits limits;
    limits.ceiling = std::size_t(ceiling);
    QVERIFY(paste::failureMessage(Outcome::TooLarge, limits).contains(named));
    QVERIFY(paste::standardCeiling() <= paste::kFixedCeiling);
}

// A Wayland owner's pipe: the pipe's end is the text's end, an owner that
// closes it unwritten gives no text, and the rules hold over it.
void TestPaste::pipe_data()
{
    QTest::addColumn<QByteArrayList>("writes"); // 50 ms apart
    QTest::addColumn<bool>("closes");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QByteArray>("text");

    // Past a piece's size, a sequence cut between two of them.
    const QByteArray big = QByteArray(3 << 20, 'a') + "\xC5\xBC" + QByteArray(5000, 'b');
    QTest::newRow("whole") << QByteArrayList{"Za\xC5\xBC\xC3", "\xB3\xC5\x82\xC4\x87", big} << true
                           << Outcome::Text << "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87" + big;
    QTest::newRow("closed unwritten") << QByteArrayList{} << true << Outcome::NoText << QByteArray();
    QTest::newRow("never written") << QByteArrayList{} << false << Outcome::Silent << QByteArray();
    QTest::newRow("past the ceiling")
        << QByteArrayList{QByteArray(1001, 'a')} << false << Outcome::TooLarge << QByteArray();
}

void TestPaste::pipe()
{
    QFETCH(QByteArrayList, writes);
    QFETCH(bool, closes);
    QFETCH(Outcome, outcome);
    QFETCH(QByteArray, text);

    int fds[2];
    QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
    ::signal(SIGPIPE, SIG_IGN);
    std::thread owner([&] {
        for (const QByteArray &bytes : writes) {
            std::this_thread::sleep_for(50ms);
            for (qsizetype at = 0; at < bytes.size();) {
                const ssize_t n = ::write(fds[1], bytes.constData() + at, std::size_t(bytes.size() - at));
                if (n <= 0)
                    return;
                at += n;
            }
        }
        if (closes)
            ::close(fds[1]);
    });
    const paste::Limits limits{text.size() > 1000 ? std::size_t(text.size()) : 1000, 300ms, 300ms};
    paste::Pasted pasted;
    {
        paste::PipeSource source(fds[0], paste::Encoding::Utf8);
        const paste::Cancel cancel;
        pasted = paste::readText(source, limits, cancel);
    }
    owner.join();
    if (!closes)
        ::close(fds[1]);
    QCOMPARE(pasted.outcome, outcome);
    QCOMPARE(pasted.text, QString::fromUtf8(text));
}

void TestPaste::textType_data()
{
    QTest::addColumn<QByteArrayList>("offered");
    QTest::addColumn<QByteArray>("chosen");
    QTest::addColumn<paste::Encoding>("encoding");

    QTest::newRow("wl-copy") << QByteArrayList{"text/plain", "text/plain;charset=utf-8", "TEXT", "STRING",
                                               "UTF8_STRING"}
                             << QByteArray("text/plain;charset=utf-8") << paste::Encoding::Utf8;
    QTest::newRow("text/plain alone")
        << QByteArrayList{"text/html", "text/plain"} << QByteArray("text/plain") << paste::Encoding::Utf8;
    QTest::newRow("STRING alone") << QByteArrayList{"STRING"} << QByteArray("STRING")
                                  << paste::Encoding::Latin1;
    QTest::newRow("no text") << QByteArrayList{"image/png", "text/html"} << QByteArray()
                             << paste::Encoding::None;
}

void TestPaste::textType()
{
    QFETCH(QByteArrayList, offered);
    QFETCH(QByteArray, chosen);
    QFETCH(paste::Encoding, encoding);

    const std::optional<paste::TextType> type = paste::preferredTextType(offered);
    QCOMPARE(type ? type->mime : QByteArray(), chosen);
    QCOMPARE(type ? type->encoding : paste::Encoding::None, encoding);
}

QTEST_APPLESS_MAIN(TestPaste)

#include "tst_paste.moc"
