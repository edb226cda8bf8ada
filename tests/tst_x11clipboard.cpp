// The X11 clipboard backend against other X clients, each on a connection of
// its own in a thread: requestors that read what the backend serves, owners
// that serve it texts in one property or in chunks, refuse, fall silent or go
// away halfway. Needs a real X server (e2e/x11clipboard.sh starts Xvfb).
#include "KeeperLauncher.h"
#include "PasteRules.h"
#include "QtClipboardBackend.h"
#include "TClipboard.h"
#include "XSelection.h"
#include "support/XcbMessage.h"
#include "x11/X11ClipboardBackend.h"

#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// All the bytes of a file, read without moving its offset.
QByteArray fileBytes(int fd)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0)
        return {};
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    return ::pread(fd, bytes.data(), std::size_t(bytes.size()), 0) == status.st_size ? bytes : QByteArray();
}

// The stand-in for Qt's clipboard underneath: it logs what reaches it.
class FallbackBackend : public ClipboardBackend
{
public:
    QStringList log;
    bool holdsText = false;
    std::optional<QString> held;

    bool hasText() override
    {
        log << u"has-text"_s;
        return holdsText;
    }
    bool open() override { return true; }
    void close() override {}
    std::optional<QString> text() override
    {
        log << u"text"_s;
        return held;
    }
    void empty() override {}
    void store(const QString &stored) override { log << u"store "_s + stored; }
    void keepAfterExit() override { log << u"keep"_s; }
};

struct Connection
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_window_t window = xsel::CreateWindow(c);
    ~Connection() { xcb_disconnect(c); }

    xcb_atom_t atom(std::string_view name) const { return xsel::Atom(c, name); }

    // The next event that passes, within the time; nothing after it.
    template <typename Wanted> xcb_generic_event_t *wait(const Wanted &wanted, std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        for (;;) {
            xcb_flush(c);
            while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
                if (wanted(event))
                    return event;
                std::free(event);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left <= 0ms || xcb_connection_has_error(c))
                return nullptr;
            pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&pfd, 1, int(left.count()));
        }
    }

    std::pair<xcb_atom_t, std::string> take(xcb_atom_t property)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
            nullptr);
        std::pair<xcb_atom_t, std::string> result{XCB_ATOM_NONE, {}};
        if (reply) {
            result.first = reply->type;
            result.second.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                                 std::size_t(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return result;
    }
};

int typeOf(const xcb_generic_event_t *event)
{
    return event->response_type & 0x7f;
}

struct Fetched
{
    bool answered = false;
    bool refused = false;
    bool incremental = false;
    std::string type;
    std::string bytes;
};

std::string atomName(xcb_connection_t *c, xcb_atom_t atom)
{
    xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
    std::string name =
        reply ? std::string(xcb_get_atom_name_name(reply), std::size_t(xcb_get_atom_name_name_length(reply)))
              : std::string();
    std::free(reply);
    return name;
}

// Reads an answer from the property, following an incremental transfer; with
// abandonAfter it goes away after that many chunks.
void receive(Connection &peer, xcb_atom_t property, Fetched &fetched, int abandonAfter = -1)
{
    auto [type, bytes] = peer.take(property);
    xcb_flush(peer.c);
    if (type == peer.atom("INCR")) {
        fetched.incremental = true;
        for (int chunks = 0;; ++chunks) {
            if (chunks == abandonAfter)
                return;
            xcb_generic_event_t *more = peer.wait(
                [&](const xcb_generic_event_t *e) {
                    return typeOf(e) == XCB_PROPERTY_NOTIFY &&
                           reinterpret_cast<const xcb_property_notify_event_t *>(e)->atom == property &&
                           reinterpret_cast<const xcb_property_notify_event_t *>(e)->state ==
                               XCB_PROPERTY_NEW_VALUE;
                },
                5s);
            if (!more) {
                fetched.answered = false;
                return;
            }
            std::free(more);
            auto chunk = peer.take(property);
            xcb_flush(peer.c);
            type = chunk.first;
            if (chunk.second.empty())
                break;
            fetched.bytes += chunk.second;
        }
    } else {
        fetched.bytes = std::move(bytes);
    }
    fetched.type = atomName(peer.c, type);
}

xcb_selection_notify_event_t *awaitNotify(Connection &peer)
{
    return reinterpret_cast<xcb_selection_notify_event_t *>(
        peer.wait([](const xcb_generic_event_t *e) { return typeOf(e) == XCB_SELECTION_NOTIFY; }, 5s));
}

// Another program reading the clipboard in one target; with abandonAfter it
// goes away after that many chunks of an incremental transfer.
Fetched fetch(std::string target, int abandonAfter = -1)
{
    Connection peer;
    const xcb_atom_t property = peer.atom("PEER_DATA");
    const xcb_timestamp_t time = xsel::ServerTime(peer.c, peer.window);
    xcb_convert_selection(peer.c, peer.window, peer.atom("CLIPBOARD"), peer.atom(target), property, time);
    Fetched fetched;
    xcb_selection_notify_event_t *notify = awaitNotify(peer);
    if (!notify)
        return fetched;
    fetched.answered = true;
    fetched.refused = notify->property == XCB_ATOM_NONE;
    std::free(notify);
    if (!fetched.refused)
        receive(peer, property, fetched, abandonAfter);
    return fetched;
}

