// The log queue and the log task.
//
// The queue is an in-process bounded queue of record addresses with the contract of the
// original log pipe: whole records, the reader blocks while it is empty, and it never
// blocks a writer, because a line is dropped (and counted) once
// msgIncome - msgProcessed + 50 reaches maxMsgWaiting (2,048). The ring is sized to that
// limit, so it can never be full when the rule lets a record in. One mutex guards the ring
// and the counters; the writer wakes the log task only when it sleeps.
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "codeset.h"
#include "hux_init.h"
#include "app_table.h"
#include "log_internal.h"
#include "mem_pool.h"
#include "os_layer.h"

namespace platform::detail {
namespace {

constexpr u32 kRingSlots = HUX_LOG_MAX_MSG_WAITING;
// Stack of the log task and its platform priority (lowest band).
constexpr u32 kLogTaskStackBytes = 40960;
constexpr u8 kLogTaskPriority = HUX_PRI_LOWEST;
// How many 1 ms timed waits the idle log task makes before it sleeps until woken.
constexpr u32 kLingerSteps = 20;

struct LogQueue
{
    std::mutex mutex;
    std::condition_variable ready;  // records waiting (log task waits)
    std::condition_variable idle;   // the log task finished a batch (logFlush waits)
    void *ring[kRingSlots] = {};
    u32 head = 0;  // next slot to read
    u32 tail = 0;  // next slot to write
    bool open = false;      // the log task runs and takes records
    bool quitTold = false;  // the quit record is queued
    bool taskWaiting = false;
    bool taskBusy = false;
    u32 msgIncome = 0;
    u32 msgProcessed = 0;
    u32 msgDropped = 0;
    u32 taskId = 0;
    TASKHANDLE hTask = nullptr;
    // Written by the log task only; read for HuxLogShow.
    std::atomic<u32> scrnLogNum{0};
    std::atomic<u32> fileLogNum{0};
    std::atomic<u32> errLogNum{0};
};

LogQueue &queue()
{
    // Never destroyed: the log task may still wait on it while the process exits without
    // HuxQuit, and destroying a condition variable that a thread waits on blocks the exit.
    static LogQueue &q = *new LogQueue;
    return q;
}

std::mutex g_screenMutex;
LogScreenHook g_screenHook = nullptr;
std::atomic<bool> g_consoleEnabled{true};

void writeStdout(const std::string &bytes)
{
    if (g_consoleEnabled.load(std::memory_order_relaxed))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
}

u32 readU32(const unsigned char *p)
{
    u32 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

} // namespace

// Constant-initialised (atomics only): ready before any static constructor logs, and
// read without a guard on the filtered path.
LogSettings g_logSettings;

CHuxXLogFile &errLogFile()
{
    static CHuxXLogFile *f = new CHuxXLogFile;
    return *f;
}

CHuxXLogFile &runLogFile()
{
    static CHuxXLogFile *f = new CHuxXLogFile;
    return *f;
}

bool platformAcceptsLines()
{
    return HuxIsInitdNoLock() != 0 && HuxIsQuitting() == 0;
}

void consolePrintf(const char *format, ...)
{
    char line[MAX_LOG_MSG_LEN];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    if (n < 0)
    {
        return;
    }
    size_t len = static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1;
    writeStdout(toOutputCodeset(line, len));
}

void screenPrintf(const char *format, ...)
{
    char line[MAX_LOG_MSG_LEN];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    if (n < 0)
    {
        return;
    }
    logScreenWrite(line, static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1);
}

bool queueRecord(void *record)
{
    LogQueue &q = queue();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        const bool full = q.msgIncome - q.msgProcessed + kDropMargin >= HUX_LOG_MAX_MSG_WAITING;
        if (full || !q.open || q.quitTold)
        {
            ++q.msgDropped;
        }
        else
        {
            q.ring[q.tail] = record;
            q.tail = (q.tail + 1) % kRingSlots;
            ++q.msgIncome;
            wake = q.taskWaiting;
            record = nullptr;
        }
    }
    if (record != nullptr)
    {
        HuxFreeMem(record);
        return false;
    }
    if (wake)
    {
        q.ready.notify_one();
    }
    return true;
}

bool queueQuitting()
{
    LogQueue &q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.quitTold;
}

namespace {

// One record on the log task. False for the quit record.
bool handleRecord(void *record, std::string &converted)
{
    LogQueue &q = queue();
    LogSettings &s = settings();
    if (record == nullptr)
    {
        consolePrintf("CHuxLog::LogQueOut receive null msg \n");
        return true;
    }
    const unsigned char *p = static_cast<const unsigned char *>(record);
    if (p[0] == kKindPlain)
    {
        const u8 byType = p[1];
        const u32 toScreen = readU32(p + 2);
        const u32 toFile = readU32(p + 6);
        const u32 len = readU32(p + 10);
        if (byType != HUX_LOG_TYPE_NORMAL && byType != HUX_LOG_TYPE_FORCE_SCREEN)
        {
            consolePrintf("CHuxLog::LogQueOutSimpleFinal invalid log type\n");
        }
        else if (len > MAX_LOG_MSG_LEN)
        {
            consolePrintf("CHuxLog::LogQueOutSimpleFinal log len too long\n");
        }
        else if (len == 0)
        {
            return false;
        }
        else
        {
            const char *text = reinterpret_cast<const char *>(p + kPlainHeadBytes);
            toOutputCodeset(text, len, converted);
            if (toScreen != 0)
            {
                q.scrnLogNum.fetch_add(1, std::memory_order_relaxed);
                if (s.scrnLogEnable.load() == 1 || byType == HUX_LOG_TYPE_FORCE_SCREEN)
                {
                    std::lock_guard<std::mutex> lock(g_screenMutex);
                    writeStdout(converted);
                    if (g_screenHook != nullptr)
                    {
                        g_screenHook(converted.data(), converted.size());
                    }
                }
            }
            if (toFile != 0 && s.logFileOpen.load() != 0)
            {
                q.fileLogNum.fetch_add(1, std::memory_order_relaxed);
                runLogFile().Write(converted.data(), converted.size());
            }
        }
    }
    else if (p[0] == kKindModule)
    {
        const u32 sel = readU32(p + 1);
        if (s.logFileOpen.load() != 0)
        {
            const char *text = reinterpret_cast<const char *>(p + kModuleHeadBytes);
            toOutputCodeset(text, std::strlen(text), converted);
            // The counters follow the original pairing: error-log lines count as file
            // lines and run-log lines as "error" lines; HuxFileLogNum gives their sum.
            if ((sel & HUX_LOG_FILE_ERR) != 0)
            {
                q.fileLogNum.fetch_add(1, std::memory_order_relaxed);
                errLogFile().Write(converted.data(), converted.size());
            }
            if ((sel & HUX_LOG_FILE_RUN) != 0)
            {
                q.errLogNum.fetch_add(1, std::memory_order_relaxed);
                runLogFile().Write(converted.data(), converted.size());
            }
        }
    }
    else
    {
        consolePrintf("CHuxLog::LogQueOut invalid interface type\n");
    }
    HuxFreeMem(record);
    return true;
}

} // namespace

void enterDefaultModules();

} // namespace platform::detail

