#pragma once
// Internal parts of the extended log shared by the extension's units and its white-box
// tests: the process-wide settings, the module table, the two log files, the log
// mailbox, and the screen path.

#include <functional>
#include <string>

#include "ext_log.h"
#include "hux_types.h"

class CXLogFile;
class CXMailBox;

namespace platformext::detail
{

// Process-wide log settings with their initial values. Plain reads from any thread;
// written only by the commands and HuxExtInit.
struct ExtLogSettings
{
    u8 byGlobalLev = 1;        // threshold of context-free lines
    u8 byTimeLev = 1;          // 0 no stamp on screen, 255 with milliseconds, else seconds
    u8 byCompileInfo = 0;      // append the source location
    u8 byPrefix = 0;           // show the context prefix on screen
    u32 dwTraceInst = 0;       // app << 16 | inst; non-zero: only that instance on screen
    u32 dwTraceTask = 0;       // task number; non-zero: only that task on screen
    u32 dwWriteRunLog = 1;
    u8 byRunLogLev = 5;
    u32 dwWriteErrLog = 1;
    u32 dwTimeMonitor = 0;     // handler timing of CInstExt
};

ExtLogSettings& settings();
// Back to the initial values (tests).
void resetSettings();

// Module table lookups. A lookup enters an unknown module with level 0 and "unknwon".
TLogModInfo moduleInfo(u8 byModule);
void setModule(u8 byModule, u8 byLevel, const char* szName);
// Forgets every module (tests).
void clearModules();

CXLogFile& runLogFile();
CXLogFile& errLogFile();
CXMailBox& logMailBox();

// Takes one queued item and writes it to the files its flags select; what the log task
// does per item. Returns false when nothing was queued within waitMs (0: no wait).
bool drainOneItem(u32 waitMs);

// Every screen line goes through here: HuxPrintf(screen, 0, ...). A test may install
// an observer that sees each built line with its screen flag (empty function removes).
void emitScreen(bool screen, const std::string& line);
void setScreenObserver(std::function<void(bool, const std::string&)> fn);

// Prints an extension text to the screen (HuxPrintf with screen 1, file 0), also seen
// by the observer.
void screenPrintf(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

// Name of an event: the extension's inner event names first, then the platform's
// event registry; "" when neither knows it.
const char* eventName(u16 wEvent);

// The extension's event description map is filled once per process.
void registerInnerEventNames();

// Milliseconds of the local wall clock; used by the time monitor. A test may replace
// the clock (null restores it).
u64 wallClockMs();
void setWallClockForTest(u64 (*pfClock)());

// Program file name (base name of the running executable).
std::string programFileName();

// Turns a directory setting into the host's form: "\\" becomes "/", a trailing "/" is
// added; empty stays empty.
std::string normaliseLogDir(const std::string& dir);

}  // namespace platformext::detail
