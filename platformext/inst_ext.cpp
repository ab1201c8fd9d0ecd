/*
 * Adds a task layer to the platform instance. Every message goes through Entry: it is logged,
 * OnInnerMsg consumes the extension's own control events (log levels, the poll tick, task printing
 * and killing, tracing, state printing), task timer events are handed back to the timer manager,
 * and only then does DaemonEntry or NormalEntry run, timed when the time monitor is on. Each
 * instance owns a CTaskManager and a CTaskTimerManager, and one platform timer,
 * HUX_EXT_EVENT_POLL_TASK, drives polling while m_dwPollTimerRun marks it armed. Daemon-side
 * commands walk every instance of the application, so CreateHuxApp must give each instance its
 * application pointer.
 */
#include "inst_ext.h"

#include <cstdio>
#include <cstring>

#include "ext_log.h"
#include "ext_log_detail.h"
#include "hux.h"
#include "task.h"
#include "task_manager.h"
#include "task_timer.h"

// Binds a CXMemFunLog to this instance, so each line carries the instance context and is logged
// under HUXEXT_LOG_MOD. The class argument is "", so with compile info on the location reads like
// " --- inst_ext.cpp(354) ::Entry()".
#define INST_LOG(lev, ...) \
    CXMemFunLog(__FILE__, __LINE__, "", __FUNCTION__, this).InstModLog(HUXEXT_LOG_MOD, lev, __VA_ARGS__)

using platformext::detail::eventName;
using platformext::detail::screenPrintf;

namespace
{

// Instance number printed for the daemon in CreateHuxApp's reports.
constexpr u32 kDaemonReportNo = 65532;

// Both a null application and a null name give "", so a %s argument always receives a string.
const char* appName(CApp* pApp)
{
    const char* szName = pApp != nullptr ? pApp->NameGet() : nullptr;
    return szName != nullptr ? szName : "";
}

// Both bounds are inclusive; any event in this range is treated as an inner task timer ID rather
// than a user event.
bool isTaskTimerEvent(u16 wEvent)
{
    return wEvent >= HUX_EXT_TASK_TIMER_FIRST && wEvent <= HUX_EXT_TASK_TIMER_LAST;
}

// memcpy reads the first four bytes without any alignment need. A null body or one shorter than
// four bytes yields 0; for example, a 2-byte body makes a kill request look for task 0.
u32 bodyU32(const CMessage* pMsg)
{
    u32 v = 0;
    if (pMsg->content != nullptr && pMsg->length >= sizeof v)
    {
        memcpy(&v, pMsg->content, sizeof v);
    }
    return v;
}

// Same rule as bodyU32 with two bytes: a body of 0 or 1 bytes yields 0.
u16 bodyU16(const CMessage* pMsg)
{
    u16 v = 0;
    if (pMsg->content != nullptr && pMsg->length >= sizeof v)
    {
        memcpy(&v, pMsg->content, sizeof v);
    }
    return v;
}

// An empty or null body yields level 0 (NOLOG_LEV).
u8 bodyU8(const CMessage* pMsg)
{
    return pMsg->content != nullptr && pMsg->length >= 1 ? pMsg->content[0] : 0;
}

// The type name carried by a print request; a body without its NUL is read only up to
// its length, so a short or unterminated body never reads past the block.
std::string bodyText(const CMessage* pMsg, bool& bPresent)
{
    // An empty body counts as absent, and callers then pass a null type instead of "".
    bPresent = pMsg->content != nullptr && pMsg->length > 0;
    if (!bPresent)
    {
        return std::string();
    }
    const char* p = reinterpret_cast<const char*>(pMsg->content);
    // Example: a 5-byte body "abc\0x" gives "abc", and an unterminated "abcde" gives all five
    // characters.
    return std::string(p, strnlen(p, pMsg->length));
}

}  // namespace

// Both managers live as long as the instance, and the destructor frees them.
CInstExt::CInstExt()
{
    m_pTaskMng = new CTaskManager();
    m_pTaskTimerMng = new CTaskTimerManager();
}

