#pragma once
// CTaskManager: one instance's tasks, its poll set and the poll; CTaskNoPool: the
// process-wide task numbers.
//
// Poll design
// - Every registered task whose state needs polling is in the poll map. A poll round
//   visits each of them once; the round counter (0 to 9,999) and each task's round mark
//   (round + 1 after a successful poll) keep a round from polling a task twice.
// - One tick serves part of a round. The tick interval is 1000 / ceil(n / 500) ms
//   (GetPollInterval), so with the nominal 500 polls per tick a round lasts about a
//   second. The platform's timers step in 100 ms, however, so ticks asked for less than
//   that arrive about every 100 ms and 500 polls per tick would stretch a round of
//   250,000 tasks to 50 s. The per-tick budget is therefore
//     max(500, ceil(n x period / 1000)), period = time since the previous tick clamped
//     to [GetPollInterval(), 1000] ms,
//   which keeps a round near one second whatever the timer granularity.
// - The poll set is also kept as a list in which each task has one slot (the task
//   remembers its slot). A round walks the list from the start; a tick continues where
//   the previous one stopped. A task that joins is appended (so it is polled in the
//   round in progress, as with a walk over the poll map); one that leaves or is deleted
//   leaves an empty slot behind, which the walk skips. The list is compacted at the end
//   of a round once a quarter of it is empty. A tick therefore costs O(budget), not
//   O(n): no map is copied or searched per task, and the tasks a few slots ahead are
//   prefetched while one is polled.
// All operations run on the owning application's task and take no lock, except
// CTaskNoPool, which is shared and locked.

#include <vector>

#include "hux_api.h"
#include "hux_types.h"
#include "xlock.h"
#include "xmap.h"

class CTask;

// Nominal successful polls per tick; the budget never goes below it.
constexpr u32 kPollTasksPerTick = 500;
// Round counter wraps (and all marks reset) when it reaches this.
constexpr u32 kPollRoundReset = 10000;
// Interval used when the poll set is too large for a 2 ms interval.
constexpr u32 kPollOverloadIntervalMs = 10;

// Counters of the poll, for diagnostics and the benchmark.
struct TPollStats
{
    u64 qwTicks = 0;
    u64 qwRounds = 0;
    u64 qwPolls = 0;
    u64 qwTickUsTotal = 0;
    u32 dwLastTickUs = 0;
    u32 dwLastBudget = 0;
};

class HUX_API CTaskManager
{
public:
    CTaskManager();
    virtual ~CTaskManager();
    CTaskManager(const CTaskManager&) = delete;
    CTaskManager& operator=(const CTaskManager&) = delete;

    // Gives the task a number, enters it in the task map and the poll set.
    virtual bool RegisterTask(CTask* pcTask);
    // Removes it from both maps and gives its number back.
    virtual void UnRegisterTask(CTask* pcTask);

    void InsertTaskToMap(u32 dwTaskNO, CTask* lpTask);
    bool FindTaskOnMap(u32 dwTaskNO, CTask*& rpTask);
    CTask* FindTask(u32 dwTaskNO);
    void AddPollTask(u32 dwTaskNO);
    void DelPollTask(u32 dwTaskNO);
    // Deletes every task (each deletion unregisters itself), then clears the task map.
    void EmptyTask();

    // 1000 / ceil(n / 500) ms; 10 ms with a warning when that would be 1 ms or less.
    u32 GetPollInterval();
    // One poll tick at the platform tick's current time.
    void OnTimerPollTasks();
    // The same at a given time in ms (tests and the benchmark drive the clock).
    void PollTick(u64 qwNowMs);

    void PrintTask(const char* szType);
    void PrintPollTask(const char* szType);

    u32 GetTaskNum() const { return static_cast<u32>(m_cTaskMap.GetSize()); }
    u32 GetPollTaskNum() const { return static_cast<u32>(m_cPollMap.GetSize()); }
    const CXMap<unsigned long, CTask*>& TaskMap() const { return m_cTaskMap; }
    const CXMap<unsigned long, CTask*>& PollMap() const { return m_cPollMap; }
    u32 GetSysPollRound() const { return m_dwSysPollRound; }
    void SetSysPollRound(u32 dwRound) { m_dwSysPollRound = dwRound; }
    // Budget a tick at qwNowMs would get.
    u32 PollBudget(u64 qwNowMs) const;
    const TPollStats& Stats() const { return m_tStats; }

private:
    u32 IntervalQuiet() const;
    void PrintMap(const CXMap<unsigned long, CTask*>& cMap, const char* szType);
    void EndRound();
    void CompactPollList();

    CXMap<unsigned long, CTask*> m_cTaskMap;
    u32 m_dwSysPollRound = 0;
    CXMap<unsigned long, CTask*> m_cPollMap;
    struct PollSlot
    {
        unsigned long dwTaskNO;
        CTask* pTask;   // null: the task left the poll set
    };
    std::vector<PollSlot> m_cPollList;   // the poll set in polling order, with empty slots
    size_t m_nEmptySlots = 0;
    size_t m_nRoundPos = 0;              // next slot of the round in progress
    u64 m_qwLastTickMs = 0;
    TPollStats m_tStats;
};

// Task numbers 1 to 536,870,910, handed out in rising order (wrapping), never one in use.
class HUX_API CTaskNoPool
{
public:
    static CTaskNoPool& Instance();

    // A free number, or 0 when every number is in use.
    u32 GenTaskNO();
    // Gives a number back (numbers above 536,870,911 are ignored).
    void RevokeTaskNO(u32 dwTaskNO);
    // The number the next GenTaskNO would give, without taking it; 0 when none.
    u32 PeekNextTaskNO();
    // Where the next search starts (tests and diagnostics).
    void SetNext(u32 dwNext);
    u32 UsedCount();

private:
    CTaskNoPool() = default;
    u32 m_dwNext = 1;
    CXSet<unsigned long> m_cUsed;
    CXSemLock m_cLock;
};

// Task numbers wrap at this modulus (0 is skipped).
constexpr u32 kTaskNoModulus = 536870911;
