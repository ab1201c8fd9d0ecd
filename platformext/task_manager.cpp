/*
 * Keeps one instance's tasks: registration takes a number from the shared pool and enters the task
 * in the task map and the poll set, which is held both as a map and as a slot list. Each PollTick
 * walks the list from where the last tick stopped and polls tasks until its budget of successful
 * polls is used. Round marks keep a task from being polled twice in a round. EndRound rewinds the
 * walk, compacts the list and advances or wraps the round counter. CTaskNoPool hands out numbers
 * under its lock.
 */
#include "task_manager.h"

#include <algorithm>
#include <chrono>

#include "ext_log.h"
#include "ext_log_detail.h"
#include "hux.h"
#include "task.h"

#define TM_LOG(lev, ...) CXMemFunLog(__FILE__, __LINE__, "", __FUNCTION__).ExtModLog(HUXEXT_LOG_MOD, lev, __VA_ARGS__)

namespace
{

// Longest stretch one tick's budget accounts for: a late tick does not try to catch up
// more than one round.
constexpr u64 kMaxTickPeriodMs = 1000;

// Type name for log lines, with "" for a null name.
const char* typeOf(CTask* pTask)
{
    const char* szType = pTask->GetTaskType();
    return szType != nullptr ? szType : "";
}

}  // namespace

// ---------------------------------------------------------------------------------
// CTaskManager
// ---------------------------------------------------------------------------------

CTaskManager::CTaskManager() = default;

CTaskManager::~CTaskManager() = default;

bool CTaskManager::RegisterTask(CTask* pcTask)
{
    if (pcTask == nullptr)
    {
        TM_LOG(ERROR_LEV, "NULL == pcTask\n");
        return false;
    }
    // The number is stored on the task even when it is 0 or refused, which is why UnRegisterTask
    // checks that the map entry is this very task.
    const u32 dwTaskNO = CTaskNoPool::Instance().GenTaskNO();
    pcTask->SetTaskNO(dwTaskNO);
    if (dwTaskNO == INVALID_TASKNO)
    {
        TM_LOG(ERROR_LEV, " 注册的任务号为空\n");
        return false;
    }
    if (m_cTaskMap.Exist(dwTaskNO))
    {
        TM_LOG(ERROR_LEV, "注册的任务的任务号已经存在\n");
        return false;
    }
    InsertTaskToMap(dwTaskNO, pcTask);
    AddPollTask(dwTaskNO);
    return true;
}

void CTaskManager::UnRegisterTask(CTask* pcTask)
{
    if (pcTask == nullptr)
    {
        TM_LOG(ERROR_LEV, "NULL == pcTask\n");
        return;
    }
    const u32 dwTaskNO = pcTask->GetTaskNO();
    // Only the task that holds the number may give it back: a task whose registration
    // was refused carries a number that belongs to someone else (or none).
    CTask* pRegistered = nullptr;
    if (!m_cTaskMap.Find(dwTaskNO, pRegistered) || pRegistered != pcTask)
    {
        return;
    }
    m_cTaskMap.Erase(dwTaskNO);
    DelPollTask(dwTaskNO);
    if (dwTaskNO != INVALID_TASKNO)
    {
        CTaskNoPool::Instance().RevokeTaskNO(dwTaskNO);
    }
}

void CTaskManager::InsertTaskToMap(u32 dwTaskNO, CTask* lpTask)
{
    if (dwTaskNO == INVALID_TASKNO || lpTask == nullptr)
    {
        TM_LOG(ERROR_LEV, "INVALID_TASKNO == wTaskNO || NULL == lpTask\n");
        return;
    }
    // Overwrites any task already held under the number.
    m_cTaskMap[dwTaskNO] = lpTask;
}

bool CTaskManager::FindTaskOnMap(u32 dwTaskNO, CTask*& rpTask)
{
    if (dwTaskNO == INVALID_TASKNO)
    {
        TM_LOG(ERROR_LEV, "INVALID_TASKNO == wTaskNO\n");
        rpTask = nullptr;
        return false;
    }
    CTask* pTask = nullptr;
    const bool bFound = m_cTaskMap.Find(dwTaskNO, pTask);
    rpTask = bFound ? pTask : nullptr;
    return bFound;
}

CTask* CTaskManager::FindTask(u32 dwTaskNO)
{
    if (dwTaskNO == INVALID_TASKNO)
    {
        TM_LOG(ALL_LEV, "INVALID_TASKNO == wTaskNO\n");
        return nullptr;
    }
    CTask* pTask = nullptr;
    return m_cTaskMap.Find(dwTaskNO, pTask) ? pTask : nullptr;
}

