#pragma once
// Lines the OS layer reports, collected for a test to look at.

#include <mutex>
#include <string>
#include <vector>

#include "os_print.h"

namespace testsupport
{

inline std::mutex g_reportLinesLock;
inline std::vector<std::string> g_reportLines;

inline void captureReportLine(const char *line)
{
    std::lock_guard<std::mutex> g(g_reportLinesLock);
    g_reportLines.emplace_back(line);
}

// Collects the report lines while it lives; starts empty.
class ReportCapture
{
public:
    ReportCapture()
    {
        std::lock_guard<std::mutex> g(g_reportLinesLock);
        g_reportLines.clear();
        platform::osSetReportHook(captureReportLine);
    }
    ~ReportCapture() { platform::osSetReportHook(nullptr); }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> g(g_reportLinesLock);
        return g_reportLines;
    }
};

} // namespace testsupport
