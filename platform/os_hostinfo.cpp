// Host information: CPU idle share from /proc/stat, disk space from statvfs, the host's
// IPv4 addresses from its interface table. The interface table is read instead of
// resolving the host's own name: it needs no name service and gives the addresses the
// host really has.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "os_layer.h"
#include "os_print.h"

namespace platform {
namespace {

// Shared by HuxGetCpuInfo and HuxCpuShow, which both touch it only while holding the CPU-info
// semaphore.
CpuIdleState g_cpu;

// Longest path HuxGetDiskInfo takes.
constexpr size_t kMaxDiskPath = 255;
// Log level of the CPU query's lines (never shown with the default levels).
constexpr u8 kCpuLogLevel = 255;

} // namespace

bool readHostCpuTimes(double *idle, double *kernel, double *user)
{
    // The first line of /proc/stat holds the totals over all CPUs, in clock ticks.
    FILE *f = std::fopen("/proc/stat", "r");
    if (f == nullptr) {
        return false;
    }
    unsigned long long usr = 0, nic = 0, sys = 0, idl = 0, iow = 0, irq = 0, sirq = 0, steal = 0;
    int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &usr, &nic, &sys, &idl, &iow, &irq,
                        &sirq, &steal);
    std::fclose(f);
    // User, nice, system and idle are required. Later fields missing from a shorter line stay 0.
    if (n < 4) {
        return false;
    }
    // Clock ticks to 100-ns units, the scale the platform keeps these times in.
    const double scale = 1e7 / static_cast<double>(sysconf(_SC_CLK_TCK));
    // I/O wait counts as idle. Idle is also added into kernel, because kernel time is kept with
    // idle time included.
    double idleTicks = static_cast<double>(idl + iow);
    *idle = idleTicks * scale;
    *kernel = (static_cast<double>(sys + irq + sirq + steal) + idleTicks) * scale;
    *user = static_cast<double>(usr + nic) * scale;
    return true;
}

BOOL32 cpuIdleStep(CpuIdleState &state, u32 nowMs, CpuTimesReader read, u8 *pbyIdlePercent)
{
    ++state.calls;
    // Unsigned subtraction keeps the interval right across the tick's wrap. The integer division
    // makes 2999 ms give 2, a short interval that returns the cached value, while 3000 ms gives 3
    // and recomputes.
    if (state.computed && (nowMs - state.lastTickMs) / 1000 <= 2) {
        ++state.shortIntervals;
        osLog(kCpuLogLevel, "HuxGetCpuInfo in short time interval , reserved IdleCpu percent : %d!\n",
              state.lastPercent);
        *pbyIdlePercent = state.lastPercent;
        return TRUE;
    }
    double idle = 0, kernel = 0, user = 0;
    // A failed read leaves the stored totals untouched, so the next success measures from the last
    // good sample.
    if (read == nullptr || !read(&idle, &kernel, &user)) {
        ++state.failures;
        osLog(kCpuLogLevel, "HuxGetCpuInfo GetSystemTimes fail\n");
        return FALSE;
    }
    u8 result = state.lastPercent;
    if (state.computed) {
        // Because kernel includes idle, this is all the time that passed. Example: idle +300,
        // kernel +500 and user +500 give 300/1000*100+0.5 = 30.5, truncated to 30, so the 0.5
        // rounds to the nearest percent.
        double busyAndIdle = (kernel - state.kernel) + (user - state.user);
        // If no time passed, the previous percent is kept and valueKnown is left unchanged.
        if (busyAndIdle > 0) {
            double share = (idle - state.idle) / busyAndIdle * 100 + 0.5;
            result = static_cast<u8>(share < 0 ? 0 : (share > 100 ? 100 : share));
            state.valueKnown = true;
        }
    } else {
        // The first call has no earlier sample, so it reports 100 and only stores the totals.
        result = kCpuIdleInitialPercent;
    }
    state.idle = idle;
    state.kernel = kernel;
    state.user = user;
    state.lastTickMs = nowMs;
    state.computed = true;
    state.lastPercent = result;
    // The minimum and maximum also take in the 100 reported by the first computation.
    if (result < state.minIdle) {
        state.minIdle = result;
    }
    if (result > state.maxIdle) {
        state.maxIdle = result;
    }
    ++state.successes;
    osLog(kCpuLogLevel, "HuxGetCpuInfo Idle Cpu percent : %d!\n", result);
    *pbyIdlePercent = result;
    return TRUE;
}

} // namespace platform