// Another program asking for several targets at once (MULTIPLE), each into
// a property of its own; the owner gives a refused one's property as None.
std::vector<Fetched> fetchMultiple(const std::vector<std::string> &targets)
{
    Connection peer;
    const xcb_atom_t list = peer.atom("PEER_MULTIPLE");
    std::vector<xcb_atom_t> pairs;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        pairs.push_back(peer.atom(targets[i]));
        pairs.push_back(peer.atom("PEER_DATA_" + std::to_string(i)));
    }
    xcb_change_property(peer.c, XCB_PROP_MODE_REPLACE, peer.window, list, peer.atom("ATOM_PAIR"), 32,
                        std::uint32_t(pairs.size()), pairs.data());
    const xcb_timestamp_t time = xsel::ServerTime(peer.c, peer.window);
    xcb_convert_selection(peer.c, peer.window, peer.atom("CLIPBOARD"), peer.atom("MULTIPLE"), list, time);
    std::vector<Fetched> fetched(targets.size());
    xcb_selection_notify_event_t *notify = awaitNotify(peer);
    const bool answered = notify && notify->property == list;
    std::free(notify);
    if (!answered)
        return fetched;
    const auto [type, bytes] = peer.take(list);
    std::vector<xcb_atom_t> answer(bytes.size() / 4);
    std::memcpy(answer.data(), bytes.data(), answer.size() * 4);
    if (answer.size() != pairs.size())
        return fetched;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        fetched[i].answered = answer[2 * i] == pairs[2 * i];
        fetched[i].refused = answer[2 * i + 1] == XCB_ATOM_NONE;
        if (fetched[i].answered && !fetched[i].refused)
            receive(peer, pairs[2 * i + 1], fetched[i]);
    }
    return fetched;
}

// Runs a fetch while this thread's event loop serves the clipboard.
template <typename Fetch> auto served(Fetch fetch)
{
    auto result = std::async(std::launch::async, fetch);
    QElapsedTimer timer;
    timer.start();
    while (result.wait_for(0s) != std::future_status::ready && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result.get();
}

Fetched fetchServed(const std::string &target, int abandonAfter = -1)
{
    return served([&] { return fetch(target, abandonAfter); });
}

// Another program owning the clipboard. It serves the targets it is given,
// in chunks of `chunk` bytes when that is set, and can fall silent or go
// away after a number of chunks, or send its text over and over without end.
enum class Answer {
    Serve,
    Refuse,          // lists the text in TARGETS, then refuses to convert it
    NeverWrite,      // names a property it never writes
    BogusThenSilent, // answers in a type that is no text, then falls silent
};

struct OwnerSpec
{
    std::map<std::string, std::pair<std::string, std::string>> targets; // target: type, bytes
    std::size_t chunk = 0;
    bool silent = false;
    int vanishAfter = -1;
    Answer answer = Answer::Serve;
    std::chrono::milliseconds pause{0}; // before each chunk
    int silentAfter = -1;               // chunks sent before it stops, still connected
    std::uint32_t announce = 0;         // the size an incremental transfer announces, if not the real one
    bool endless = false;               // starts its text over, never sends the closing chunk
};

class Owner
{
public:
    explicit Owner(OwnerSpec spec) : m_spec(std::move(spec))
    {
        std::promise<void> owning;
        auto owned = owning.get_future();
        m_thread = std::thread([this, owning = std::move(owning)]() mutable { run(owning); });
        owned.wait();
    }
    ~Owner()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run(std::promise<void> &owning)
    {
        Connection own;
        const xcb_atom_t clipboard = own.atom("CLIPBOARD"), targets = own.atom("TARGETS"),
                         incr = own.atom("INCR");
        xcb_set_selection_owner(own.c, own.window, clipboard, xsel::ServerTime(own.c, own.window));
        xsel::Owner(own.c, clipboard);
        owning.set_value();
        struct Transfer
        {
            xcb_window_t requestor;
            xcb_atom_t property, type;
            std::string bytes;
            std::size_t offset = 0;
            int chunks = 0;
        };
        std::vector<Transfer> transfers;
        bool quiet = m_spec.silent;
        while (!m_stop) {
            xcb_generic_event_t *event = own.wait([](const xcb_generic_event_t *) { return true; }, 20ms);
            if (!event)
                continue;
            if (quiet) {
                std::free(event);
                continue;
            }
            if (typeOf(event) == XCB_SELECTION_REQUEST) {
                const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
                const std::string target = atomName(own.c, request.target);
                xcb_atom_t answer = request.property;
                if (request.target == targets) {
                    std::vector<xcb_atom_t> list{targets};
                    for (const auto &[name, value] : m_spec.targets)
                        list.push_back(own.atom(name));
                    xcb_change_property(own.c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                        XCB_ATOM_ATOM, 32, std::uint32_t(list.size()), list.data());
                } else if (const auto it = m_spec.targets.find(target);
                           it != m_spec.targets.end() && m_spec.answer == Answer::Refuse) {
                    answer = XCB_ATOM_NONE;
                } else if (it != m_spec.targets.end() && m_spec.answer == Answer::NeverWrite) {
                } else if (it != m_spec.targets.end() && m_spec.answer == Answer::BogusThenSilent) {
                    xcb_change_property(own.c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                        own.atom("BOGUS"), 8, 4, "abcd");
                    quiet = true;
                } else if (it != m_spec.targets.end()) {
                    const xcb_atom_t type = own.atom(it->second.first);
                    const std::string &bytes = it->second.second;
                    if (m_spec.chunk != 0 && bytes.size() > m_spec.chunk) {
                        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                        xcb_change_window_attributes(own.c, request.requestor, XCB_CW_EVENT_MASK, &events);
                        const auto size =
                            m_spec.announce != 0 ? m_spec.announce : std::uint32_t(bytes.size());
                        xcb_change_property(own.c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                            incr, 32, 1, &size);
                        transfers.push_back({request.requestor, request.property, type, bytes});
                    } else {
                        xcb_change_property(own.c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                            type, 8, std::uint32_t(bytes.size()), bytes.data());
                    }
                } else {
                    answer = XCB_ATOM_NONE;
                }
                xsel::Notify(own.c, request, answer);
            } else if (typeOf(event) == XCB_PROPERTY_NOTIFY) {
                const auto &notify = *reinterpret_cast<xcb_property_notify_event_t *>(event);
                for (auto it = transfers.begin(); it != transfers.end(); ++it) {
                    if (it->requestor != notify.window || it->property != notify.atom ||
                        notify.state != XCB_PROPERTY_DELETE)
                        continue;
                    if (it->chunks == m_spec.vanishAfter) {
                        std::free(event);
                        return; // the connection closes, and the clipboard with it
                    }
                    if (it->chunks++ == m_spec.silentAfter) {
                        quiet = true;
                        break;
                    }
                    for (auto left = m_spec.pause; left > 0ms && !m_stop; left -= 10ms)
                        std::this_thread::sleep_for(10ms);
                    const std::size_t length = std::min(m_spec.chunk, it->bytes.size() - it->offset);
                    xcb_change_property(own.c, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type,
                                        8, std::uint32_t(length), it->bytes.data() + it->offset);
                    it->offset += length;
                    if (m_spec.endless && it->offset == it->bytes.size())
                        it->offset = 0;
                    if (length == 0)
                        transfers.erase(it);
                    break;
                }
            }
            std::free(event);
            xcb_flush(own.c);
        }
    }

    OwnerSpec m_spec;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The window manager's side of _NET_WM_PING: pings the window every 50 ms
// and keeps the longest time an answer took, counting one still awaited.
class Pinger
{
public:
    explicit Pinger(xcb_window_t window) : m_thread([this, window] { run(window); }) {}
    ~Pinger() { Stop(); }

    std::chrono::milliseconds Stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        return m_longest;
    }
    int Answered() const { return m_answered; }

private:
    void run(xcb_window_t window)
    {
        Connection wm;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(wm.c)).data->root;
        // Answers go to the root window, for the window manager; Qt sends
        // them for structure notifications, others for substructure ones.
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(wm.c, root, XCB_CW_EVENT_MASK, &events);
        const xcb_atom_t protocols = wm.atom("WM_PROTOCOLS"), ping = wm.atom("_NET_WM_PING");
        for (std::uint32_t serial = 1; !m_stop; ++serial) {
            sendClientMessage(wm.c, window, protocols, {ping, serial, window, 0, 0});
            const auto sent = std::chrono::steady_clock::now();
            bool answered = false;
            while (!answered && !m_stop) {
                xcb_generic_event_t *answer = wm.wait(
                    [&](const xcb_generic_event_t *e) {
                        const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(e);
                        return typeOf(e) == XCB_CLIENT_MESSAGE && m->data.data32[0] == ping &&
                               m->data.data32[1] == serial;
                    },
                    20ms);
                answered = answer != nullptr;
                std::free(answer);
            }
            m_longest = std::max(m_longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - sent));
            if (answered)
                ++m_answered;
            for (int i = 0; i < 5 && !m_stop; ++i)
                std::this_thread::sleep_for(10ms);
        }
    }

    std::atomic<bool> m_stop{false};
    std::chrono::milliseconds m_longest{0};
    int m_answered = 0;
    std::thread m_thread;
};

