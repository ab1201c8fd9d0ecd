// Line building and routing of the extended log, its settings commands and its
// level and module tables. Start-up, shutdown and the log task are in ext_init.cpp.

#include "ext_log.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "event_desc_map.h"
#include "ext_commands.h"
#include "ext_log_detail.h"
#include "dispatch.h"
#include "hux.h"
#include "inst_ext.h"
#include "log_file.h"
#include "mailbox_ext.h"
#include "task.h"
#include "xlock.h"
#include "xmap.h"

namespace platformext::detail
{
namespace
{

// Longest formatted text of one call; longer texts are cut.
constexpr size_t kMaxTextChars = 4095;
// Capacity of the log mailbox: a stalled disk costs lines beyond this, not memory.
constexpr u32 kLogMailBoxCapacity = 10000;

// Read by every log call and written by the settings commands; resetSettings restores its
// defaults.
ExtLogSettings g_settings;

std::mutex g_observerMutex;
std::function<void(bool, const std::string&)> g_observer;
// Mirrors whether g_observer is set, so wanted can test it without taking g_observerMutex.
std::atomic<bool> g_hasObserver{false};

// Module number to name and level, guarded by its own lock; moduleInfo and setModule also refresh
// the lock-free copies below.
struct ModuleTable
{
    CXMap<unsigned long, TLogModInfo> map;
    CXSemLock lock;
};

// Lock-free copy of each module's level, so that a log call that nobody will see costs
// two atomic reads instead of a lock and a name copy. Kept in step by the table's writers.
std::atomic<u32> g_modLevel[256];
// Tells whether g_modLevel holds a copy; clearModules resets only these flags, so the next read
// goes back to the table.
std::atomic<bool> g_modKnown[256];

ModuleTable& modules()
{
    static ModuleTable* s_table = new ModuleTable();   // outlives every static user
    return *s_table;
}

// The level name map, filled at its construction with the nine level names.
CEventDescMap& levelNames()
{
    // Built once on first use. Numbers 8 to 254 have no name here, and HuxExtLevelName maps every
    // number from 7 up to ALL_LEV's name.
    static CEventDescMap* s_map = [] {
        auto* m = new CEventDescMap();
        static const struct
        {
            const char* name;
            u16 level;
        } kLevels[] = {{"NOLOG_LEV", 0},    {"ERROR_LEV", 1}, {"WARNING_LEV", 2},
                       {"CRITICAL_LEV", 3}, {"EVENT_LEV", 4}, {"PROGRESS_LEV", 5},
                       {"TIMER_LEV", 6},    {"ALL_LEV", 7},   {"TRIVIAL_LEV", 255}};
        for (const auto& l : kLevels)
        {
            m->AddDesc(l.name, l.level);
        }
        return m;
    }();
    return *s_map;
}

std::string timeField()
{
    const auto now = std::chrono::system_clock::now();
    const time_t secs = std::chrono::system_clock::to_time_t(now);
    // The millisecond part of the same instant that secs holds.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    struct tm tmNow
    {
    };
    // localtime_r fills a local struct, so callers on different threads do not share the C
    // library's static buffer.
    localtime_r(&secs, &tmNow);
    char buf[64];
    // Time level 255 adds a three-digit millisecond field; every other value stops at seconds.
    if (g_settings.byTimeLev == 255)
    {
        snprintf(buf, sizeof buf, "[%04u-%02u-%02u %02u:%02u:%02u-%03u]: ", tmNow.tm_year + 1900u,
                 tmNow.tm_mon + 1u, static_cast<unsigned>(tmNow.tm_mday), static_cast<unsigned>(tmNow.tm_hour),
                 static_cast<unsigned>(tmNow.tm_min), static_cast<unsigned>(tmNow.tm_sec),
                 static_cast<unsigned>(ms));
    }
    else
    {
        snprintf(buf, sizeof buf, "[%04u-%02u-%02u %02u:%02u:%02u]: ", tmNow.tm_year + 1900u, tmNow.tm_mon + 1u,
                 static_cast<unsigned>(tmNow.tm_mday), static_cast<unsigned>(tmNow.tm_hour),
                 static_cast<unsigned>(tmNow.tm_min), static_cast<unsigned>(tmNow.tm_sec));
    }
    return buf;
}

// File flags of a line of this level: 2 run log, +1 error log; level 255 none.
u32 fileFlagsFor(u8 byLevel)
{
    if (byLevel == TRIVIAL_LEV)
    {
        return 0;
    }
    u32 flags = 0;
    // Example: run logging on with byRunLogLev 3 and error logging on gives ERROR_LEV (1) flags 2
    // + 1 = 3, CRITICAL_LEV (3) flags 2 and EVENT_LEV (4) flags 0.
    if (g_settings.dwWriteRunLog == 1 && byLevel <= g_settings.byRunLogLev)
    {
        flags = 2;
    }
    if (g_settings.dwWriteErrLog == 1 && (byLevel == ERROR_LEV || byLevel == WARNING_LEV))
    {
        flags += 1;
    }
    return flags;
}

std::string formatText(const char* szFormat, va_list ap, const std::string& location)
{
    char buf[kMaxTextChars + 1];
    // Text past 4095 characters is cut. A null format gives an empty text, and an encoding error
    // (n < 0) gives an empty string, because buf is not relied on then.
    const int n = vsnprintf(buf, sizeof buf, szFormat != nullptr ? szFormat : "", ap);
    std::string text = n < 0 ? std::string() : std::string(buf);
    // With a location only the text's first line is kept and the location follows it, ending in
    // its own newline: "x=1\nmore" gives "x=1 --- a.cpp(10) C::f()\n".
    if (!location.empty())
    {
        const size_t lf = text.find('\n');
        if (lf != std::string::npos)
        {
            text.resize(lf);
        }
        text += location;
    }
    return text;
}

// Steps 3 to 5 of every entry point: stamp, screen line, file line, queue item.
void emitLine(u8 byLevel, bool screen, const std::string& tag, const std::string& prefix,
              const std::string& text)
{
    // Flags and stamp are taken once, so the screen line and the file line carry the same time.
    const u32 flags = fileFlagsFor(byLevel);
    const std::string stamp = timeField();
    std::string screenLine;
    screenLine.reserve(stamp.size() + tag.size() + prefix.size() + text.size());
    // The screen line drops the stamp when the time level is 0 and the prefix when byPrefix is 0;
    // the file line below keeps both.
    if (g_settings.byTimeLev != 0)
    {
        screenLine += stamp;
    }
    screenLine += tag;
    if (g_settings.byPrefix != 0)
    {
        screenLine += prefix;
    }
    screenLine += text;
    emitScreen(screen, screenLine);
    if (flags != 0)
    {
        // A failed allocation or a refused Put loses only the file copy, since the screen line is
        // already out; a queued item belongs to the mailbox until drainOneItem deletes it.
        auto* pItem = new (std::nothrow) TLogQueItem();
        if (pItem == nullptr)
        {
            return;
        }
        pItem->dwFlags = flags;
        pItem->strLine = stamp + tag + prefix + text;
        if (!logMailBox().Put(pItem))
        {
            delete pItem;
        }
    }
}

// A line that can reach neither the screen nor a file is not even formatted, so the
// level-255 traces of the poll cost nothing unless someone is watching.
bool wanted(u8 byLevel, bool screen)
{
    // The observer receives lines even when screen is false, so a set observer forces formatting.
    if (screen || g_hasObserver.load(std::memory_order_relaxed))
    {
        return true;
    }
    // A file-only line for a full mailbox would be refused anyway: count it, skip it.
    return fileFlagsFor(byLevel) != 0 && !logMailBox().RefuseIfFull();
}

std::string threadPrefix()
{
    char buf[48];
    snprintf(buf, sizeof buf, "ThreadId[%lu]: ", static_cast<unsigned long>(HuxTaskSelfID()));
    return buf;
}

u32 instGlobalId(CInstExt* pInst)
{
    // The same packing as the instance trace filter: application number in the high 16 bits,
    // instance number in the low 16.
    return (static_cast<u32>(pInst->GetAppID()) << 16) | pInst->GetInsID();
}

const char* appNameOf(CInstExt* pInst)
{
    CApp* pApp = pInst != nullptr ? pInst->GetApp() : nullptr;
    const char* name = pApp != nullptr ? pApp->NameGet() : nullptr;
    return name != nullptr ? name : "Unknow App Name";
}

std::string instPrefix(CInstExt* pInst)
{
    char buf[256];
    const char* state = pInst->GetStateName();
    snprintf(buf, sizeof buf, "App[%s-%u]-inst[%u][%s]: ", appNameOf(pInst), pInst->GetAppID(), pInst->GetInsID(),
             state != nullptr ? state : "");
    return buf;
}

std::string taskPrefix(CTask* pTask)
{
    char buf[384];
    // A task without an instance is printed as an unknown app, instance 0xFFFB, state NA.
    CInstExt* pInst = pTask->GetInst();
    const char* type = pTask->GetTaskType();
    const char* taskState = pTask->GetStateName(pTask->GetState());
    if (pInst != nullptr)
    {
        const char* instState = pInst->GetStateName();
        snprintf(buf, sizeof buf, "App[%s-%u]-inst[%u][%s]-task[%s-%lu][%s]: ", appNameOf(pInst),
                 pInst->GetAppID(), pInst->GetInsID(), instState != nullptr ? instState : "",
                 type != nullptr ? type : "", static_cast<unsigned long>(pTask->GetTaskNO()),
                 taskState != nullptr ? taskState : "");
    }
    else
    {
        snprintf(buf, sizeof buf, "App[%s-%u]-inst[%u][%s]-task[%s-%lu][%s]: ", "Unknow App Name", 0u, 0xFFFBu,
                 "NA", type != nullptr ? type : "", static_cast<unsigned long>(pTask->GetTaskNO()),
                 taskState != nullptr ? taskState : "");
    }
    return buf;
}

std::string levelTag(u8 byLevel)
{
    return std::string("[") + HuxExtLevelName(byLevel) + "]";
}

std::string ctxLevelTag(u8 byLevel)
{
    return std::string("[") + HuxExtLevelName(byLevel) + "]: ";
}

std::string modTag(u8 byModule, u8 byLevel, bool withColon)
{
    return "[" + moduleInfo(byModule).strName + "][" + HuxExtLevelName(byLevel) + (withColon ? "]: " : "]");
}

bool instScreen(CInstExt* pInst, u8 byLevel)
{
    // An instance line reaches the screen only while no task is traced, the instance filter is
    // unset or names this instance, and the level is within the instance's own level.
    return (g_settings.dwTraceInst == 0 || g_settings.dwTraceInst == instGlobalId(pInst)) &&
           g_settings.dwTraceTask == 0 && byLevel <= pInst->GetLogLev();
}

bool taskScreen(CTask* pTask, u8 byLevel)
{
    // Without an instance the owner is 0, which passes only when no instance is traced, and the
    // global level becomes the threshold.
    CInstExt* pInst = pTask->GetInst();
    const u32 owner = pInst != nullptr ? instGlobalId(pInst) : 0;
    const u8 threshold = pInst != nullptr ? pInst->GetLogLev() : g_settings.byGlobalLev;
    return (g_settings.dwTraceInst == 0 || g_settings.dwTraceInst == owner) &&
           (g_settings.dwTraceTask == 0 || g_settings.dwTraceTask == pTask->GetTaskNO()) && byLevel <= threshold;
}

bool threadScreen(u8 byLevel, u32 byThreshold)
{
    // Lines without an instance or a task reach the screen only when neither trace filter is set.
    return g_settings.dwTraceInst == 0 && g_settings.dwTraceTask == 0 && byLevel <= byThreshold;
}

}  // namespace

// ---- shared internals ----

ExtLogSettings& settings()
{
    return g_settings;
}

void resetSettings()
{
    g_settings = ExtLogSettings();
}

TLogModInfo moduleInfo(u8 byModule)
{
    ModuleTable& t = modules();
    CXAutoLock lock(t.lock);
    const TLogModInfo& info = t.map[byModule];
    // Reading through the table refreshes the lock-free copy, so later moduleLevel calls skip the
    // lock.
    g_modLevel[byModule].store(info.dwLogLev, std::memory_order_relaxed);
    g_modKnown[byModule].store(true, std::memory_order_release);
    return info;
}

namespace
{

u32 moduleLevel(u8 byModule)
{
    // The acquire pairs with the release stores of g_modKnown, so a true flag means the level
    // stored before it is visible.
    if (!g_modKnown[byModule].load(std::memory_order_acquire))
    {
        return moduleInfo(byModule).dwLogLev;
    }
    return g_modLevel[byModule].load(std::memory_order_relaxed);
}

}  // namespace

void setModule(u8 byModule, u8 byLevel, const char* szName)
{
    ModuleTable& t = modules();
    CXAutoLock lock(t.lock);
    // A null name keeps the stored name; the level is always replaced.
    TLogModInfo& info = t.map[byModule];
    info.dwLogLev = byLevel;
    if (szName != nullptr)
    {
        info.strName = szName;
    }
    g_modLevel[byModule].store(byLevel, std::memory_order_relaxed);
    g_modKnown[byModule].store(true, std::memory_order_release);
}

void clearModules()
{
    ModuleTable& t = modules();
    CXAutoLock lock(t.lock);
    t.map.Clear();
    // The flags are cleared under the same lock as the map, so the next moduleLevel rereads the
    // empty table.
    for (auto& known : g_modKnown)
    {
        known.store(false, std::memory_order_release);
    }
}

CXLogFile& runLogFile()
{
    // Allocated once and never freed, so log files stay usable by code that runs during static
    // destruction.
    static CXLogFile* s_file = new CXLogFile();
    return *s_file;
}

CXLogFile& errLogFile()
{
    static CXLogFile* s_file = new CXLogFile();
    return *s_file;
}

CXMailBox& logMailBox()
{
    // Holds at most kLogMailBoxCapacity items.
    static CXMailBox* s_box = new CXMailBox("logfile", kLogMailBoxCapacity);
    return *s_box;
}

bool drainOneItem(u32 waitMs)
{
    // Waits up to waitMs for an item and returns false when none arrives. Flag 1 writes the error
    // file and flag 2 the run file, so an item with flags 3 goes to both.
    TLogQueItem* pItem = logMailBox().Take(waitMs);
    if (pItem == nullptr)
    {
        return false;
    }
    if ((pItem->dwFlags & 1u) != 0)
    {
        errLogFile().WriteLogFileNew(pItem->strLine);
    }
    if ((pItem->dwFlags & 2u) != 0)
    {
        runLogFile().WriteLogFileNew(pItem->strLine);
    }
    // Producers create items with new, so each item taken is deleted here.
    delete pItem;
    return true;
}

void emitScreen(bool screen, const std::string& line)
{
    {
        // The observer runs while g_observerMutex is held, so it must not call setScreenObserver
        // or emitScreen itself.
        std::lock_guard<std::mutex> lock(g_observerMutex);
        if (g_observer)
        {
            g_observer(screen, line);
        }
    }
    if (screen)
    {
        // The line is passed as the argument of "%s", so percent signs in logged text print as
        // they are.
        HuxPrintf(1, 0, "%s", line.c_str());
    }
}

void setScreenObserver(std::function<void(bool, const std::string&)> fn)
{
    std::lock_guard<std::mutex> lock(g_observerMutex);
    g_observer = std::move(fn);
    // An empty function clears the observer and the flag together.
    g_hasObserver = static_cast<bool>(g_observer);
}

void screenPrintf(const char* szFormat, ...)
{
    char buf[kMaxTextChars + 1];
    va_list ap;
    va_start(ap, szFormat);
    // Text is cut at 4095 characters; screenPrintf always prints and never writes a file.
    vsnprintf(buf, sizeof buf, szFormat, ap);
    va_end(ap);
    emitScreen(true, buf);
}

namespace
{
std::atomic<u64 (*)()> g_testClock{nullptr};
}  // namespace

void setWallClockForTest(u64 (*pfClock)())
{
    g_testClock = pfClock;
}

u64 wallClockMs()
{
    // A clock installed for tests replaces the system clock; installing null restores it.
    if (u64 (*pfClock)() = g_testClock.load())
    {
        return pfClock();
    }
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

std::string normaliseLogDir(const std::string& dir)
{
    // Backslashes become slashes and one slash is appended when missing: "logs\run" gives
    // "logs/run/"; an empty dir stays empty.
    std::string out = dir;
    for (char& c : out)
    {
        if (c == '\\')
        {
            c = '/';
        }
    }
    if (!out.empty() && out.back() != '/')
    {
        out += '/';
    }
    return out;
}

// ---- entry point bodies (shared by the plain and the located forms) ----

void vExtModLog(const std::string& location, bool modular, u8 byModule, u8 byLevel, const char* szFormat,
                va_list ap)
{
    // Module logs compare against the module's level, others against the global level; either way
    // a set trace filter keeps the line off the screen.
    const u32 threshold = modular ? moduleLevel(byModule) : g_settings.byGlobalLev;
    const bool screen = threadScreen(byLevel, threshold);
    if (!wanted(byLevel, screen))
    {
        return;
    }
    const std::string text = formatText(szFormat, ap, location);
    // Thread lines get the bracketed tag without a colon, followed by the thread id prefix.
    emitLine(byLevel, screen, modular ? modTag(byModule, byLevel, false) : levelTag(byLevel), threadPrefix(), text);
}

void vInstModLog(const std::string& location, CInstExt* pInst, bool modular, u8 byModule, u8 byLevel,
                 const char* szFormat, va_list ap)
{
    bool screen = instScreen(pInst, byLevel);
    // A module level can only take the line off the screen; files go by fileFlagsFor alone.
    if (modular && byLevel > moduleLevel(byModule))
    {
        screen = false;
    }
    if (!wanted(byLevel, screen))
    {
        return;
    }
    const std::string text = formatText(szFormat, ap, location);
    emitLine(byLevel, screen, modular ? modTag(byModule, byLevel, true) : ctxLevelTag(byLevel), instPrefix(pInst),
             text);
}

void vTaskModLog(const std::string& location, CTask* pTask, bool modular, u8 byModule, u8 byLevel,
                 const char* szFormat, va_list ap)
{
    bool screen = taskScreen(pTask, byLevel);
    if (modular && byLevel > moduleLevel(byModule))
    {
        screen = false;
    }
    if (!wanted(byLevel, screen))
    {
        return;
    }
    const std::string text = formatText(szFormat, ap, location);
    emitLine(byLevel, screen, modular ? modTag(byModule, byLevel, true) : ctxLevelTag(byLevel), taskPrefix(pTask),
             text);
}

}  // namespace platformext::detail

using namespace platformext::detail;

const char* HuxExtLevelName(u8 byLevel)
{
    static thread_local std::string s_name;
    // Levels 7 and up, TRIVIAL_LEV included, are named as ALL_LEV. The result lives in a
    // thread-local string, valid only until the same thread calls again.
    s_name = levelNames().GetNameById(byLevel >= ALL_LEV ? ALL_LEV : byLevel);
    return s_name.c_str();
}

// ---- plain entry points ----

void ExtLog(u8 byLevel, const char* szFormat, ...)
{
    va_list ap;
    va_start(ap, szFormat);
    // An empty location means no compile information is appended.
    vExtModLog(std::string(), false, 0, byLevel, szFormat, ap);
    va_end(ap);
}

void ExtModLog(u8 byModule, u8 byLevel, const char* szFormat, ...)
{
    va_list ap;
    va_start(ap, szFormat);
    vExtModLog(std::string(), true, byModule, byLevel, szFormat, ap);
    va_end(ap);
}

void InstLog(CInstExt* pInst, u8 byLevel, const char* szFormat, ...)
{
    // A null instance drops the call before any formatting.
    if (pInst == nullptr)
    {
        return;
    }
    va_list ap;
    va_start(ap, szFormat);
    vInstModLog(std::string(), pInst, false, 0, byLevel, szFormat, ap);
    va_end(ap);
}

void InstModLog(CInstExt* pInst, u8 byModule, u8 byLevel, const char* szFormat, ...)
{
    if (pInst == nullptr)
    {
        return;
    }
    va_list ap;
    va_start(ap, szFormat);
    vInstModLog(std::string(), pInst, true, byModule, byLevel, szFormat, ap);
    va_end(ap);
}

void TaskLog(CTask* pTask, u8 byLevel, const char* szFormat, ...)
{
    if (pTask == nullptr)
    {
        return;
    }
    va_list ap;
    va_start(ap, szFormat);
    vTaskModLog(std::string(), pTask, false, 0, byLevel, szFormat, ap);
    va_end(ap);
}

void TaskModLog(CTask* pTask, u8 byModule, u8 byLevel, const char* szFormat, ...)
{
    if (pTask == nullptr)
    {
        return;
    }
    va_list ap;
    va_start(ap, szFormat);
    vTaskModLog(std::string(), pTask, true, byModule, byLevel, szFormat, ap);
    va_end(ap);
}

// ---- located forms ----

CXMemFunLog::CXMemFunLog(const char* szFile, int nLine, const char* szClass, const char* szFunc, CInstExt* pInst)
    : m_pInst(pInst)
{
    Init(szFile, nLine, szClass, szFunc);
}

CXMemFunLog::CXMemFunLog(const char* szFile, int nLine, const char* szClass, const char* szFunc, CTask* pTask)
    : m_pTask(pTask)
{
    Init(szFile, nLine, szClass, szFunc);
}

CXMemFunLog::CXMemFunLog(const char* szFile, int nLine, const char* szClass, const char* szFunc)
{
    Init(szFile, nLine, szClass, szFunc);
}

void CXMemFunLog::Init(const char* szFile, int nLine, const char* szClass, const char* szFunc)
{
    // Compile info is checked when the object is built: with it off the location stays empty and
    // the located forms log like the plain ones.
    if (g_settings.byCompileInfo == 0)
    {
        return;
    }
    const char* base = szFile != nullptr ? szFile : "";
    // Keeps only the part after the last slash or backslash: "src/a/b.cpp" gives "b.cpp".
    for (const char* p = base; *p != '\0'; ++p)
    {
        if (*p == '/' || *p == '\\')
        {
            base = p + 1;
        }
    }
    m_strLocation = std::string(" --- ") + base + "(" + std::to_string(nLine) + ") " +
                    (szClass != nullptr ? szClass : "") + "::" + (szFunc != nullptr ? szFunc : "") + "()\n";
}

namespace
{

// The object-less error of the located forms: the text goes to the screen as it is.
void memFunLogError(const char* szFormat, va_list ap)
{
    char buf[4096];
    vsnprintf(buf, sizeof buf, szFormat != nullptr ? szFormat : "", ap);
    // The message goes to the screen only, whatever its level or the filters.
    screenPrintf("CXMemFunLog error: m_pObj = 0 || m_pmfLog = 0 [%s]\n", buf);
}

}  // namespace

void CXMemFunLog::ExtLog(u8 byLevel, const char* szFormat, ...) const
{
    va_list ap;
    va_start(ap, szFormat);
    vExtModLog(m_strLocation, false, 0, byLevel, szFormat, ap);
    va_end(ap);
}

void CXMemFunLog::ExtModLog(u8 byModule, u8 byLevel, const char* szFormat, ...) const
{
    va_list ap;
    va_start(ap, szFormat);
    vExtModLog(m_strLocation, true, byModule, byLevel, szFormat, ap);
    va_end(ap);
}

void CXMemFunLog::InstLog(u8 byLevel, const char* szFormat, ...) const
{
    va_list ap;
    va_start(ap, szFormat);
    // A located instance call made without an instance prints the error line instead of logging.
    if (m_pInst == nullptr)
    {
        memFunLogError(szFormat, ap);
    }
    else
    {
        vInstModLog(m_strLocation, m_pInst, false, 0, byLevel, szFormat, ap);
    }
    va_end(ap);
}

void CXMemFunLog::InstModLog(u8 byModule, u8 byLevel, const char* szFormat, ...) const
{
    va_list ap;
    va_start(ap, szFormat);
    if (m_pInst == nullptr)
    {
        memFunLogError(szFormat, ap);
    }
    else
    {
        vInstModLog(m_strLocation, m_pInst, true, byModule, byLevel, szFormat, ap);
    }
    va_end(ap);
}

void CXMemFunLog::TaskLog(u8 byLevel, const char* szFormat, ...) const
{
    va_list ap;
    va_start(ap, szFormat);
    if (m_pTask == nullptr)
    {
        memFunLogError(szFormat, ap);
    }
    else
    {
        vTaskModLog(m_strLocation, m_pTask, false, 0, byLevel, szFormat, ap);
    }
    va_end(ap);
}

void CXMemFunLog::TaskModLog(u8 byModule, u8 byLevel, const char* szFormat, ...) const
{
    va_list ap;
    va_start(ap, szFormat);
    if (m_pTask == nullptr)
    {
        memFunLogError(szFormat, ap);
    }
    else
    {
        vTaskModLog(m_strLocation, m_pTask, true, byModule, byLevel, szFormat, ap);
    }
    va_end(ap);
}

// ---- settings commands ----

int HuxShowLogParam()
{
    HuxExtCmdRecord("HuxShowLogParam");
    const ExtLogSettings& s = g_settings;
    // Prints the raw setting values, then levels 0 to 7 with their names, then the module table
    // read under its lock.
    screenPrintf("全局日志级别: %s\n", HuxExtLevelName(s.byGlobalLev));
    screenPrintf("日志时间级别: %u  (0:不输出时间, 非0:秒级时间, 255: 毫秒级时间)\n", s.byTimeLev);
    screenPrintf("输出编译信息: %u  (0:不输出, 非0:输出)\n", s.byCompileInfo);
    screenPrintf("输出HUX前缀: %u  (0:不输出, 非0:输出)\n", s.byPrefix);
    screenPrintf("当前跟踪实例: [%u-%u] ([0-0]:不跟踪, 非[0-0]:跟踪的app-inst号)\n", s.dwTraceInst >> 16,
                 s.dwTraceInst & 0xFFFFu);
    screenPrintf("当前跟踪事务: %u  (0:不跟踪, 非0:跟踪事务号)\n", s.dwTraceTask);
    screenPrintf("是否写运行日志文件: %u  (0:不写, 非0:写)\n", s.dwWriteRunLog);
    screenPrintf("是否写错误日志文件: %u  (0:不写, 非0:写)\n", s.dwWriteErrLog);
    screenPrintf("错误日志文件数:[%u] 大小:[%u]\n", errLogFile().GetMaxFileNum(), errLogFile().GetMaxSizeKB());
    screenPrintf("运行日志文件数:[%u] 大小:[%u]\n", runLogFile().GetMaxFileNum(), runLogFile().GetMaxSizeKB());
    screenPrintf("是否开启时间检测: %u  (0:不检测, 非0:检测)\n", s.dwTimeMonitor);
    screenPrintf("\n日志级别列表: \n");
    for (u8 lev = 0; lev <= ALL_LEV; ++lev)
    {
        screenPrintf("  %s------%u\n", HuxExtLevelName(lev), lev);
    }
    ModuleTable& t = modules();
    CXAutoLock lock(t.lock);
    if (t.map.GetSize() > 0)
    {
        screenPrintf("\n用户设定的模块日志级别: \n");
        XPOSITION pos = XPOS_BEGIN;
        unsigned long mod = 0;
        TLogModInfo info;
        while (t.map.GetNext(pos, mod, info))
        {
            screenPrintf("[%s(%lu)] : [%s-%u]\n", info.strName.c_str(), mod,
                         HuxExtLevelName(static_cast<u8>(info.dwLogLev)), info.dwLogLev);
        }
    }
    return 0;
}

int HuxSetLogLev(u8 byLogLev, u16 wAppId, u16 wInstId)
{
    HuxExtCmdRecord("HuxSetLogLev");
    // Sets the global level and also posts the level as a 1-byte body: to the instance with the
    // instance event, or, for instance 0, to the application's daemon with the application event.
    g_settings.byGlobalLev = byLogLev;
    const u32 dstid = (static_cast<u32>(wAppId) << 16) | (wInstId != 0 ? wInstId : DAEMON);
    const u16 event = wInstId != 0 ? HUX_EXT_EVENT_SET_LOG_LEV : HUX_EXT_EVENT_SET_APP_LOG_LEV;
    return HuxPost(dstid, event, &byLogLev, 1, 0, INS_BY_ALIAS, 0, 0);
}

int HuxSetModLogLev(u8 byLogMod, u8 byLogLev, const char* szModName)
{
    HuxExtCmdRecord("HuxSetModLogLev");
    setModule(byLogMod, byLogLev, szModName);
    return 0;
}

int huxextlog(u8 byLogLev)
{
    HuxExtCmdRecord("huxextlog");
    // Changes only the level of the extension's own module; its name stays.
    setModule(HUXEXT_LOG_MOD, byLogLev, nullptr);
    return 0;
}

int HuxSetLogTimeLev(u8 byLogLev)
{
    HuxExtCmdRecord("HuxSetLogTimeLev");
    g_settings.byTimeLev = byLogLev;
    return 0;
}

int HuxLogCompileInfo(u8 byPrint)
{
    HuxExtCmdRecord("HuxLogCompileInfo");
    g_settings.byCompileInfo = byPrint;
    return 0;
}

int IsPrintCI()
{
    HuxExtCmdRecord("IsPrintCI");
    // Answers 1 when compile info is on; the query is recorded in the history too.
    return g_settings.byCompileInfo != 0 ? 1 : 0;
}

int HuxLogHuxPrefix(u8 byPrint)
{
    HuxExtCmdRecord("HuxLogHuxPrefix");
    g_settings.byPrefix = byPrint;
    return 0;
}

int HuxWriteRunLog(u8 byRunLogLev)
{
    HuxExtCmdRecord("HuxWriteRunLog");
    g_settings.byRunLogLev = byRunLogLev;
    // A run level of 0 also turns run-file writing off; any other value turns it on with that
    // threshold.
    g_settings.dwWriteRunLog = byRunLogLev != 0 ? 1 : 0;
    return 0;
}

int HuxWriteErrLog(u8 byIsWriteLog)
{
    HuxExtCmdRecord("HuxWriteErrLog");
    g_settings.dwWriteErrLog = byIsWriteLog != 0 ? 1 : 0;
    return 0;
}

u32 HuxSetRunLogFileNum(u32 dwRunLogFileNum)
{
    // Out-of-range counts are ignored but still returned as given.
    if (dwRunLogFileNum >= 1 && dwRunLogFileNum <= 255)
    {
        runLogFile().SetMaxFileNum(dwRunLogFileNum);
    }
    return dwRunLogFileNum;
}

u32 HuxSetErrLogFileNum(u32 dwErrLogFileNum)
{
    if (dwErrLogFileNum >= 1 && dwErrLogFileNum <= 255)
    {
        errLogFile().SetMaxFileNum(dwErrLogFileNum);
    }
    return dwErrLogFileNum;
}

u32 HuxSetRunLogFileSize(u32 dwRunLogFileSize)
{
    if (dwRunLogFileSize >= 1 && dwRunLogFileSize <= 1024)
    {
        // The argument is in MB and is stored as KB: 5 becomes 5120 and 5120 is returned. An
        // out-of-range value is returned unchanged.
        dwRunLogFileSize *= 1024;
        runLogFile().SetMaxSizeKB(dwRunLogFileSize);
    }
    return dwRunLogFileSize;
}

u32 HuxSetErrLogFileSize(u32 dwErrLogFileSize)
{
    if (dwErrLogFileSize >= 1 && dwErrLogFileSize <= 1024)
    {
        dwErrLogFileSize *= 1024;
        errLogFile().SetMaxSizeKB(dwErrLogFileSize);
    }
    return dwErrLogFileSize;
}

int HuxShowLogQue()
{
    HuxExtCmdRecord("HuxShowLogQue");
    logMailBox().Show();
    return 0;
}

int HuxSetTimeMonitor(u8 byOpen)
{
    HuxExtCmdRecord("HuxSetTimeMonitor");
    // Any nonzero value stores 1.
    g_settings.dwTimeMonitor = byOpen != 0 ? 1 : 0;
    return 0;
}
