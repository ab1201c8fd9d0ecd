#pragma once
// Extended log of the task extension: per-module levels, instance and task context
// prefixes, screen filters (trace one instance or one task) and the run and error log
// files written by the extension's own log task ("HuxExtLogThread").
//
// A line is formatted on the caller's thread (4,095 characters at most), shown through
// HuxPrintf when the screen filter lets it through, and, independently of that filter,
// queued for the files (run log: level <= run log level; error log: levels 1 and 2).
// Level 255 is never written to a file. Any thread may log; the settings are plain
// process-wide values read without a lock.
//
// Levels: 0 NOLOG_LEV, 1 ERROR_LEV, 2 WARNING_LEV, 3 CRITICAL_LEV, 4 EVENT_LEV,
// 5 PROGRESS_LEV, 6 TIMER_LEV, 7 ALL_LEV, 255 TRIVIAL_LEV. A line of level L passes a
// threshold T when L <= T.

#include <string>

#include "hux_api.h"
#include "hux_types.h"

class CInstExt;
class CTask;

#define NOLOG_LEV 0
#define ERROR_LEV 1
#define WARNING_LEV 2
#define CRITICAL_LEV 3
#define EVENT_LEV 4
#define PROGRESS_LEV 5
#define TIMER_LEV 6
#define ALL_LEV 7
#define TRIVIAL_LEV 255

// The extension's own log module; HuxExtInit names it "HUXEXT" with level 3.
#define HUXEXT_LOG_MOD 1

// One entry of the module table: level (0 lets nothing through) and name.
struct TLogModInfo
{
    u32 dwLogLev = 0;
    std::string strName = "unknwon";
};

// Start-up parameters of the extension (HuxExtLoadConf fills the log part).
struct HUX_API THuxExtParam
{
    std::string strModuleName;   // empty: the program's file name
    u32 dwNodeNum = 512;         // node count for HuxInit
    u32 dwDispatchNum = 1024;    // dispatch queue size for HuxInit
    std::string strRunLogDir = "./cmslog/";
    u32 dwRunLogFileSizeKB = 1024;
    u32 dwRunLogFileNum = 10;
    std::string strErrLogDir = "./cmslog/";
    u32 dwErrLogFileSizeKB = 1024;
    u32 dwErrLogFileNum = 5;
    u8 byRunLogLev = 0;
};

extern "C" {

// ---- log entry points (printf formats; the text is cut at 4,095 characters) ----
HUX_API void ExtLog(u8 byLevel, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
HUX_API void ExtModLog(u8 byModule, u8 byLevel, const char* szFormat, ...)
    __attribute__((format(printf, 3, 4)));
HUX_API void InstLog(CInstExt* pInst, u8 byLevel, const char* szFormat, ...)
    __attribute__((format(printf, 3, 4)));
HUX_API void InstModLog(CInstExt* pInst, u8 byModule, u8 byLevel, const char* szFormat, ...)
    __attribute__((format(printf, 4, 5)));
HUX_API void TaskLog(CTask* pTask, u8 byLevel, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
HUX_API void TaskModLog(CTask* pTask, u8 byModule, u8 byLevel, const char* szFormat, ...)
    __attribute__((format(printf, 4, 5)));

// ---- settings commands (callable from the telnet shell; each returns 0 unless stated) ----
HUX_API int HuxShowLogParam();
// Global level := level, then posts the level to the instance (or, for instance 0, to
// the application's daemon for every instance). Returns HuxPost's result.
HUX_API int HuxSetLogLev(u8 byLogLev, u16 wAppId, u16 wInstId);
HUX_API int HuxSetModLogLev(u8 byLogMod, u8 byLogLev, const char* szModName);
HUX_API int huxextlog(u8 byLogLev);
HUX_API int HuxSetLogTimeLev(u8 byLogLev);
HUX_API int HuxLogCompileInfo(u8 byPrint);
HUX_API int IsPrintCI();
HUX_API int HuxLogHuxPrefix(u8 byPrint);
HUX_API int HuxWriteRunLog(u8 byRunLogLev);
HUX_API int HuxWriteErrLog(u8 byIsWriteLog);
// Counts 1 to 255 are taken, others ignored; the argument is returned.
HUX_API u32 HuxSetRunLogFileNum(u32 dwRunLogFileNum);
HUX_API u32 HuxSetErrLogFileNum(u32 dwErrLogFileNum);
// Sizes 1 to 1024 MiB are stored as size x 1024 KB and that value returned; others are
// ignored and returned unchanged.
HUX_API u32 HuxSetRunLogFileSize(u32 dwRunLogFileSize);
HUX_API u32 HuxSetErrLogFileSize(u32 dwErrLogFileSize);
HUX_API int HuxShowLogQue();
HUX_API int HuxSetTimeMonitor(u8 byOpen);

// Only logs that signal handling is not offered.
HUX_API void HuxExtSetSignalProcCB();
// Stops the log task (after its current line), then shuts the platform down (HuxQuit).
HUX_API void HuxExtQuit();

}  // extern "C"

// Reads section "HUXEXT" of the profile at szPath into ptParam (counts, sizes in MiB
// stored as KB, run log level), clamping values out of range to the defaults. False for
// a null path or parameter.
HUX_API bool HuxExtLoadConf(THuxExtParam* ptParam, const char* szPath);
// Starts the platform (unless already started), names the shell prompt and module,
// registers the inner event names, sets up the two log files and starts the log task.
// A second call only prints "huxext has already init!!!\n" and succeeds.
HUX_API bool HuxExtInit(const THuxExtParam& tParam);

// Level name of the level name map; every level of 7 or more reads as 7 ("ALL_LEV").
HUX_API const char* HuxExtLevelName(u8 byLevel);

// Source-location logging. With compile info on (HuxLogCompileInfo) the text is cut at
// its first line feed and " --- file(line) class::function()\n" is appended; with it
// off the location fields stay empty. Use through HUX_MEMFUN_LOG(owner).
class HUX_API CXMemFunLog
{
public:
    CXMemFunLog(const char* szFile, int nLine, const char* szClass, const char* szFunc, CInstExt* pInst);
    CXMemFunLog(const char* szFile, int nLine, const char* szClass, const char* szFunc, CTask* pTask);
    CXMemFunLog(const char* szFile, int nLine, const char* szClass, const char* szFunc);

    void ExtLog(u8 byLevel, const char* szFormat, ...) const __attribute__((format(printf, 3, 4)));
    void ExtModLog(u8 byModule, u8 byLevel, const char* szFormat, ...) const
        __attribute__((format(printf, 4, 5)));
    void InstLog(u8 byLevel, const char* szFormat, ...) const __attribute__((format(printf, 3, 4)));
    void InstModLog(u8 byModule, u8 byLevel, const char* szFormat, ...) const
        __attribute__((format(printf, 4, 5)));
    void TaskLog(u8 byLevel, const char* szFormat, ...) const __attribute__((format(printf, 3, 4)));
    void TaskModLog(u8 byModule, u8 byLevel, const char* szFormat, ...) const
        __attribute__((format(printf, 4, 5)));

    // " --- file(line) class::function()\n", or empty with compile info off.
    const std::string& Location() const { return m_strLocation; }

private:
    void Init(const char* szFile, int nLine, const char* szClass, const char* szFunc);

    std::string m_strLocation;
    CInstExt* m_pInst = nullptr;
    CTask* m_pTask = nullptr;
};

#define HUX_MEMFUN_LOG(owner) CXMemFunLog(__FILE__, __LINE__, "", __FUNCTION__, owner)