// The task manager is emptied before it is deleted, so its tasks are handled by EmptyTask rather
// than left behind with the manager.
CInstExt::~CInstExt()
{
    m_byLogLev = 1;
    m_dwPollTimerRun = 0;
    if (m_pTaskMng != nullptr)
    {
        m_pTaskMng->EmptyTask();
        delete m_pTaskMng;
        m_pTaskMng = nullptr;
    }
    delete m_pTaskTimerMng;
    m_pTaskTimerMng = nullptr;
    m_pApp = nullptr;
}

// ---- entries ----

void CInstExt::DaemonInstanceEntry(CMessage* pMsg, CApp* /*pApp*/)
{
    Entry(pMsg, true);
}

void CInstExt::InstanceEntry(CMessage* pMsg)
{
    Entry(pMsg, false);
}

// The order matters. Inner events are consumed before any user handler sees them, and a task timer
// event is handed to RevokeTaskTimerID, which frees that inner ID, before dispatch. The handler
// then gets the event number RevokeTaskTimerID returns.
void CInstExt::Entry(CMessage* pMsg, bool bDaemon)
{
    if (pMsg == nullptr)
    {
        return;
    }
    INST_LOG(TRIVIAL_LEV, "Receive Msg[%s-%hu]\n", eventName(pMsg->event), pMsg->event);
    if (OnInnerMsg(pMsg) == 1)
    {
        return;
    }
    if (isTaskTimerEvent(pMsg->event) && m_pTaskTimerMng != nullptr)
    {
        pMsg->event = m_pTaskTimerMng->RevokeTaskTimerID(pMsg->event);
    }
    if (platformext::detail::settings().dwTimeMonitor == 0)
    {
        bDaemon ? DaemonEntry(pMsg) : NormalEntry(pMsg);
        return;
    }
    // The event is saved because the handler gets a writable message; the timing line names the
    // event as it was dispatched.
    const u16 wEvent = pMsg->event;
    const u64 qwStart = platformext::detail::wallClockMs();
    bDaemon ? DaemonEntry(pMsg) : NormalEntry(pMsg);
    const u64 qwEnd = platformext::detail::wallClockMs();
    // If the wall clock steps back, the duration reads 0. Bands: under 11 ms logs at EVENT_LEV, 11
    // to 30 ms at WARNING_LEV, and more at ERROR_LEV; a 25 ms handler, for example, gives a
    // warning.
    const u32 d = qwEnd >= qwStart ? static_cast<u32>(qwEnd - qwStart) : 0;
    if (d < 11)
    {
        INST_LOG(EVENT_LEV, "处理Msg[%s-%hu]正常，需要[%u(ms)]\n", eventName(wEvent), wEvent, d);
    }
    else if (d <= 30)
    {
        INST_LOG(WARNING_LEV, "处理Msg[%s-%hu]比较耗时，需要[%u(ms)]\n", eventName(wEvent), wEvent, d);
    }
    else
    {
        INST_LOG(ERROR_LEV, "处理Msg[%s-%hu]严重耗时，需要[%u(ms)]\n", eventName(wEvent), wEvent, d);
    }
}

// Hook for events OnInnerMsg does not know. Returning 1 stops the message before DaemonEntry or
// NormalEntry; this default lets every such event through.
u32 CInstExt::PreProcMsg(CMessage* /*pMsg*/)
{
    return 0;
}

// Used by PrintInstState for each instance line.
const char* CInstExt::GetStateName()
{
    return "NA";
}

void CInstExt::DaemonEntry(CMessage* pMsg)
{
    INST_LOG(EVENT_LEV, "Receive Msg[%s-%hu]\n", eventName(pMsg->event), pMsg->event);
}

void CInstExt::NormalEntry(CMessage* /*pMsg*/)
{
}

u32 CInstExt::SpareHook(void* /*pParam*/)
{
    return 0;
}

