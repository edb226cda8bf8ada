/*
 * Turns physical memory into a byte ceiling, words a failed outcome for the user, and carries a
 * cancel to a waiting read. The ceiling in the message comes from the limits passed in, so these
 * must be the ones the read ran under. A cancel travels twice: as an atomic flag and as a byte in
 * a pipe.
 */
#include "PasteRules.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace paste {

Limits Limits::standard()
{
    return {standardCeiling(), kStartSilence, kPieceSilence};
}

std::size_t ceilingFor(std::uint64_t physicalMemory)
{
    if (physicalMemory == 0)
        return kFixedCeiling;
    // With 4 GiB of memory this gives 512 MiB; from 8 GiB up the fixed 1 GiB is the smaller.
    return std::size_t(std::min<std::uint64_t>(kFixedCeiling, physicalMemory / 8));
}

std::size_t standardCeiling()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, which becomes 0 here, the unknown size.
    const std::uint64_t physical =
        pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
    const std::size_t ceiling = ceilingFor(physical);
#ifdef WIRULAK_TEST_PASTE_CEILING_MB
    // The end-to-end tests reach the ceiling in seconds rather than with a
    // gigabyte; no setting of the user's can do this.
    return std::min(ceiling, std::size_t(WIRULAK_TEST_PASTE_CEILING_MB) << 20);
#else
    return ceiling;
#endif
}

QString failureMessage(Outcome outcome, const Limits &limits)
{
    switch (outcome) {
    case Outcome::TooLarge: {
        // The shifts round down: 1536 KB reads as 1 MB.
        const bool megabytes = limits.ceiling >= (std::size_t(1) << 20);
        const QString size = megabytes ? QString::number(limits.ceiling >> 20) + u" MB"_s
                                       : QString::number(limits.ceiling >> 10) + u" KB"_s;
        return u"Tekst w schowku jest za duży: wkleić można najwyżej %1."_s.arg(size);
    }
    case Outcome::Silent:
        return u"Program, z którego pochodzi tekst w schowku, przestał odpowiadać; nic nie wklejono."_s;
    case Outcome::CutShort:
        return u"Tekst ze schowka nie dotarł w całości; nic nie wklejono."_s;
    case Outcome::Text:
    case Outcome::NoText:
    case Outcome::Cancelled:
        break;
    }
    return {};
}

Cancel::Cancel()
{
    // Non-blocking, so that repeated cancels cannot hang on a full pipe.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_pipe[0] = m_pipe[1] = -1;
}

Cancel::~Cancel()
{
    for (const int fd : m_pipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void Cancel::cancel() noexcept
{
    // Both steps are safe in a signal handler.
    m_cancelled.store(true, std::memory_order_release);
    // Written after the flag is set, so a read woken by the byte finds the cancel.
    if (m_pipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_pipe[1], &byte, 1);
    }
}

} // namespace paste
