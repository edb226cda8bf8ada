#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

// The rules every paste holds, whichever program owns the clipboard and
// however its bytes come (an X selection, a Wayland pipe): a ceiling on the
// bytes received, two limits on silence, and a cancel. A read ends in one of
// the outcomes below, so that a caller can tell the user why nothing came.
namespace paste {

enum class Outcome {
    Text,      // the transfer came whole
    NoText,    // the owner has no text to give: none owns it, it refused, or sent no text type
    Silent,    // the owner stopped answering: before its first bytes, or between two pieces
    CutShort,  // the transfer broke off: the owner went away, or the connection broke
    TooLarge,  // more bytes than the ceiling
    Cancelled, // the caller gave up (the user's Esc)
};

// Until the owner's first bytes: a silent or stopped owner frees the program
// within a second.
inline constexpr std::chrono::milliseconds kStartSilence{750};
// Between two pieces of a transfer that flows. Bridges pause mid-transfer
// (KWin's Xwayland bridge for longer than 600 ms), and Esc cancels a paste
// that waits, so this one is generous.
inline constexpr std::chrono::milliseconds kPieceSilence{5000};
// The ceiling's fixed part; with it every text stays below 2^31 UTF-16 units,
// as a byte never decodes to more than one.
inline constexpr std::size_t kFixedCeiling = std::size_t(1) << 30;
static_assert(kFixedCeiling < (std::size_t(1) << 31));

struct Limits
{
    std::size_t ceiling = kFixedCeiling; // bytes received, all pieces together
    std::chrono::milliseconds start = kStartSilence;
    std::chrono::milliseconds between = kPieceSilence;

    // The program's limits, with standardCeiling().
    static Limits standard();
};

// The smaller of the fixed part and an eighth of physical memory: the text a
// paste makes takes up to two bytes per byte received, a quarter of the
// memory at most. A test build may lower it (WIRULAK_TEST_PASTE_CEILING_MB).
std::size_t standardCeiling();
// The rule itself, for a machine with that much physical memory (0: unknown).
std::size_t ceilingFor(std::uint64_t physicalMemory);

// Why a paste gave up, in a sentence for the user; empty for the outcomes
// that are no failure (a text, no text, a cancel).
QString failureMessage(Outcome outcome, const Limits &limits);

// A read's cancel, asked for from any thread, also from a signal handler: a
// waiting read sees it at once through the descriptor.
class Cancel
{
public:
    Cancel();
    ~Cancel();
    Cancel(const Cancel &) = delete;
    Cancel &operator=(const Cancel &) = delete;

    void cancel() noexcept;
    bool cancelled() const noexcept { return m_cancelled.load(std::memory_order_acquire); }
    // Readable once cancelled; -1 where no pipe could be made (a read then
    // sees the cancel at its next wake-up).
    int descriptor() const noexcept { return m_pipe[0]; }

private:
    std::atomic<bool> m_cancelled{false};
    int m_pipe[2] = {-1, -1};
};

} // namespace paste
