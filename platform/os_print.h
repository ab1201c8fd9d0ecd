#pragma once
// How the OS layer, the message registry and the pools report: the platform print to
// the screen, the level-1 log, and the plain console. Kept in one place so that these
// units depend on the log unit through three functions only.
#include "hux_types.h"

namespace platform {

// The platform print to the screen (HuxPrintf with screen 1, file 0).
void osScreenPrint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A level-1 platform log line (HuxLog(1, ...)).
void osLogError(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A platform log line of the given level.
void osLog(u8 level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Standard output, flushed (texts the platform prints outside its log).
void osConsolePrint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Test seam: also hands every screen and log line of these helpers (after formatting)
// to hook, whether or not the platform's log is up. Null removes it.
typedef void (*OsReportHook)(const char *line);
void osSetReportHook(OsReportHook hook);

} // namespace platform
