// The hand-over of a copied text to a keeper, over a socket pair or a pipe in
// blocking mode, as the keeper gets it on its standard input: whole, cut
// short, stalled, slow but steady, and a peer that takes nothing; and as a
// sealed memory file passed with the length, which the keeper takes only
// when it holds all that is announced and can no longer change.
#include "HandOver.h"

#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// One way from `out` to `in`; the socket pair also carries the answer back.
struct Channel
{
    int in = -1;
    int out = -1;

    explicit Channel(bool socket)
    {
        int fds[2];
        if (socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : ::pipe2(fds, O_CLOEXEC))
            qFatal("no channel");
        in = fds[0];
        out = fds[1];
    }
    ~Channel()
    {
        closeIn();
        closeOut();
    }
    void closeIn()
    {
        if (in >= 0)
            ::close(in);
        in = -1;
    }
    void closeOut()
    {
        if (out >= 0)
            ::close(out);
        out = -1;
    }
};

std::string header(std::uint64_t length)
{
    std::string bytes(8, '\0');
    for (char &byte : bytes) {
        byte = char(length & 0xff);
        length >>= 8;
    }
    return bytes;
}

std::string sample(std::size_t size)
{
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; text.size() < size; ++i)
        text += "Zażółć gęślą jaźń " + std::to_string(i) + '\n';
    text.resize(size);
    return text;
}

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            return;
        bytes.remove_prefix(std::size_t(n));
    }
}

// Idle limits. A peer that has stopped is given up on after kGiveUp; one
// that goes on, a thread of this test that a busy machine or a sanitizer may
// hold up for a while, gets kPatient, which only a stalled peer reaches.
constexpr std::chrono::milliseconds kGiveUp = 300ms;
constexpr std::chrono::milliseconds kPatient = 10s;

// How a sender behaves: it writes `pieces` with `pause` before each, then
// closes its end, or keeps it open while the reader waits (a stalled one).
struct Sending
{
    std::vector<std::string> pieces;
    std::chrono::milliseconds pause{0};
    bool closes = true;
};

// A memory file as a program might pass it: the bytes, then the seals.
struct MemoryFile
{
    std::string bytes;
    int seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
};

} // namespace

Q_DECLARE_METATYPE(Sending)
Q_DECLARE_METATYPE(MemoryFile)

class TestHandOver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void receive_data();
    void receive();
    void shared_data();
    void shared();
    void sharedTextOutlivesSender();
    void send_data();
    void send();
    void answer_data();
    void answer();
    void roundTripOverOneSocket();
};

void TestHandOver::initTestCase()
{
    // A pipe whose reader has gone raises SIGPIPE; a keeper ignores it.
    std::signal(SIGPIPE, SIG_IGN);
}

void TestHandOver::receive_data()
{
    QTest::addColumn<bool>("socket");
    QTest::addColumn<Sending>("sending");
    QTest::addColumn<std::optional<std::string>>("expected");
    QTest::addColumn<int>("idle"); // the receiver's idle limit in ms

    const int giveUp = int(kGiveUp.count()), patient = int(kPatient.count());
    const std::string text = sample(3 << 20);
    const std::string small = "Zażółć 😀";
    for (const bool socket : {true, false}) {
        const char *kind = socket ? "socket" : "pipe";
        QTest::addRow("%s: whole", kind)
            << socket << Sending{{header(text.size()) + text}} << std::optional(text) << patient;
        QTest::addRow("%s: empty", kind)
            << socket << Sending{{header(0)}} << std::optional(std::string()) << patient;
        QTest::addRow("%s: cut short", kind) << socket << Sending{{header(small.size() + 1) + small}}
                                             << std::optional<std::string>() << giveUp;
        QTest::addRow("%s: header cut", kind)
            << socket << Sending{{header(5).substr(0, 3)}} << std::optional<std::string>() << giveUp;
        QTest::addRow("%s: stalled", kind)
            << socket << Sending{{header(small.size() + 1) + small}, 0ms, false}
            << std::optional<std::string>() << giveUp;
        // Seven pauses longer than the idle limit in sum, none alone: each
        // a quarter of it, so that a pause four times as long as meant still
        // counts as steady.
        QTest::addRow("%s: slow but steady", kind)
            << socket << Sending{{header(7), "a", "b", "c", "d", "e", "f", "g"}, 500ms}
            << std::optional(std::string("abcdefg")) << 2000;
        // The announced size is no reason to reserve memory for it.
        QTest::addRow("%s: announces 4 EiB", kind)
            << socket << Sending{{header(std::uint64_t(1) << 62) + small}} << std::optional<std::string>()
            << giveUp;
    }
}

