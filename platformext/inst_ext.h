#pragma once
// CInstExt: the extended instance that hosts tasks (task.h). It replaces the instance's
// two entry functions: each message is first offered to the extension's inner events
// (debug requests, the poll tick), a task timer expiry is turned back into the user's
// timer event, the user's handler is optionally timed, and then the user's DaemonEntry
// or NormalEntry runs. Everything here runs on the owning application's task; other
// threads reach an instance only by posting it inner events.

#include <vector>

#include "hux_api.h"
#include "hux_types.h"
#include "instance.h"
#include "xmap.h"

class CApp;
class CTask;
class CTaskManager;
class CTaskTimerManager;
struct CMessage;

// Inner events (bodies in host byte order). Events 50001 to 50011 are always taken as
// inner events, whatever their sender; 50500 to 54999 are task timer expiries.
#define HUX_EXT_INNER_EVENT_BEGIN 50000
#define HUX_EXT_EVENT_SET_LOG_LEV 50001           // 1 byte: level; the addressed instance
#define HUX_EXT_EVENT_SET_APP_LOG_LEV 50002       // 1 byte: level; daemon, every instance
#define HUX_EXT_EVENT_POLL_TASK 50003             // the poll tick (a platform timer)
#define HUX_EXT_EVENT_PRINT_APP_TASK 50004        // type name; daemon, every instance
#define HUX_EXT_EVENT_PRINT_INST_TASK 50005       // type name; the addressed instance
#define HUX_EXT_EVENT_PRINT_APP_POLL_TASK 50006   // type name; daemon, every instance
#define HUX_EXT_EVENT_PRINT_INST_POLL_TASK 50007  // type name; the addressed instance
#define HUX_EXT_EVENT_PRINT_ONE_TASK 50008        // u32 task number
#define HUX_EXT_EVENT_KILL_TASK 50009             // u32 task number
#define HUX_EXT_EVENT_TRACE_INST 50010            // u16 instance number; daemon
#define HUX_EXT_EVENT_PRINT_INST_STATE 50011      // none; daemon
#define HUX_EXT_INNER_EVENT_END 54999

class HUX_API CInstExt : public CInstance
{
public:
    CInstExt();
    ~CInstExt() override;

    // Slots 0 and 1: the extension's entries (derived classes keep them).
    void DaemonInstanceEntry(CMessage* pMsg, CApp* pApp) override;
    void InstanceEntry(CMessage* pMsg) override;

    // Sees every message whose event is not 50001 to 50011 first; 1 consumes it.
    virtual u32 PreProcMsg(CMessage* pMsg);
    // Current state's name for log prefixes and the state print.
    virtual const char* GetStateName();
    // User handlers of messages to the daemon / to ordinary instances.
    virtual void DaemonEntry(CMessage* pMsg);
    virtual void NormalEntry(CMessage* pMsg);
    // Posts through CInstance::post; dwDstId 0xFFFFFFFF with node 0 means this instance.
    virtual bool PostMsg(u16 wEvent, const void* pContent, u16 wLength, u32 dwDstId = 0xFFFFFFFF,
                         u32 dwDstNode = 0);
    // Declared for derived classes; never called by the extension.
    virtual u32 SpareHook(void* pParam);
    // Runs the task's message procedure and acts on its result (2 deletes the task).
    virtual void ProcTaskMsg(CTask* pTask, CMessage* pMsg);

    bool AddTask(CTask* pTask);
    bool DelTask(CTask* pTask);
    void EmptyTask();
    void PrintTask(const char* szType);
    void PrintPollTask(const char* szType);
    CTask* FindTask(u32 dwTaskNO);
    CTask* FindTaskFromApp(u32 dwTaskNO);
    CXMap<unsigned long, CTask*> GetTasksMap(const char* szType);
    std::vector<CTask*> GetTasksArray(const char* szType);
    bool SetTaskTimer(u16 wTimerEvent, u32 dwMs, u32 dwTaskNO);
    bool KillTaskTimer(u16 wTimerEvent, u32 dwTaskNO);
    void AddPollTask(u32 dwTaskNO);
    void DelPollTask(u32 dwTaskNO);
    u32 GetTaskNum();
    u32 GetPollTaskNum();

    // Answers the inner events; 1 when the message was consumed.
    u32 OnInnerMsg(CMessage* pMsg);

    u8 GetLogLev() const { return m_byLogLev; }
    void SetLogLev(u8 byLogLev) { m_byLogLev = byLogLev; }
    CApp* GetApp() const { return m_pApp; }
    void SetApp(CApp* pApp) { m_pApp = pApp; }
    bool IsPollTimerRunning() const { return m_dwPollTimerRun != 0; }
    CTaskManager* GetTaskManager() const { return m_pTaskMng; }
    CTaskTimerManager* GetTaskTimerManager() const { return m_pTaskTimerMng; }

private:
    void Entry(CMessage* pMsg, bool bDaemon);
    void StartPollTimer();
    // Calls fn on the daemon and every instance 1..count that is a CInstExt, reporting
    // the others; used by the application-wide inner events.
    template <class Fn>
    void ForEachAppInst(Fn fn);
    void PrintInstState();

    CTaskManager* m_pTaskMng = nullptr;
    CTaskTimerManager* m_pTaskTimerMng = nullptr;
    u32 m_dwPollTimerRun = 0;
    u8 m_byLogLev = 1;
    CApp* m_pApp = nullptr;
};

// CApp::CreateApp, then every instance (daemon and 1..count) must be a CInstExt and gets
// its application pointer. False with a printed reason otherwise.
HUX_API bool CreateHuxApp(CApp* pApp, const char* szName, u16 wAppId, u8 byPrior, u16 wQueueSize, u32 dwStackSize);