// A paste as the commands make it: the test for text, then the text; a
// failure is what the error box would show.
struct Pasted
{
    std::optional<QString> text;
    QString failure;
};

Pasted pasteCommand(TClipboard &clipboard)
{
    try {
        if (!clipboard.HasText())
            return {};
        return {clipboard.AsText(), {}};
    } catch (const std::exception &e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

// A text with Polish letters, characters outside the BMP and line breaks,
// `size` bytes of UTF-8 or a little more.
QString sample(qsizetype size)
{
    const QString line = u"Zażółć gęślą jaźń 😀🎉 ŻÓŁW 𝄞 abc\n"_s;
    QString text;
    while (text.toUtf8().size() < size)
        text += line;
    return text;
}

// Small limits reach the incremental transfer with a text of kilobytes; the
// short silence limits keep the silent owners' cases short.
constexpr std::size_t kSingle = 3000;
constexpr std::size_t kChunk = 1000;
const paste::Limits kLimits{paste::kFixedCeiling, 300ms, 600ms};

} // namespace

Q_DECLARE_METATYPE(OwnerSpec)

class TestX11Clipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void servesEveryTextTarget_data();
    void servesEveryTextTarget();
    void storeKeepsNoReference_data();
    void storeKeepsNoReference();
    void requestorGoingAwayMidTransfer();
    void readsAnotherProgram_data();
    void readsAnotherProgram();
    void lineBreaksAndNulsFromAnotherProgram_data();
    void lineBreaksAndNulsFromAnotherProgram();
    void qtAndOwnConnectionHandOver();
    void keepAfterExit_data();
    void keepAfterExit();
    void keeperLauncher_data();
    void keeperLauncher();
    void pasteWithoutText_data();
    void pasteWithoutText();
    void windowAnswersWhilePasteWaits_data();
    void windowAnswersWhilePasteWaits();
    void announcedSizeIsNotReserved();
    void servesMultiple_data();
    void servesMultiple();
    void endedTransferStopsWatching_data();
    void endedTransferStopsWatching();

private:
    std::unique_ptr<ClipboardBackend> make(QByteArray *kept = nullptr, bool keeperWorks = true,
                                           const paste::Limits &limits = kLimits);

    FallbackBackend *m_fallback = nullptr;
    std::unique_ptr<ClipboardBackend> m_backend;
};

std::unique_ptr<ClipboardBackend> TestX11Clipboard::make(QByteArray *kept, bool keeperWorks,
                                                         const paste::Limits &limits)
{
    auto fallback = std::make_unique<FallbackBackend>();
    m_fallback = fallback.get();
    X11ClipboardOptions options;
    options.limits = limits;
    options.singleLimit = kSingle;
    options.chunk = kChunk;
    return makeX11ClipboardBackend(
        std::move(fallback),
        [kept, keeperWorks](QByteArrayView utf8, int sharedFile) {
            if (kept) {
                *kept = utf8.toByteArray(); // the bytes are only lent
                // A keeper maps the file instead: it must hold the same.
                if (sharedFile >= 0 && fileBytes(sharedFile) != *kept)
                    *kept = "the shared file holds other bytes";
            }
            return keeperWorks;
        },
        options);
}

void TestX11Clipboard::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
}

void TestX11Clipboard::init()
{
    m_backend = make();
    QVERIFY(m_backend);
}

void TestX11Clipboard::cleanup()
{
    m_backend.reset();
    if (QGuiApplication::clipboard()->ownsClipboard())
        QGuiApplication::clipboard()->clear();
}

