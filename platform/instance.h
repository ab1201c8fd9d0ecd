#pragma once
// CInstance: one state machine of an application. A user class derives from it,
// overrides InstanceEntry (and usually DaemonInstanceEntry) and is wrapped by
// CHuxApp<Inst, maxIns, AppData, aliasLen> (ztemplate.h). Every messaging and timer
// member is meant for the instance's own entry functions, on its application's task.

#include <atomic>

#include "hux_api.h"
#include "hux_types.h"
#include "message.h"

class CApp;
struct CMessage;

// Longest alias an instance can carry.
#define MAX_ALIAS_LEN 255
// Entries of an instance's state history.
#define HUX_INST_STATE_HIST 10
// Timer number used by CInstance::send for its own time-out.
#define HUX_SEND_TIMER_ID 10000

class HUX_API CInstance
{
public:
    CInstance();

    // Virtual table in the platform's order. The destructor comes last so the five
    // entries keep their slots and a derived class (CInstExt) may add its own after it.
    virtual void DaemonInstanceEntry(CMessage *pMsg, CApp *pApp);
    virtual void InstanceEntry(CMessage *pMsg) = 0;
    virtual void InstanceDump(u32 dwParam);
    virtual void DaemonInstanceDump(u32 dwParam);
    virtual void InstanceExit();
    virtual ~CInstance();

    CInstance(const CInstance &) = delete;
    CInstance &operator=(const CInstance &) = delete;

    // Asynchronous message to dstid on dstnode; 0 when queued, 1 otherwise.
    int post(u32 dwDstId, u16 wEvent, const void *pContent = nullptr, u16 wLength = 0, u32 dwDstNode = 0);
    // The same, addressed by alias to application wDstApp. Only local (node 0) alias
    // addressing exists: for another node the result is 1 with a log line, because the
    // link header has no room for the alias.
    int post(const char *pAlias, u8 byAliasLen, u16 wDstApp, u16 wEvent, const void *pContent = nullptr,
             u16 wLength = 0, u32 dwDstNode = 0);

    // Synchronous request; blocks this application's task until the reply (0), a failed
    // post (1), the time-out (3, wTimeoutMs 0 waits without limit) or a reply larger
    // than the buffer (4, the reply length is still written). Messages that arrive
    // meanwhile are set aside and handled afterwards in their order.
    int send(u32 dwDstId, u16 wEvent, const void *pContent, u16 wLength, u32 dwDstNode = 0,
             void *pAckBuf = nullptr, u16 wAckBufLen = 0, u16 *pwRealAckLen = nullptr, u16 wTimeoutMs = 1000);
    int send(const char *pAlias, u8 byAliasLen, u16 wDstApp, u16 wEvent, const void *pContent, u16 wLength,
             u32 dwDstNode = 0, void *pAckBuf = nullptr, u16 wAckBufLen = 0, u16 *pwRealAckLen = nullptr,
             u16 wTimeoutMs = 1000);

    // Attaches a reply (1 to 49,152 bytes) to the message being handled; 0 on success.
    int reply(const void *pContent, u16 wLength);
    int SetSyncAck(const void *pContent, u16 wLength);

    // Timers (timer.cpp). 0 on success, 1 on failure.
    int SetTimer(u32 dwTimerId, s32 nMs, u32 dwParam = 0);
    int SetAbsTimer(u32 dwTimerId, u16 wYear, u8 byMon, u8 byDay, u8 byHour, u8 byMin, u8 bySec, u32 dwParam = 0);
    int KillTimer(u32 dwTimerId);
    int KillAbsTimer(u32 dwTimerId);

    void NextState(u32 dwState, const char *szStateName = nullptr);
    u32 CurState() const { return m_dwCurState; }
    u32 LastState() const { return m_dwLastState; }

    // 0 success, 1 failure, 5 alias already held by another instance. Setting an alias
    // while one is set replaces it (the old one leaves the alias table first).
    int SetAlias(const char *pAlias, u8 byLen);
    void DeleteAlias();
    // 1 with the alias copied into pBuf and its length in *pbyLen, else 0.
    int GetAlias(char *pBuf, u8 byBufLen, u8 *pbyLen);
    u8 GetAliasLen() const { return m_aliaslen; }
    u16 GetAppID() const { return m_wAppId; }
    u16 GetInsID() const { return m_wInsId; }

    // Instance log line, routed by the application's screen and file log levels.
    void log(u8 byLevel, const char *szFormat, ...) __attribute__((format(printf, 3, 4)));

    // Prints the state history of instance wInsId of this instance's application.
    void InstStateInfoShow(u16 wInsId);

    // The instance's list of active timers (number -> timer record), guarded by the
    // timer list lock. Find returns the record or null.
    int AddInstTimerInfo(u32 dwTimerId, void *pTimer);
    int DelInstTimerInfo(u32 dwTimerId);
    void *FindInstTimerInfo(u32 dwTimerId);
    void DelAllInstTimerInfo();

    // ---- fields, in the platform's order ----
    u16 m_wAppId;
    u16 m_wInsId; // 1 to maxIns, or DAEMON
    char m_alias[MAX_ALIAS_LEN];
    u8 m_aliaslen;
    u8 m_byMaxAliasLen;
    u32 m_dwCurState; // 0 means idle
    u32 m_dwLastState;
    u8 m_byStateHistPos;
    u32 m_dwStateChangeCount;
    struct TStateHist
    {
        u32 dwSeq;
        u32 dwState;
    } m_atStateHist[HUX_INST_STATE_HIST];
    std::atomic<u32> m_timerListLock; // the timer list lock (0 free, 1 held)
    // Timer list: number -> record. A small chained hash of timer-info nodes, so that
    // finding a number stays constant time however many timers the instance holds.
    void *m_pTimerList;

    // Set up by CApp::CreateApp (and by tests that drive an instance directly).
    void InitForApp(u16 wAppId, u16 wInsId, u8 byMaxAliasLen);
    // Timer list lock, taken by the members above and by the timer task.
    void TimerListLock();
    void TimerListUnlock();

private:
    int postAlias(const char *pAlias, u8 byAliasLen, u16 wDstApp, u16 wEvent, const void *pContent, u16 wLength,
                  u32 dwDstNode, u16 wType);
    int waitForAck(CApp *pApp, void *pAckBuf, u16 wAckBufLen, u16 *pwRealAckLen, u16 wTimeoutMs);
};
