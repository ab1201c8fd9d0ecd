/*
 * Implements the shell debug commands. Print, state and kill commands turn their arguments into a
 * destination id and an inner event and post them; trace commands write the trace fields of the
 * shared log settings; help and version print to the screen. The posting, trace, help and version
 * commands first record their name into one history vector guarded by g_historyMutex. a, u and d
 * read that history and move its cursor, and the detail functions expose it to tests.
 */
#include "ext_commands.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ext_commands_detail.h"
#include "ext_log_detail.h"
#include "dispatch.h"
#include "hux.h"
#include "inst_ext.h"
#include "task.h"
#include "task_manager.h"

using platformext::detail::screenPrintf;

namespace
{

// History size: recording into a full history first drops the 20 most recent entries.
constexpr size_t kHistoryMax = 50;
constexpr size_t kHistoryDrop = 20;

// The shell runs one command at a time, but the commands are plain exported functions
// any thread may call, so the history keeps a lock of its own.
std::mutex g_historyMutex;
std::vector<std::string> g_history;
// Index of the entry that u shows next; each record moves it to the newest entry.
size_t g_cursor = 0;

u32 dstOf(u16 wAppId, u16 wInstId)
{
    // Instance 0 stands for the application's daemon: app 3 with instance 0 gives (3 << 16) |
    // DAEMON, and any other instance number is kept as it is.
    return (static_cast<u32>(wAppId) << 16) | (wInstId != 0 ? wInstId : DAEMON);
}

int postInner(u32 dwDstId, u16 wEvent, const void* pBody, u16 wLength)
{
    // Every command posts with the same trailing HuxPost arguments, so only destination, event and
    // body vary.
    return HuxPost(dwDstId, wEvent, pBody, wLength, 0, INS_BY_ALIAS, 0, 0);
}

int postTypeRequest(u16 wAppId, u16 wInstId, const char* szTaskType, u16 wInstEvent, u16 wAppEvent)
{
    // Instance 0 selects the application-wide event, any other number the instance event.
    const u16 wEvent = wInstId != 0 ? wInstEvent : wAppEvent;
    if (szTaskType == nullptr)
    {
        return postInner(dstOf(wAppId, wInstId), wEvent, nullptr, 0);
    }
    // The body includes the terminating zero, so "Call" is sent as 5 bytes; strnlen stops at
    // 0xFFFE, so the length plus one still fits in u16.
    const size_t len = strnlen(szTaskType, 0xFFFE) + 1;
    return postInner(dstOf(wAppId, wInstId), wEvent, szTaskType, static_cast<u16>(len));
}

void show(const std::string& text)
{
    screenPrintf("%s\n", text.c_str());
}

}  // namespace

namespace platformext::detail
{

std::vector<std::string> historyEntries()
{
    std::lock_guard<std::mutex> lock(g_historyMutex);
    return g_history;
}

size_t historyCursor()
{
    std::lock_guard<std::mutex> lock(g_historyMutex);
    return g_cursor;
}

void historyClear()
{
    std::lock_guard<std::mutex> lock(g_historyMutex);
    g_history.clear();
    g_cursor = 0;
}

}  // namespace platformext::detail

void HuxExtCmdRecord(const char* szCmd)
{
    std::lock_guard<std::mutex> lock(g_historyMutex);
    // Example: with 50 entries the next record cuts the history to 30 and appends, leaving 31.
    if (g_history.size() > kHistoryMax - 1)
    {
        g_history.resize(g_history.size() - kHistoryDrop);
    }
    g_history.emplace_back(szCmd != nullptr ? szCmd : "");
    // The cursor jumps to the newest entry, so the next u shows the command just recorded.
    g_cursor = g_history.size() - 1;
}

int a()
{
    // Prints a copy, so the history lock is not held while printing.
    const std::vector<std::string> entries = platformext::detail::historyEntries();
    for (const std::string& e : entries)
    {
        screenPrintf("%s\n", e.c_str());
    }
    return 0;
}