void TestX11Clipboard::servesEveryTextTarget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("incremental");

    const QString small = u"Zażółć 😀 é\n"_s;
    const QString large = sample(20 * kChunk + 7); // a last chunk of its own
    const QByteArray latin1 = "Za?\xF3?? ? \xE9\n";
    QTest::newRow("UTF8_STRING") << small << u"UTF8_STRING"_s << u"UTF8_STRING"_s << small.toUtf8() << false;
    QTest::newRow("text/plain;charset=utf-8")
        << small << u"text/plain;charset=utf-8"_s << u"text/plain;charset=utf-8"_s << small.toUtf8() << false;
    QTest::newRow("TEXT") << small << u"TEXT"_s << u"UTF8_STRING"_s << small.toUtf8() << false;
    QTest::newRow("STRING") << small << u"STRING"_s << u"STRING"_s << latin1 << false;
    QTest::newRow("empty") << QString() << u"UTF8_STRING"_s << u"UTF8_STRING"_s << QByteArray() << false;
    QTest::newRow("at the limit") << u"a"_s.repeated(kSingle) << u"UTF8_STRING"_s << u"UTF8_STRING"_s
                                  << QByteArray(kSingle, 'a') << false;
    QTest::newRow("incremental") << large << u"UTF8_STRING"_s << u"UTF8_STRING"_s << large.toUtf8() << true;
    // The text is converted a piece of 65536 characters at a time: a pair of
    // surrogates across two pieces, and a lone one there, come out as they
    // would converted at once.
    const QString pair = u"a"_s.repeated(65535) + u"😀b"_s;
    QTest::newRow("pair across pieces")
        << pair << u"UTF8_STRING"_s << u"UTF8_STRING"_s << pair.toUtf8() << true;
    const QString lone = u"a"_s.repeated(65535) + QChar(0xD83D) + u"b"_s + QChar(0xDE00);
    QTest::newRow("lone surrogates") << lone << u"UTF8_STRING"_s << u"UTF8_STRING"_s << lone.toUtf8() << true;
    QTest::newRow("TARGETS") << small << u"TARGETS"_s << u"ATOM"_s << QByteArray() << false;
}

void TestX11Clipboard::servesEveryTextTarget()
{
    QFETCH(QString, text);
    QFETCH(QString, target);
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, incremental);

    m_backend->store(text);
    const Fetched fetched = fetchServed(target.toStdString());
    QVERIFY(fetched.answered);
    QVERIFY(!fetched.refused);
    QCOMPARE(QString::fromStdString(fetched.type), type);
    QCOMPARE(fetched.incremental, incremental);
    if (target == u"TARGETS"_s) {
        Connection peer;
        const auto *atoms = reinterpret_cast<const xcb_atom_t *>(fetched.bytes.data());
        QStringList names;
        for (std::size_t i = 0; i < fetched.bytes.size() / 4; ++i)
            names << QString::fromStdString(atomName(peer.c, atoms[i]));
        for (const QString &name : {u"TIMESTAMP"_s, u"UTF8_STRING"_s, u"STRING"_s, u"TEXT"_s})
            QVERIFY2(names.contains(name), qPrintable(names.join(u' ')));
    } else {
        QCOMPARE(QByteArray::fromStdString(fetched.bytes), bytes);
    }
    // Our own paste answers from memory.
    QCOMPARE(m_backend->hasText(), true);
    QCOMPARE(m_backend->text(), std::optional(QString::fromUtf8(text.toUtf8())));
    QVERIFY(m_fallback->log.isEmpty());
}

// A stored text is the caller's alone once the store has returned: a kept
// reference would make the panel, which shares its text, copy all of it on
// its next change. Qt's clipboard keeps the UTF-8 bytes, not the string.
void TestX11Clipboard::storeKeepsNoReference_data()
{
    QTest::addColumn<QString>("backend");

    QTest::newRow("own connection") << u"own"_s;
    QTest::newRow("Qt's clipboard") << u"Qt"_s;
    QTest::newRow("clipboard object") << u"TClipboard"_s;
}

void TestX11Clipboard::storeKeepsNoReference()
{
    QFETCH(QString, backend);

    const QString text = sample(3 * kSingle);
    const QString expected(text.constData(), text.size()); // a buffer of its own
    QVERIFY(text.isDetached());
    if (backend == u"own"_s) {
        m_backend->store(text);
    } else if (backend == u"Qt"_s) {
        m_backend.reset();
        QtClipboardBackend qt(false);
        qt.store(text);
        QVERIFY(QGuiApplication::clipboard()->ownsClipboard());
        QCOMPARE(qt.text(), std::optional(expected));
    } else {
        TClipboard clipboard(std::move(m_backend));
        clipboard.SetAsText(text);
        m_backend = clipboard.SetBackend(nullptr);
    }
    QVERIFY2(text.isDetached(), "the clipboard still shares the stored string");
    QCOMPARE(QByteArray::fromStdString(fetchServed("UTF8_STRING").bytes), expected.toUtf8());
}

// A requestor that goes away in the middle of a transfer leaves the backend
// serving the next one whole.
void TestX11Clipboard::requestorGoingAwayMidTransfer()
{
    const QString text = sample(10 * kChunk);
    m_backend->store(text);
    const Fetched abandoned = fetchServed("UTF8_STRING", 2);
    QVERIFY(abandoned.incremental);
    const Fetched whole = fetchServed("UTF8_STRING");
    QVERIFY(whole.incremental);
    QCOMPARE(QByteArray::fromStdString(whole.bytes), text.toUtf8());
}