void TestHandOver::receive()
{
    QFETCH(bool, socket);
    QFETCH(Sending, sending);
    QFETCH(std::optional<std::string>, expected);
    QFETCH(int, idle);

    Channel channel(socket);
    std::promise<void> received;
    std::thread sender([&, done = received.get_future()] {
        for (const std::string &piece : sending.pieces) {
            std::this_thread::sleep_for(sending.pause);
            writeAll(channel.out, piece);
        }
        if (!sending.closes)
            done.wait();
        channel.closeOut();
    });
    const std::chrono::milliseconds limit(idle);
    auto reading = std::async(std::launch::async, handover::ReceiveText, channel.in, limit);
    const bool inTime = reading.wait_for(limit * 2 + 5s) == std::future_status::ready;
    received.set_value();
    sender.join();
    const std::optional<handover::Received> text = reading.get();
    QVERIFY2(inTime, "the receiver waited on a stalled sender past its idle limit");
    QCOMPARE(text.has_value(), expected.has_value());
    if (expected)
        QVERIFY(text->bytes == *expected);
}

void TestHandOver::shared_data()
{
    QTest::addColumn<MemoryFile>("file");
    QTest::addColumn<qint64>("announced"); // -1: the file's size
    QTest::addColumn<std::optional<std::string>>("expected");

    const std::string text = sample(3 << 20);
    QTest::newRow("whole") << MemoryFile{text} << qint64(-1) << std::optional(text);
    QTest::newRow("empty") << MemoryFile{{}} << qint64(-1) << std::optional(std::string());
    QTest::newRow("shorter than announced")
        << MemoryFile{text} << qint64(text.size() + 1) << std::optional<std::string>();
    // The first bytes announced are the text; a file may hold more.
    QTest::newRow("longer than announced")
        << MemoryFile{text} << qint64(10) << std::optional(text.substr(0, 10));
    // The program could still change or cut what the keeper serves.
    QTest::newRow("not sealed") << MemoryFile{text, 0} << qint64(-1) << std::optional<std::string>();
    QTest::newRow("may still shrink")
        << MemoryFile{text, F_SEAL_WRITE} << qint64(-1) << std::optional<std::string>();
    QTest::newRow("may still be written")
        << MemoryFile{text, F_SEAL_SHRINK} << qint64(-1) << std::optional<std::string>();
}

void TestHandOver::shared()
{
    QFETCH(MemoryFile, file);
    QFETCH(qint64, announced);
    QFETCH(std::optional<std::string>, expected);

    const int fd = ::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    QVERIFY(fd >= 0);
    writeAll(fd, file.bytes);
    QVERIFY(file.seals == 0 || ::fcntl(fd, F_ADD_SEALS, file.seals) == 0);
    Channel channel(true);
    const std::size_t length = announced < 0 ? file.bytes.size() : std::size_t(announced);
    QVERIFY(handover::SendSharedText(channel.out, fd, length, 300ms));
    ::close(fd);
    channel.closeOut();
    const std::optional<handover::Received> text = handover::ReceiveText(channel.in, 300ms);
    QCOMPARE(text.has_value(), expected.has_value());
    if (expected)
        QVERIFY(text->bytes == *expected);
}

// What the program makes: the text stays the keeper's, whole, after the
// program's file and everything it sent are gone; a pipe cannot carry the
// file, and the sender says so.
void TestHandOver::sharedTextOutlivesSender()
{
    const std::string text = sample(5 << 20);
    Channel channel(true);
    {
        handover::SharedText shared;
        QVERIFY(shared.valid());
        QVERIFY(shared.append(std::string_view(text).substr(0, 1000)));
        QVERIFY(shared.append(std::string_view(text).substr(1000)));
        QVERIFY(shared.seal());
        QVERIFY(shared.view() == text);
        QVERIFY(handover::SendSharedText(channel.out, shared.fd(), shared.view().size(), 300ms));
        Channel pipe(false);
        QVERIFY(!handover::SendSharedText(pipe.out, shared.fd(), shared.view().size(), 300ms));
    }
    channel.closeOut();
    std::optional<handover::Received> received = handover::ReceiveText(channel.in, 300ms);
    QVERIFY(received);
    QVERIFY(received->bytes == text);
    // Nothing else holds the mapping open.
    const std::weak_ptr<const void> owner = received->owner;
    received.reset();
    QVERIFY(owner.expired());
}

