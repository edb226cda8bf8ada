/*
 * Wakes a polling thread through a pipe, and ends it by flag, wake-up and join.
 */
#include "ServingThread.h"

#include <fcntl.h>
#include <unistd.h>

ServingThread::~ServingThread()
{
    for (const int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool ServingThread::openPipe()
{
    // Non-blocking, so that drain() stops at an empty pipe and wake() cannot hang on a full one.
    return ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0;
}

void ServingThread::stop(std::mutex &mutex, bool &flag)
{
    if (!m_thread.joinable())
        return;
    {
        // Released before the join, as the thread may need this lock to see the flag.
        const std::lock_guard lock(mutex);
        flag = true;
    }
    wake();
    m_thread.join();
}

void ServingThread::wake() const
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
}

void ServingThread::drain() const
{
    char sink[64];
    while (::read(m_wake[0], sink, sizeof sink) > 0) {
    }
}
