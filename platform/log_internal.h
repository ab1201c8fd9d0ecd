#pragma once
// Shared state of the log units (log_queue.cpp, log_api.cpp, log_module.cpp,
// log_xfile.cpp). Not part of the public header.
#include <atomic>
#include <string>

#include "hux_types.h"
#include "log.h"
#include "log_xfile.h"

namespace platform::detail {

// Bytes in front of the text of a kind-1 record: kind, log type, to-screen, to-file,
// length (1 + 1 + 4 + 4 + 4); the text and its zero follow, so a record takes
// length + 15 bytes.
constexpr u32 kPlainHeadBytes = 14;
// Bytes in front of the text of a kind-2 record: kind and file selection.
constexpr u32 kModuleHeadBytes = 5;
constexpr u8 kKindPlain = 1;
constexpr u8 kKindModule = 2;
// Waiting records at which a new line is dropped: maxMsgWaiting less 50.
constexpr u32 kDropMargin = 50;

// Settings read on the callers' threads without a lock; each is one word, written by the
// setting functions.
struct LogSettings
{
    std::atomic<u8> globalScrnLogLevel{20};
    std::atomic<u8> globFileLogLevel{20};
    std::atomic<u16> scrnTrcFlag{0};
    std::atomic<u16> fileTrcFlag{0};
    std::atomic<bool> sendTrace{false};
    std::atomic<bool> rcvTrace{false};
    std::atomic<int> scrnLogEnable{1};
    std::atomic<int> longMsgTrcEnable{0};
    std::atomic<int> logFileOpen{0};
    // Module log.
    std::atomic<u8> glbPrintLevel{1};
    std::atomic<u8> timeLevel{1};
    std::atomic<u8> compileInfo{0};
    std::atomic<u8> prefix{0};
    std::atomic<u8> runLogLevel{5};
    std::atomic<bool> writeRunLog{true};
    std::atomic<bool> writeErrLog{true};
};
extern LogSettings g_logSettings;
inline LogSettings &settings()
{
    return g_logSettings;
}

// The two files: the error log and the run log.
CHuxXLogFile &errLogFile();
CHuxXLogFile &runLogFile();

// Queues a finished record (a platform block); frees it and counts a drop when the
// queue is nearly full, closed or quitting. True when queued.
bool queueRecord(void *record);
// True once the quit record has been queued (until the next LogSysInit).
bool queueQuitting();
// Whether HuxPrintf and module lines may write: the platform is initialised and not
// quitting.
bool platformAcceptsLines();

// Console output of the log's own failure lines (standard output, output code set).
void consolePrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats into the screen directly (show functions).
void screenPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Module table: entered by LogSysInit.
void enterDefaultModules();

} // namespace platform::detail
