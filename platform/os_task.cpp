// Tasks on pthreads. A task handle is a reference-counted record shared by the thread
// itself and every handle to it, so a handle stays valid after its thread has ended
// (as a host thread handle does) and "is it still running" is a flag of the record.
// Threads are detached; waiting for one is a wait on the record's condition variable.
#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "os_layer.h"
#include "os_print.h"

namespace platform {
namespace {

// Smallest stack a task gets. The platform asks for 20 to 260 KiB; formatted printing
// into 6,000-byte buffers needs more than the smallest requests on this host, and the
// host the sizes were chosen for reserves 1 MiB per thread anyway.
constexpr size_t kMinStackBytes = 1024 * 1024;

struct TaskRecord
{
    std::atomic<int> refs{1};
    pthread_t thread{};
    std::atomic<u32> tid{0};
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;   // the thread has published its id and applied its band
    bool bandSet = false;   // its nice value was applied (or clamped as allowed)
    bool running = true;
    int suspended = 0;      // pending self-suspension count
    u8 band = HUX_PRI_NORMAL;
    HUXTASKENTRY entry = nullptr;
    void *param = nullptr;
    char name[16] = {};     // thread name as the host shows it (15 characters at most)
};

thread_local TaskRecord *t_self = nullptr;

void release(TaskRecord *rec)
{
    if (rec != nullptr && rec->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete rec;
    }
}

u32 currentTid()
{
    return static_cast<u32>(::syscall(SYS_gettid));
}

void markEnded(TaskRecord *rec)
{
    {
        std::lock_guard<std::mutex> g(rec->lock);
        rec->running = false;
    }
    rec->changed.notify_all();
}

// Ends the record of a thread that did not start through HuxTaskCreate, when that
// thread exits; its own reference goes with it.
struct ForeignThreadGuard
{
    TaskRecord *rec = nullptr;
    ~ForeignThreadGuard()
    {
        if (rec != nullptr) {
            markEnded(rec);
            release(rec);
        }
    }
};
thread_local ForeignThreadGuard t_foreign;

TaskRecord *selfRecord()
{
    if (t_self == nullptr) {
        auto *rec = new (std::nothrow) TaskRecord;
        if (rec == nullptr) {
            return nullptr;
        }
        rec->thread = pthread_self();
        rec->tid = currentTid();
        rec->started = true;
        rec->bandSet = true;
        rec->band = priorityBandOf(HUX_PRI_NORMAL);
        t_self = rec;
        t_foreign.rec = rec;
    }
    return t_self;
}

// Applies the nice value of a band to a thread. Where the host refuses a more urgent
// value the thread keeps the nearest one it allows, which counts as success.
bool applyNice(u32 tid, int nice)
{
    if (::setpriority(PRIO_PROCESS, tid, nice) == 0) {
        return true;
    }
    if (errno != EACCES && errno != EPERM) {
        return false;
    }
    struct rlimit lim {};
    errno = 0;
    int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) {
        return false;
    }
    if (::getrlimit(RLIMIT_NICE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
        int floorNice = 20 - static_cast<int>(lim.rlim_cur);
        int nearest = std::max(nice, floorNice);
        if (nearest < current && ::setpriority(PRIO_PROCESS, tid, nearest) == 0) {
            return true;
        }
    }
    // Nothing nearer is allowed: the thread keeps its present value.
    return true;
}

bool setAffinityAllThreads(const cpu_set_t &set)
{
    DIR *dir = ::opendir("/proc/self/task");
    if (dir == nullptr) {
        return false;
    }
    bool ok = true;
    while (struct dirent *ent = ::readdir(dir)) {
        if (ent->d_name[0] == '.') {
            continue;
        }
        pid_t tid = static_cast<pid_t>(std::strtol(ent->d_name, nullptr, 10));
        // A thread that ended since the listing is no failure.
        if (::sched_setaffinity(tid, sizeof(set), &set) != 0 && errno != ESRCH) {
            ok = false;
            break;
        }
    }
    int saved = errno;
    ::closedir(dir);
    errno = saved;
    return ok;
}

void runEntry(TaskRecord *rec)
{
    // Only standard exceptions are caught: HuxTaskExit unwinds the thread with a forced
    // unwind, which must pass through untouched.
    try {
        rec->entry(rec->param);
    } catch (const std::exception &e) {
        osScreenPrint("Hux: task %u ended by an exception: %s\n", rec->tid.load(), e.what());
    }
}

struct ThreadExitGuard
{
    TaskRecord *rec;
    ~ThreadExitGuard()
    {
        t_self = nullptr;
        markEnded(rec);
        release(rec);
    }
};

void *threadMain(void *arg)
{
    auto *rec = static_cast<TaskRecord *>(arg);
    t_self = rec;
    ThreadExitGuard guard{rec};
    u32 tid = currentTid();
    if (rec->name[0] != '\0') {
        pthread_setname_np(pthread_self(), rec->name);
    }
    bool ok = applyNice(tid, niceOfPriority(rec->band));
    {
        std::lock_guard<std::mutex> g(rec->lock);
        rec->tid = tid;
        rec->bandSet = ok;
        rec->started = true;
    }
    rec->changed.notify_all();
    runEntry(rec);
    return nullptr;
}

} // namespace

u8 priorityBandOf(u8 byPriority)
{
    if (byPriority < 50) {
        return HUX_PRI_TIME_CRITICAL;
    }
    if (byPriority < 100) {
        return HUX_PRI_HIGHEST;
    }
    if (byPriority < 120) {
        return HUX_PRI_ABOVE_NORMAL;
    }
    if (byPriority < 150) {
        return HUX_PRI_NORMAL;
    }
    if (byPriority < 200) {
        return HUX_PRI_BELOW_NORMAL;
    }
    return HUX_PRI_LOWEST;
}

int niceOfPriority(u8 byPriority)
{
    switch (priorityBandOf(byPriority)) {
    case HUX_PRI_TIME_CRITICAL:
        return -15;
    case HUX_PRI_HIGHEST:
        return -10;
    case HUX_PRI_ABOVE_NORMAL:
        return -5;
    case HUX_PRI_BELOW_NORMAL:
        return 5;
    case HUX_PRI_LOWEST:
        return 15;
    default:
        return 0;
    }
}

BOOL32 taskWait(TASKHANDLE hTask, u32 timeoutMs)
{
    auto *rec = static_cast<TaskRecord *>(hTask);
    if (rec == nullptr) {
        return FALSE;
    }
    std::unique_lock<std::mutex> g(rec->lock);
    return rec->changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [rec] { return !rec->running; })
               ? TRUE
               : FALSE;
}

