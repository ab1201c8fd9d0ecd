// The module log: a table of modules with a level and a name, lines tagged
// "[module-level]", optional time stamp, thread prefix and source position.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "log_internal.h"
#include "os_layer.h"
#include "xlock.h"
#include "xmap.h"

namespace {

// Longest module name kept.
constexpr std::size_t kModNameChars = 30;
// Level of a module that is not in the table.
constexpr u8 kUnknownModuleLevel = 8;

// Find copies an entry out by value, so the fixed array carries the whole name with it.
struct TLogModLevelDesc
{
    u8 byLevel = 0;
    char szName[kModNameChars + 1] = {};
};

struct TLogLevelDesc
{
    const char *szName = nullptr;
};

struct ModuleTable
{
    // One lock guards both maps. Every lookup and change in this unit takes it.
    CXSemLock lock;
    CXMap<unsigned long, TLogModLevelDesc> modules;
    CXMap<unsigned long, TLogLevelDesc> levels;

    ModuleTable()
    {
        // Index i is the name of level i, in HUX_LOG_NOLOG to HUX_LOG_ALL order.
        static const char *const names[] = {"NOlOG",    "ERROR",      "WARNING", "CRITICAL",    "EVENT",
                                            "PROGRESS", "FREQ_EVENT", "TIMER",   "TRIVAL_VALL", "ALL"};
        // Ten names, for keys 0 to 9. HuxGetStrLogLevel returns "null" for any other level.
        for (unsigned long i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
        {
            levels[i].szName = names[i];
        }
    }
};

// Never destroyed, like the other log objects: lines may be written during exit.
ModuleTable &table()
{
    // Made once on first use, with thread-safe static initialisation, and never freed.
    static ModuleTable *t = new ModuleTable;
    return *t;
}

void copyName(char (&dst)[kModNameChars + 1], const char *src)
{
    // strncpy leaves no terminating zero when src has 30 or more characters. The next line puts
    // one at index 30, so a 40-character name keeps its first 30.
    std::strncpy(dst, src, kModNameChars);
    dst[kModNameChars] = '\0';
}

std::string baseName(const char *szPath)
{
    // p moves past each '/' or '\\'. "src/net/a.cpp" gives "a.cpp", a path without separators is
    // kept whole, and a path ending in a separator gives an empty name.
    const char *p = szPath;
    for (const char *q = szPath; *q != '\0'; ++q)
    {
        if (*q == '/' || *q == '\\')
        {
            p = q + 1;
        }
    }
    return p;
}

// "[YYYY-MM-DD hh:mm:ss]" or with "-mmm" milliseconds; empty for time level 0.
std::string timeStamp(u8 byTimeLevel)
{
    if (byTimeLevel == 0)
    {
        return std::string();
    }
    auto now = std::chrono::system_clock::now();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second: the epoch milliseconds modulo 1,000.
    unsigned ms = static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm t{};
    // localtime_r fills the caller's t, so threads stamping lines at once do not share a result.
    localtime_r(&secs, &t);
    char buf[64];
    // Only 255 adds the milliseconds. Every other nonzero level gives the seconds form.
    if (byTimeLevel == 255)
    {
        // tm_year counts from 1900 and tm_mon from 0, hence the additions.
        std::snprintf(buf, sizeof(buf), "[%04u-%02u-%02u %02u:%02u:%02u-%03u]", t.tm_year + 1900u, t.tm_mon + 1u,
                      static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour),
                      static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec), ms);
    }
    else
    {
        std::snprintf(buf, sizeof(buf), "[%04u-%02u-%02u %02u:%02u:%02u]", t.tm_year + 1900u, t.tm_mon + 1u,
                      static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour),
                      static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec));
    }
    return buf;
}

} // namespace

namespace platform::detail {

void enterDefaultModules()
{
    ModuleTable &t = table();
    CXAutoLock lock(t.lock);
    static const char *const names[] = {"HUX", "HUXEXT", "HUXPROT", "HUXSIP"};
    // Keys 0 to 3 are MOD_HUX to MOD_HUXSIP. Level CRITICAL (3) lets ERROR, WARNING and CRITICAL
    // lines through. A repeated call resets these four entries.
    for (unsigned long i = 0; i < 4; ++i)
    {
        TLogModLevelDesc &d = t.modules[i];
        d.byLevel = HUX_LOG_CRITICAL;
        copyName(d.szName, names[i]);
    }
}

} // namespace platform::detail

using namespace platform::detail;

