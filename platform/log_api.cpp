// Plain lines, log files, levels and trace flags.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app.h"
#include "app_table.h"
#include "hux_init.h"
#include "log_internal.h"

using namespace platform::detail;

namespace {

// Every format runs into this per-thread buffer: the platform's tasks have small stacks.
char *lineBuffer()
{
    // Static storage per thread: a 6,000-byte line never lands on a task's small stack, and two
    // threads never format into the same bytes. Each call on a thread overwrites the text of that
    // thread's previous call.
    thread_local char buf[MAX_LOG_MSG_LEN];
    return buf;
}

// Formats and queues one plain line of log type 0; the failure lines name the caller.
void formatAndQueue(const char *szCaller, int bScreen, int bFile, const char *szFormat, va_list ap)
{
    char *buf = lineBuffer();
    // vsnprintf returns the length the whole text would need, terminating zero excluded, even when
    // it had to cut it. It returns a negative value on failure.
    int n = std::vsnprintf(buf, MAX_LOG_MSG_LEN, szFormat, ap);
    // An empty result (n == 0) counts as a failure too, so a format that yields no characters
    // queues nothing.
    if (n <= 0)
    {
        consolePrintf("Hux: _vsnprintf() failed in %s().\n", szCaller);
        return;
    }
    // A text of 6,000 characters needs 6,001 bytes, so it arrives cut and is refused whole rather
    // than queued shortened. The longest line accepted is 5,999 characters.
    if (n >= MAX_LOG_MSG_LEN)
    {
        consolePrintf("Hux: msg's length is over MAX_LOG_MSG_LEN in %s().\n", szCaller);
        return;
    }
    // The length passed is n, the terminating zero excluded.
    HuxLogQueWrite(HUX_LOG_TYPE_NORMAL, bScreen, bFile, buf, static_cast<u32>(n));
}

// An existing application for a level or flag setting; null (with a line) otherwise.
CApp *settingApp(const char *szFunc, u16 wAppId)
{
    CApp *pApp = AppTableGet(wAppId);
    if (pApp == nullptr)
    {
        // Level 1 through HuxLog, so the failure line appears on the screen or in the file only
        // while the matching global level is at least 1.
        HuxLog(1, "Hux: %s() but app%d NOT exist.\n", szFunc, static_cast<int>(wAppId));
    }
    return pApp;
}

const char *willOrNot(u8 byFlag)
{
    return byFlag != 0 ? "will" : "won't";
}

} // namespace