// A destination ID of 0xFFFFFFFF with node 0 means this instance itself. For example, app 20,
// instance 3 gives (20 << 16) | 3 = 0x00140003, and the log lines split it back into app and
// instance.
bool CInstExt::PostMsg(u16 wEvent, const void* pContent, u16 wLength, u32 dwDstId, u32 dwDstNode)
{
    if (dwDstId == 0xFFFFFFFFu && dwDstNode == 0)
    {
        dwDstId = (static_cast<u32>(GetAppID()) << 16) | GetInsID();
    }
    const int nRet = post(dwDstId, wEvent, pContent, wLength, dwDstNode);
    if (nRet != 0)
    {
        INST_LOG(ERROR_LEV, "Send %u bytes Msg[%s-%u] to node[%u], app[%u], inst[%u] fail!\n", wLength,
                 eventName(wEvent), wEvent, dwDstNode, dwDstId >> 16, dwDstId & 0xFFFFu);
        return false;
    }
    INST_LOG(ALL_LEV, "Send %u bytes Msg[%s-%u] to node[%u], app[%u], inst[%u] successfully!\n", wLength,
             eventName(wEvent), wEvent, dwDstNode, dwDstId >> 16, dwDstId & 0xFFFFu);
    return true;
}

// The type and number are read before the switch, so even the TASK_PROC_DELETE branch logs them
// before the task is deleted. Any other result is reported as unknown and the task is kept.
void CInstExt::ProcTaskMsg(CTask* pTask, CMessage* pMsg)
{
    const u16 wEvent = pMsg != nullptr ? pMsg->event : 0;
    if (pTask == nullptr)
    {
        INST_LOG(ERROR_LEV, "pTask == NULL---msg[%s-%u]\n", eventName(wEvent), wEvent);
        return;
    }
    const u32 r = pTask->ProcMsg(pMsg);
    const char* szType = pTask->GetTaskType();
    const u32 dwTaskNO = pTask->GetTaskNO();
    switch (r)
    {
    case TASK_PROC_OK:
        INST_LOG(ALL_LEV, "事务[%s-%u]处理成功---msg[%s-%u]\n", szType, dwTaskNO, eventName(wEvent), wEvent);
        break;
    case TASK_PROC_FAIL:
        INST_LOG(ERROR_LEV, "事务[%s-%u]处理失败---msg[%s-%u]\n", szType, dwTaskNO, eventName(wEvent), wEvent);
        break;
    case TASK_PROC_DELETE:
        INST_LOG(ALL_LEV, "事务[%s-%u]处理后需要删除---msg[%s-%u]\n", szType, dwTaskNO, eventName(wEvent), wEvent);
        delete pTask;
        break;
    default:
        INST_LOG(ERROR_LEV, "事务[%s-%u]处理结果未知---msg[%s-%u]\n", szType, dwTaskNO, eventName(wEvent), wEvent);
        break;
    }
}

// ---- task registration and lookup ----

void CInstExt::StartPollTimer()
{
    // The timer is armed only once, and only while at least one task is in the poll set.
    if (m_dwPollTimerRun != 0 || m_pTaskMng == nullptr || m_pTaskMng->GetPollTaskNum() == 0)
    {
        return;
    }
    // Marked running only when the platform took the timer; otherwise the next AddTask
    // tries again instead of leaving the poll stopped for good.
    if (SetTimer(HUX_EXT_EVENT_POLL_TASK, static_cast<s32>(m_pTaskMng->GetPollInterval()), 0) == 0)
    {
        m_dwPollTimerRun = 1;
    }
}

// StartPollTimer runs after registration, so a task that joins the poll set on registration starts
// polling at once.
bool CInstExt::AddTask(CTask* pTask)
{
    if (pTask == nullptr)
    {
        INST_LOG(ERROR_LEV, "pTask == NULL\n");
        return false;
    }
    if (m_pTaskMng == nullptr)
    {
        INST_LOG(ERROR_LEV, "m_pTaskMng == NULL\n");
        return false;
    }
    if (!m_pTaskMng->RegisterTask(pTask))
    {
        INST_LOG(ERROR_LEV, "RegisterTask() Fail\n");
        return false;
    }
    StartPollTimer();
    INST_LOG(EVENT_LEV, "Add Task, TaskNO [%u]\n", pTask->GetTaskNO());
    return true;
}