extern "C" {

u8 HuxGetModuleLogLevel(u32 dwModule)
{
    ModuleTable &t = table();
    CXAutoLock lock(t.lock);
    TLogModLevelDesc d;
    // An unknown module reports 8, so HuxModuleLog passes every line up to TRIVIAL for it.
    return t.modules.Find(dwModule, d) ? d.byLevel : kUnknownModuleLevel;
}

const char *HuxGetLogStrModule(u32 dwModule)
{
    // A copy per thread: the table's nodes move when it rehashes.
    thread_local char name[kModNameChars + 1];
    ModuleTable &t = table();
    CXAutoLock lock(t.lock);
    TLogModLevelDesc d;
    if (!t.modules.Find(dwModule, d))
    {
        return "null";
    }
    // All 31 bytes are copied, zero included. This thread's next call overwrites the buffer.
    std::memcpy(name, d.szName, sizeof(name));
    return name;
}

const char *HuxGetStrLogLevel(u8 byLevel)
{
    ModuleTable &t = table();
    CXAutoLock lock(t.lock);
    TLogLevelDesc d;
    // Level names are string literals, so the returned pointer stays valid after the lock is
    // released.
    return t.levels.Find(byLevel, d) ? d.szName : "null";
}

BOOL32 HuxSetModuleLogLev(u8 byModule, u8 byLevel, const char *szModName)
{
    ModuleTable &t = table();
    std::string oldName;
    bool existed = false;
    {
        CXAutoLock lock(t.lock);
        // Three outcomes. A known module gets the new level and, if given, the new name; a line is
        // logged and 1 returned. An unknown module with a name is entered silently, returning 1.
        // An unknown module without a name is left out, with an error line and 0.
        if (t.modules.Exist(byModule))
        {
            TLogModLevelDesc &d = t.modules[byModule];
            existed = true;
            // Captured before the rename so the line can show the old name beside the new one.
            oldName = d.szName;
            d.byLevel = byLevel;
            if (szModName != nullptr)
            {
                copyName(d.szName, szModName);
            }
        }
        else if (szModName != nullptr)
        {
            TLogModLevelDesc &d = t.modules[byModule];
            d.byLevel = byLevel;
            copyName(d.szName, szModName);
            return 1;
        }
    }
    // The lines are written outside the table's lock: writing one reads the table.
    if (existed)
    {
        // EVENT (4) on MOD_HUX, whose default level is CRITICAL (3), so this line is written only
        // after HUX's level is raised to 4 or more.
        HUX_LOG(MOD_HUX, HUX_LOG_EVENT, "Log Module[%d-%s] already set, module name changed as %s\n",
                static_cast<int>(byModule), oldName.c_str(), szModName != nullptr ? szModName : oldName.c_str());
        return 1;
    }
    // ERROR passes HUX's default level, so this line is written by default.
    HUX_LOG(MOD_HUX, HUX_LOG_ERROR, "szModName is null but this log module[%d] not set ever\n",
            static_cast<int>(byModule));
    return 0;
}

int huxsetmodloglev(u8 byModule, u8 byLevel, const char *szModName)
{
    // The shell passes 0 for "no name".
    BOOL32 ok = HuxSetModuleLogLev(byModule, byLevel, szModName);
    // On failure nothing is printed; the result 0 or 1 is returned.
    if (ok)
    {
        HuxPrintf(1, 0, "\n--set ok, module %d log level %d-%s\n", static_cast<int>(byModule),
                  static_cast<int>(byLevel), HuxGetStrLogLevel(byLevel));
    }
    return ok;
}

void HuxModuleLog(u32 dwModule, u8 byLevel, const char *szFile, u32 dwLine, const char *szName,
                  const char *szName2, const char *szFormat, ...)
{
    // The cheap checks come first; the module lookup takes the table lock. With HUX at 3, a line
    // of level EVENT (4) ends here, before any formatting.
    if (szFormat == nullptr || !platformAcceptsLines() || byLevel > HuxGetModuleLogLevel(dwModule))
    {
        return;
    }
    // The record is about 6.6 KB, kept per thread off the small task stacks. Each call on the
    // thread rewrites it.
    thread_local TUniformLogInfo info;
    info.dwModule = dwModule;
    info.byLevel = byLevel;
    va_list ap;
    va_start(ap, szFormat);
    int n = std::vsnprintf(info.szText, sizeof(info.szText), szFormat, ap);
    va_end(ap);
    // vsnprintf cuts the text at 5,999 characters, and the cut text is kept. Only a negative
    // result, a formatting failure, drops the line.
    if (n < 0)
    {
        return;
    }
    // A 24-byte tag: snprintf cuts a longer "[name-level]", such as one with a 30-character name.
    std::snprintf(info.szTag, sizeof(info.szTag), "[%s-%s]", HuxGetLogStrModule(dwModule),
                  HuxGetStrLogLevel(byLevel));
    // Always filled. HuxUniformPrintf decides, from the prefix flag, whether it is printed.
    std::snprintf(info.szThread, sizeof(info.szThread), "[tid-%lu]: ", static_cast<unsigned long>(HuxTaskSelfID()));
    info.szPosition[0] = '\0';
    if (settings().compileInfo.load() != 0)
    {
        std::string pos = szFile != nullptr ? baseName(szFile) : std::string();
        pos += "(" + std::to_string(dwLine) + ") ";
        if (szName != nullptr)
        {
            pos += std::string(szName) + "::";
        }
        if (szName2 != nullptr)
        {
            pos += std::string(szName2) + "()";
        }
        std::snprintf(info.szPosition, sizeof(info.szPosition), "%s", pos.c_str());
    }
    HuxUniformPrintf(&info);
}

void HuxUniformPrintf(TUniformLogInfo *ptLog)
{
    if (ptLog == nullptr)
    {
        return;
    }
    LogSettings &s = settings();
    // The stamp is taken when the line is finished, not when its text was formatted.
    std::string line = timeStamp(s.timeLevel.load());
    line += ptLog->szTag;
    if (s.prefix.load() != 0)
    {
        line += ptLog->szThread;
    }
    // strnlen stops at the array's end, so the text is read only within szText.
    std::string text(ptLog->szText, strnlen(ptLog->szText, sizeof(ptLog->szText)));
    if (s.compileInfo.load() != 0)
    {
        // The position goes before a trailing newline: "done\n" becomes "done\\a.cpp(42)
        // Open::\n", with the line break kept last.
        if (!text.empty() && text.back() == '\n')
        {
            text.pop_back();
            text += "\\";
            text += ptLog->szPosition;
            text += "\n";
        }
        else
        {
            text += "\\";
            text += ptLog->szPosition;
        }
    }
    line += text;
    // Capped at 5,999 characters because the "%s" format below refuses a text of 6,000 or more
    // whole, rather than cutting it.
    if (line.size() >= MAX_LOG_MSG_LEN)
    {
        line.resize(MAX_LOG_MSG_LEN - 1);
    }
    const u8 byLevel = ptLog->byLevel;
    // The screen is decided by the global print level (1 at start: ERROR lines only), apart from
    // the module level already checked.
    if (byLevel <= s.glbPrintLevel.load())
    {
        HuxTrcPrintf(1, 0, "%s", line.c_str());
    }
    // TRIVIAL (8) lines are never written to a file; level 9 still can be.
    if (byLevel == HUX_LOG_TRIVIAL)
    {
        return;
    }
    u32 sel = 0;
    // Run log: levels up to runLogLevel, 5 (PROGRESS) at start.
    if (s.writeRunLog.load() && byLevel <= s.runLogLevel.load())
    {
        sel |= HUX_LOG_FILE_RUN;
    }
    // Error log: ERROR and WARNING only, whatever the run level.
    if (s.writeErrLog.load() && (byLevel == HUX_LOG_ERROR || byLevel == HUX_LOG_WARNING))
    {
        sel |= HUX_LOG_FILE_ERR;
    }
    if (sel != 0)
    {
        // One queued record serves both files, chosen by the selection bits.
        HuxWriteUniformLogFile(sel, line.c_str(), static_cast<u32>(line.size()));
    }
}

int huxshowlogconf(void)
{
    LogSettings &s = settings();
    // Shown as 0 while the run log is off, although the stored run level is kept.
    const u8 byRun = s.writeRunLog.load() ? s.runLogLevel.load() : 0;
    std::string text = "\n--------------------------------------------------------------------------------\n";
    char line[256];
    // snprintf's result is the length of the formatted line, so add appends exactly that text.
    auto add = [&](int n) { text.append(line, static_cast<size_t>(n)); };
    add(std::snprintf(line, sizeof(line), "global log print level        : %s\n",
                      HuxGetStrLogLevel(s.glbPrintLevel.load())));
    add(std::snprintf(line, sizeof(line),
                      "whether include time info     : %u  (0:not include, 1: include second level, 255: include ms "
                      "level)\n",
                      static_cast<unsigned>(s.timeLevel.load())));
    add(std::snprintf(line, sizeof(line), "whether include compiling info: %u  (0:no, other:yes)\n",
                      static_cast<unsigned>(s.compileInfo.load())));
    add(std::snprintf(line, sizeof(line), "whether include prefix info   : %u  (0:0, other:yes)\n",
                      static_cast<unsigned>(s.prefix.load())));
    add(std::snprintf(line, sizeof(line), "write run log level           : %u-%s\n", static_cast<unsigned>(byRun),
                      HuxGetStrLogLevel(byRun)));
    add(std::snprintf(line, sizeof(line), "whether write error log       : %u  (0:no, other:yes)\n",
                      s.writeErrLog.load() ? 1u : 0u));
    add(std::snprintf(line, sizeof(line), "log level enum                :\n"));
    // All ten levels, 0 to 9 inclusive.
    for (unsigned i = 0; i <= HUX_LOG_ALL; ++i)
    {
        add(std::snprintf(line, sizeof(line), "  %-2u-- %-10s\n", i, HuxGetStrLogLevel(static_cast<u8>(i))));
    }
    // The whole report goes to the screen in one write, not through the log queue.
    platform::logScreenWrite(text.data(), text.size());
    return 0;
}

} // extern "C"
