// Ticks and wall clock. The 32-bit tick is CLOCK_MONOTONIC in milliseconds, cut to 32
// bits; the 64-bit tick accumulates its differences under the tick semaphore.
#include <errno.h>
#include <time.h>

#include <mutex>

#include "os_layer.h"

namespace platform {
namespace {

Tick64State g_tick64;
SEMHANDLE g_tickSem = nullptr;
SEMHANDLE g_cpuSem = nullptr;
std::once_flag g_semOnce;

void makeSemaphores()
{
    HuxSemBCreate(&g_tickSem);
    HuxSemBCreate(&g_cpuSem);
}

} // namespace

u64 Tick64State::advance(u32 reading)
{
    if (!initialised) {
        total = reading;
        last = reading;
        initialised = true;
        return total;
    }
    total += static_cast<u32>(reading - last);
    last = reading;
    return total;
}

BOOL32 osSemaphoresInit()
{
    std::call_once(g_semOnce, makeSemaphores);
    return (g_tickSem != nullptr && g_cpuSem != nullptr) ? TRUE : FALSE;
}

void osSemaphoresQuit()
{
    // Kept for the life of the process: a task still running after HuxQuit may read
    // the tick, and a closed semaphore would be a use after free.
}

SEMHANDLE tickSemaphore()
{
    std::call_once(g_semOnce, makeSemaphores);
    return g_tickSem;
}

SEMHANDLE cpuSemaphore()
{
    std::call_once(g_semOnce, makeSemaphores);
    return g_cpuSem;
}

} // namespace platform

extern "C" {

u32 HuxTickGet(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    u64 ms = static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u;
    return static_cast<u32>(ms);
}

u64 HuxTickGet64(void)
{
    SEMHANDLE sem = platform::tickSemaphore();
    HuxSemTake(sem);
    u64 total = _HuxTickGet64();
    HuxSemGive(sem);
    return total;
}

u64 _HuxTickGet64(void)
{
    return platform::g_tick64.advance(HuxTickGet());
}

u32 HuxClkRateGet(void)
{
    return 1000;
}

BOOL32 HuxGetTimeInfo(THuxTimeInfo *ptTimeInfo)
{
    if (ptTimeInfo == nullptr) {
        return FALSE;
    }
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) {
        return FALSE;
    }
    ptTimeInfo->wYear = static_cast<u16>(local.tm_year + 1900);
    ptTimeInfo->wMonth = static_cast<u16>(local.tm_mon + 1);
    ptTimeInfo->wDay = static_cast<u16>(local.tm_mday);
    ptTimeInfo->wHour = static_cast<u16>(local.tm_hour);
    ptTimeInfo->wMinute = static_cast<u16>(local.tm_min);
    ptTimeInfo->wSecond = static_cast<u16>(local.tm_sec);
    return TRUE;
}

BOOL32 HuxSetTimeInfo(const THuxTimeInfo *ptTimeInfo)
{
    if (ptTimeInfo == nullptr) {
        return FALSE;
    }
    struct tm local {};
    local.tm_year = ptTimeInfo->wYear - 1900;
    local.tm_mon = ptTimeInfo->wMonth - 1;
    local.tm_mday = ptTimeInfo->wDay;
    local.tm_hour = ptTimeInfo->wHour;
    local.tm_min = ptTimeInfo->wMinute;
    local.tm_sec = ptTimeInfo->wSecond;
    local.tm_isdst = -1;
    time_t when = mktime(&local);
    if (when == static_cast<time_t>(-1)) {
        return FALSE;
    }
    struct timespec ts;
    ts.tv_sec = when;
    ts.tv_nsec = 0;
    return clock_settime(CLOCK_REALTIME, &ts) == 0 ? TRUE : FALSE;
}

} // extern "C"