void TestX11Clipboard::readsAnotherProgram_data()
{
    QTest::addColumn<QByteArray>("bytes"); // served as UTF8_STRING unless `type` says otherwise
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<QString>("fallback");

    const QByteArray polish = sample(100).toUtf8();
    // Chunks of an odd size split two- and four-byte sequences between them.
    const QByteArray large = sample(30 * kChunk).toUtf8();
    const QByteArray invalid = "ab\xFF"
                               "cd\xC3(\xE2\x82"
                               "e\xF0\x9F\x98";
    const auto decoded = [](const QByteArray &utf8) { return std::optional(QString::fromUtf8(utf8)); };
    QTest::newRow("one property") << polish << QString() << 0 << true << decoded(polish) << QString();
    QTest::newRow("chunks") << large << QString() << 997 << true << decoded(large) << QString();
    QTest::newRow("invalid UTF-8") << invalid << QString() << 0 << true << decoded(invalid) << QString();
    QTest::newRow("invalid UTF-8 in chunks")
        << invalid.repeated(300) << QString() << 997 << true << decoded(invalid.repeated(300)) << QString();
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "x")
                                     << QString() << 0 << true << std::optional(u"\uFEFFx"_s) << QString();
    QTest::newRow("empty") << QByteArray() << QString() << 0 << true << std::optional(QString()) << QString();
    // Owners without UTF8_STRING: Latin-1 is read here too. Qt is never
    // asked for another program's text: it would give an empty text for
    // none, and the panel would be emptied.
    QTest::newRow("STRING only") << QByteArray("caf\xE9") << u"STRING"_s << 0 << true
                                 << std::optional(u"café"_s) << QString();
    QTest::newRow("picture only") << QByteArray("\x89PNG") << u"image/png"_s << 0 << false
                                  << std::optional<QString>() << QString();
}

void TestX11Clipboard::readsAnotherProgram()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, type);
    QFETCH(int, chunk);
    QFETCH(bool, hasText);
    QFETCH(std::optional<QString>, text);
    QFETCH(QString, fallback);

    m_fallback->held = u"od Qt"_s;
    OwnerSpec spec;
    const std::string target = type.isEmpty() ? "UTF8_STRING" : type.toStdString();
    spec.targets[target] = {target, bytes.toStdString()};
    spec.chunk = std::size_t(chunk);
    Owner owner(spec);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_backend->hasText(), hasText);
    QCOMPARE(m_backend->text(), text);
    QCOMPARE(m_fallback->log.join(u','), fallback);
    QVERIFY2(timer.elapsed() < 2000, "an owner was waited for longer than the timeout");
}

// The clipboard object ends the text at a NUL and leaves line breaks as they
// came (the panel makes them its own); the backend's word that the text has
// no NUL must not hide one in a late chunk.
void TestX11Clipboard::lineBreaksAndNulsFromAnotherProgram_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QByteArray lines = QByteArray("wiersz\n").repeated(1000);
    QTest::newRow("plain") << lines << QString::fromUtf8(lines);
    QTest::newRow("CR LF in the last chunk")
        << lines + "a\r\nb\rc" << QString::fromUtf8(lines) + u"a\r\nb\rc"_s;
    QTest::newRow("NUL in the last chunk")
        << lines + QByteArray("a\0b", 3) << QString::fromUtf8(lines) + u"a"_s;
    QTest::newRow("CR in one property") << QByteArray("a\r\nb") << u"a\r\nb"_s;
}

void TestX11Clipboard::lineBreaksAndNulsFromAnotherProgram()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    OwnerSpec spec;
    spec.targets["UTF8_STRING"] = {"UTF8_STRING", bytes.toStdString()};
    spec.chunk = 997;
    Owner owner(spec);
    TClipboard clipboard(std::move(m_backend));
    QCOMPARE(clipboard.AsText(), std::optional(text));
}

// Qt's own clipboard and ours take the clipboard from each other (the
// panel's keys copy through Qt); whoever holds it answers a paste at once,
// without asking the X server to ask ourselves.
void TestX11Clipboard::qtAndOwnConnectionHandOver()
{
    m_backend.reset();
    TClipboard *clipboard = Clipboard();
    QClipboard *qt = QGuiApplication::clipboard();
    QElapsedTimer timer;
    timer.start();

    clipboard->SetAsText(u"nasz tekst"_s);
    QCOMPARE(QByteArray::fromStdString(fetchServed("UTF8_STRING").bytes), "nasz tekst");
    QVERIFY(!qt->ownsClipboard());

    qt->setText(u"tekst Qt"_s);
    QVERIFY(qt->ownsClipboard());
    QVERIFY(clipboard->HasText());
    QCOMPARE(clipboard->AsText(), std::optional(u"tekst Qt"_s));
    QCOMPARE(QByteArray::fromStdString(fetchServed("UTF8_STRING").bytes), "tekst Qt");

    clipboard->SetAsText(u"znów nasz"_s);
    QTRY_VERIFY(!qt->ownsClipboard());
    QCOMPARE(clipboard->AsText(), std::optional(u"znów nasz"_s));
    QCOMPARE(QByteArray::fromStdString(fetchServed("UTF8_STRING").bytes), "znów nasz");
    QVERIFY2(timer.elapsed() < 3000, "a paste waited for its own program");
}

void TestX11Clipboard::keepAfterExit_data()
{
    QTest::addColumn<QString>("holder"); // us, Qt or another program
    QTest::addColumn<bool>("keeperWorks");
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<QString>("fallback");

    const QString text = u"Zażółć 😀"_s;
    QTest::newRow("kept") << u"us"_s << true << text.toUtf8() << u"keep"_s;
    // Without the keeper Qt gets the whole text, for its own hand-over at the
    // end; Qt's part starts no keeper of its own.
    QTest::newRow("no keeper") << u"us"_s << false << text.toUtf8() << u"store "_s + text + u",keep"_s;
    QTest::newRow("not ours") << u"other"_s << true << QByteArray() << u"keep"_s;
    // A copy through the panel's own keys is Qt's; one keeper takes it too.
    QTest::newRow("Qt's") << u"Qt"_s << true << QByteArray("tekst Qt") << u"text,keep"_s;
    QTest::newRow("Qt's, no keeper") << u"Qt"_s << false << QByteArray("tekst Qt") << u"text,keep"_s;
}