bool CInstExt::DelTask(CTask* pTask)
{
    if (pTask == nullptr)
    {
        INST_LOG(ERROR_LEV, "pTask == NULL\n");
        return false;
    }
    if (m_pTaskMng == nullptr)
    {
        INST_LOG(ERROR_LEV, "m_pTaskMng == NULL\n");
        return false;
    }
    m_pTaskMng->UnRegisterTask(pTask);
    // Only the flag is cleared and the timer is not killed. A tick that is still pending finds no
    // poll tasks and stays stopped, and clearing the flag lets a later AddTask or AddPollTask arm
    // the timer again.
    if (m_pTaskMng->GetPollTaskNum() == 0 && m_dwPollTimerRun != 0)
    {
        m_dwPollTimerRun = 0;
    }
    INST_LOG(EVENT_LEV, "Del Task, TaskNO [%u]\n", pTask->GetTaskNO());
    return true;
}

void CInstExt::EmptyTask()
{
    if (m_pTaskMng == nullptr)
    {
        INST_LOG(ERROR_LEV, "m_pTaskMng == NULL\n");
        return;
    }
    m_pTaskMng->EmptyTask();
    // With no tasks left, the flag is cleared so a later registration can re-arm polling.
    m_dwPollTimerRun = 0;
}

void CInstExt::PrintTask(const char* szType)
{
    if (m_pTaskMng == nullptr)
    {
        INST_LOG(ERROR_LEV, "m_pTaskMng == NULL\n");
        return;
    }
    m_pTaskMng->PrintTask(szType);
}

void CInstExt::PrintPollTask(const char* szType)
{
    if (m_pTaskMng == nullptr)
    {
        INST_LOG(ERROR_LEV, "m_pTaskMng == NULL\n");
        return;
    }
    m_pTaskMng->PrintPollTask(szType);
}

CTask* CInstExt::FindTask(u32 dwTaskNO)
{
    if (m_pTaskMng == nullptr)
    {
        INST_LOG(ERROR_LEV, "m_pTaskMng == NULL\n");
        return nullptr;
    }
    return m_pTaskMng->FindTask(dwTaskNO);
}

// Index 0 stands for the daemon, and 1 to InstanceCount stand for the normal instances, so nCount
// + 1 instances are visited. Instances that are missing or not CInstExt are logged and skipped. A
// false return from fn ends the walk early. m_pApp must be set, because it is not checked here.
template <class Fn>
void CInstExt::ForEachAppInst(Fn fn)
{
    const int nCount = m_pApp->InstanceCount();
    for (int i = 0; i <= nCount; ++i)
    {
        const u16 wInsId = i == 0 ? DAEMON : static_cast<u16>(i);
        CInstance* pInst = m_pApp->InstanceAt(wInsId);
        if (pInst == nullptr)
        {
            INST_LOG(ERROR_LEV, "app[%s]-inst[%u]实例指针为空\n", appName(m_pApp), wInsId);
            continue;
        }
        auto* pExt = dynamic_cast<CInstExt*>(pInst);
        if (pExt == nullptr)
        {
            INST_LOG(ERROR_LEV, "app[%s]-inst[%u]实例不是CInstExt类型\n", appName(m_pApp), wInsId);
            continue;
        }
        if (!fn(pExt))
        {
            return;
        }
    }
}

// The daemon is searched first, then instances 1 upward; the first instance whose manager knows
// the number wins.
CTask* CInstExt::FindTaskFromApp(u32 dwTaskNO)
{
    if (dwTaskNO == INVALID_TASKNO)
    {
        INST_LOG(ERROR_LEV, "无效任务号\n");
        return nullptr;
    }
    if (m_pApp == nullptr)
    {
        INST_LOG(ERROR_LEV, "app[%s]-inst[%u]的app point is null\n", "", GetInsID());
        return nullptr;
    }
    CTask* pFound = nullptr;
    // Returning false once a task is found stops the walk.
    ForEachAppInst([&](CInstExt* pInst) {
        pFound = pInst->FindTask(dwTaskNO);
        return pFound == nullptr;
    });
    return pFound;
}

