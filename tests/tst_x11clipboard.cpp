// The X11 clipboard backend against other X clients, each on a connection of
// its own in a thread: requestors that read what the backend serves, owners
// that serve it texts in one property or in chunks, refuse, fall silent or go
// away halfway. Needs a real X server (e2e/x11clipboard.sh starts Xvfb).
#include "TClipboard.h"
#include "TX11Clipboard.h"
#include "XSelection.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

#include <poll.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The stand-in for Qt's clipboard underneath: it logs what reaches it.
class FallbackBackend : public TClipboardBackend
{
public:
    QStringList log;
    bool hasText = false;
    std::optional<QString> text;

    bool HasText() override
    {
        log << u"has-text"_s;
        return hasText;
    }
    bool Open() override { return true; }
    void Close() override {}
    std::optional<QString> Text() override
    {
        log << u"text"_s;
        return text;
    }
    void Empty() override {}
    void Store(const QString &stored) override { log << u"store "_s + stored; }
    void KeepAfterExit() override { log << u"keep"_s; }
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

// Another program reading the clipboard in one target; with abandonAfter it
// goes away after that many chunks of an incremental transfer.
Fetched fetch(std::string target, int abandonAfter = -1)
{
    Connection peer;
    const xcb_atom_t clipboard = peer.atom("CLIPBOARD"), property = peer.atom("PEER_DATA"),
                     incr = peer.atom("INCR");
    const xcb_timestamp_t time = xsel::ServerTime(peer.c, peer.window);
    xcb_convert_selection(peer.c, peer.window, clipboard, peer.atom(target), property, time);
    Fetched fetched;
    xcb_generic_event_t *notify =
        peer.wait([](const xcb_generic_event_t *e) { return typeOf(e) == XCB_SELECTION_NOTIFY; }, 5s);
    if (!notify)
        return fetched;
    fetched.answered = true;
    fetched.refused = reinterpret_cast<xcb_selection_notify_event_t *>(notify)->property == XCB_ATOM_NONE;
    std::free(notify);
    if (fetched.refused)
        return fetched;
    auto [type, bytes] = peer.take(property);
    xcb_flush(peer.c);
    if (type == incr) {
        fetched.incremental = true;
        for (int chunks = 0;; ++chunks) {
            if (chunks == abandonAfter)
                return fetched;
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
                return fetched;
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
    return fetched;
}

// Runs a fetch while this thread's event loop serves the clipboard.
Fetched fetchServed(const std::string &target, int abandonAfter = -1)
{
    auto result = std::async(std::launch::async, fetch, target, abandonAfter);
    QElapsedTimer timer;
    timer.start();
    while (result.wait_for(0s) != std::future_status::ready && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result.get();
}

// Another program owning the clipboard. It serves the targets it is given,
// in chunks of `chunk` bytes when that is set, and can fall silent or go
// away after a number of chunks.
struct OwnerSpec
{
    std::map<std::string, std::pair<std::string, std::string>> targets; // target: type, bytes
    std::size_t chunk = 0;
    bool silent = false;
    int vanishAfter = -1;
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
        while (!m_stop) {
            xcb_generic_event_t *event = own.wait([](const xcb_generic_event_t *) { return true; }, 20ms);
            if (!event)
                continue;
            if (typeOf(event) == XCB_SELECTION_REQUEST && !m_spec.silent) {
                const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
                const std::string target = atomName(own.c, request.target);
                xcb_atom_t answer = request.property;
                if (request.target == targets) {
                    std::vector<xcb_atom_t> list{targets};
                    for (const auto &[name, value] : m_spec.targets)
                        list.push_back(own.atom(name));
                    xcb_change_property(own.c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                        XCB_ATOM_ATOM, 32, std::uint32_t(list.size()), list.data());
                } else if (const auto it = m_spec.targets.find(target); it != m_spec.targets.end()) {
                    const xcb_atom_t type = own.atom(it->second.first);
                    const std::string &bytes = it->second.second;
                    if (m_spec.chunk != 0 && bytes.size() > m_spec.chunk) {
                        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                        xcb_change_window_attributes(own.c, request.requestor, XCB_CW_EVENT_MASK, &events);
                        const auto size = std::uint32_t(bytes.size());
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
                    if (it->chunks++ == m_spec.vanishAfter) {
                        std::free(event);
                        return; // the connection closes, and the clipboard with it
                    }
                    const std::size_t length = std::min(m_spec.chunk, it->bytes.size() - it->offset);
                    xcb_change_property(own.c, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type,
                                        8, std::uint32_t(length), it->bytes.data() + it->offset);
                    it->offset += length;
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

} // namespace

class TestX11Clipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void servesEveryTextTarget_data();
    void servesEveryTextTarget();
    void requestorGoingAwayMidTransfer();
    void readsAnotherProgram_data();
    void readsAnotherProgram();
    void lineBreaksAndNulsFromAnotherProgram_data();
    void lineBreaksAndNulsFromAnotherProgram();
    void qtAndOwnConnectionHandOver();
    void keepAfterExit_data();
    void keepAfterExit();

private:
    std::unique_ptr<TClipboardBackend> make(QByteArray *kept = nullptr, bool keeperWorks = true);

    FallbackBackend *m_fallback = nullptr;
    std::unique_ptr<TClipboardBackend> m_backend;
};

// Small limits reach the incremental transfer with a text of kilobytes; the
// short timeout keeps the silent owners' cases short.
constexpr std::size_t kSingle = 3000;
constexpr std::size_t kChunk = 1000;

std::unique_ptr<TClipboardBackend> TestX11Clipboard::make(QByteArray *kept, bool keeperWorks)
{
    auto fallback = std::make_unique<FallbackBackend>();
    m_fallback = fallback.get();
    TX11ClipboardOptions options;
    options.timeout = 300ms;
    options.singleLimit = kSingle;
    options.chunk = kChunk;
    return MakeX11ClipboardBackend(
        std::move(fallback),
        [kept, keeperWorks](const QByteArray &utf8, const QDeadlineTimer &) {
            if (kept)
                *kept = QByteArray(utf8.constData(), utf8.size()); // the bytes are only lent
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
    QTest::newRow("TARGETS") << small << u"TARGETS"_s << u"ATOM"_s << QByteArray() << false;
}

void TestX11Clipboard::servesEveryTextTarget()
{
    QFETCH(QString, text);
    QFETCH(QString, target);
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, incremental);

    m_backend->Store(text);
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
    QCOMPARE(m_backend->HasText(), true);
    QCOMPARE(m_backend->Text(), std::optional(text));
    QVERIFY(m_fallback->log.isEmpty());
}

// A requestor that goes away in the middle of a transfer leaves the backend
// serving the next one whole.
void TestX11Clipboard::requestorGoingAwayMidTransfer()
{
    const QString text = sample(10 * kChunk);
    m_backend->Store(text);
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
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("vanishAfter");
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
    QTest::newRow("one property") << polish << QString() << 0 << false << -1 << true << decoded(polish)
                                  << QString();
    QTest::newRow("chunks") << large << QString() << 997 << false << -1 << true << decoded(large)
                            << QString();
    QTest::newRow("invalid UTF-8") << invalid << QString() << 0 << false << -1 << true << decoded(invalid)
                                   << QString();
    QTest::newRow("invalid UTF-8 in chunks") << invalid.repeated(300) << QString() << 997 << false << -1
                                             << true << decoded(invalid.repeated(300)) << QString();
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "x")
                                     << QString() << 0 << false << -1 << true << std::optional(u"\uFEFFx"_s)
                                     << QString();
    QTest::newRow("empty") << QByteArray() << QString() << 0 << false << -1 << true
                           << std::optional(QString()) << QString();
    // Owners without UTF8_STRING: Qt reads what they have.
    QTest::newRow("STRING only") << QByteArray("caf\xE9") << u"STRING"_s << 0 << false << -1 << true
                                 << std::optional(u"od Qt"_s) << u"text"_s;
    QTest::newRow("picture only") << QByteArray("\x89PNG") << u"image/png"_s << 0 << false << -1 << false
                                  << std::optional(u"od Qt"_s) << u"has-text,text"_s;
    // An owner that stops answering gives no text, and Qt is not made to
    // wait for it once more.
    QTest::newRow("silent") << polish << QString() << 0 << true << -1 << false << std::optional<QString>()
                            << QString();
    QTest::newRow("gone halfway") << large << QString() << 997 << false << 3 << true
                                  << std::optional<QString>() << QString();
}

void TestX11Clipboard::readsAnotherProgram()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, type);
    QFETCH(int, chunk);
    QFETCH(bool, silent);
    QFETCH(int, vanishAfter);
    QFETCH(bool, hasText);
    QFETCH(std::optional<QString>, text);
    QFETCH(QString, fallback);

    m_fallback->text = u"od Qt"_s;
    OwnerSpec spec;
    const std::string target = type.isEmpty() ? "UTF8_STRING" : type.toStdString();
    spec.targets[target] = {target, bytes.toStdString()};
    spec.chunk = std::size_t(chunk);
    spec.silent = silent;
    spec.vanishAfter = vanishAfter;
    Owner owner(spec);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_backend->HasText(), hasText);
    QCOMPARE(m_backend->Text(), text);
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
    QTest::addColumn<bool>("owned");
    QTest::addColumn<bool>("keeperWorks");
    QTest::addColumn<QString>("fallback");

    const QString text = u"Zażółć 😀"_s;
    QTest::newRow("kept") << true << true << u"keep"_s;
    // Without the keeper Qt gets the text, for its own hand-over at the end.
    QTest::newRow("no keeper") << true << false << u"store "_s + text + u",keep"_s;
    QTest::newRow("not ours") << false << true << u"keep"_s;
}

void TestX11Clipboard::keepAfterExit()
{
    QFETCH(bool, owned);
    QFETCH(bool, keeperWorks);
    QFETCH(QString, fallback);

    const QString text = u"Zażółć 😀"_s;
    QByteArray kept;
    m_backend = make(&kept, keeperWorks);
    m_backend->Store(text);
    std::optional<Owner> other;
    if (!owned)
        other.emplace(OwnerSpec{});
    m_backend->KeepAfterExit();
    QCOMPARE(kept, owned ? text.toUtf8() : QByteArray());
    QCOMPARE(m_fallback->log.join(u','), fallback);
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestX11Clipboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11clipboard.moc"
