/*
 * Implements the task base: each task keeps a table of procedures per state and a cached copy of
 * the current state's entry, and ProcMsg and ProcPoll dispatch through that copy with
 * member-function pointers. NextState and RegStateProc are the only writers of the copy. NextState
 * also stamps the state time and asks the owning instance to add the task to, or drop it from, the
 * poll. Construction and destruction register and unregister the task when it has an owner.
 */
#include "task.h"

#include <cstring>

#include "ext_log.h"
#include "ext_log_detail.h"
#include "hux.h"
#include "inst_ext.h"

#define TASK_LOG(lev, ...) CXMemFunLog(__FILE__, __LINE__, "", __FUNCTION__, this).TaskLog(lev, __VA_ARGS__)

namespace
{

// Platform ticks divided by the clock rate, with 1000 per second when the rate reads 0; e.g.
// 250,000 ticks at 100 per second give 2,500 s.
u64 tickSeconds()
{
    const u32 rate = HuxClkRateGet();
    return HuxTickGet64() / (rate != 0 ? rate : 1000);
}

}  // namespace

CHuxObj::~CHuxObj() = default;

CTask::CTask(CInstExt* pInst) : m_pInst(pInst)
{
    m_tCreateTime = time(nullptr);
    m_qwStateTime = tickSeconds();
    // State 0 starts with only IdlePoll, so until a derived class registers procedures the task
    // polls with result 1 and fails every message.
    m_cStateTable[0] = CStateProc(nullptr, &CTask::IdlePoll, nullptr);
    m_tCurProc = m_cStateTable[0];
    if (m_pInst != nullptr)
    {
        m_pInst->AddTask(this);
    }
}

CTask::~CTask()
{
    if (m_pInst != nullptr)
    {
        m_pInst->DelTask(this);
    }
    m_cStateTable.Clear();
}

u32 CTask::ProcMsg(CMessage* pMsg)
{
    if (m_tCurProc.pfMsgProc == nullptr)
    {
        return TASK_PROC_FAIL;
    }
    return (this->*m_tCurProc.pfMsgProc)(pMsg);
}

u32 CTask::ProcPoll()
{
    if (m_tCurProc.pfPollProc == nullptr)
    {
        // 1 equals TASK_POLL_OK, so a state without a poll procedure still counts as a successful
        // poll for the task manager.
        return 1;
    }
    return (this->*m_tCurProc.pfPollProc)();
}

u32 CTask::IdlePoll()
{
    return 1;
}

bool CTask::IsNotNeedPoll()
{
    return false;
}

void CTask::PrintData()
{
    const char* szAppName = "Unkown App";
    u32 dwAppId = 0;
    u32 dwInstId = 0xFFFB;
    if (m_pInst != nullptr)
    {
        CApp* pApp = m_pInst->GetApp();
        if (pApp != nullptr && pApp->NameGet() != nullptr)
        {
            szAppName = pApp->NameGet();
        }
        dwAppId = m_pInst->GetAppID();
        dwInstId = m_pInst->GetInsID();
    }
    struct tm tmCreate
    {
    };
    // localtime_r fills the caller's struct; tm_year counts from 1900 and tm_mon from 0, hence the
    // offsets below.
    localtime_r(&m_tCreateTime, &tmCreate);
    char szTime[64];
    snprintf(szTime, sizeof szTime, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", tmCreate.tm_year + 1900, tmCreate.tm_mon + 1,
             tmCreate.tm_mday, tmCreate.tm_hour, tmCreate.tm_min, tmCreate.tm_sec);
    const char* szType = GetTaskType();
    const char* szState = GetStateName(m_dwState);
    platformext::detail::screenPrintf("App[%s-%u], Inst[%u], Task[%s-%u], CreateTime[%s], PollCnt[%d], CurState[%s]\n",
                                      szAppName, dwAppId, dwInstId, szType != nullptr ? szType : "", m_dwTaskNO,
                                      szTime, m_nPollCount, szState != nullptr ? szState : "");
}

void CTask::NextState(u32 dwState)
{
    TASK_LOG(ALL_LEV, "任务由[%u]状态转为[%u]状态\n", m_dwState, dwState);
    m_dwState = dwState;
    // A state without a table entry leaves every cached procedure null, so messages then get 1
    // (failed) and polls 1 (polled).
    if (!m_cStateTable.Find(m_dwState, m_tCurProc))
    {
        m_tCurProc = CStateProc();
    }
    m_qwStateTime = tickSeconds();
    // -1 because the count is raised after each poll, so the first poll in the new state brings it
    // to 0.
    m_nPollCount = -1;
    if (m_pInst == nullptr)
    {
        return;
    }
    if (IsNotNeedPoll())
    {
        m_pInst->DelPollTask(m_dwTaskNO);
    }
    else
    {
        m_pInst->AddPollTask(m_dwTaskNO);
    }
}

bool CTask::SetTimer(u16 wTimerEvent, u32 dwMs)
{
    if (m_pInst == nullptr)
    {
        TASK_LOG(ERROR_LEV, "pInst != NULL\n");
        return false;
    }
    const char* szEvent = platformext::detail::eventName(wTimerEvent);
    if (m_pInst->SetTaskTimer(wTimerEvent, dwMs, m_dwTaskNO))
    {
        TASK_LOG(TIMER_LEV, "hux设置定时器成功[timerEvent:%s-%u, timeIneterval:%u]\n", szEvent, wTimerEvent, dwMs);
        return true;
    }
    TASK_LOG(ERROR_LEV, "hux设置定时器失败[timerEvent:%s-%u, timeIneterval:%u]\n", szEvent, wTimerEvent, dwMs);
    return false;
}

bool CTask::KillTimer(u16 wTimerEvent)
{
    if (m_pInst == nullptr)
    {
        TASK_LOG(ERROR_LEV, "pInst != NULL\n");
        return false;
    }
    return m_pInst->KillTaskTimer(wTimerEvent, m_dwTaskNO);
}

void CTask::RegStateProc(u32 dwState, const CStateProc& tProc)
{
    m_cStateTable[dwState] = tProc;
    // Keeps the cached copy in step when the current state's procedures are replaced; other states
    // are read at their next NextState.
    if (dwState == m_dwState)
    {
        m_tCurProc = tProc;
    }
}

u64 CTask::GetStateSeconds() const
{
    const u64 now = tickSeconds();
    // Gives 0 rather than wrapping when the tick seconds read less than the stamp.
    return now >= m_qwStateTime ? now - m_qwStateTime : 0;
}

bool TaskTypeMatches(CTask* pTask, const char* szType)
{
    if (pTask == nullptr)
    {
        return false;
    }
    if (szType == nullptr || strcmp(szType, "CTask") == 0)
    {
        return true;
    }
    const char* szTaskType = pTask->GetTaskType();
    return szTaskType != nullptr && strcmp(szTaskType, szType) == 0;
}