using namespace platform::detail;

extern "C" {

BOOL32 HuxLogQueWrite(u8 byLogType, int bScreen, int bFile, const char *szContent, u32 dwLen)
{
    LogQueue &q = queue();
    if (szContent == nullptr)
    {
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.quitTold)
            {
                return 0;
            }
            q.quitTold = true;
        }
        consolePrintf("szContent is NULL,will quit logtask\n");
        void *quit = HuxAllocMem(kPlainHeadBytes + 1);
        if (quit == nullptr)
        {
            consolePrintf("CHuxLog::LogQueWrite mem fail\n");
            return 0;
        }
        unsigned char *p = static_cast<unsigned char *>(quit);
        p[0] = kKindPlain;
        // Bypass the drop rule: the quit record must reach the task even from a full queue.
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (!q.open)
            {
                ++q.msgDropped;
                HuxFreeMem(quit);
                return 0;
            }
            if (q.msgIncome - q.msgProcessed >= kRingSlots)
            {
                // Impossible under the drop rule; kept so that the ring can never overrun.
                ++q.msgDropped;
                HuxFreeMem(quit);
                return 0;
            }
            q.ring[q.tail] = quit;
            q.tail = (q.tail + 1) % kRingSlots;
            ++q.msgIncome;
            wake = q.taskWaiting;
        }
        if (wake)
        {
            q.ready.notify_one();
        }
        return 1;
    }
    if (dwLen > MAX_LOG_MSG_LEN)
    {
        return 0;
    }
    {
        // Checked before taking a block: no queue (before LogSysInit) or a queued quit
        // record refuses the line without a block, and so without a "mem fail" line.
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.quitTold)
        {
            return 0;
        }
        if (!q.open)
        {
            ++q.msgDropped;
            return 0;
        }
    }
    void *record = HuxAllocMem(dwLen + kPlainHeadBytes + 1);
    if (record == nullptr)
    {
        consolePrintf("CHuxLog::LogQueWrite mem fail\n");
        return 0;
    }
    unsigned char *p = static_cast<unsigned char *>(record);
    const u32 screen = bScreen != 0 ? 1 : 0;
    const u32 file = bFile != 0 ? 1 : 0;
    p[0] = kKindPlain;
    p[1] = byLogType;
    std::memcpy(p + 2, &screen, 4);
    std::memcpy(p + 6, &file, 4);
    std::memcpy(p + 10, &dwLen, 4);
    std::memcpy(p + kPlainHeadBytes, szContent, dwLen);
    p[kPlainHeadBytes + dwLen] = 0;
    return queueRecord(record) ? 1 : 0;
}

