#pragma once

#include <mutex>
#include <thread>
#include <utility>

// The thread that serves the program's copy to other programs, and a pipe
// whose read end its poll() watches, so that another thread can wake it.
// The stop flag lives with the owner's other state, under the owner's lock.
class ServingThread
{
public:
    ServingThread() = default;
    ~ServingThread();
    ServingThread(const ServingThread &) = delete;
    ServingThread &operator=(const ServingThread &) = delete;

    // Runs `run` on the thread, unless no pipe can be had.
    template <typename Run> void start(Run run)
    {
        if (openPipe())
            m_thread = std::thread(std::move(run));
    }
    bool running() const { return m_thread.joinable(); }
    // Raises the flag under the lock, wakes the thread and waits for it.
    void stop(std::mutex &mutex, bool &flag);

    void wake() const;
    // For the thread's poll(), and to empty once it has woken.
    int wakeDescriptor() const { return m_wake[0]; }
    void drain() const;

private:
    bool openPipe();

    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};