void TestHandOver::send_data()
{
    QTest::addColumn<bool>("socket");
    QTest::addColumn<int>("takes"); // bytes the peer reads before it stops; -1: all
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("sent");

    for (const bool socket : {true, false}) {
        const char *kind = socket ? "socket" : "pipe";
        QTest::addRow("%s: taken whole", kind) << socket << -1 << true << true;
        QTest::addRow("%s: peer gone halfway", kind) << socket << 100000 << true << false;
        QTest::addRow("%s: peer stalls", kind) << socket << 100000 << false << false;
        QTest::addRow("%s: peer takes nothing", kind) << socket << 0 << false << false;
    }
}

void TestHandOver::send()
{
    QFETCH(bool, socket);
    QFETCH(int, takes);
    QFETCH(bool, closes);
    QFETCH(bool, sent);

    // Larger than any socket or pipe buffer.
    const std::string text = sample(8 << 20);
    Channel channel(socket);
    std::promise<void> finished;
    std::string got;
    std::thread peer([&, done = finished.get_future()] {
        char buffer[65536];
        while (takes < 0 || got.size() < std::size_t(takes)) {
            const std::size_t want = takes < 0 ? sizeof buffer : std::min(sizeof buffer, takes - got.size());
            const ssize_t n = ::read(channel.in, buffer, want);
            if (n <= 0)
                break;
            got.append(buffer, std::size_t(n));
        }
        if (!closes)
            done.wait();
        channel.closeIn();
    });
    // A peer that takes the whole text may be held up on a busy machine;
    // the others stop for good, and the sender gives up on them.
    const std::chrono::milliseconds limit = sent ? kPatient : kGiveUp;
    auto sending =
        std::async(std::launch::async, handover::SendText, channel.out, std::string_view(text), limit);
    const bool inTime = sending.wait_for(limit * 2 + 10s) == std::future_status::ready;
    if (sending.wait_for(0s) == std::future_status::ready && takes < 0)
        channel.closeOut(); // the end, for a peer that reads all
    finished.set_value();
    if (!inTime)
        channel.closeIn();
    peer.join();
    const bool result = sending.get();
    QVERIFY2(inTime, "the sender waited on a stalled peer past its idle limit");
    QCOMPARE(result, sent);
    if (sent)
        QVERIFY(got == header(text.size()) + text);
}

void TestHandOver::answer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("held");

    QTest::newRow("held") << QByteArray("R") << true << true;
    QTest::newRow("held, stays open") << QByteArray("R") << false << true;
    QTest::newRow("ends without a word") << QByteArray() << true << false;
    QTest::newRow("silent") << QByteArray() << false << false;
    QTest::newRow("another byte") << QByteArray("x") << true << false;
}

void TestHandOver::answer()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, closes);
    QFETCH(bool, held);

    Channel channel(true);
    writeAll(channel.out, std::string_view(answer.constData(), std::size_t(answer.size())));
    if (closes)
        channel.closeOut();
    QCOMPARE(handover::AwaitHeld(channel.in, 200ms), held);
}

// Both sides on one socket, as the program and the keeper use it: the text,
// then the keeper's word, then the end of the stream.
void TestHandOver::roundTripOverOneSocket()
{
    const std::string text = sample(32 << 20);
    Channel channel(true);
    std::thread keeper([&] {
        const std::optional<handover::Received> kept = handover::ReceiveText(channel.in, 2s);
        if (kept && kept->bytes == text)
            handover::ReportHeld(channel.in);
        channel.closeIn();
    });
    const bool sent = handover::SendText(channel.out, text, 2s);
    const bool held = handover::AwaitHeld(channel.out, 5s);
    keeper.join();
    QVERIFY(sent);
    QVERIFY(held);
}

QTEST_APPLESS_MAIN(TestHandOver)

#include "tst_handover.moc"