BOOL32 HuxWriteUniformLogFile(u32 dwFileSel, const char *szText, u32 dwLen)
{
    if (szText == nullptr || dwLen > MAX_LOG_MSG_LEN || queueQuitting())
    {
        return 0;
    }
    void *record = HuxAllocMem(dwLen + kModuleHeadBytes + 1);
    if (record == nullptr)
    {
        consolePrintf("HuxWriteUniformLogFile mem fail\n");
        return 0;
    }
    unsigned char *p = static_cast<unsigned char *>(record);
    p[0] = kKindModule;
    std::memcpy(p + 1, &dwFileSel, 4);
    std::memcpy(p + kModuleHeadBytes, szText, dwLen);
    p[kModuleHeadBytes + dwLen] = 0;
    return queueRecord(record) ? 1 : 0;
}

void *LogTask(void *)
{
    LogQueue &q = queue();
    std::string converted;
    converted.reserve(MAX_LOG_MSG_LEN);
    void *batch[64];
    bool running = true;
    while (running)
    {
        u32 n = 0;
        {
            std::unique_lock<std::mutex> lock(q.mutex);
            q.taskBusy = false;
            q.idle.notify_all();
            // After a batch the task lingers a little with short timed waits before it
            // sleeps for good: while it lingers writers need not wake it, so a caller
            // logging line after line pays no wake-up system call per line.
            u32 lingerSteps = 0;
            while (q.head == q.tail)
            {
                if (lingerSteps < kLingerSteps)
                {
                    ++lingerSteps;
                    q.ready.wait_for(lock, std::chrono::milliseconds(1));
                    continue;
                }
                q.taskWaiting = true;
                q.ready.wait(lock);
                q.taskWaiting = false;
            }
            while (q.head != q.tail && n < 64)
            {
                batch[n++] = q.ring[q.head];
                q.head = (q.head + 1) % kRingSlots;
                ++q.msgProcessed;
            }
            q.taskBusy = true;
        }
        for (u32 i = 0; i < n; ++i)
        {
            if (running && !handleRecord(batch[i], converted))
            {
                running = false;
                consolePrintf("CHuxLog::LogQueOut exit log task\n");
                HuxFreeMem(batch[i]);
            }
            else if (!running)
            {
                // Nothing follows the quit record; a late record is only freed.
                HuxFreeMem(batch[i]);
            }
        }
    }
    u32 taskId = 0;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // Records that slipped in after the quit record are given back.
        while (q.head != q.tail)
        {
            HuxFreeMem(q.ring[q.head]);
            q.head = (q.head + 1) % kRingSlots;
            ++q.msgProcessed;
        }
        taskId = q.taskId;
    }
    errLogFile().Close();
    runLogFile().Close();
    platform::taskRegistry().Unregister(HuxTaskSelfID());
    consolePrintf("[CHuxLog::Quit] del task[%x]\n", taskId);
    // Last: logFlush callers may go on (and a process may end) once the queue is closed.
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.open = false;
        q.taskBusy = false;
        q.idle.notify_all();
    }
    return nullptr;
}

