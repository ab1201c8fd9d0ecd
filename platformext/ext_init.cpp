// Start-up and shutdown of the task extension, its log task and its event names.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "event_desc_map.h"
#include "ext_log.h"
#include "ext_log_detail.h"
#include "hux.h"
#include "hux_init.h"
#include "inst_ext.h"
#include "log.h"
#include "log_file.h"
#include "mailbox_ext.h"
#include "pyxcfg.h"
#include "shell.h"

namespace platformext::detail
{
namespace
{

// Log task: platform priority 255 (lowest band) and its stack.
constexpr u8 kLogTaskPriority = 255;
constexpr u32 kLogTaskStackBytes = 409600;
// HuxExtQuit waits this long for the log task before shutting the platform down.
constexpr u32 kQuitWaitMs = 1000;
constexpr u16 kTelnetPort = 2500;

std::mutex g_initMutex;
bool g_extInited = false;
std::atomic<bool> g_logTaskRunning{false};
std::atomic<bool> g_logTaskAlive{false};
std::once_flag g_eventNamesOnce;

CEventDescMap& innerEventNames()
{
    static CEventDescMap* s_map = new CEventDescMap();
    return *s_map;
}

void* logTaskEntry(void* /*pParam*/)
{
    while (g_logTaskRunning.load())
    {
        drainOneItem(0xFFFFFFFFu);
    }
    g_logTaskAlive = false;
    return nullptr;
}

bool startLogTask()
{
    if (g_logTaskAlive.load())
    {
        return true;
    }
    g_logTaskRunning = true;
    g_logTaskAlive = true;
    u32 dwTaskId = 0;
    TASKHANDLE hTask = HuxTaskCreate(logTaskEntry, "HuxExtLogThread", kLogTaskPriority, kLogTaskStackBytes,
                                     nullptr, 0, &dwTaskId);
    if (hTask == nullptr)
    {
        g_logTaskRunning = false;
        g_logTaskAlive = false;
        return false;
    }
    // Not entered in the platform's task registry: the task ends through HuxExtQuit, and
    // HuxQuit on its own must not wait for (and then abandon) a task blocked on the
    // extension's mailbox.
    platform::taskHandleClose(hTask);
    return true;
}

}  // namespace

void registerInnerEventNames()
{
    std::call_once(g_eventNamesOnce, [] {
        static const struct
        {
            const char* name;
            u16 event;
        } kEvents[] = {
            {"HUX_EXT_INNER_EVENT_BEGIN", HUX_EXT_INNER_EVENT_BEGIN},
            {"HUX_EXT_EVENT_SET_LOG_LEV", HUX_EXT_EVENT_SET_LOG_LEV},
            {"HUX_EXT_EVENT_SET_APP_LOG_LEV", HUX_EXT_EVENT_SET_APP_LOG_LEV},
            {"HUX_EXT_EVENT_POLL_TASK", HUX_EXT_EVENT_POLL_TASK},
            {"HUX_EXT_EVENT_PRINT_APP_TASK", HUX_EXT_EVENT_PRINT_APP_TASK},
            {"HUX_EXT_EVENT_PRINT_INST_TASK", HUX_EXT_EVENT_PRINT_INST_TASK},
            {"HUX_EXT_EVENT_PRINT_APP_POLL_TASK", HUX_EXT_EVENT_PRINT_APP_POLL_TASK},
            {"HUX_EXT_EVENT_PRINT_INST_POLL_TASK", HUX_EXT_EVENT_PRINT_INST_POLL_TASK},
            {"HUX_EXT_EVENT_PRINT_ONE_TASK", HUX_EXT_EVENT_PRINT_ONE_TASK},
            {"HUX_EXT_EVENT_KILL_TASK", HUX_EXT_EVENT_KILL_TASK},
            {"HUX_EXT_EVENT_TRACE_INST", HUX_EXT_EVENT_TRACE_INST},
            {"HUX_EXT_EVENT_PRINT_INST_STATE", HUX_EXT_EVENT_PRINT_INST_STATE},
            {"HUX_EXT_INNER_EVENT_END", HUX_EXT_INNER_EVENT_END},
        };
        for (const auto& e : kEvents)
        {
            innerEventNames().AddDesc(e.name, e.event);
        }
    });
}

const char* eventName(u16 wEvent)
{
    // A few rotating buffers, so that one line may name two events.
    static thread_local std::string s_names[4];
    static thread_local unsigned s_next = 0;
    std::string& out = s_names[s_next++ % 4];
    out = innerEventNames().GetNameById(wEvent);
    if (out.empty())
    {
        const char* szDesc = HuxEventDesc(wEvent);
        if (szDesc != nullptr)
        {
            out = szDesc;
        }
    }
    return out.c_str();
}

std::string programFileName()
{
    static const std::string s_name = [] {
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::string("hux") : exe.filename().string();
    }();
    return s_name;
}

}  // namespace platformext::detail

