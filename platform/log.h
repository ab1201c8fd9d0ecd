#pragma once
// Logging and tracing of the platform.
//
// A caller formats its line at once into a platform block and queues the block's address
// to the one log task ("HuxLogTask", lowest band); the log task prints the line to the
// screen (the console and, once the shell registers its hook, the telnet client) and,
// while file logging is open, appends it to a rotating log file. Whether a line is made at
// all is decided on the caller's thread from the levels and trace flags, so a filtered
// line costs a comparison. A nearly full queue (2,048 waiting records less 50) drops the
// line and counts it; writers never block on the queue.
//
// Texts are UTF-8 in the sources; they are converted once, at the screen and file
// boundary, to GBK or to the code set named by HUX_OUTPUT_CODESET (codeset.h).
//
// Any thread may call every function here. Lines written before LogSysInit (or after the
// quit record) are refused; HuxPrintf also writes nothing while the platform is not
// initialised or is quitting.
#include <stddef.h>

#include "hux_api.h"
#include "hux_types.h"

// Largest text of one line, terminating zero excluded (a text of this length or more is
// refused).
#define MAX_LOG_MSG_LEN 6000
// Records the queue holds; a line is dropped when 50 fewer are free.
#define HUX_LOG_MAX_MSG_WAITING 2048
// Byte size of the original log pipe (kept for HuxLogShow and the start-up record).
#define HUX_LOG_PIPE_BYTES 57344

// Log types of a plain line: 0 normal; 1 shown even while screen output is stopped
// (the shell's echo).
#define HUX_LOG_TYPE_NORMAL 0
#define HUX_LOG_TYPE_FORCE_SCREEN 1

// File selection of a module line (HuxWriteUniformLogFile).
#define HUX_LOG_FILE_ERR 0x1
#define HUX_LOG_FILE_RUN 0x2

// Module numbers entered by LogSysInit.
#define MOD_HUX 0
#define MOD_HUXEXT 1
#define MOD_HUXPROT 2
#define MOD_HUXSIP 3

// Module-log levels (their names: huxshowlogconf).
#define HUX_LOG_NOLOG 0
#define HUX_LOG_ERROR 1
#define HUX_LOG_WARNING 2
#define HUX_LOG_CRITICAL 3
#define HUX_LOG_EVENT 4
#define HUX_LOG_PROGRESS 5
#define HUX_LOG_FREQ_EVENT 6
#define HUX_LOG_TIMER 7
#define HUX_LOG_TRIVIAL 8
#define HUX_LOG_ALL 9

// A module line under construction (HuxUniformPrintf finishes and routes it).
struct TUniformLogInfo
{
    u32 dwModule;
    u8 byLevel;
    char szTag[24];      // "[" module "-" level "]", at most 23 characters
    char szThread[48];   // "[tid-%lu]: "
    char szPosition[512]; // "file(line) name::name2()" when compile information is on; else empty
    char szText[MAX_LOG_MSG_LEN]; // the formatted text, at most 5,999 characters
};