extern "C" {

BOOL32 HuxGetCpuInfo(u8 *pbyIdlePercent)
{
    // A null out pointer fails before any counter is touched.
    if (pbyIdlePercent == nullptr) {
        return FALSE;
    }
    SEMHANDLE sem = platform::cpuSemaphore();
    HuxSemTake(sem);
    BOOL32 ok = platform::cpuIdleStep(platform::g_cpu, HuxTickGet(), platform::readHostCpuTimes, pbyIdlePercent);
    HuxSemGive(sem);
    return ok;
}

void HuxCpuShow(void)
{
    SEMHANDLE sem = platform::cpuSemaphore();
    HuxSemTake(sem);
    // The state is copied under the semaphore and printed after it is released, so printing never
    // holds up HuxGetCpuInfo.
    platform::CpuIdleState s = platform::g_cpu;
    HuxSemGive(sem);
    if (s.valueKnown) {
        platform::osScreenPrint("Last Idle Cpu percent : %d\n", s.lastPercent);
    }
    platform::osScreenPrint("g_dwHuxGetCpuNum : %d\n", s.calls);
    platform::osScreenPrint("g_dwHuxGetCpuSuccessNum : %d\n", s.successes);
    platform::osScreenPrint("g_dwHuxGetCpuFailedNum : %d\n", s.failures);
    platform::osScreenPrint("g_dwHuxGetCpuReturnLittleInterval : %d\n", s.shortIntervals);
    platform::osScreenPrint("g_dwMinIdleCpu : %d\n", s.minIdle);
    platform::osScreenPrint("g_dwMaxIdleCpu : %d\n", s.maxIdle);
}

u32 HuxGetMemInfo(void * /*pMemInfo*/)
{
    return 0;
}

u32 HuxGetMemInfoEx(void * /*pMemInfo*/)
{
    return 0;
}

BOOL32 HuxGetDiskInfo(const char *szPath, THuxDiskInfo *ptDiskInfo)
{
    if (szPath == nullptr || ptDiskInfo == nullptr) {
        return FALSE;
    }
    size_t len = std::strlen(szPath);
    // Empty paths and paths longer than 255 characters are refused before statvfs runs.
    if (len == 0 || len > platform::kMaxDiskPath) {
        return FALSE;
    }
    struct statvfs vfs;
    if (statvfs(szPath, &vfs) != 0) {
        return FALSE;
    }
    // f_frsize is the unit of the block counts. f_bavail counts blocks free to unprivileged users,
    // so the used figure includes reserved blocks. Example: 262144 blocks of 4096 bytes make 1
    // GiB, written as 1024.
    u64 total = static_cast<u64>(vfs.f_blocks) * vfs.f_frsize;
    u64 avail = static_cast<u64>(vfs.f_bavail) * vfs.f_frsize;
    ptDiskInfo->dwTotalSize = static_cast<u32>(total >> 20);
    ptDiskInfo->dwFreeSize = static_cast<u32>(avail >> 20);
    ptDiskInfo->dwUsedSize = ptDiskInfo->dwTotalSize - ptDiskInfo->dwFreeSize;
    return TRUE;
}

u16 HuxAddrListGet(u32 *pdwAddrArray, u16 wCapacity)
{
    if (pdwAddrArray == nullptr || wCapacity == 0) {
        return 0;
    }
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        return 0;
    }
    u16 count = 0;
    // The loop stops at wCapacity, so any further addresses are dropped without notice.
    for (struct ifaddrs *it = list; it != nullptr && count < wCapacity; it = it->ifa_next) {
        // Entries with no address, non-IPv4 entries, interfaces that are down and loopback
        // interfaces are all skipped.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET || (it->ifa_flags & IFF_UP) == 0 ||
            (it->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        pdwAddrArray[count++] = reinterpret_cast<const sockaddr_in *>(it->ifa_addr)->sin_addr.s_addr;
    }
    freeifaddrs(list);
    return count;
}

BOOL32 HuxIsLocalHost(u32 dwIpAddr)
{
    if (dwIpAddr == htonl(INADDR_LOOPBACK)) {
        return TRUE;
    }
    // Only the first 64 addresses in the interface table are compared.
    u32 addrs[64];
    u16 n = HuxAddrListGet(addrs, static_cast<u16>(HUX_ARRAY_SIZE(addrs)));
    for (u16 i = 0; i < n; ++i) {
        if (addrs[i] == dwIpAddr) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL32 HuxGetEthernetAdapterInfoAll(THuxEthernetAdapterInfoAll *ptAll)
{
    if (ptAll != nullptr) {
        ptAll->dwAdapterNum = 0;
    }
    return FALSE;
}

BOOL32 HuxGetEthernetAdapterInfo(THuxEthernetAdapterInfo * /*ptInfo*/)
{
    return FALSE;
}

u32 HuxGetLocalID(void)
{
    return 0;
}

} // extern "C"