BOOL32 LogSysInit(void)
{
    LogQueue &q = queue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.open)
        {
            return 1;
        }
        q.head = q.tail = 0;
        q.msgIncome = q.msgProcessed = 0;
        q.quitTold = false;
        q.taskWaiting = false;
        q.taskBusy = false;
        q.open = true;
    }
    u32 dwTaskId = 0;
    TASKHANDLE hTask = HuxTaskCreate(LogTask, "HuxLogTask", kLogTaskPriority, kLogTaskStackBytes, nullptr, 0, &dwTaskId);
    if (hTask == nullptr)
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.open = false;
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.taskId = dwTaskId;
        q.hTask = hTask;
    }
    if (!platform::taskRegistry().Register(hTask, dwTaskId, "HuxLogTask"))
    {
        platform::taskHandleClose(hTask);
    }
    enterDefaultModules();
    return 1;
}

u32 HuxScrnLogNum(void)
{
    return queue().scrnLogNum.load();
}

u32 HuxFileLogNum(void)
{
    return queue().fileLogNum.load() + queue().errLogNum.load();
}

u32 HuxLogFileNo(void)
{
    return 0;
}

int HuxLogShow(void)
{
    LogQueue &q = queue();
    LogSettings &s = settings();
    u32 income, processed, dropped;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        income = q.msgIncome;
        processed = q.msgProcessed;
        dropped = q.msgDropped;
    }
    char line[2048];
    int n = std::snprintf(line, sizeof(line),
                          "------------------------\n"
                          "msgIncome=%d, msgProcessed=%d, msgDropped=%d, maxMsgWaiting=%d, logFileOpen=%d, ",
                          static_cast<int>(income), static_cast<int>(processed), static_cast<int>(dropped),
                          HUX_LOG_MAX_MSG_WAITING, s.logFileOpen.load());
    std::string text(line, static_cast<size_t>(n));
    if (s.logFileOpen.load() != 0)
    {
        n = std::snprintf(line, sizeof(line),
                          "errlog: logFileDir=\"%s\", maxFileSize=%d, maxFileNum=%d"
                          "runlog: logFileDir=\"%s\", maxFileSize=%d, maxFileNum=%d",
                          errLogFile().Dir().c_str(), static_cast<int>(errLogFile().MaxSizeKB()),
                          static_cast<int>(errLogFile().MaxFiles()), runLogFile().Dir().c_str(),
                          static_cast<int>(runLogFile().MaxSizeKB()), static_cast<int>(runLogFile().MaxFiles()));
        text.append(line, static_cast<size_t>(n));
    }
    n = std::snprintf(line, sizeof(line),
                      "scrnLogEnable=%d, longMsgTrcEnable=%d, globalScrnLogLevel=%d, globFileLogLevel=%d, "
                      "scrnLogNum[%d], fileLogNum[%d], errLogNum[%d]\n",
                      s.scrnLogEnable.load(), s.longMsgTrcEnable.load(), s.globalScrnLogLevel.load(),
                      s.globFileLogLevel.load(), static_cast<int>(q.scrnLogNum.load()),
                      static_cast<int>(q.fileLogNum.load()), static_cast<int>(q.errLogNum.load()));
    text.append(line, static_cast<size_t>(n));
    platform::logScreenWrite(text.data(), text.size());
    return 0;
}

} // extern "C"

namespace platform {

void logQuit()
{
    HuxLogQueWrite(HUX_LOG_TYPE_NORMAL, 0, 0, nullptr, 0);
}

BOOL32 logFlush(u32 timeoutMs)
{
    LogQueue &q = queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    return q.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&q] { return !q.open || (q.head == q.tail && !q.taskBusy); })
               ? 1
               : 0;
}

void logScreenWrite(const char *text, size_t length)
{
    if (text == nullptr)
    {
        return;
    }
    std::string converted = toOutputCodeset(text, length);
    std::lock_guard<std::mutex> lock(g_screenMutex);
    writeStdout(converted);
    if (g_screenHook != nullptr)
    {
        g_screenHook(converted.data(), converted.size());
    }
}

void logSetScreenHook(LogScreenHook hook)
{
    std::lock_guard<std::mutex> lock(g_screenMutex);
    g_screenHook = hook;
}

void logSetConsoleEnabled(bool enabled)
{
    g_consoleEnabled.store(enabled);
}

LogQueueCounters logCounters()
{
    LogQueue &q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return LogQueueCounters{q.msgIncome,         q.msgProcessed,      q.msgDropped,
                            q.scrnLogNum.load(), q.fileLogNum.load(), q.errLogNum.load()};
}

} // namespace platform