extern "C" {

// ---- writing ----

// Plain line of log type 0 to the screen and/or the file; nothing when both flags are 0,
// the format is null, or the platform is not initialised or is quitting.
HUX_API void HuxPrintf(int bScreen, int bFile, const char *szFormat, ...) __attribute__((format(printf, 3, 4)));
// Plain line of level byLevel: to the screen when byLevel <= the global screen level, to the
// file when byLevel <= the global file level (both 20 at start; 1 is an error).
HUX_API void HuxLog(u8 byLevel, const char *szFormat, ...) __attribute__((format(printf, 2, 3)));
HUX_API void HuxTrcPrintf(int bScreen, int bFile, const char *szFormat, ...) __attribute__((format(printf, 3, 4)));
HUX_API void HuxDumpPrintf(int bScreen, int bFile, const char *szFormat, ...) __attribute__((format(printf, 3, 4)));
// Queues an already formatted text of dwLen bytes.
HUX_API void HuxMsgTrace(int bScreen, int bFile, const char *szText, u32 dwLen);
// Queues a plain line. A null text is the quit request of the log task. 1 when queued.
HUX_API BOOL32 HuxLogQueWrite(u8 byLogType, int bScreen, int bFile, const char *szContent, u32 dwLen);
// The shell's echo of typed input: log type 1, screen only.
HUX_API void HuxLogTeleCmdEcho(const char *szText, u32 dwLen);
// Finishes a module line (time stamp, tag, thread, text, position) and routes it to the
// screen, the run log and the error log.
HUX_API void HuxUniformPrintf(TUniformLogInfo *ptLog);
// Queues a finished module line for the files selected (HUX_LOG_FILE_*). 1 when queued.
HUX_API BOOL32 HuxWriteUniformLogFile(u32 dwFileSel, const char *szText, u32 dwLen);
// A module line: module dwModule at level byLevel, with the source position for compile
// information (szFile, dwLine, szName, szName2 may be null). Use HUX_LOG / HUX_CLASSLOG.
HUX_API void HuxModuleLog(u32 dwModule, u8 byLevel, const char *szFile, u32 dwLine, const char *szName,
                          const char *szName2, const char *szFormat, ...) __attribute__((format(printf, 7, 8)));
// Prints a text file to the screen line by line; the path must be below 200 characters.
HUX_API int HuxCat(const char *szPath);

// ---- files ----

// Configures both files (prefix "log_", error log ".errlog", run log ".runlog") in szDir
// (null: "./log/"), makes the directory and turns file output on. 1 on success; 0 when the
// platform is not initialised, a limit is 0 or the directory cannot be made.
HUX_API BOOL32 HuxOpenLogFile(const char *szDir, u32 dwMaxSizeKB, u32 dwMaxFiles);
// The same with the prefix szFileName (null or empty: "log_").
HUX_API BOOL32 HuxOpenLogFileEx(const char *szFileName, const char *szDir, u32 dwMaxSizeKB, u32 dwMaxFiles);
HUX_API void HuxCloseLogFile(void);

// ---- levels and flags (application 0: the global setting; 1 to 512: that application) ----

HUX_API void HuxSetFileLogLevel(u16 wAppId, u8 byLevel);
HUX_API void HuxSetScrnLogLevel(u16 wAppId, u8 byLevel);
HUX_API void HuxSetLogLevel(u16 wAppId, u8 byFileLevel, u8 byScrnLevel);
HUX_API int huxsetloglevel(u16 wAppId, u8 byFileLevel, u8 byScrnLevel);
HUX_API void HuxSetFileTrcFlag(u16 wAppId, u16 wFlag);
HUX_API void HuxSetScrnTrcFlag(u16 wAppId, u16 wFlag);
HUX_API void HuxSetTrcFlag(u16 wAppId, u16 wFileFlag, u16 wScrnFlag);
HUX_API void HuxTrcAllOn(void);
HUX_API void HuxTrcAllOff(void);
HUX_API void HuxSendTrcOn(void);
HUX_API void HuxSendTrcOff(void);
HUX_API void HuxRcvTrcOn(void);
HUX_API void HuxRcvTrcOff(void);
HUX_API void HuxMsgDumpSet(u8 byLongMsgDumpEnbl);
HUX_API BOOL32 IsHuxLogLongMsgPrintEnbl(void);
// No effect; 0.
HUX_API int HuxSetLogEventDataLength(u16 wLength);
HUX_API void HuxStopScrnLog(void);
HUX_API void HuxResumeScrnLog(void);

// ---- module log ----

// Sets a module's level and, when given, its name (30 characters at most). 1; 0 for a
// module never set and no name.
HUX_API BOOL32 HuxSetModuleLogLev(u8 byModule, u8 byLevel, const char *szModName);
HUX_API int huxsetmodloglev(u8 byModule, u8 byLevel, const char *szModName);
// The module's level; 8 for a module not in the table.
HUX_API u8 HuxGetModuleLogLevel(u32 dwModule);
// The module's name; "null" for a module not in the table. The text stays valid until
// the module's name changes.
HUX_API const char *HuxGetLogStrModule(u32 dwModule);
// The level's name; "null" for a level not in the table.
HUX_API const char *HuxGetStrLogLevel(u8 byLevel);
HUX_API void HuxSetGlbLogPrintLevel(u8 byLevel);
HUX_API int huxsetglblogprintlev(u8 byLevel);
// 0 no time stamp, 1 seconds, 255 milliseconds.
HUX_API void HuxSetLogTimeLevel(u8 byLevel);
HUX_API int huxsetlogtimelevel(u8 byLevel);
HUX_API void HuxSetLogCompileInfo(u8 byFlag);
HUX_API int huxsetlogcompileinfo(u8 byFlag);
HUX_API BOOL32 IsHuxPrintCI(void);
HUX_API void HuxSetLogPrefix(u8 byFlag);
HUX_API int huxsetlogprefix(u8 byFlag);
// Level 0 turns the run log off.
HUX_API void HuxSetWriteRunLog(u8 byLevel);
HUX_API int huxsetwrlog(u8 byLevel);
HUX_API void HuxSetWriteErrLog(u8 byFlag);
HUX_API int huxsetwelog(u8 byFlag);

// ---- reading and showing ----

HUX_API int HuxLogShow(void);
HUX_API int huxshowlogconf(void);
HUX_API u32 HuxScrnLogNum(void);
HUX_API u32 HuxFileLogNum(void);
HUX_API u32 HuxLogFileNo(void);
HUX_API int huxver(void);

// ---- start-up ----

// HuxInit: makes the queue, starts "HuxLogTask" and enters the four modules. 1 on success.
HUX_API BOOL32 LogSysInit(void);
// Body of the log task; ends on the quit record.
HUX_API void *LogTask(void *pParam);

} // extern "C"

