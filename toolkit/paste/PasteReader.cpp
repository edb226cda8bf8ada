#include "PasteReader.h"

#include "TextDecoder.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace paste {
namespace {

using Clock = std::chrono::steady_clock;

// Until the source or the cancel has news, or the deadline.
void await(const Source &source, const Cancel &cancel, Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return;
    pollfd fds[] = {{source.descriptor(), POLLIN, 0}, {cancel.descriptor(), POLLIN, 0}};
    ::poll(fds, 2, int(std::min<long long>(left, INT_MAX)));
}

// Decodes the pieces on a thread of its own, one paste long, while the next
// ones arrive: decoding costs about as much as the transfer, so side by side
// they take half the time. A few pieces wait at most, so memory grows with
// the text alone.
class DecodingThread
{
public:
    explicit DecodingThread(TextDecoder &decoder) : m_decoder(decoder), m_thread([this] { run(); }) {}
    ~DecodingThread() { stop(); }
    DecodingThread(const DecodingThread &) = delete;
    DecodingThread &operator=(const DecodingThread &) = delete;

    // A failure of the decoding (memory) goes on from here, or from finish().
    void push(Piece &&piece, std::size_t announced)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.size() < kQueued || m_error; });
        if (m_error)
            std::rethrow_exception(m_error);
        m_queue.push_back({std::move(piece), announced});
        m_changed.notify_all();
    }

    // Returns once every piece is decoded.
    void finish()
    {
        stop();
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    struct Queued
    {
        Piece piece;
        std::size_t announced;
    };
    static constexpr std::size_t kQueued = 4;

    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void run()
    {
        for (;;) {
            Queued next;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_closed || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                next = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_changed.notify_all();
            try {
                m_decoder.take(next.piece.encoding, next.piece.bytes, next.announced);
            } catch (...) {
                const std::lock_guard lock(m_mutex);
                m_error = std::current_exception();
                m_queue.clear();
                m_changed.notify_all();
                return;
            }
        }
    }

    TextDecoder &m_decoder; // this thread's alone until it is joined
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Queued> m_queue; // under m_mutex
    bool m_closed = false;      // under m_mutex
    std::exception_ptr m_error; // under m_mutex; read after the join
    std::thread m_thread;
};

} // namespace

Outcome transfer(Source &source, const Limits &limits, const Cancel &cancel,
                 const std::function<void(Piece &&)> &take)
{
    std::size_t received = 0;
    // Until the first piece the owner has the start limit; from then on
    // the limit between pieces, counted from the last one taken.
    Clock::time_point deadline = Clock::now() + limits.start;
    for (;;) {
        if (cancel.cancelled())
            return Outcome::Cancelled;
        Piece piece;
        const Source::Status status = source.next(limits.ceiling - received, piece);
        // A lower bound past the ceiling: the rest need not come.
        if (source.announced() > limits.ceiling)
            return Outcome::TooLarge;
        switch (status) {
        case Source::Status::Piece:
            if (std::size_t(piece.bytes.size()) > limits.ceiling - received)
                return Outcome::TooLarge;
            received += std::size_t(piece.bytes.size());
            take(std::move(piece));
            deadline = Clock::now() + limits.between;
            continue;
        case Source::Status::End:
            return Outcome::Text;
        case Source::Status::NoData:
            return Outcome::NoText;
        case Source::Status::Broken:
            return Outcome::CutShort;
        case Source::Status::Waiting:
            break;
        }
        if (Clock::now() >= deadline)
            return Outcome::Silent;
        await(source, cancel, deadline);
    }
}

Pasted readText(Source &source, const Limits &limits, const Cancel &cancel)
{
    TextDecoder decoder(limits.ceiling);
    Pasted pasted;
    {
        DecodingThread decoding(decoder);
        pasted.outcome = transfer(source, limits, cancel, [&](Piece &&piece) {
            decoding.push(std::move(piece), source.announced());
        });
        decoding.finish();
    }
    if (pasted.outcome != Outcome::Text)
        return pasted;
    if (!decoder.knowsType()) {
        pasted.outcome = Outcome::NoText;
        return pasted;
    }
    pasted.plain = decoder.plain();
    pasted.text = decoder.finish();
    return pasted;
}

Outcome readBytes(Source &source, const Limits &limits, const Cancel &cancel, QByteArray &bytes)
{
    bytes.clear();
    return transfer(source, limits, cancel, [&](Piece &&piece) { bytes += piece.bytes; });
}

} // namespace paste