int u()
{
    std::string text;
    {
        // The text is chosen under the lock and printed after it is released, so screen output
        // never holds the history lock.
        std::lock_guard<std::mutex> lock(g_historyMutex);
        if (g_history.empty())
        {
            text = "no cmd";
        }
        else if (g_cursor >= g_history.size())
        {
            // A cursor past the end is pulled back to the newest entry and this call shows no cmd.
            g_cursor = g_history.size() - 1;
            text = "no cmd";
        }
        else
        {
            text = g_history[g_cursor];
            // The cursor stops at entry 0, so repeated u keeps showing the oldest entry.
            if (g_cursor > 0)
            {
                --g_cursor;
            }
        }
    }
    show(text);
    return 0;
}

int d()
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(g_historyMutex);
        if (g_history.empty())
        {
            text = "no cmd";
        }
        else
        {
            // d steps before showing. Example with [x, y, z] and cursor 2: u shows z, u shows y
            // and leaves cursor 0, then d moves to 1 and shows y.
            ++g_cursor;
            if (g_cursor >= g_history.size())
            {
                g_cursor = g_history.size() - 1;
            }
            text = g_history[g_cursor];
        }
    }
    show(text);
    return 0;
}

int HuxPrintTask(u16 wAppId, u16 wInstId, const char* szTaskType)
{
    HuxExtCmdRecord("HuxPrintTask");
    return postTypeRequest(wAppId, wInstId, szTaskType, HUX_EXT_EVENT_PRINT_INST_TASK, HUX_EXT_EVENT_PRINT_APP_TASK);
}

int HuxPrintPollTask(u16 wAppId, u16 wInstId, const char* szTaskType)
{
    HuxExtCmdRecord("HuxPrintPollTask");
    return postTypeRequest(wAppId, wInstId, szTaskType, HUX_EXT_EVENT_PRINT_INST_POLL_TASK,
                           HUX_EXT_EVENT_PRINT_APP_POLL_TASK);
}

int HuxPrintOneTask(u32 dwTaskNO, u16 wAppId, u16 wInstId)
{
    HuxExtCmdRecord("HuxPrintOneTask");
    // The task number travels as a 4-byte body.
    return postInner(dstOf(wAppId, wInstId), HUX_EXT_EVENT_PRINT_ONE_TASK, &dwTaskNO, sizeof dwTaskNO);
}

int HuxKillTask(u32 dwTaskNO, u16 wAppId, u16 wInstId)
{
    HuxExtCmdRecord("HuxKillTask");
    return postInner(dstOf(wAppId, wInstId), HUX_EXT_EVENT_KILL_TASK, &dwTaskNO, sizeof dwTaskNO);
}

int HuxInstState(u16 wAppId)
{
    HuxExtCmdRecord("HuxInstState");
    // Always addresses the application's daemon.
    return postInner(dstOf(wAppId, 0), HUX_EXT_EVENT_PRINT_INST_STATE, nullptr, 0);
}

int HuxTraceInst(u16 wInstId, u16 wAppId)
{
    HuxExtCmdRecord("HuxTraceInst");
    auto& s = platformext::detail::settings();
    s.dwTraceTask = 0;
    // Instance tracing clears task tracing; a zero in either number turns instance tracing off.
    // App 2 with instance 5 gives 0x00020005.
    s.dwTraceInst = (wInstId != 0 && wAppId != 0) ? ((static_cast<u32>(wAppId) << 16) | wInstId) : 0;
    return 0;
}

int HuxTraceTask(u32 dwTaskNO)
{
    HuxExtCmdRecord("HuxTraceTask");
    auto& s = platformext::detail::settings();
    // Task tracing clears the instance filter; 0 turns task tracing off.
    s.dwTraceTask = dwTaskNO;
    s.dwTraceInst = 0;
    return 0;
}

int HuxTraceNextTask()
{
    HuxExtCmdRecord("HuxTraceNextTask");
    // Reads the pool's next task number; INVALID_TASKNO leaves both filters unchanged.
    const u32 dwNext = CTaskNoPool::Instance().PeekNextTaskNO();
    if (dwNext == INVALID_TASKNO)
    {
        screenPrintf("Next task is invalid, trace fail!\n");
        return 0;
    }
    auto& s = platformext::detail::settings();
    s.dwTraceInst = 0;
    s.dwTraceTask = dwNext;
    return 0;
}