void CTaskManager::AddPollTask(u32 dwTaskNO)
{
    if (m_cPollMap.Exist(dwTaskNO))
    {
        return;
    }
    CTask* pTask = nullptr;
    if (dwTaskNO == INVALID_TASKNO || !m_cTaskMap.Find(dwTaskNO, pTask) || pTask == nullptr)
    {
        return;
    }
    // Mark 0 is never above the round counter, so a task that joins mid-round is polled in the
    // round in progress when the walk reaches its appended slot.
    pTask->SetPollRoundMark(0);
    m_cPollMap[dwTaskNO] = pTask;
    // A task holds at most one slot; DelPollTask resets it to kNoPollSlot, so a task that leaves
    // and rejoins gets a fresh slot at the end.
    if (pTask->GetPollSlot() == CTask::kNoPollSlot)
    {
        pTask->SetPollSlot(m_cPollList.size());
        m_cPollList.push_back({dwTaskNO, pTask});
    }
}

void CTaskManager::DelPollTask(u32 dwTaskNO)
{
    CTask* pTask = nullptr;
    if (!m_cPollMap.Find(dwTaskNO, pTask))
    {
        return;
    }
    m_cPollMap.Erase(dwTaskNO);
    if (pTask == nullptr)
    {
        return;
    }
    const size_t nSlot = pTask->GetPollSlot();
    // The bound and identity checks keep the clear off another task's slot; empty slots are
    // skipped by the walk and removed by CompactPollList.
    if (nSlot < m_cPollList.size() && m_cPollList[nSlot].pTask == pTask)
    {
        m_cPollList[nSlot].pTask = nullptr;
        ++m_nEmptySlots;
    }
    pTask->SetPollSlot(CTask::kNoPollSlot);
}

void CTaskManager::EmptyTask()
{
    // Walks a copy because each delete runs a destructor that unregisters the task and so changes
    // m_cTaskMap; looking each number up again in the live map skips tasks an earlier deletion
    // already removed.
    const CXMap<unsigned long, CTask*> cCopy(m_cTaskMap);
    XPOSITION pos = XPOS_BEGIN;
    unsigned long dwTaskNO = 0;
    CTask* pTask = nullptr;
    while (cCopy.GetNext(pos, dwTaskNO, pTask))
    {
        CTask* pReal = nullptr;
        if (m_cTaskMap.Find(dwTaskNO, pReal) && pReal != nullptr)
        {
            delete pReal;
        }
    }
    // Clears whatever the destructors left and restarts the walk at slot 0.
    m_cTaskMap.Clear();
    m_cPollMap.Clear();
    m_cPollList.clear();
    m_nEmptySlots = 0;
    m_nRoundPos = 0;
}

// Same formula as GetPollInterval without the warning, so PollBudget can stay const and silent.
u32 CTaskManager::IntervalQuiet() const
{
    const u32 n = static_cast<u32>(m_cPollMap.GetSize());
    u32 groups = (n + kPollTasksPerTick - 1) / kPollTasksPerTick;
    if (groups == 0)
    {
        groups = 1;
    }
    // E.g. 1,200 poll tasks give 3 groups and 333 ms, 0 tasks give 1,000 ms, 250,000 give 2 ms;
    // from 250,001 the result is 1 ms, so 10 ms is used.
    const u32 interval = 1000 / groups;
    return interval > 1 ? interval : kPollOverloadIntervalMs;
}

u32 CTaskManager::GetPollInterval()
{
    const u32 n = static_cast<u32>(m_cPollMap.GetSize());
    u32 groups = (n + kPollTasksPerTick - 1) / kPollTasksPerTick;
    if (groups == 0)
    {
        groups = 1;
    }
    const u32 interval = 1000 / groups;
    if (interval > 1)
    {
        return interval;
    }
    TM_LOG(WARNING_LEV, "当前处理的事务量[%u]过大，分组达到[%u], 可能出现异常\n", n, groups);
    return kPollOverloadIntervalMs;
}

u32 CTaskManager::PollBudget(u64 qwNowMs) const
{
    const u64 n = static_cast<u64>(m_cPollMap.GetSize());
    const u64 interval = IntervalQuiet();
    u64 period = interval;
    // The first tick (no previous time) and a clock that has not advanced fall back to the
    // interval itself.
    if (m_qwLastTickMs != 0 && qwNowMs > m_qwLastTickMs)
    {
        period = std::clamp<u64>(qwNowMs - m_qwLastTickMs, interval, kMaxTickPeriodMs);
    }
    // Rounded-up share of the poll set for the elapsed period: 250,000 tasks with ticks 100 ms
    // apart give 25,000, about one round per second; 100 tasks give 10, raised to the floor of
    // 500.
    const u64 budget = (n * period + 999) / 1000;
    return static_cast<u32>(std::max<u64>(budget, kPollTasksPerTick));
}

void CTaskManager::OnTimerPollTasks()
{
    PollTick(HuxTickGet64());
}