void TestX11Clipboard::keepAfterExit()
{
    QFETCH(QString, holder);
    QFETCH(bool, keeperWorks);
    QFETCH(QByteArray, kept);
    QFETCH(QString, fallback);

    QByteArray handed;
    m_backend = make(&handed, keeperWorks);
    if (holder != u"Qt"_s)
        m_backend->store(u"Zażółć 😀"_s);
    std::optional<Owner> other;
    if (holder == u"other"_s)
        other.emplace(OwnerSpec{});
    QWindow window; // its events bring Qt's idea of the server time up to date
    if (holder == u"Qt"_s) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        m_fallback->held = u"tekst Qt"_s;
        QGuiApplication::clipboard()->setText(u"tekst Qt"_s);
        QTRY_VERIFY(QGuiApplication::clipboard()->ownsClipboard());
    }
    m_backend->keepAfterExit();
    QCOMPARE(handed, kept);
    QCOMPARE(m_fallback->log.join(u','), fallback);
}

// The real launcher with keepers that fail in each way, and the real
// keeper. A failed hand-over leaves the clipboard with the program, whole;
// it takes at most the hand-over's idle limits.
void TestX11Clipboard::keeperLauncher_data()
{
    QTest::addColumn<QString>("script"); // a shell script, or empty for the real keeper
    QTest::addColumn<bool>("held");

    QTest::newRow("real keeper") << QString() << true;
    QTest::newRow("dies mid-hand-over") << u"exec head -c 100000 >/dev/null"_s << false;
    QTest::newRow("takes nothing") << u"exec sleep 60"_s << false;
    QTest::newRow("takes all, never answers") << u"exec cat >/dev/null"_s << false;
    QTest::newRow("ends without a word") << u"exec cat >/dev/null <&-"_s << false;
}