CXMap<unsigned long, CTask*> CInstExt::GetTasksMap(const char* szType)
{
    // Keyed by task number; only tasks passing TaskTypeMatches for szType are kept.
    CXMap<unsigned long, CTask*> cOut;
    if (m_pTaskMng == nullptr)
    {
        INST_LOG(ERROR_LEV, "m_pTaskMng == NULL\n");
        return cOut;
    }
    XPOSITION pos = XPOS_BEGIN;
    unsigned long dwTaskNO = 0;
    CTask* pTask = nullptr;
    while (m_pTaskMng->TaskMap().GetNext(pos, dwTaskNO, pTask))
    {
        if (TaskTypeMatches(pTask, szType))
        {
            cOut[dwTaskNO] = pTask;
        }
    }
    return cOut;
}

std::vector<CTask*> CInstExt::GetTasksArray(const char* szType)
{
    // Same filter as GetTasksMap, in the task map's iteration order.
    std::vector<CTask*> cOut;
    if (m_pTaskMng == nullptr)
    {
        INST_LOG(ERROR_LEV, "m_pTaskMng == NULL\n");
        return cOut;
    }
    XPOSITION pos = XPOS_BEGIN;
    unsigned long dwTaskNO = 0;
    CTask* pTask = nullptr;
    while (m_pTaskMng->TaskMap().GetNext(pos, dwTaskNO, pTask))
    {
        if (TaskTypeMatches(pTask, szType))
        {
            cOut.push_back(pTask);
        }
    }
    return cOut;
}

void CInstExt::AddPollTask(u32 dwTaskNO)
{
    if (m_pTaskMng == nullptr)
    {
        return;
    }
    m_pTaskMng->AddPollTask(dwTaskNO);
    // Adding the first poll task starts the timer here when it was not running.
    StartPollTimer();
}

void CInstExt::DelPollTask(u32 dwTaskNO)
{
    if (m_pTaskMng != nullptr)
    {
        m_pTaskMng->DelPollTask(dwTaskNO);
    }
}

u32 CInstExt::GetTaskNum()
{
    return m_pTaskMng != nullptr ? m_pTaskMng->GetTaskNum() : 0;
}

u32 CInstExt::GetPollTaskNum()
{
    return m_pTaskMng != nullptr ? m_pTaskMng->GetPollTaskNum() : 0;
}

// ---- task timers ----

bool CInstExt::SetTaskTimer(u16 wTimerEvent, u32 dwMs, u32 dwTaskNO)
{
    if (m_pTaskTimerMng == nullptr)
    {
        return false;
    }
    TTaskTimerInfo tInfo;
    tInfo.dwTaskNo = dwTaskNO;
    tInfo.wUserTimerId = wTimerEvent;
    const u16 wId = m_pTaskTimerMng->GenTaskTimerID(tInfo);
    // When the manager has no free ID, no platform timer is set.
    if (wId == HUX_EXT_INVALID_TIMER_ID)
    {
        INST_LOG(ERROR_LEV, "无空闲InnerTimerID，设置Task[%lu]定时器失败[timerEvent:%s-%u, timeIneterval:%u]\n",
                 static_cast<unsigned long>(dwTaskNO), eventName(wTimerEvent), wTimerEvent, dwMs);
        return false;
    }
    if (SetTimer(wId, static_cast<s32>(dwMs), dwTaskNO) == 0)
    {
        INST_LOG(TIMER_LEV, "hux设置Task[%lu]定时器成功[timerEvent:%s-%u, InnerTimerID[%u], timeIneterval:%u]\n",
                 static_cast<unsigned long>(dwTaskNO), eventName(wTimerEvent), wTimerEvent, wId, dwMs);
        return true;
    }
    INST_LOG(ERROR_LEV, "hux设置Task[%lu]定时器失败[timerEvent:%s-%u, timeIneterval:%u]\n",
             static_cast<unsigned long>(dwTaskNO), eventName(wTimerEvent), wTimerEvent, dwMs);
    return false;
}