void CTaskManager::PollTick(u64 qwNowMs)
{
    const auto tStart = std::chrono::steady_clock::now();
    const u32 dwBudget = PollBudget(qwNowMs);
    // Stored before polling, so the next tick's period is measured from this tick's time.
    m_qwLastTickMs = qwNowMs;
    u32 dwPolled = 0;
    bool bStopped = false;
    // Tasks live all over the heap; fetching a few ahead hides most of the misses.
    constexpr size_t kPrefetchAhead = 12;
    // The list is indexed afresh on every pass rather than through a held reference, because a
    // poll procedure may add tasks and push_back can reallocate the vector; compaction happens
    // only in EndRound, after the walk, so indices stay valid during it.
    while (m_nRoundPos < m_cPollList.size())
    {
        if (m_nRoundPos + kPrefetchAhead < m_cPollList.size() && m_cPollList[m_nRoundPos + kPrefetchAhead].pTask)
        {
            // A task object spans a few cache lines (its state table and the current
            // state's procedures follow the counters).
            const char* pAhead = reinterpret_cast<const char*>(m_cPollList[m_nRoundPos + kPrefetchAhead].pTask);
            // Three 64-byte lines from the task's start; a prefetch does not fault and does not
            // change results.
            __builtin_prefetch(pAhead);
            __builtin_prefetch(pAhead + 64);
            __builtin_prefetch(pAhead + 128);
        }
        const unsigned long dwTaskNO = m_cPollList[m_nRoundPos].dwTaskNO;
        CTask* pTask = m_cPollList[m_nRoundPos].pTask;
        // Advanced before the poll, so a task deleted during it, or a tick that stops after it,
        // resumes at the next slot.
        ++m_nRoundPos;
        if (pTask == nullptr)
        {
            continue;   // deleted or left the poll set
        }
        if (dwTaskNO == INVALID_TASKNO || pTask == nullptr)
        {
            TM_LOG(ERROR_LEV, "无效任务号[%lu]或无效任务指针[%p]\n", dwTaskNO, static_cast<void*>(pTask));
            continue;
        }
        // A mark above the counter means the task already succeeded in this round (its mark is
        // round + 1).
        if (pTask->GetPollRoundMark() > m_dwSysPollRound)
        {
            TM_LOG(TIMER_LEV, "任务[%s]TaskNO[%lu]轮询引用计数[%u]大于系统轮询引用计数[%u]，跳过该任务\n",
                   typeOf(pTask), dwTaskNO, pTask->GetPollRoundMark(), m_dwSysPollRound);
            continue;
        }
        TM_LOG(TRIVIAL_LEV, "任务[%s]TaskNO[%lu]开始轮询\n", typeOf(pTask), dwTaskNO);
        const u32 r = pTask->ProcPoll();
        // Counted before the result is examined, because result 2 deletes the task just below.
        pTask->IncPollCount();
        ++m_tStats.qwPolls;
        if (r == TASK_POLL_OK)
        {
            // Only successful polls use up the budget; empty slots, skipped tasks and unknown
            // results do not, so a tick may visit more slots than its budget.
            ++dwPolled;
            pTask->SetPollRoundMark(m_dwSysPollRound + 1);
            TM_LOG(TRIVIAL_LEV, "任务[%s]TaskNO[%lu]被正确执行轮询\n", typeOf(pTask), dwTaskNO);
        }
        else if (r == TASK_PROC_DELETE)
        {
            TM_LOG(TIMER_LEV, "任务[%s]TaskNO[%lu]需要被删除\n", typeOf(pTask), dwTaskNO);
            // The destructor unregisters the task; its slot is already behind the walk and pTask
            // is not used again.
            delete pTask;
        }
        else
        {
            TM_LOG(TIMER_LEV, "任务[%s]TaskNO[%lu]轮询结果未知\n", typeOf(pTask), dwTaskNO);
        }
        if (dwPolled >= dwBudget)
        {
            TM_LOG(TIMER_LEV, "单次轮询的业务执行次数大于[%u], 跳出轮询\n", dwBudget);
            // When the budget runs out exactly at the last slot, the round still ends in this
            // tick.
            if (m_nRoundPos < m_cPollList.size())
            {
                bStopped = true;
            }
            break;
        }
    }
    if (!bStopped)
    {
        EndRound();
    }
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - tStart).count();
    ++m_tStats.qwTicks;
    m_tStats.qwTickUsTotal += static_cast<u64>(us);
    m_tStats.dwLastTickUs = static_cast<u32>(us);
    m_tStats.dwLastBudget = dwBudget;
}