TASKHANDLE taskHandleDup(TASKHANDLE hTask)
{
    auto *rec = static_cast<TaskRecord *>(hTask);
    if (rec != nullptr) {
        rec->refs.fetch_add(1, std::memory_order_relaxed);
    }
    return rec;
}

void taskHandleClose(TASKHANDLE hTask)
{
    release(static_cast<TaskRecord *>(hTask));
}

u32 taskIdOf(TASKHANDLE hTask)
{
    auto *rec = static_cast<TaskRecord *>(hTask);
    return rec == nullptr ? 0 : rec->tid.load();
}

} // namespace platform

using platform::TaskRecord;

extern "C" {

TASKHANDLE HuxTaskCreate(HUXTASKENTRY pfEntry, const char *szName, u8 byPriority, u32 dwStackSize,
                         void *pParam, u32 /*dwFlags*/, u32 *pdwTaskId)
{
    if (pfEntry == nullptr) {
        return nullptr;
    }
    auto *rec = new (std::nothrow) TaskRecord;
    if (rec == nullptr) {
        return nullptr;
    }
    rec->band = platform::priorityBandOf(byPriority);
    rec->entry = pfEntry;
    rec->param = pParam;
    if (szName != nullptr) {
        std::strncpy(rec->name, szName, sizeof(rec->name) - 1);
    }
    rec->refs = 2; // the thread's own and the caller's

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, std::max<size_t>(dwStackSize, platform::kMinStackBytes));
    int rc = pthread_create(&rec->thread, &attr, platform::threadMain, rec);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete rec;
        return nullptr;
    }

    bool bandSet;
    {
        std::unique_lock<std::mutex> g(rec->lock);
        rec->changed.wait(g, [rec] { return rec->started; });
        bandSet = rec->bandSet;
    }
    if (!bandSet) {
        // Started but refused its band: reported as a failure, as the platform expects.
        platform::release(rec);
        return nullptr;
    }
    if (pdwTaskId != nullptr) {
        *pdwTaskId = rec->tid;
    }
    return rec;
}