// The inner ID is looked up from the same pair of task number and user event that SetTaskTimer
// used. It is freed in the manager before the platform timer is killed, and the result reports
// only whether KillTimer succeeded.
bool CInstExt::KillTaskTimer(u16 wTimerEvent, u32 dwTaskNO)
{
    if (m_pTaskTimerMng == nullptr)
    {
        return false;
    }
    TTaskTimerInfo tInfo;
    tInfo.dwTaskNo = dwTaskNO;
    tInfo.wUserTimerId = wTimerEvent;
    const u16 wId = m_pTaskTimerMng->FindInnerTimerID(tInfo);
    if (wId == HUX_EXT_INVALID_TIMER_ID)
    {
        INST_LOG(ERROR_LEV, "无效定时器Task[%lu][timerEvent:%s-%u]\n", static_cast<unsigned long>(dwTaskNO),
                 eventName(wTimerEvent), wTimerEvent);
        return false;
    }
    m_pTaskTimerMng->RevokeTaskTimerID(wId);
    INST_LOG(EVENT_LEV, "删除Task[%lu]定时器[timerEvent:%s-%u, InnerTimerID[%u]\n",
             static_cast<unsigned long>(dwTaskNO), eventName(wTimerEvent), wTimerEvent, wId);
    return KillTimer(wId) == 0;
}

// ---- inner events ----

