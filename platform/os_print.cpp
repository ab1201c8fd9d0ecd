// Reporting helpers of the OS layer, the message registry and the pools. Lines are
// formatted here and handed to the log unit as finished text.
#include "os_print.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "log.h"

namespace platform {
namespace {
// Longest line the log takes.
constexpr int kLineBytes = 6000;
std::atomic<OsReportHook> g_hook{nullptr};

void report(const char *line)
{
    OsReportHook hook = g_hook.load();
    if (hook != nullptr) {
        hook(line);
    }
}
} // namespace

void osSetReportHook(OsReportHook hook)
{
    g_hook.store(hook);
}

void osScreenPrint(const char *fmt, ...)
{
    char line[kLineBytes];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    report(line);
    HuxPrintf(1, 0, "%s", line);
}

void osLogError(const char *fmt, ...)
{
    char line[kLineBytes];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    report(line);
    HuxLog(1, "%s", line);
}

void osLog(u8 level, const char *fmt, ...)
{
    char line[kLineBytes];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    report(line);
    HuxLog(level, "%s", line);
}

void osConsolePrint(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
}

} // namespace platform