int HuxExtHelp()
{
    HuxExtCmdRecord("HuxExtHelp");
    static const struct
    {
        const char* szSig;
        const char* szFmt;
    } kHelp[] = {
        {"  huxexthelp()", "%-60s: huxext帮助命令\n"},
        {"  huxextver()", "%-60s: huxext版本信息\n"},
        {"  huxextlog(u8 byLogLev)", "%-60s: 设置huxext的日志级别\n"},
        {"  HuxShowLogParam()", "%-60s: 显示日志控制参数\n"},
        {"  HuxSetLogLev(u8 byLogLev, u16 wAppId, u16 wInstId)", "%-60s: 设置实例打印级别\n"},
        {"  HuxSetModLogLev(u8 byLogMod, u8 byLogLev)", "%-60s: 设置模块打印级别\n"},
        {"  HuxSetLogTimeLev(u8 byLogLev)", "%-60s: 设置时间打印级别\n"},
        {"  HuxLogCompileInfo(u8 byPrint)", "%-60s: 设置打印编译信息\n"},
        {"  HuxLogHuxPrefix(u8 byPrint)", "%-60s: 设置打印HUX前缀 \n"},
        {"  HuxInstState(u16 wAppId)", "%-60s: 打印实例状态信息\n"},
        {"  HuxPrintTask(u16 wAppId, u16 wInstId=0, LPCSTR szTaskType=NULL)", "%-60s: 打印实例事务信息\n"},
        {"  HuxPrintPollTask(u16 wAppId, u16 wInstId=0, LPCSTR szTaskType=NULL)", "%-60s: 打印实例轮询事务信息\n"},
        {"  HuxPrintOneTask(u16 wTaskNO, u16 wAppId, u16 wInstId)", "%-60s: 打印指定事务信息\n"},
        {"  HuxKillTask(u16 wTaskNO, u16 wAppId, u16 wInstId)", "%-60s: 终止指定事务\n"},
        {"  HuxTraceInst(u16 wInstId, u16 wAppId)", "%-60s: 跟踪指定实例日志\n"},
        {"  HuxTraceTask(u32 wTaskNO)", "%-60s: 跟踪指定事务日志\n"},
        {"  HuxTraceNextTask()", "%-60s: 跟踪新建事务日志\n"},
        {"  HuxWriteRunLog(u8 byRunLogLev):param表示日志级别", "%-60s: 设置输出运行日志文件\n"},
        {"  HuxWriteErrLog(u8 byIsWriteLog):param表示打开关闭", "%-60s: 设置输出错误日志文件\n"},
        {"  HuxSetRunLogFileNum(u32 dwErrLogFileNum):param表示最大文件数", "%-60s: 设置运行日志文件数：1-255\n"},
        {"  HuxSetRunLogFileSize(u32 dwErrLogFileSize):param表示最大文件大小",
         "%-60s: 设置运行日志文件大小：1M-1024M\n"},
        {"  HuxSetErrLogFileNum(u32 dwErrLogFileNum):param表示最大文件数", "%-60s: 设置错误日志文件数：1-255\n"},
        {"  HuxSetErrLogFileSize(u32 dwErrLogFileSize):param表示最大文件大小",
         "%-60s: 设置错误日志文件大小：1M-1024M\n"},
        {"  HuxShowLogQue()", "%-60s: 显示日志邮箱信息\n"},
        {"  HuxSetTimeMonitor(u8 byOpen)", "%-60s: 设置是否开启时间检测\n"},
        {"  u()", "%-60s: 显示上条调试命令\n"},
        {"  d()", "%-60s: 显示下条调试命令\n"},
        {"  a()", "%-60s: 显示缓存调试命令\n"},
    };
    for (const auto& h : kHelp)
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // Each format pads the signature to 60 columns before its description.
        screenPrintf(h.szFmt, h.szSig);
#pragma GCC diagnostic pop
    }
    return 0;
}

int huxexthelp()
{
    // Lowercase spelling for the shell; the history records HuxExtHelp, not this name.
    return HuxExtHelp();
}

int HuxExtVer()
{
    HuxExtCmdRecord("HuxExtVer");
    screenPrintf("huxext 1.0 Compile Time: %s, %s\r\n", "May  3 2017", "16:52:10");
    return 0;
}

int huxextver()
{
    // The history records HuxExtVer, not this name.
    return HuxExtVer();
}
