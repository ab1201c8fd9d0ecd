#pragma once
// CApp: a numbered application (1 to 512): one task, one main mailbox of message
// addresses, a backup mailbox for messages set aside during CInstance::send, counters
// and histories. Abstract; zTemplate / CHuxApp (ztemplate.h) supply the instances and
// the alias table. The application task runs HuxAppEntry.

#include <atomic>

#include "hux_api.h"
#include "hux_types.h"
#include "instance.h"

struct CMessage;

#define HUX_APP_MIN_PRIORITY 80       // an application task is never more urgent
#define HUX_APP_DEFAULT_PRIORITY 100
#define HUX_APP_MIN_STACK 204800
#define HUX_APP_EVENT_HIST 60
#define HUX_APP_CALLBACK_HIST 10
#define HUX_CALLBACK_FUNC_NAME 30

// Trace bits of scrnTraceFlag and the file trace flag.
#define HUX_TRC_STATE 0x0001
#define HUX_TRC_MSG 0x0002
#define HUX_TRC_TIMER 0x0004

class HUX_API CApp
{
public:
    CApp();
    virtual ~CApp();
    CApp(const CApp &) = delete;
    CApp &operator=(const CApp &) = delete;

    // DAEMON -> the daemon; 1 to InstanceCount() -> that instance; else null.
    virtual CInstance *InstanceAt(u16 wInsId) = 0;
    virtual int SetInstAlias(u16 wInsId, const char *pAlias, u8 byLen) = 0;
    virtual CInstance *FindInstByAlias(const char *pAlias, u8 byLen) = 0;
    virtual int InstanceCount() = 0;
    virtual u8 MaxAliasLength() = 0;
    virtual void ResetAliasTable() = 0;
    virtual int ClearInstAlias(u16 wInsId, const char *pAlias, u8 byLen) = 0;

    // Brings the application to life: instances, mailboxes (queue size x 28 bytes
    // each), the task (stack at least 204,800 bytes), the table slot. 0 on success,
    // 1 on failure (with its log line).
    int CreateApp(const char *szName, u16 wAppId, u8 byPrior = HUX_APP_DEFAULT_PRIORITY, u16 wQueueSize = 80,
                  u32 dwStackSize = HUX_APP_MIN_STACK);
    // Ends the application; called on its own task (HUX_QUIT).
    void QuitApp();

    BOOL32 SetPriority(u8 byPrior);
    u8 GetPriority() const { return m_byPriority; }
    void SetName(const char *szName);
    const char *NameGet() const { return m_szName; }

    void MsgIncomeNumInc();
    void MsgIncomeNumDec();
    void MsgProcessedNumInc();
    u32 GetMsgIncomeNum();
    u32 GetMsgWaitingNum();
    BOOL32 BakMsgNumInc();
    BOOL32 BakMsgNumDec();
    u32 GetBakMsgNum() const { return bakmsg; }
    void TimerProcessedIncrease();
    void LogLevelSet(u8 byFileLevel, u8 byScrnLevel);
    void TrcFlagSet(u16 wFileFlag, u16 wScrnFlag);
    void InstInfoAdd(u16 wInsId, u32 dwState, u16 wEventRcv, u16 wEventSnd);
    void InstInfoShow();
    void CallBackInfoAddStart(u32 dwStartTick, u16 wInsId, u16 wEvent, u16 wMsgType, const char *szFuncName);
    void CallBackInfoAddEnd(u32 dwEndTick);
    void CallBackInfoShow();
    int GetCallBackInfoRecordFlag() const { return m_nCallBackRecFlag; }
    void SetCallBackInfoRecordFlag(int nFlag) { m_nCallBackRecFlag = nFlag; }