u32 CInstExt::OnInnerMsg(CMessage* pMsg)
{
    if (m_pApp == nullptr)
    {
        INST_LOG(ERROR_LEV, "app[%s]-inst[%u]的app point is null\n", "", GetInsID());
        return 0;
    }
    const bool bDaemon = GetInsID() == DAEMON;
    bool bPresent = false;
    switch (pMsg->event)
    {
    case HUX_EXT_EVENT_SET_LOG_LEV: {
        // This sets only this instance's level; the app-wide form below reaches every instance
        // through the daemon.
        m_byLogLev = bodyU8(pMsg);
        screenPrintf("设置app[%s]-inst[%u]的打印级别为[%s-%d]\n", appName(m_pApp), GetInsID(),
                     HuxExtLevelName(m_byLogLev), m_byLogLev);
        return 1;
    }
    case HUX_EXT_EVENT_SET_APP_LOG_LEV: {
        if (bDaemon)
        {
            const u8 byLev = bodyU8(pMsg);
            ForEachAppInst([byLev](CInstExt* pInst) {
                pInst->SetLogLev(byLev);
                return true;
            });
            screenPrintf("设置app[%s]所有实例的打印级别为[%s-%d]\n", appName(m_pApp), HuxExtLevelName(byLev), byLev);
        }
        return 1;
    }
    case HUX_EXT_EVENT_POLL_TASK: {
        // In state 0 the tick is dropped without re-arming.
        if (CurState() == 0)
        {
            INST_LOG(ERROR_LEV, "在IDLE状态收到事务轮询消息Msg[%s-%hu], 该状态不处理\n", eventName(pMsg->event),
                     pMsg->event);
            return 1;
        }
        INST_LOG(TRIVIAL_LEV, "Receive 事务轮询消息Msg[%s-%hu]\n", eventName(pMsg->event), pMsg->event);
        // The fired timer is killed before polling, and it is re-armed only from the poll set that
        // remains after OnTimerPollTasks has run.
        KillTimer(HUX_EXT_EVENT_POLL_TASK);
        if (m_pTaskMng != nullptr && m_pTaskMng->GetPollTaskNum() != 0)
        {
            m_pTaskMng->OnTimerPollTasks();
        }
        if (m_pTaskMng != nullptr && m_pTaskMng->GetPollTaskNum() != 0)
        {
            // Re-armed from the poll set that is left after the tick.
            m_dwPollTimerRun =
                SetTimer(HUX_EXT_EVENT_POLL_TASK, static_cast<s32>(m_pTaskMng->GetPollInterval()), 0) == 0 ? 1 : 0;
        }
        else
        {
            INST_LOG(TIMER_LEV, "Task num == 0,暂停轮询定时器\n");
            m_dwPollTimerRun = 0;
        }
        return 1;
    }
    case HUX_EXT_EVENT_PRINT_APP_TASK:
    case HUX_EXT_EVENT_PRINT_APP_POLL_TASK: {
        if (bDaemon)
        {
            // The type string must outlive the walk, because szType points into it.
            const std::string strType = bodyText(pMsg, bPresent);
            const char* szType = bPresent ? strType.c_str() : nullptr;
            const bool bPoll = pMsg->event == HUX_EXT_EVENT_PRINT_APP_POLL_TASK;
            ForEachAppInst([szType, bPoll](CInstExt* pInst) {
                bPoll ? pInst->PrintPollTask(szType) : pInst->PrintTask(szType);
                return true;
            });
        }
        return 1;
    }
    case HUX_EXT_EVENT_PRINT_INST_TASK:
    case HUX_EXT_EVENT_PRINT_INST_POLL_TASK: {
        const std::string strType = bodyText(pMsg, bPresent);
        const char* szType = bPresent ? strType.c_str() : nullptr;
        pMsg->event == HUX_EXT_EVENT_PRINT_INST_POLL_TASK ? PrintPollTask(szType) : PrintTask(szType);
        return 1;
    }
    case HUX_EXT_EVENT_PRINT_ONE_TASK:
    case HUX_EXT_EVENT_KILL_TASK: {
        // On the daemon the task is searched across the whole application, on a normal instance
        // only in its own manager.
        const u32 dwTaskNO = bodyU32(pMsg);
        CTask* pTask = bDaemon ? FindTaskFromApp(dwTaskNO) : FindTask(dwTaskNO);
        if (pTask == nullptr)
        {
            INST_LOG(ERROR_LEV, "不存在TaskNO[%u]的事务\n", dwTaskNO);
        }
        else if (pMsg->event == HUX_EXT_EVENT_PRINT_ONE_TASK)
        {
            pTask->PrintData();
        }
        else
        {
            delete pTask;
        }
        return 1;
    }
    case HUX_EXT_EVENT_TRACE_INST: {
        if (bDaemon)
        {
            // The traced instance gets ALL_LEV (7) and every other instance, the daemon included,
            // gets NOLOG_LEV (0). For example, a body of 3 leaves only instance 3 logging.
            const u16 wTraced = bodyU16(pMsg);
            ForEachAppInst([wTraced](CInstExt* pInst) {
                pInst->SetLogLev(pInst->GetInsID() == wTraced ? ALL_LEV : NOLOG_LEV);
                return true;
            });
        }
        return 1;
    }
    case HUX_EXT_EVENT_PRINT_INST_STATE: {
        if (bDaemon)
        {
            PrintInstState();
        }
        return 1;
    }
    default:
        return PreProcMsg(pMsg);
    }
}