BOOL32 HuxTaskSetPriority(TASKHANDLE hTask, u8 byPriority)
{
    auto *rec = static_cast<TaskRecord *>(hTask);
    if (rec == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> g(rec->lock);
    if (!rec->running || !platform::applyNice(rec->tid, platform::niceOfPriority(byPriority))) {
        return FALSE;
    }
    rec->band = platform::priorityBandOf(byPriority);
    return TRUE;
}

BOOL32 HuxTaskGetPriority(TASKHANDLE hTask, u8 *pbyPriority)
{
    auto *rec = static_cast<TaskRecord *>(hTask);
    if (rec == nullptr || pbyPriority == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> g(rec->lock);
    // The band is the record's: where the host clamped the nice value, the platform
    // still sees the band it asked for.
    *pbyPriority = rec->band;
    return TRUE;
}

BOOL32 HuxTaskSetAffinity(TASKHANDLE hTask, u32 dwCpuId, u8 byTaskType)
{
    if (dwCpuId > 31) {
        platform::osScreenPrint("hux:HuxTaskSetAffinity set dwCpuId is too big! dwCpuId=%d\n", dwCpuId);
        return FALSE;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(dwCpuId, &set);
    if (byTaskType == HUX_AFFINITY_PROCESS) {
        // Every thread of the process, as a process mask binds them all.
        if (!platform::setAffinityAllThreads(set)) {
            platform::osScreenPrint(
                "hux:HuxTaskSetAffinity set ProcessAffinityMask Failed! WSAGetLastError=%d\n", errno);
            return FALSE;
        }
        return TRUE;
    }
    if (byTaskType == HUX_AFFINITY_THREAD) {
        auto *rec = static_cast<TaskRecord *>(hTask);
        if (rec != nullptr && !HuxTaskHandleVerify(hTask)) {
            errno = ESRCH;
        } else if (::sched_setaffinity(rec == nullptr ? 0 : static_cast<pid_t>(rec->tid.load()), sizeof(set),
                                       &set) == 0) {
            return TRUE;
        }
        platform::osScreenPrint("hux:HuxTaskSetAffinity set ThreadAffinityMask Failed! WSAGetLastError=%d\n",
                                errno);
        return FALSE;
    }
    platform::osScreenPrint("hux:HuxTaskSetAffinity set tasktype error! byTaskType=%d\n", byTaskType);
    return FALSE;
}

BOOL32 HuxTaskSuspend(TASKHANDLE hTask)
{
    TaskRecord *self = platform::selfRecord();
    auto *rec = hTask == nullptr ? self : static_cast<TaskRecord *>(hTask);
    if (rec == nullptr) {
        return FALSE;
    }
    if (rec != self) {
        platform::osLogError("Hux: HuxTaskSuspend cannot suspend task %u from outside\n", rec->tid.load());
        return FALSE;
    }
    std::unique_lock<std::mutex> g(rec->lock);
    ++rec->suspended;
    rec->changed.wait(g, [rec] { return rec->suspended <= 0; });
    return TRUE;
}

BOOL32 HuxTaskResume(TASKHANDLE hTask)
{
    auto *rec = static_cast<TaskRecord *>(hTask);
    if (rec == nullptr) {
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(rec->lock);
        if (rec->suspended > 0) {
            --rec->suspended;
        }
    }
    rec->changed.notify_all();
    return TRUE;
}

BOOL32 HuxTaskExit(void)
{
    ::pthread_exit(nullptr);
}

BOOL32 HuxTaskTerminate(TASKHANDLE hTask)
{
    auto *rec = static_cast<TaskRecord *>(hTask);
    if (rec == nullptr) {
        return FALSE;
    }
    if (rec == platform::t_self) {
        HuxTaskExit();
    }
    if (!HuxTaskHandleVerify(hTask)) {
        return TRUE;
    }
    // No safe way to stop another thread here: it is left running, detached.
    platform::osLogError("Hux: task %u cannot be terminated on this host, left running detached\n",
                         rec->tid.load());
    return FALSE;
}

TASKHANDLE HuxTaskSelfHandle(void)
{
    return platform::taskHandleDup(platform::selfRecord());
}

u32 HuxTaskSelfID(void)
{
    return platform::currentTid();
}

BOOL32 HuxTaskHandleVerify(TASKHANDLE hTask)
{
    auto *rec = static_cast<TaskRecord *>(hTask);
    if (rec == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> g(rec->lock);
    return rec->running ? TRUE : FALSE;
}

void HuxTaskSafe(void)
{
}

void HuxTaskUnsafe(void)
{
}

void HuxTaskDelay(u32 dwMs)
{
    struct timespec ts;
    ts.tv_sec = dwMs / 1000;
    ts.tv_nsec = static_cast<long>(dwMs % 1000) * 1000000L;
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // extern "C"
