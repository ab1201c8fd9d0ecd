// Semaphores with a maximum count, on a mutex and a condition variable. POSIX
// semaphores have no maximum, and a binary semaphore given twice must stay binary (the
// second give fails, as the platform's callers expect), so the count is kept here.
// Time-outs run on the monotonic clock.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "os_layer.h"
#include "os_print.h"

namespace platform {
namespace {

struct Semaphore
{
    std::mutex lock;
    std::condition_variable available;
    u32 count = 0;
    u32 max = 1;
    u32 waiters = 0;
};

// Wait result printed for a wait that could not be made.
constexpr u32 kWaitFailed = 0xFFFFFFFFu;

BOOL32 create(SEMHANDLE *out, u32 initial, u32 max)
{
    if (out == nullptr) {
        return FALSE;
    }
    *out = nullptr;
    if (max == 0 || initial > max) {
        return FALSE;
    }
    auto *sem = new (std::nothrow) Semaphore;
    if (sem == nullptr) {
        return FALSE;
    }
    sem->count = initial;
    sem->max = max;
    *out = sem;
    return TRUE;
}

} // namespace
} // namespace platform

using platform::Semaphore;

extern "C" {

BOOL32 HuxSemBCreate(SEMHANDLE *ptSemHandle)
{
    return platform::create(ptSemHandle, 1, 1);
}

BOOL32 HuxSemCCreate(SEMHANDLE *ptSemHandle, u32 dwInitCount, u32 dwMaxCount)
{
    return platform::create(ptSemHandle, dwInitCount, dwMaxCount);
}

BOOL32 HuxSemTake(SEMHANDLE tSemHandle)
{
    auto *sem = static_cast<Semaphore *>(tSemHandle);
    if (sem == nullptr) {
        return FALSE;
    }
    std::unique_lock<std::mutex> g(sem->lock);
    if (sem->count == 0) {
        ++sem->waiters;
        sem->available.wait(g, [sem] { return sem->count > 0; });
        --sem->waiters;
    }
    --sem->count;
    return TRUE;
}

BOOL32 HuxSemTakeByTime(SEMHANDLE tSemHandle, u32 dwMs)
{
    auto *sem = static_cast<Semaphore *>(tSemHandle);
    if (sem == nullptr) {
        platform::osConsolePrint("HuxSemTakeByTime :%x return :%x\n", dwMs, platform::kWaitFailed);
        return FALSE;
    }
    std::unique_lock<std::mutex> g(sem->lock);
    if (sem->count == 0) {
        ++sem->waiters;
        bool got = sem->available.wait_for(g, std::chrono::milliseconds(dwMs), [sem] { return sem->count > 0; });
        --sem->waiters;
        if (!got) {
            return FALSE;
        }
    }
    --sem->count;
    return TRUE;
}

BOOL32 HuxSemGive(SEMHANDLE tSemHandle)
{
    auto *sem = static_cast<Semaphore *>(tSemHandle);
    if (sem == nullptr) {
        return FALSE;
    }
    bool wake;
    {
        std::lock_guard<std::mutex> g(sem->lock);
        if (sem->count >= sem->max) {
            return FALSE;
        }
        ++sem->count;
        wake = sem->waiters > 0;
    }
    if (wake) {
        sem->available.notify_one();
    }
    return TRUE;
}

BOOL32 HuxSemDelete(SEMHANDLE tSemHandle)
{
    auto *sem = static_cast<Semaphore *>(tSemHandle);
    if (sem == nullptr) {
        return FALSE;
    }
    delete sem;
    return TRUE;
}

} // extern "C"