extern "C" {

void HuxPrintf(int bScreen, int bFile, const char *szFormat, ...)
{
    // Unlike HuxLog and the trace functions, HuxPrintf checks the platform state itself and
    // returns silently before initialisation or while quitting.
    if ((bScreen == 0 && bFile == 0) || szFormat == nullptr || !platformAcceptsLines())
    {
        return;
    }
    char *buf = lineBuffer();
    va_list ap;
    va_start(ap, szFormat);
    int n = std::vsnprintf(buf, MAX_LOG_MSG_LEN, szFormat, ap);
    va_end(ap);
    // Both failures, an empty text and a text that is too long, share one console line that shows
    // the returned length.
    if (n <= 0 || n >= MAX_LOG_MSG_LEN)
    {
        consolePrintf("HuxPrintf _vsnprintf fail, len=%d\n", n);
        return;
    }
    HuxLogQueWrite(HUX_LOG_TYPE_NORMAL, bScreen, bFile, buf, static_cast<u32>(n));
}

void HuxLog(u8 byLevel, const char *szFormat, ...)
{
    LogSettings &s = settings();
    // The global levels start at 20. After HuxSetScrnLogLevel(0, 3), HuxLog(5, ...) gives bScreen
    // 0, so the line goes only to the file, and only while the file level is 5 or more. Relaxed
    // loads are enough because each setting is a single independent word.
    const int bScreen = byLevel <= s.globalScrnLogLevel.load(std::memory_order_relaxed);
    const int bFile = byLevel <= s.globFileLogLevel.load(std::memory_order_relaxed);
    // The decision comes before any formatting, so a filtered line costs two comparisons.
    if ((bScreen == 0 && bFile == 0) || szFormat == nullptr)
    {
        return;
    }
    va_list ap;
    va_start(ap, szFormat);
    formatAndQueue("HuxLog", bScreen, bFile, szFormat, ap);
    va_end(ap);
}

void HuxTrcPrintf(int bScreen, int bFile, const char *szFormat, ...)
{
    if ((bScreen == 0 && bFile == 0) || szFormat == nullptr)
    {
        return;
    }
    va_list ap;
    va_start(ap, szFormat);
    formatAndQueue("HuxTrcPrintf", bScreen, bFile, szFormat, ap);
    va_end(ap);
}

void HuxDumpPrintf(int bScreen, int bFile, const char *szFormat, ...)
{
    if ((bScreen == 0 && bFile == 0) || szFormat == nullptr)
    {
        return;
    }
    va_list ap;
    va_start(ap, szFormat);
    formatAndQueue("HuxDumpPrintf", bScreen, bFile, szFormat, ap);
    va_end(ap);
}

void HuxMsgTrace(int bScreen, int bFile, const char *szText, u32 dwLen)
{
    if ((bScreen == 0 && bFile == 0) || szText == nullptr)
    {
        return;
    }
    // The text is queued as given: no length limit is checked here.
    HuxLogQueWrite(HUX_LOG_TYPE_NORMAL, bScreen, bFile, szText, dwLen);
}

void HuxLogTeleCmdEcho(const char *szText, u32 dwLen)
{
    if (szText == nullptr)
    {
        return;
    }
    // Log type 1, screen only: the header gives this type as shown even while HuxStopScrnLog has
    // stopped screen output.
    HuxLogQueWrite(HUX_LOG_TYPE_FORCE_SCREEN, 1, 0, szText, dwLen);
}

int HuxCat(const char *szPath)
{
    if (szPath == nullptr)
    {
        return 0;
    }
    // A path of 200 characters or more is treated like a file that cannot be opened: the same
    // failure line, and 0.
    std::FILE *f = std::strlen(szPath) < 200 ? std::fopen(szPath, "r") : nullptr;
    if (f == nullptr)
    {
        HuxPrintf(1, 0, "Hux: open file %s failed.\n", szPath);
        return 0;
    }
    char line[1024];
    // fgets takes at most 1,023 characters at a time, so a longer line of the file arrives in
    // pieces and each piece is its own queued line.
    while (std::fgets(line, sizeof(line), f) != nullptr)
    {
        // The line goes through "%s", so '%' characters in the file are printed and never taken as
        // a format.
        HuxPrintf(1, 0, "%s", line);
    }
    std::fclose(f);
    return 1;
}

BOOL32 HuxOpenLogFileEx(const char *szFileName, const char *szDir, u32 dwMaxSizeKB, u32 dwMaxFiles)
{
    // When the platform is not initialised, 0 is returned without any line.
    if (HuxIsInitdNoLock() == 0)
    {
        return 0;
    }
    if (dwMaxSizeKB == 0 || dwMaxFiles == 0)
    {
        HuxPrintf(1, 0, "dwMaxSizeKB or dwMaxFiles equal zero!\n");
        return 0;
    }
    if (szFileName == nullptr || szFileName[0] == '\0')
    {
        HuxPrintf(1, 0, "szFileName is null, set name as log_xx\n");
        szFileName = "log_";
    }
    if (szDir == nullptr || szDir[0] == '\0')
    {
        HuxPrintf(1, 0, "szDir is null, set log dir as ./log/\n");
        szDir = "./log/";
    }
    // With programBaseName() returning "server" and the default name, the prefix becomes
    // "log_-server".
    std::string prefix = std::string(szFileName) + "-" + programBaseName();
    // Types 1 and 2 match HUX_LOG_FILE_ERR and HUX_LOG_FILE_RUN. Setup returning false is reported
    // as a name that is too long.
    if (!errLogFile().Setup(1, szDir, prefix, dwMaxSizeKB, dwMaxFiles) ||
        !runLogFile().Setup(2, szDir, prefix, dwMaxSizeKB, dwMaxFiles))
    {
        HuxPrintf(1, 0, "Hux: log dir or file name too long\n");
        return 0;
    }
    std::error_code ec;
    // The error_code overloads report failure instead of throwing. A directory that already exists
    // passes, because create_directories sets no error and is_directory is true.
    std::filesystem::create_directories(runLogFile().Dir(), ec);
    if (ec || !std::filesystem::is_directory(runLogFile().Dir(), ec))
    {
        HuxPrintf(1, 0, "Hux: make log dir %s failed\n", runLogFile().Dir().c_str());
        return 0;
    }
    // File output is switched on only after both files are configured and the directory exists.
    settings().logFileOpen.store(1);
    return 1;
}

BOOL32 HuxOpenLogFile(const char *szDir, u32 dwMaxSizeKB, u32 dwMaxFiles)
{
    if (HuxIsInitdNoLock() == 0)
    {
        return 0;
    }
    if (dwMaxSizeKB == 0 || dwMaxFiles == 0)
    {
        HuxPrintf(1, 0, "dwMaxSizeKB or dwMaxFiles equal zero!\n");
        return 0;
    }
    // The name and the directory are substituted here, so HuxOpenLogFileEx prints neither of its
    // "is null" lines for this caller.
    return HuxOpenLogFileEx("log_", szDir == nullptr || szDir[0] == '\0' ? "./log/" : szDir, dwMaxSizeKB,
                            dwMaxFiles);
}

void HuxCloseLogFile(void)
{
    // Only the flag is cleared. The file settings stay, and a later open replaces them.
    settings().logFileOpen.store(0);
}

void HuxSetFileLogLevel(u16 wAppId, u8 byLevel)
{
    if (wAppId == 0)
    {
        settings().globFileLogLevel.store(byLevel);
    }
    else if (CApp *pApp = settingApp("HuxSetFileLogLevel", wAppId))
    {
        // LogLevelSet takes both levels, so the application's current screen level is passed back
        // unchanged.
        pApp->LogLevelSet(byLevel, pApp->scrnLogLevel);
    }
}

void HuxSetScrnLogLevel(u16 wAppId, u8 byLevel)
{
    if (wAppId == 0)
    {
        settings().globalScrnLogLevel.store(byLevel);
    }
    else if (CApp *pApp = settingApp("HuxSetScrnLogLevel", wAppId))
    {
        // The same pattern: the current file level is read from the application and kept.
        pApp->LogLevelSet(pApp->m_byFileLogLevel, byLevel);
    }
}

void HuxSetLogLevel(u16 wAppId, u8 byFileLevel, u8 byScrnLevel)
{
    if (wAppId == 0)
    {
        settings().globFileLogLevel.store(byFileLevel);
        settings().globalScrnLogLevel.store(byScrnLevel);
    }
    else if (CApp *pApp = settingApp("HuxSetLogLevel", wAppId))
    {
        pApp->LogLevelSet(byFileLevel, byScrnLevel);
    }
}

int huxsetloglevel(u16 wAppId, u8 byFileLevel, u8 byScrnLevel)
{
    HuxSetLogLevel(wAppId, byFileLevel, byScrnLevel);
    // The confirmation is printed whatever the outcome, even after settingApp's "NOT exist" line.
    HuxPrintf(1, 0, "\n--set ok, app %d file log level %d, screen log level %d\n", static_cast<int>(wAppId),
              static_cast<int>(byFileLevel), static_cast<int>(byScrnLevel));
    return 0;
}

void HuxSetFileTrcFlag(u16 wAppId, u16 wFlag)
{
    if (wAppId == 0)
    {
        settings().fileTrcFlag.store(wFlag);
    }
    else if (CApp *pApp = settingApp("HuxSetFileTrcFlag", wAppId))
    {
        // TrcFlagSet takes both flags, so the current screen flag is passed back unchanged.
        pApp->TrcFlagSet(wFlag, pApp->scrnTraceFlag);
    }
}

void HuxSetScrnTrcFlag(u16 wAppId, u16 wFlag)
{
    if (wAppId == 0)
    {
        settings().scrnTrcFlag.store(wFlag);
    }
    else if (CApp *pApp = settingApp("HuxSetScrnTrcFlag", wAppId))
    {
        pApp->TrcFlagSet(pApp->m_wFileTraceFlag, wFlag);
    }
}

void HuxSetTrcFlag(u16 wAppId, u16 wFileFlag, u16 wScrnFlag)
{
    if (wAppId == 0)
    {
        settings().fileTrcFlag.store(wFileFlag);
        settings().scrnTrcFlag.store(wScrnFlag);
    }
    else if (CApp *pApp = settingApp("HuxSetTrcFlag", wAppId))
    {
        pApp->TrcFlagSet(wFileFlag, wScrnFlag);
    }
}

static void setAllTraceFlags(u16 wFlag)
{
    settings().fileTrcFlag.store(wFlag);
    settings().scrnTrcFlag.store(wFlag);
    // Ids 1 to MAX_APP_NUM inclusive. Absent applications are skipped without a line because
    // AppTableGet is called directly, not through settingApp.
    for (u32 app = 1; app <= MAX_APP_NUM; ++app)
    {
        if (CApp *pApp = AppTableGet(app))
        {
            pApp->TrcFlagSet(wFlag, wFlag);
        }
    }
}

void HuxTrcAllOn(void)
{
    // All three trace kinds together: state changes, messages and timers.
    setAllTraceFlags(HUX_TRC_STATE | HUX_TRC_MSG | HUX_TRC_TIMER);
}

void HuxTrcAllOff(void)
{
    setAllTraceFlags(0);
}

void HuxSendTrcOn(void)
{
    settings().sendTrace.store(true);
}

void HuxSendTrcOff(void)
{
    settings().sendTrace.store(false);
}

void HuxRcvTrcOn(void)
{
    settings().rcvTrace.store(true);
}

void HuxRcvTrcOff(void)
{
    settings().rcvTrace.store(false);
}

void HuxMsgDumpSet(u8 byLongMsgDumpEnbl)
{
    settings().longMsgTrcEnable.store(byLongMsgDumpEnbl);
}

BOOL32 IsHuxLogLongMsgPrintEnbl(void)
{
    return settings().longMsgTrcEnable.load();
}

// The length is ignored.
int HuxSetLogEventDataLength(u16)
{
    return 0;
}

void HuxStopScrnLog(void)
{
    // Stops screen output of type-0 lines. Type-1 lines (the shell's echo) still reach the screen.
    settings().scrnLogEnable.store(0);
}

void HuxResumeScrnLog(void)
{
    settings().scrnLogEnable.store(1);
}

void HuxSetGlbLogPrintLevel(u8 byLevel)
{
    settings().glbPrintLevel.store(byLevel);
}

int huxsetglblogprintlev(u8 byLevel)
{
    HuxSetGlbLogPrintLevel(byLevel);
    HuxPrintf(1, 0, "\n--set global log print level as %d-%s\n", static_cast<int>(byLevel),
              HuxGetStrLogLevel(byLevel));
    return 0;
}

void HuxSetLogTimeLevel(u8 byLevel)
{
    settings().timeLevel.store(byLevel);
}

int huxsetlogtimelevel(u8 byLevel)
{
    HuxSetLogTimeLevel(byLevel);
    HuxPrintf(1, 0, "\n--set log print level as %d ok\n", static_cast<int>(byLevel));
    return 0;
}

void HuxSetLogCompileInfo(u8 byFlag)
{
    settings().compileInfo.store(byFlag);
}

int huxsetlogcompileinfo(u8 byFlag)
{
    HuxSetLogCompileInfo(byFlag);
    HuxPrintf(1, 0, "\n--set ok, %s print compile info\n", willOrNot(byFlag));
    return 0;
}

BOOL32 IsHuxPrintCI(void)
{
    return settings().compileInfo.load();
}

void HuxSetLogPrefix(u8 byFlag)
{
    settings().prefix.store(byFlag);
}

int huxsetlogprefix(u8 byFlag)
{
    HuxSetLogPrefix(byFlag);
    HuxPrintf(1, 0, "\n--set ok, %s include log prefix info\n", willOrNot(byFlag));
    return 0;
}

void HuxSetWriteRunLog(u8 byLevel)
{
    settings().runLogLevel.store(byLevel);
    // The stored run level keeps the value 0 as well; writeRunLog is what HuxUniformPrintf tests
    // first.
    settings().writeRunLog.store(byLevel != 0);
}

int huxsetwrlog(u8 byLevel)
{
    HuxSetWriteRunLog(byLevel);
    if (byLevel != 0)
    {
        // HuxGetStrLogLevel gives "null" for a level beyond the table, so level 12 prints
        // "12-null".
        HuxPrintf(1, 0, "\n--set ok, write run log level %d-%s\n", static_cast<int>(byLevel),
                  HuxGetStrLogLevel(byLevel));
    }
    else
    {
        HuxPrintf(1, 0, "\n--set ok, won't write run log\n");
    }
    return 0;
}

void HuxSetWriteErrLog(u8 byFlag)
{
    settings().writeErrLog.store(byFlag != 0);
}

int huxsetwelog(u8 byFlag)
{
    HuxSetWriteErrLog(byFlag);
    HuxPrintf(1, 0, "\n--set ok, %s write error log\n", willOrNot(byFlag));
    return 0;
}

int huxver(void)
{
    // Written straight to the screen, not through the log queue. __DATE__ and __TIME__ are those
    // of this unit's compilation.
    screenPrintf("Hux version: %s  compile time: %s %s\n", "HUX.MSG_COMPRESS.64Bit.20160308", __DATE__, __TIME__);
    return 0;
}

} // extern "C"

namespace platform {

u16 logGlobalScrnTrcFlag()
{
    // These readers serve the posting, dispatch and node code. They need only the current value,
    // so the loads are relaxed.
    return settings().scrnTrcFlag.load(std::memory_order_relaxed);
}

u16 logGlobalFileTrcFlag()
{
    return settings().fileTrcFlag.load(std::memory_order_relaxed);
}

bool logSendTraceOn()
{
    return settings().sendTrace.load(std::memory_order_relaxed);
}

bool logRcvTraceOn()
{
    return settings().rcvTrace.load(std::memory_order_relaxed);
}

u8 logGlobalScrnLevel()
{
    return settings().globalScrnLogLevel.load(std::memory_order_relaxed);
}

u8 logGlobalFileLevel()
{
    return settings().globFileLogLevel.load(std::memory_order_relaxed);
}

} // namespace platform