    // ---- fields, in the platform's order ----
    u32 msgInCome;
    u32 msgProcessed;
    u32 msgWaitingTop;
    u32 m_dwTimerProcessed;
    u32 maxWaiting;
    u32 msgdropped;
    char *m_szName;
    MAILBOXID m_hMailRead;
    MAILBOXID m_hMailWrite;
    u32 bakmsg;
    MAILBOXID m_hBakMailRead;
    MAILBOXID m_hBakMailWrite;
    u32 m_dwTaskId;
    u16 scrnTraceFlag;
    u16 m_wFileTraceFlag;
    u8 scrnLogLevel;
    u8 m_byFileLogLevel;
    u16 m_wAppId;
    u8 m_byPriority;
    u16 m_wIdlePos;
    TASKHANDLE m_hTask;
    std::atomic<u32> m_counterLock; // the counter lock (0 free, 1 held); held only for a few stores
    CMessage *m_pCurMsg;   // message being handled; reply() writes into it
    u16 m_wLastSentEvent;
    u8 m_byHistStart;
    u8 m_byHistEnd;
    struct TEventHist
    {
        u16 wInsId;
        u32 dwState;
        u16 wEventRcv;
        u16 wEventSnd;
    } m_atEventHist[HUX_APP_EVENT_HIST];
    int m_nCallBackRecFlag;
    u8 m_byCallBackPos;
    u32 m_dwCallBackCount;
    struct TCallBackHist
    {
        u32 dwSeq;
        u16 wInsId;
        u16 wEvent;
        u16 wMsgType;
        u32 dwStartTick;
        u32 dwEndTick;
        char szFuncName[HUX_CALLBACK_FUNC_NAME];
    } m_atCallBackHist[HUX_APP_CALLBACK_HIST];

    // ---- internal ----
    // Messages taken out of the main mailbox in one read and not yet handled. They are
    // older than anything still in the mailbox or set aside by a send, so they go first;
    // msgProcessed counts each one only when it is handed to the task.
    static constexpr u32 kBatch = 256;
    CMessage *m_apBatch[kBatch];
    u32 m_dwBatchHave;
    u32 m_dwBatchNext;
    std::atomic<u32> m_histLock; // the event history has its own lock: posters never take it
    // The block of the last handled message, freed when the next one is done (or at
    // quit). While an application holds one block of a size class, the pool never sees
    // that class become wholly free, which would hand every block back to the system
    // allocator each time the task catches up with its posters.
    CMessage *m_pHeldMsg;

    bool TraceOn(u16 wBit) const { return ((scrnTraceFlag | m_wFileTraceFlag) & wBit) != 0; }
    // Trace line plus message dump, to screen and/or file as the trace flags say.
    void TraceMsg(u16 wBit, CMessage *pMsg, const char *szFormat, ...) __attribute__((format(printf, 4, 5)));
    // Delivery to one instance: event history, callback history, entry function.
    // dwTick is the tick at the start; returns the tick at the end (when recorded).
    u32 DeliverTo(CInstance *pIns, CMessage *pMsg, bool bDaemon, u32 dwTick);
    // The next message for the task: the batch, then the backup mailbox, then the main
    // mailbox (one read takes up to kBatch addresses). False when the main mailbox fails.
    bool NextMessage(CMessage **ppMsg);
    // Steps 2 to 11 of the application task for one message taken from a mailbox.
    // Returns false when the task must end (HUX_QUIT).
    bool HandleMessage(CMessage *pMsg);
};

// Screen line of an alias-table walk that exceeded maxIns links (szFormat takes one %d).
HUX_API void AppAliasCyclePrint(const char *szFormat, u32 dwSteps);

extern "C" {

// Body of every application task.
HUX_API void *HuxAppEntry(CApp *pApp);
// 1 on success; 0 with "Hux: HuxSetAppPriority() but app%d NOT exist.\n" or the
// CApp::SetPriority failure line.
HUX_API BOOL32 HuxSetAppPriority(u16 wAppId, u8 byPrior);
HUX_API BOOL32 HuxGetAppPriority(u16 wAppId, u8 *pbyPrior);
// Posts event 0 to INS_APP_ECHO of the application (source 0xFFFB); the post result.
HUX_API int HuxAppEchoTest(u16 wAppId);
HUX_API void HuxSetCallBackRecFlag(u16 wAppId, int nFlag);
HUX_API void HuxAppShow(void);
HUX_API void HuxInstShow(u16 wAppId);
HUX_API void HuxInstShowAll(void);
HUX_API void HuxInstDump(u16 wAppId, u16 wInsId, u32 dwParam);
// Write / read handle of the application's main mailbox; 0 outside 1 to 512 or for a
// missing application.
HUX_API void *SendQueIdFind(u16 wAppId);
HUX_API void *RcvQueIdFind(u16 wAppId);

} // extern "C"
