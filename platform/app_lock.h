#pragma once
// The small locks of applications and instances (counter lock, timer list lock). They
// guard a handful of stores on the message path, taken by a poster and the application
// task at once at most, so a spin with yield beats a semaphore's system calls.

#include <atomic>
#include <thread>

#include "hux_types.h"

namespace platform::detail
{

inline void spinLock(std::atomic<u32> &lock)
{
    for (u32 spins = 0; lock.exchange(1, std::memory_order_acquire) != 0; ++spins)
    {
        while (lock.load(std::memory_order_relaxed) != 0)
        {
            if (++spins > 64)
                std::this_thread::yield();
        }
    }
}

inline void spinUnlock(std::atomic<u32> &lock)
{
    lock.store(0, std::memory_order_release);
}

class SpinGuard
{
public:
    explicit SpinGuard(std::atomic<u32> &lock) : m_lock(lock) { spinLock(m_lock); }
    ~SpinGuard() { spinUnlock(m_lock); }
    SpinGuard(const SpinGuard &) = delete;
    SpinGuard &operator=(const SpinGuard &) = delete;

private:
    std::atomic<u32> &m_lock;
};

} // namespace platform::detail