void CTaskManager::EndRound()
{
    m_nRoundPos = 0;
    // More than a quarter empty triggers compaction: 1,000 slots with 251 empty are compacted,
    // with 250 empty they are not.
    if (m_nEmptySlots > m_cPollList.size() / 4)
    {
        CompactPollList();
    }
    ++m_tStats.qwRounds;
    ++m_dwSysPollRound;
    // On wrap every poll task's mark is cleared; marks of up to 10,000 would otherwise stay above
    // the restarted counter of 0 and every such task would be skipped.
    if (m_dwSysPollRound >= kPollRoundReset)
    {
        XPOSITION pos = XPOS_BEGIN;
        unsigned long* pKey = nullptr;
        CTask** ppTask = nullptr;
        while (m_cPollMap.GetNext(pos, pKey, ppTask))
        {
            if (*pKey == INVALID_TASKNO || *ppTask == nullptr)
            {
                TM_LOG(ERROR_LEV, "无效任务号[%lu]或无效任务指针[%p]\n", *pKey, static_cast<void*>(*ppTask));
                continue;
            }
            (*ppTask)->SetPollRoundMark(0);
        }
        m_dwSysPollRound = 0;
    }
}

void CTaskManager::CompactPollList()
{
    size_t nOut = 0;
    // Survivors keep their order, and each is told its new index.
    for (size_t i = 0; i < m_cPollList.size(); ++i)
    {
        if (m_cPollList[i].pTask != nullptr)
        {
            m_cPollList[i].pTask->SetPollSlot(nOut);
            m_cPollList[nOut++] = m_cPollList[i];
        }
    }
    m_cPollList.resize(nOut);
    m_nEmptySlots = 0;
}

void CTaskManager::PrintMap(const CXMap<unsigned long, CTask*>& cMap, const char* szType)
{
    XPOSITION pos = XPOS_BEGIN;
    unsigned long dwTaskNO = 0;
    CTask* pTask = nullptr;
    u32 n = 0;
    while (cMap.GetNext(pos, dwTaskNO, pTask))
    {
        if (!TaskTypeMatches(pTask, szType))
        {
            continue;
        }
        // Numbering counts only the tasks that pass the filter, starting at 1.
        ++n;
        platformext::detail::screenPrintf("【%u】--- ", n);
        pTask->PrintData();
        platformext::detail::screenPrintf("\n");
    }
}

void CTaskManager::PrintTask(const char* szType)
{
    PrintMap(m_cTaskMap, szType);
}

void CTaskManager::PrintPollTask(const char* szType)
{
    PrintMap(m_cPollMap, szType);
}

// ---------------------------------------------------------------------------------
// CTaskNoPool
// ---------------------------------------------------------------------------------

CTaskNoPool& CTaskNoPool::Instance()
{
    // Function-local static: built once, on first use, with thread-safe initialisation.
    static CTaskNoPool s_pool;
    return s_pool;
}

u32 CTaskNoPool::GenTaskNO()
{
    CXAutoLock lock(m_cLock);
    // Up to kTaskNoModulus candidates are tried, more than the 536,870,910 valid numbers, so every
    // free number is reached before 0 is returned.
    for (u32 step = 0; step < kTaskNoModulus; ++step)
    {
        const u32 dwCandidate = m_dwNext;
        // Wraps to 1 rather than 0: after 536,870,910 comes 536,870,911 % modulus = 0, which is
        // replaced by 1.
        m_dwNext = (m_dwNext + 1) % kTaskNoModulus;
        if (m_dwNext == 0)
        {
            m_dwNext = 1;
        }
        if (!m_cUsed.Exist(dwCandidate))
        {
            m_cUsed.Insert(dwCandidate);
            return dwCandidate;
        }
    }
    return INVALID_TASKNO;
}

void CTaskNoPool::RevokeTaskNO(u32 dwTaskNO)
{
    CXAutoLock lock(m_cLock);
    if (dwTaskNO <= kTaskNoModulus)
    {
        m_cUsed.Erase(dwTaskNO);
    }
}

u32 CTaskNoPool::PeekNextTaskNO()
{
    CXAutoLock lock(m_cLock);
    // Same walk as GenTaskNO, but m_dwNext and the used set are left unchanged, so the answer
    // holds only until another thread takes a number.
    u32 dwCandidate = m_dwNext;
    for (u32 step = 0; step < kTaskNoModulus; ++step)
    {
        if (!m_cUsed.Exist(dwCandidate))
        {
            return dwCandidate;
        }
        dwCandidate = (dwCandidate + 1) % kTaskNoModulus;
        if (dwCandidate == 0)
        {
            dwCandidate = 1;
        }
    }
    return INVALID_TASKNO;
}

void CTaskNoPool::SetNext(u32 dwNext)
{
    CXAutoLock lock(m_cLock);
    // 0 and values at or above the modulus restart the search at 1.
    m_dwNext = (dwNext == 0 || dwNext >= kTaskNoModulus) ? 1 : dwNext;
}

u32 CTaskNoPool::UsedCount()
{
    CXAutoLock lock(m_cLock);
    return static_cast<u32>(m_cUsed.GetSize());
}