using namespace platformext::detail;

bool HuxExtLoadConf(THuxExtParam* ptParam, const char* szPath)
{
    if (szPath == nullptr || ptParam == nullptr)
    {
        printf("huxext配置文件路径为空\n");
        return false;
    }
    static const char* const kSection = "HUXEXT";
    int nValue = 0;
    GetRegKeyInt(szPath, kSection, "RunLogFileNum", 10, &nValue);
    ptParam->dwRunLogFileNum = (nValue >= 1 && nValue <= 255) ? static_cast<u32>(nValue) : 10u;
    GetRegKeyInt(szPath, kSection, "RunLogFileSize", 1, &nValue);
    ptParam->dwRunLogFileSizeKB = ((nValue >= 1 && nValue <= 1024) ? static_cast<u32>(nValue) : 1u) * 1024u;
    GetRegKeyInt(szPath, kSection, "ErrLogFileNum", 5, &nValue);
    ptParam->dwErrLogFileNum = (nValue >= 1 && nValue <= 255) ? static_cast<u32>(nValue) : 5u;
    GetRegKeyInt(szPath, kSection, "ErrLogFileSize", 1, &nValue);
    ptParam->dwErrLogFileSizeKB = ((nValue >= 1 && nValue <= 1024) ? static_cast<u32>(nValue) : 1u) * 1024u;
    GetRegKeyInt(szPath, kSection, "WriteRunLogLev", 0, &nValue);
    ptParam->byRunLogLev = static_cast<u8>(nValue & 0xFF);
    return true;
}

bool HuxExtInit(const THuxExtParam& tParam)
{
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_extInited)
    {
        printf("huxext has already init!!!\n");
        return true;
    }
    const std::string strName = tParam.strModuleName.empty() ? programFileName() : tParam.strModuleName;
    if (IsHuxInitd())
    {
        printf("hux has already init!!!\n");
    }
    else if (HuxInit(0, kTelnetPort, strName.c_str(), tParam.dwNodeNum, tParam.dwDispatchNum) == 0)
    {
        printf("HuxInit fail!!!\n");
        return false;
    }
    HuxSetPrompt(strName.c_str());
    HuxRegistModule(strName.c_str());
    registerInnerEventNames();
    HuxSetModLogLev(HUXEXT_LOG_MOD, CRITICAL_LEV, "HUXEXT");
    HuxWriteRunLog(tParam.byRunLogLev);
    // The file set-up is done at every start; the log task is started when it is not
    // running (it ends with HuxExtQuit, and a later start needs it again).
    runLogFile().Setup(2, tParam.strRunLogDir, tParam.dwRunLogFileSizeKB, tParam.dwRunLogFileNum);
    errLogFile().Setup(1, tParam.strErrLogDir, tParam.dwErrLogFileSizeKB, tParam.dwErrLogFileNum);
    if (!startLogTask())
    {
        printf("huxext create write log file thread fail!!!\n");
        return false;
    }
    printf("huxext create write log file thread success!!!\n");
    g_extInited = true;
    return true;
}

void HuxExtQuit()
{
    g_logTaskRunning = false;
    settings().dwWriteRunLog = 1;
    ExtModLog(HUXEXT_LOG_MOD, CRITICAL_LEV, "huxext quit\n");
    // The quit line reaches the queue only when the run log level lets it through; an
    // empty item wakes the log task in any case so that it can see the cleared flag.
    auto* pWake = new (std::nothrow) TLogQueItem();
    if (pWake != nullptr && !logMailBox().Put(pWake))
    {
        delete pWake;
    }
    for (u32 waited = 0; g_logTaskAlive.load() && waited < kQuitWaitMs; waited += 10)
    {
        HuxTaskDelay(10);
    }
    {
        std::lock_guard<std::mutex> lock(g_initMutex);
        g_extInited = false;
    }
    HuxQuit();
}

void HuxExtSetSignalProcCB()
{
    ExtModLog(HUXEXT_LOG_MOD, ERROR_LEV, "winows版本暂不支持signal处理\n");
}