// m_pApp is used unchecked; OnInnerMsg checks it before calling. The daemon line comes first, then
// each non-idle normal instance with its timer list. Instances in state 0 are only counted in the
// idle total.
void CInstExt::PrintInstState()
{
    const int nCount = m_pApp->InstanceCount();
    screenPrintf("\napp[%s-%u]共有[%u]个普通实例, 状态如下:\n", appName(m_pApp), GetAppID(), static_cast<u32>(nCount));
    auto line = [](CInstExt* pInst, bool bDaemonLine) {
        CTaskManager* pMng = pInst->GetTaskManager();
        const u32 dwInterval = pMng != nullptr ? pMng->GetPollInterval() : 0;
        // The count shown is the poll budget at the current tick, or kPollTasksPerTick when the
        // instance has no manager.
        const u32 dwBudget = pMng != nullptr ? pMng->PollBudget(HuxTickGet64()) : kPollTasksPerTick;
        const char* szState = pInst->GetStateName();
        if (bDaemonLine)
        {
            screenPrintf("    DAEMON实例状态: [%s], tasknum[%u], polltasknum[%u], PollTimer[run:%d, time:%ums, "
                         "count:%u], loglev[%s-%u]\n",
                         szState, pInst->GetTaskNum(), pInst->GetPollTaskNum(), pInst->IsPollTimerRunning() ? 1 : 0,
                         dwInterval, dwBudget, HuxExtLevelName(pInst->GetLogLev()), pInst->GetLogLev());
        }
        else
        {
            screenPrintf("    实例[%u]状态: [%s], tasknum[%u], polltasknum[%u], PollTimer[run:%d, time:%ums, "
                         "count:%u], loglev[%s-%u]\n",
                         pInst->GetInsID(), szState, pInst->GetTaskNum(), pInst->GetPollTaskNum(),
                         pInst->IsPollTimerRunning() ? 1 : 0, dwInterval, dwBudget,
                         HuxExtLevelName(pInst->GetLogLev()), pInst->GetLogLev());
        }
        if (pInst->GetTaskTimerManager() != nullptr)
        {
            pInst->GetTaskTimerManager()->PrintTimerList();
        }
    };
    line(this, true);
    u32 dwIdle = 0;
    for (int i = 1; i <= nCount; ++i)
    {
        CInstance* pInst = m_pApp->InstanceAt(static_cast<u16>(i));
        if (pInst == nullptr)
        {
            INST_LOG(ERROR_LEV, "app[%s]-inst[%u]实例指针为空\n", appName(m_pApp), static_cast<u32>(i));
            continue;
        }
        auto* pExt = dynamic_cast<CInstExt*>(pInst);
        if (pExt == nullptr)
        {
            INST_LOG(ERROR_LEV, "app[%s]-inst[%u]实例不是CInstExt类型\n", appName(m_pApp), static_cast<u32>(i));
            continue;
        }
        if (pExt->CurState() == 0)
        {
            ++dwIdle;
            continue;
        }
        line(pExt, false);
    }
    screenPrintf("    空闲实例数[%u]个\n", dwIdle);
}

// ---- application creation ----

bool CreateHuxApp(CApp* pApp, const char* szName, u16 wAppId, u8 byPrior, u16 wQueueSize, u32 dwStackSize)
{
    auto fail = [](const char* szText) {
        printf("%s", szText);
        screenPrintf("%s", szText);
        return false;
    };
    if (pApp == nullptr || szName == nullptr)
    {
        return fail("pApp == NULL || name == NULL, CreateHuxApp() fail\n");
    }
    // The application pointers are set before the task starts as well, so that a
    // message arriving at once already finds them.
    const int nCount = pApp->InstanceCount();
    for (int i = 0; i <= nCount; ++i)
    {
        auto* pExt = dynamic_cast<CInstExt*>(pApp->InstanceAt(i == 0 ? DAEMON : static_cast<u16>(i)));
        if (pExt != nullptr)
        {
            pExt->SetApp(pApp);
        }
    }
    if (pApp->CreateApp(szName, wAppId, byPrior, wQueueSize, dwStackSize) != 0)
    {
        return fail("CApp::CreateApp()调用失败, CreateHuxApp() fail\n");
    }
    // An instance index of 0 again stands for the daemon, as in ForEachAppInst.
    for (int i = 0; i <= nCount; ++i)
    {
        const u16 wInsId = i == 0 ? DAEMON : static_cast<u16>(i);
        const u32 dwReportNo = i == 0 ? kDaemonReportNo : static_cast<u32>(i);
        CInstance* pInst = pApp->InstanceAt(wInsId);
        char szText[256];
        if (pInst == nullptr)
        {
            snprintf(szText, sizeof szText, "app[%s]-inst[%u]实例指针为空\n", szName, dwReportNo);
            return fail(szText);
        }
        auto* pExt = dynamic_cast<CInstExt*>(pInst);
        if (pExt == nullptr)
        {
            snprintf(szText, sizeof szText, "app[%s]-inst[%u]实例不是CInstExt类型\n", szName, dwReportNo);
            return fail(szText);
        }
        pExt->SetApp(pApp);
    }
    return true;
}