// Module lines with the caller's source position.
#define HUX_LOG(module, level, ...) HuxModuleLog((module), (level), __FILE__, __LINE__, __FUNCTION__, NULL, __VA_ARGS__)
#define HUX_CLASSLOG(module, level, cls, ...) \
    HuxModuleLog((module), (level), __FILE__, __LINE__, (cls), __FUNCTION__, __VA_ARGS__)

namespace platform {

// HuxQuit: queues the log task's quit record once ("szContent is NULL,will quit logtask\n").
// Later lines are refused until the next LogSysInit.
HUX_API void logQuit();
// Waits up to timeoutMs for the log task to take every queued record (tests, HuxQuit).
// 1 when the queue is empty.
HUX_API BOOL32 logFlush(u32 timeoutMs);

// The screen: every screen text of the platform goes through this one function, which
// converts it to the output code set and writes it to standard output and to the hook.
HUX_API void logScreenWrite(const char *text, size_t length);
// The shell registers its client writer here (null removes it); the hook receives the
// converted bytes. Safe from any thread; the previous hook is not called afterwards.
typedef void (*LogScreenHook)(const char *text, size_t length);
HUX_API void logSetScreenHook(LogScreenHook hook);
// Standard output can be silenced (tests, benchmarks); the hook still receives the text.
HUX_API void logSetConsoleEnabled(bool enabled);

// Global trace flags and the node trace switches, for the posting, dispatch and node code.
HUX_API u16 logGlobalScrnTrcFlag();
HUX_API u16 logGlobalFileTrcFlag();
HUX_API bool logSendTraceOn();
HUX_API bool logRcvTraceOn();
HUX_API u8 logGlobalScrnLevel();
HUX_API u8 logGlobalFileLevel();

// Counters of the queue.
struct LogQueueCounters
{
    u32 msgIncome;
    u32 msgProcessed;
    u32 msgDropped;
    u32 scrnLogNum;
    u32 fileLogNum;
    u32 errLogNum;
};
HUX_API LogQueueCounters logCounters();

} // namespace platform