void TestX11Clipboard::keeperLauncher()
{
    QFETCH(QString, script);
    QFETCH(bool, held);

    QTemporaryDir dir;
    QByteArray path = qgetenv("WIRULAK_KEEPER");
    if (!script.isEmpty()) {
        QFile file(dir.filePath(u"keeper"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script.toUtf8() + "\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        path = QFile::encodeName(file.fileName());
    }
    QVERIFY2(!path.isEmpty(), "WIRULAK_KEEPER names no keeper");

    const QString before = u"przed"_s;
    m_backend->store(before);
    // Larger than a socket's buffer, and than one property.
    const QByteArray text = sample(4096).toUtf8().repeated(1024);
    QCOMPARE(StartKeeperAt(path, text), held);
    const Fetched fetched = fetchServed("UTF8_STRING");
    QVERIFY(fetched.answered);
    QCOMPARE(QByteArray::fromStdString(fetched.bytes), held ? text : before.toUtf8());
    if (held)
        Owner other(OwnerSpec{}); // the keeper ends once another program owns the clipboard
}

void TestX11Clipboard::pasteWithoutText_data()
{
    QTest::addColumn<OwnerSpec>("spec");
    QTest::addColumn<QString>("failure"); // what the error box says; nothing for no text

    const std::string bytes = sample(30 * kChunk).toStdString();
    const std::pair<std::string, std::string> text{"UTF8_STRING", bytes};
    const std::pair<std::string, std::string> latin1{"STRING", "caf\xE9"};
    const auto owner = [&](Answer answer) {
        OwnerSpec spec;
        spec.targets = {{"UTF8_STRING", text}, {"STRING", latin1}};
        spec.answer = answer;
        return spec;
    };
    const QString silentOwner = paste::failureMessage(paste::Outcome::Silent, kLimits);
    const QString cutShort = paste::failureMessage(paste::Outcome::CutShort, kLimits);
    QTest::newRow("refuses") << owner(Answer::Refuse) << QString();
    QTest::newRow("never writes") << owner(Answer::NeverWrite) << QString();
    QTest::newRow("bogus type, then silent") << owner(Answer::BogusThenSilent) << silentOwner;
    OwnerSpec silent = owner(Answer::Serve);
    silent.silent = true;
    QTest::newRow("silent") << silent << silentOwner;
    OwnerSpec stops = owner(Answer::Serve);
    stops.chunk = 997;
    stops.silentAfter = 3;
    QTest::newRow("stops mid-transfer") << stops << silentOwner;
    OwnerSpec gone = stops;
    gone.silentAfter = -1;
    gone.vanishAfter = 3;
    QTest::newRow("gone mid-transfer") << gone << cutShort;
    // Every chunk of the text sent, but not the empty one that ends it.
    const int chunks = int((bytes.size() + 996) / 997);
    OwnerSpec unfinished = stops;
    unfinished.silentAfter = chunks;
    QTest::newRow("stops before the closing chunk") << unfinished << silentOwner;
    OwnerSpec goneUnfinished = gone;
    goneUnfinished.vanishAfter = chunks;
    QTest::newRow("gone before the closing chunk") << goneUnfinished << cutShort;
    OwnerSpec slow = owner(Answer::Serve);
    slow.chunk = 997;
    slow.pause = 600ms;
    QTest::newRow("too slow a trickle") << slow << silentOwner;
}

// One rule on every path: a paste that gets no text says so, and Qt, which
// would give an empty text instead, is not asked. A transfer that does not
// end as it should is never the text, and the user is told why; an owner
// that goes away is not waited for.
void TestX11Clipboard::pasteWithoutText()
{
    QFETCH(OwnerSpec, spec);
    QFETCH(QString, failure);

    FallbackBackend *fallback = m_fallback;
    fallback->holdsText = true;
    fallback->held = QString();
    TClipboard clipboard(std::move(m_backend));
    Owner owner(spec);
    QElapsedTimer timer;
    timer.start();
    const Pasted pasted = pasteCommand(clipboard);
    QCOMPARE(pasted.text, std::optional<QString>());
    QCOMPARE(pasted.failure, failure);
    QVERIFY2(!fallback->log.contains(u"text"_s), qPrintable(fallback->log.join(u',')));
    if (spec.vanishAfter >= 0)
        QVERIFY2(timer.elapsed() < kLimits.between.count(), "an owner that went away was waited for");
}

void TestX11Clipboard::windowAnswersWhilePasteWaits_data()
{
    QTest::addColumn<OwnerSpec>("spec");
    QTest::addColumn<qulonglong>("ceiling");
    QTest::addColumn<QString>("action"); // once the pointer shows the wait
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<QString>("failure");

    const paste::Limits standard = paste::Limits::standard();
    const QString silent = paste::failureMessage(paste::Outcome::Silent, standard);
    const QString text = sample(12 * 997);
    OwnerSpec stopped;
    stopped.targets["UTF8_STRING"] = {"UTF8_STRING", text.toStdString()};
    stopped.silent = true;
    QTest::newRow("stopped owner") << stopped << qulonglong(standard.ceiling) << QString()
                                   << std::optional<QString>() << silent;
    // A chunk every 4 s, the first too: the owner has not begun to answer.
    OwnerSpec trickle = stopped;
    trickle.silent = false;
    trickle.chunk = 997;
    trickle.pause = 4s;
    QTest::newRow("trickle every 4 s")
        << trickle << qulonglong(standard.ceiling) << QString() << std::optional<QString>() << silent;
    // Keeps arriving: read to its end, some seconds in all.
    OwnerSpec steady = trickle;
    steady.pause = 250ms;
    QTest::newRow("steady trickle") << steady << qulonglong(standard.ceiling) << QString()
                                    << std::optional(text) << QString();
    // Without end: given up at the ceiling, or when the user presses Esc or
    // asks the window to close.
    OwnerSpec endless;
    endless.chunk = 64 << 10;
    endless.targets["UTF8_STRING"] = {"UTF8_STRING", std::string(2 * endless.chunk, 'x')};
    endless.endless = true;
    paste::Limits small = standard;
    small.ceiling = 256 << 10;
    QTest::newRow("endless") << endless << qulonglong(small.ceiling) << QString() << std::optional<QString>()
                             << paste::failureMessage(paste::Outcome::TooLarge, small);
    QTest::newRow("endless, Esc") << endless << qulonglong(256) * (1 << 20) << u"Esc"_s
                                  << std::optional<QString>() << QString();
    QTest::newRow("endless, close request")
        << endless << qulonglong(256) * (1 << 20) << u"close"_s << std::optional<QString>() << QString();
}

// A window that counts the keys that reach it.
class KeyWindow : public QWindow
{
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keys; }
};

// Whatever the owner does, the window answers the window manager's pings
// within a second during a paste, and an owner that sends nothing is given
// up on within a second; one whose text keeps arriving is read whole. Esc
// and a close request cancel a paste without reaching the window: it stays,
// and gets no key. The pointer shows the wait meanwhile.
void TestX11Clipboard::windowAnswersWhilePasteWaits()
{
    QFETCH(OwnerSpec, spec);
    QFETCH(qulonglong, ceiling);
    QFETCH(QString, action);
    QFETCH(std::optional<QString>, text);
    QFETCH(QString, failure);

    KeyWindow window;
    window.resize(120, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    paste::Limits limits = paste::Limits::standard();
    limits.ceiling = std::size_t(ceiling);
    TClipboard clipboard(make(nullptr, true, limits));
    Owner owner(spec);

    // The wait for the text, not the short one for the list of targets
    // before it, is the one the pointer shows.
    std::optional<Qt::CursorShape> cursor;
    QTimer watch;
    watch.start(20ms);
    connect(&watch, &QTimer::timeout, &window, [&] {
        const QCursor *shown = QGuiApplication::overrideCursor();
        if (!shown || cursor)
            return;
        cursor = shown->shape();
        if (action == u"Esc"_s) {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else if (action == u"close"_s) {
            Connection wm;
            const xcb_atom_t protocols = wm.atom("WM_PROTOCOLS"), close = wm.atom("WM_DELETE_WINDOW");
            sendClientMessage(wm.c, xcb_window_t(window.winId()), protocols,
                              {close, XCB_CURRENT_TIME, 0, 0, 0});
            // A round trip: a busy X server may drop what a client sent
            // right before it went.
            std::free(xcb_get_input_focus_reply(wm.c, xcb_get_input_focus(wm.c), nullptr));
        }
    });
    QElapsedTimer timer;
    timer.start();
    Pinger pinger(xcb_window_t(window.winId()));
    const Pasted pasted = pasteCommand(clipboard);
    const qint64 took = timer.elapsed();
    const std::chrono::milliseconds longest = pinger.Stop();
    qInfo("paste ended after %lld ms; longest wait for a ping's answer %lld ms (%d answered)", took,
          qint64(longest.count()), pinger.Answered());
    QCOMPARE(pasted.text, text);
    QCOMPARE(pasted.failure, failure);
    QVERIFY2(longest < 1s, "the window did not answer a ping within a second");
    if (pasted.failure == paste::failureMessage(paste::Outcome::Silent, limits))
        QVERIFY2(took < 1000, "a silent owner was waited for a second or longer");
    if (!action.isEmpty()) {
        QCOMPARE(cursor, std::optional(Qt::WaitCursor));
        QVERIFY2(took < 2000, "the paste went on after it was cancelled");
    }
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(window.isVisible());
    QCOMPARE(window.keys, 0);
}

// An owner announcing 900 MB and sending 32 bytes: memory is taken for what
// arrives. Without the sanitizers, which reserve terabytes of address space
// themselves, the test runs under a limit that the announced size breaks.
void TestX11Clipboard::announcedSizeIsNotReserved()
{
    const QByteArray text = "32 bajty: zażółć gęśl jaź";
    QCOMPARE(text.size(), 32);
    OwnerSpec spec;
    spec.targets["UTF8_STRING"] = {"UTF8_STRING", text.toStdString()};
    spec.chunk = 16;
    spec.announce = 900u << 20;
    Owner owner(spec);

    std::optional<rlimit> before;
#ifndef __SANITIZE_ADDRESS__
    QFile status(u"/proc/self/status"_s);
    QVERIFY(status.open(QIODevice::ReadOnly));
    qint64 size = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            size = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    QVERIFY(size > 0);
    before.emplace();
    QCOMPARE(::getrlimit(RLIMIT_AS, &*before), 0);
    rlimit limited = *before;
    limited.rlim_cur = rlim_t(size) + (rlim_t(768) << 20);
    QCOMPARE(::setrlimit(RLIMIT_AS, &limited), 0);
#endif
    std::optional<QString> pasted;
    try {
        pasted = m_backend->text();
    } catch (const std::bad_alloc &) {
    }
    if (before)
        ::setrlimit(RLIMIT_AS, &*before);
    QCOMPARE(pasted, std::optional(QString::fromUtf8(text)));
}

void TestX11Clipboard::servesMultiple_data()
{
    QTest::addColumn<bool>("keeper"); // else the program's serving thread
    QTest::addColumn<QByteArray>("text");

    // ASCII, so that STRING gives the same bytes.
    const QByteArray small = "Ala ma kota\n";
    // Past the keeper's single property too: each pair's transfer in chunks.
    const QByteArray large = QByteArray("wiersz tekstu\n").repeated(30000);
    QTest::newRow("program") << false << small;
    QTest::newRow("program, in chunks") << false << large;
    QTest::newRow("keeper") << true << small;
    QTest::newRow("keeper, in chunks") << true << large;
}

// MULTIPLE, which the X clipboard convention asks every owner to serve: each
// pair converted into its property, a refused one (an unknown target, or
// MULTIPLE inside MULTIPLE) marked by None in the list.
void TestX11Clipboard::servesMultiple()
{
    QFETCH(bool, keeper);
    QFETCH(QByteArray, text);

    if (keeper)
        QVERIFY(StartKeeperAt(qgetenv("WIRULAK_KEEPER"), text));
    else
        m_backend->store(QString::fromUtf8(text));
    const std::vector<Fetched> fetched = served([] {
        return fetchMultiple({"UTF8_STRING", "NO_SUCH_TARGET", "STRING", "MULTIPLE", "TARGETS"});
    });
    QCOMPARE(fetched.size(), std::size_t(5));
    for (const Fetched &one : fetched)
        QVERIFY(one.answered);
    for (std::size_t i : {0, 2}) {
        QVERIFY(!fetched[i].refused);
        QCOMPARE(QByteArray::fromStdString(fetched[i].bytes), text);
        QCOMPARE(fetched[i].incremental,
                 text.size() > 256 * 1024 || (!keeper && text.size() > qsizetype(kSingle)));
    }
    QVERIFY(fetched[1].refused);
    QVERIFY(fetched[3].refused);
    QVERIFY(!fetched[4].refused);
    QCOMPARE(fetched[4].type, std::string("ATOM"));
    // A single target is still served after it.
    QCOMPARE(QByteArray::fromStdString(fetchServed("UTF8_STRING").bytes), text);
    if (keeper)
        Owner other(OwnerSpec{}); // the keeper ends once another program owns the clipboard
}

void TestX11Clipboard::endedTransferStopsWatching_data()
{
    QTest::addColumn<bool>("finish"); // the requestor takes every chunk, else it stalls
    QTest::addColumn<bool>("second"); // a second transfer to the same window, left stalled

    QTest::newRow("stalled, dropped") << false << false;
    QTest::newRow("finished") << true << false;
    QTest::newRow("finished, another stalled") << true << true;
}

// When the last transfer to a requestor's window ends, by its last chunk or
// dropped as stalled, the server stops hearing that window's property
// changes: it would wake for each of them while it lives. The event mask is
// a client's own, so it is read on the server's connection.
void TestX11Clipboard::endedTransferStopsWatching()
{
    QFETCH(bool, finish);
    QFETCH(bool, second);

    Connection serving, peer;
    xsel::TextServer server(serving.c, serving.window, serving.atom("CLIPBOARD"),
                            std::string(4 * kChunk, 'x'));
    server.SetLimits(kSingle, kChunk);
    QVERIFY(server.Acquire(xsel::ServerTime(serving.c, serving.window)));
    const auto serve = [&] {
        serving.wait(
            [&](const xcb_generic_event_t *e) {
                if (typeOf(e) == XCB_SELECTION_REQUEST)
                    server.OnRequest(*reinterpret_cast<const xcb_selection_request_event_t *>(e));
                else if (typeOf(e) == XCB_PROPERTY_NOTIFY)
                    server.OnPropertyNotify(*reinterpret_cast<const xcb_property_notify_event_t *>(e));
                return false;
            },
            150ms);
    };
    const auto watching = [&] {
        xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
            serving.c, xcb_get_window_attributes(serving.c, peer.window), nullptr);
        const bool on = reply && (reply->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE) != 0;
        std::free(reply);
        return on;
    };
    const xcb_atom_t first = peer.atom("PEER_DATA"), other = peer.atom("PEER_OTHER");
    for (const xcb_atom_t property : second ? std::vector{first, other} : std::vector{first}) {
        xcb_convert_selection(peer.c, peer.window, peer.atom("CLIPBOARD"), peer.atom("UTF8_STRING"), property,
                              XCB_CURRENT_TIME);
        xcb_flush(peer.c);
        serve();
        xcb_selection_notify_event_t *notify = awaitNotify(peer);
        QVERIFY(notify && notify->property == property);
        std::free(notify);
        QCOMPARE(peer.take(property).first, peer.atom("INCR")); // taken: the first chunk, please
        xcb_flush(peer.c);
        serve();
    }
    QVERIFY(server.Busy());
    QVERIFY(watching());
    if (finish) {
        for (int chunk = 0; chunk < 10 && peer.take(first).first != XCB_ATOM_NONE; ++chunk) {
            xcb_flush(peer.c);
            serve();
        }
        QCOMPARE(server.Busy(), second);
        QCOMPARE(watching(), second);
        if (!second)
            return;
    }
    std::this_thread::sleep_for(2ms);
    server.DropStalled(1ms);
    QVERIFY(!server.Busy());
    QVERIFY(!watching());
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestX11Clipboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11clipboard.moc"
