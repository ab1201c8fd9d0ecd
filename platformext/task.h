#pragma once
// CTask: a small state machine hosted by an extended instance (CInstExt). Each task has
// a process-wide unique number, a current state with a table of procedures per state,
// one-shot timers named by user events and a place in the instance's poll.
//
// A task must be made with new: every deletion path (message result 2, poll result 2,
// HUX_EXT_EVENT_KILL_TASK, EmptyTask) uses the virtual destructor. Construction with an
// owner registers the task (number, poll set, first task starts the poll tick);
// destruction unregisters it. All task operations run on the owning application's task.

#include <ctime>

#include "hux_api.h"
#include "hux_types.h"
#include "xmap.h"

struct CMessage;
class CInstExt;

// 0 is never a task number.
#define INVALID_TASKNO 0

// Results of a message procedure: 0 done, 1 failed, 2 done and delete the task.
// Results of a poll procedure: 1 polled, 2 delete the task. Anything else is "unknown".
#define TASK_PROC_OK 0
#define TASK_PROC_FAIL 1
#define TASK_PROC_DELETE 2
#define TASK_POLL_OK 1

// Base whose only virtual operation is the destructor.
class HUX_API CHuxObj
{
public:
    virtual ~CHuxObj();
};

class HUX_API CTask : public CHuxObj
{
public:
    typedef u32 (CTask::*PMsgProc)(CMessage* pMsg);
    typedef u32 (CTask::*PPollProc)();
    typedef u32 (CTask::*PSpareProc)(void* pParam);

    // Procedures of one state: message, poll, and a third that the extension stores but
    // never calls. Derived member functions are entered with static_cast to these types.
    struct CStateProc
    {
        PMsgProc pfMsgProc = nullptr;
        PPollProc pfPollProc = nullptr;
        PSpareProc pfSpareProc = nullptr;

        CStateProc() = default;
        CStateProc(PMsgProc pfMsg, PPollProc pfPoll, PSpareProc pfSpare = nullptr)
            : pfMsgProc(pfMsg), pfPollProc(pfPoll), pfSpareProc(pfSpare)
        {
        }
    };

    // Owner may be null (then the task is not registered and has no number).
    explicit CTask(CInstExt* pInst);
    ~CTask() override;
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    // The current state's message procedure; 1 when the state or its procedure is absent.
    virtual u32 ProcMsg(CMessage* pMsg);
    // The current state's poll procedure; 1 when the state or its procedure is absent.
    virtual u32 ProcPoll();
    virtual const char* GetTaskType() = 0;
    virtual const char* GetStateName(u32 dwState) = 0;
    // Poll procedure of state 0: returns 1.
    virtual u32 IdlePoll();
    // True when the current state needs no polling (checked by NextState).
    virtual bool IsNotNeedPoll();
    // Not called by the extension; free for the task class's own use.
    virtual u32 ReservedProc(void* pParam) = 0;
    // Prints the task line to the screen.
    virtual void PrintData();

    // Changes state, resets the poll count and the state time, and re-evaluates poll set
    // membership with IsNotNeedPoll.
    void NextState(u32 dwState);
    // One-shot timer named by the user event; the expiry arrives at the owner's entry
    // with that event and a 4-byte body holding this task's number.
    bool SetTimer(u16 wTimerEvent, u32 dwMs);
    bool KillTimer(u16 wTimerEvent);
    // Enters or replaces the procedures of a state.
    void RegStateProc(u32 dwState, const CStateProc& tProc);

    u32 GetTaskNO() const { return m_dwTaskNO; }
    u32 GetState() const { return m_dwState; }
    u32 GetPollRoundMark() const { return m_dwPollRoundMark; }
    s32 GetPollCount() const { return m_nPollCount; }
    CInstExt* GetInst() const { return m_pInst; }
    time_t GetCreateTime() const { return m_tCreateTime; }
    // Seconds since the last state change (or construction).
    u64 GetStateSeconds() const;

    // Used by the task manager.
    void SetTaskNO(u32 dwTaskNO) { m_dwTaskNO = dwTaskNO; }
    void SetPollRoundMark(u32 dwMark) { m_dwPollRoundMark = dwMark; }
    void IncPollCount() { ++m_nPollCount; }
    // Slot of the task in its manager's poll list; kNoPollSlot when it has none.
    static constexpr size_t kNoPollSlot = static_cast<size_t>(-1);
    size_t GetPollSlot() const { return m_nPollSlot; }
    void SetPollSlot(size_t nSlot) { m_nPollSlot = nSlot; }

private:
    u32 m_dwTaskNO = INVALID_TASKNO;
    u32 m_dwState = 0;
    u32 m_dwPollRoundMark = 0;
    time_t m_tCreateTime = 0;
    s32 m_nPollCount = -1;
    u64 m_qwStateTime = 0;   // seconds of the platform tick at the last state change
    CInstExt* m_pInst = nullptr;
    CXMap<unsigned long, CStateProc> m_cStateTable;
    // Copy of the current state's entry in the state table (all null when the state has
    // none), kept by NextState and RegStateProc so that a poll needs no table lookup.
    CStateProc m_tCurProc;
    size_t m_nPollSlot = kNoPollSlot;
};

// Type filter of the prints and task lists: null means "CTask", "CTask" matches every
// task, any other type matches GetTaskType() exactly.
bool TaskTypeMatches(CTask* pTask, const char* szType);
