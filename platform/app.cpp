// CApp, the application table and the application task (app.h, app_table.h).
#include "app.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "app_lock.h"
#include "app_table.h"
#include "compress.h"
#include "dispatch.h"
#include "log.h"
#include "mem_pool.h"
#include "message.h"
#include "os_layer.h"

using platform::detail::SpinGuard;

// Highest waiting count seen in any application; raised only through raiseMax, never lowered here.
u32 g_dwCurMaxMsgWaiting = 0;
// Longest time in milliseconds that HandleMessage spent on one message, measured with
// deliveryTick.
u32 g_dwCurMaxInsInterval = 0;

namespace
{
// Slot n holds application n (slot 0 unused). Pointer-sized stores, read without a lock.
std::atomic<CApp *> g_apApp[MAX_APP_NUM + 1];

// Timeout passed to every HuxPostMsg in this file.
constexpr u32 kPostTimeoutMs = 2000;
constexpr u16 kSrcNoInstance = INS_BY_ALIAS; // source of messages no instance sent
// Room given to MsgDump2Buf in TraceMsg; that buffer adds 512 bytes for the formatted text in
// front.
constexpr u32 kDumpBytes = 6000;

// Adapts the task entry signature, void pointer in and out, to HuxAppEntry.
void *appTaskTrampoline(void *p)
{
    return HuxAppEntry(static_cast<CApp *>(p));
}

// Millisecond tick of the delivery histories: the monotonic clock the platform tick
// uses, read at its coarse resolution. Two reads per delivered message made the precise
// clock a tenth of the whole local message path.
u32 deliveryTick()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    // The 64-bit millisecond count is truncated to 32 bits, so the tick wraps about every 49.7
    // days; unsigned differences between two ticks stay correct across the wrap.
    return static_cast<u32>(static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u);
}

// Platform-wide highs are raised by every task; relaxed atomics keep them race-free.
void raiseMax(u32 &top, u32 value)
{
    u32 cur = __atomic_load_n(&top, __ATOMIC_RELAXED);
    // A failed compare-exchange reloads cur, so the loop ends once the value is stored or another
    // task has stored one at least as large; e.g. top 5, value 7 stores 7, and top 9 stores
    // nothing.
    while (value > cur && !__atomic_compare_exchange_n(&top, &cur, value, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
    {
    }
}
} // namespace

// ---------------------------------------------------------------------------------
// Application table seam
// ---------------------------------------------------------------------------------

CApp *AppTableGet(u32 appId)
{
    // Slot 0 and ids above MAX_APP_NUM give null; the acquire load pairs with the release store in
    // CreateApp, so fields set before publishing are visible to the caller.
    if (appId < 1 || appId > MAX_APP_NUM)
        return nullptr;
    return g_apApp[appId].load(std::memory_order_acquire);
}

// Takes ownership of pMsg in every case: it returns 0 when the pointer is queued and 1 when the
// message is dropped or the send fails, and frees the message in both failure cases.
int AppMailboxPut(CApp *pApp, CMessage *pMsg, int dropWhenFull, int aliasForm)
{
    const u16 appId = pApp->m_wAppId;
    bool drop = false;
    {
        SpinGuard g(pApp->m_counterLock);
        ++pApp->msgInCome;
        const u32 processed = __atomic_load_n(&pApp->msgProcessed, __ATOMIC_RELAXED);
        // Waiting is income minus processed, clamped at 0; e.g. 11 in and 3 processed gives 8.
        const u32 waiting = pApp->msgInCome > processed ? pApp->msgInCome - processed : 0;
        if (waiting > pApp->msgWaitingTop)
        {
            pApp->msgWaitingTop = waiting;
            raiseMax(g_dwCurMaxMsgWaiting, waiting);
        }
        // Drops only when the caller asks for it and the count exceeds the queue size from
        // CreateApp; e.g. maxWaiting 8 and waiting 9 drops, and the income count is undone so it
        // counts queued messages only.
        if ((dropWhenFull || aliasForm) && waiting > pApp->maxWaiting)
        {
            drop = true;
            --pApp->msgInCome;
            ++pApp->msgdropped;
        }
    }
    if (drop)
    {
        HuxFreeMem(pMsg);
        if (aliasForm)
            HuxPrintf(1, 0, "Hux: postmsg, App%d's message dropped\n", appId);
        else
            HuxPrintf(1, 0, "Hux: postmsg, app %d's message dropped\n", appId);
        return 1;
    }
    // The mailbox carries the message pointer, not the message; NextMessage reads the pointers
    // back.
    if (!HuxSndMsg(pApp->m_hMailWrite, &pMsg, sizeof(pMsg), 0))
    {
        {
            SpinGuard g(pApp->m_counterLock);
            --pApp->msgInCome;
            ++pApp->msgdropped;
        }
        HuxFreeMem(pMsg);
        HuxPrintf(1, 0, "Hux: postmsg, send message to app%d failed, discard it.\n", appId);
        return 1;
    }
    return 0;
}

void AppNoteSentEvent(u32 srcid, u16 event)
{
    // The high 16 bits of srcid give the sending application, whose last sent event is recorded in
    // the event history by DeliverTo.
    if (CApp *app = AppTableGet(srcid >> 16))
        app->m_wLastSentEvent = event;
}

void AppAliasCyclePrint(const char *szFormat, u32 dwSteps)
{
    // The step count is cast to int to match the %d formats used with it.
    HuxPrintf(1, 0, szFormat, static_cast<int>(dwSteps));
}

// ---------------------------------------------------------------------------------
// CApp
// ---------------------------------------------------------------------------------

CApp::CApp()
    : msgInCome(0), msgProcessed(0), msgWaitingTop(0), m_dwTimerProcessed(0), maxWaiting(0), msgdropped(0),
      m_szName(nullptr), m_hMailRead(nullptr), m_hMailWrite(nullptr), bakmsg(0), m_hBakMailRead(nullptr),
      m_hBakMailWrite(nullptr), m_dwTaskId(0), scrnTraceFlag(0), m_wFileTraceFlag(0), scrnLogLevel(0),
      m_byFileLogLevel(0), m_wAppId(0), m_byPriority(HUX_APP_DEFAULT_PRIORITY), m_wIdlePos(0), m_hTask(nullptr),
      m_counterLock(0), m_pCurMsg(nullptr), m_wLastSentEvent(0), m_byHistStart(0), m_byHistEnd(0),
      m_atEventHist{}, m_nCallBackRecFlag(1), m_byCallBackPos(0), m_dwCallBackCount(0), m_atCallBackHist{},
      m_apBatch{}, m_dwBatchHave(0), m_dwBatchNext(0), m_histLock(0), m_pHeldMsg(nullptr)
{
}

CApp::~CApp() = default;

// Returns 0 on success and 1 on failure; the order is validate, reset state and instances, create
// both mailboxes, publish in the table, then start the task, and each failure undoes the earlier
// steps.
int CApp::CreateApp(const char *szName, u16 wAppId, u8 byPrior, u16 wQueueSize, u32 dwStackSize)
{
    if (wAppId < 1 || wAppId > MAX_APP_NUM)
    {
        HuxLog(1, "Hux: illegal appId=%d.\n", wAppId);
        return 1;
    }
    // A second create of the same id is only logged; it goes on and takes over the slot.
    if (AppTableGet(wAppId))
        HuxLog(1, "Hux: app%d create twice, maybe cause to unexpected issue.\n", wAppId);

    // Priorities below the minimum are raised to it.
    m_byPriority = byPrior < HUX_APP_MIN_PRIORITY ? HUX_APP_MIN_PRIORITY : byPrior;
    SetName(szName);
    // The name may be null when szName is null or its copy failed; an empty string is used for the
    // mailboxes and the task.
    const char *name = m_szName ? m_szName : "";

    ResetAliasTable();
    msgInCome = msgProcessed = msgWaitingTop = 0;
    m_dwTimerProcessed = 0;
    msgdropped = 0;
    bakmsg = 0;
    m_wIdlePos = 0;
    m_byHistStart = m_byHistEnd = 0;
    m_byCallBackPos = 0;
    m_dwCallBackCount = 0;
    m_pCurMsg = nullptr;
    m_dwBatchHave = m_dwBatchNext = 0;
    m_wAppId = wAppId;
    maxWaiting = wQueueSize;

    // The daemon and instances 1 to count are each set up with the application id, their own id
    // and the alias length.
    const u8 aliasLen = MaxAliasLength();
    if (CInstance *d = InstanceAt(DAEMON))
        d->InitForApp(wAppId, DAEMON, aliasLen);
    else
        HuxLog(1, "Hux: CInstance::DAEMON is NULL\n");
    const int count = InstanceCount();
    for (int i = 1; i <= count; ++i)
    {
        if (CInstance *ins = InstanceAt(static_cast<u16>(i)))
            ins->InitForApp(wAppId, static_cast<u16>(i), aliasLen);
        else
            HuxLog(1, "Hux: Instance%d is NULL\n", i);
    }

    if (!HuxCreateMailbox(name, wQueueSize, sizeof(CMessage *), &m_hMailRead, &m_hMailWrite))
    {
        HuxLog(1, "Hux: create %s task mailbox fail\n", name);
        m_hMailRead = m_hMailWrite = nullptr;
        return 1;
    }
    // The backup mailbox has the same size and also carries pointers; bakmsg counts what it holds.
    if (!HuxCreateMailbox(name, wQueueSize, sizeof(CMessage *), &m_hBakMailRead, &m_hBakMailWrite))
    {
        HuxLog(1, "Hux: create %s task's backup mailbox fail\n", name);
        HuxCloseMailbox(m_hMailRead, m_hMailWrite);
        m_hMailRead = m_hMailWrite = m_hBakMailRead = m_hBakMailWrite = nullptr;
        return 1;
    }
    // The counter lock and the table slot are ready before the task can take a message.
    m_counterLock.store(0);
    g_apApp[wAppId].store(this, std::memory_order_release);

    u32 taskId = 0;
    const u32 stack = dwStackSize < HUX_APP_MIN_STACK ? HUX_APP_MIN_STACK : dwStackSize;
    TASKHANDLE h = HuxTaskCreate(appTaskTrampoline, name, m_byPriority, stack, this, 0, &taskId);
    if (!h)
    {
        // The slot is cleared again so that no poster finds mailboxes about to be closed.
        g_apApp[wAppId].store(nullptr, std::memory_order_release);
        HuxCloseMailbox(m_hMailRead, m_hMailWrite);
        HuxCloseMailbox(m_hBakMailRead, m_hBakMailWrite);
        m_hMailRead = m_hMailWrite = m_hBakMailRead = m_hBakMailWrite = nullptr;
        HuxLog(1, "Hux: create %s task fail\n", name);
        return 1;
    }
    // The application keeps a duplicate handle; the registry takes the original, and if
    // registration fails the original is closed here while the duplicate stays.
    m_hTask = platform::taskHandleDup(h);
    m_dwTaskId = taskId;
    if (!platform::taskRegistry().Register(h, taskId, name))
        platform::taskHandleClose(h);
    return 0;
}

// Can run on the application's own task from HandleMessage; instances exit and lose their timers
// before the table slot is cleared and the pending messages, mailboxes, name and task handle are
// released.
void CApp::QuitApp()
{
    auto quitOne = [](CInstance *ins) {
        if (!ins)
            return;
        ins->InstanceExit();
        ins->m_aliaslen = 0;
        ins->DelAllInstTimerInfo();
    };
    quitOne(InstanceAt(DAEMON));
    const int count = InstanceCount();
    for (int i = 1; i <= count; ++i)
        quitOne(InstanceAt(static_cast<u16>(i)));

    // Leave the table first so that no new post finds the mailboxes being closed.
    if (m_wAppId >= 1 && m_wAppId <= MAX_APP_NUM)
    {
        CApp *self = this;
        // The slot is cleared only if it still points to this application, so an application
        // created later under the same id keeps its slot.
        g_apApp[m_wAppId].compare_exchange_strong(self, nullptr);
    }
    // Messages taken but not handled, and those set aside by a send that never returned,
    // belong to nobody now.
    while (m_dwBatchNext < m_dwBatchHave)
    {
        if (CMessage *m = m_apBatch[m_dwBatchNext])
            HuxFreeMem(m);
        ++m_dwBatchNext;
    }
    m_dwBatchHave = m_dwBatchNext = 0;
    if (m_pHeldMsg)
    {
        HuxFreeMem(m_pHeldMsg);
        m_pHeldMsg = nullptr;
    }
    // Drains the backup mailbox as far as bakmsg counts and stops at the first failed receive.
    while (bakmsg != 0)
    {
        CMessage *m = nullptr;
        if (!HuxRcvMsg(m_hBakMailRead, 0, &m, sizeof(m), nullptr))
            break;
        --bakmsg;
        if (m)
            HuxFreeMem(m);
    }
    HuxCloseMailbox(m_hMailRead, m_hMailWrite);
    HuxCloseMailbox(m_hBakMailRead, m_hBakMailWrite);
    m_hMailRead = m_hMailWrite = m_hBakMailRead = m_hBakMailWrite = nullptr;
    bakmsg = 0;
    if (m_szName)
    {
        HuxFreeMem(m_szName);
        m_szName = nullptr;
    }
    if (m_hTask)
    {
        platform::taskHandleClose(m_hTask);
        m_hTask = nullptr;
    }
    platform::taskRegistry().Unregister(m_dwTaskId);
}

BOOL32 CApp::SetPriority(u8 byPrior)
{
    // The stored priority changes only when the task exists and the platform call succeeds.
    if (!m_hTask || !HuxTaskSetPriority(m_hTask, byPrior))
        return 0;
    m_byPriority = byPrior;
    return 1;
}

void CApp::SetName(const char *szName)
{
    // The old name is freed first, so a null name or a failed allocation leaves the application
    // with no name.
    if (m_szName)
    {
        HuxFreeMem(m_szName);
        m_szName = nullptr;
    }
    if (!szName)
        return;
    const size_t len = strlen(szName);
    char *copy = static_cast<char *>(HuxAllocMem(static_cast<u32>(len + 1)));
    if (!copy)
    {
        HuxPrintf(1, 0, "[hux]SetName %s error du to HuxAllocMem return NULL\n", szName);
        return;
    }
    memcpy(copy, szName, len + 1);
    m_szName = copy;
}

void CApp::MsgIncomeNumInc()
{
    // The same waiting count and high mark as AppMailboxPut, without the drop rule.
    SpinGuard g(m_counterLock);
    ++msgInCome;
    const u32 processed = __atomic_load_n(&msgProcessed, __ATOMIC_RELAXED);
    const u32 waiting = msgInCome > processed ? msgInCome - processed : 0;
    if (waiting > msgWaitingTop)
    {
        msgWaitingTop = waiting;
        raiseMax(g_dwCurMaxMsgWaiting, waiting);
    }
}

void CApp::MsgIncomeNumDec()
{
    SpinGuard g(m_counterLock);
    --msgInCome;
}

// Only the application's own task raises it, message by message as it takes them up
// (a batch read counts each message when it is handed out, so messages still in the
// batch count as waiting for the drop-when-full rule). Posters read it atomically.
void CApp::MsgProcessedNumInc()
{
    __atomic_store_n(&msgProcessed, msgProcessed + 1, __ATOMIC_RELAXED);
}

u32 CApp::GetMsgIncomeNum()
{
    SpinGuard g(m_counterLock);
    return msgInCome;
}

u32 CApp::GetMsgWaitingNum()
{
    SpinGuard g(m_counterLock);
    const u32 processed = __atomic_load_n(&msgProcessed, __ATOMIC_RELAXED);
    return msgInCome > processed ? msgInCome - processed : 0;
}

BOOL32 CApp::BakMsgNumInc()
{
    // Returns whether the count was below the queue size before this call, but counts the message
    // either way; e.g. maxWaiting 4 and bakmsg 4 returns 0 and makes bakmsg 5.
    const BOOL32 below = bakmsg < maxWaiting;
    ++bakmsg;
    return below;
}

BOOL32 CApp::BakMsgNumDec()
{
    // An empty count stays 0 and returns 0.
    if (bakmsg == 0)
        return 0;
    --bakmsg;
    return 1;
}

void CApp::TimerProcessedIncrease()
{
    ++m_dwTimerProcessed;
}

void CApp::LogLevelSet(u8 byFileLevel, u8 byScrnLevel)
{
    m_byFileLogLevel = byFileLevel;
    scrnLogLevel = byScrnLevel;
}

void CApp::TrcFlagSet(u16 wFileFlag, u16 wScrnFlag)
{
    m_wFileTraceFlag = wFileFlag;
    scrnTraceFlag = wScrnFlag;
}

void CApp::InstInfoAdd(u16 wInsId, u32 dwState, u16 wEventRcv, u16 wEventSnd)
{
    // End advances, and when it catches start the oldest entry is dropped, so the ring holds at
    // most one entry fewer than its size; e.g. with 4 slots, four adds leave start 1, end 0 and
    // three entries.
    SpinGuard g(m_histLock);
    m_atEventHist[m_byHistEnd] = {wInsId, dwState, wEventRcv, wEventSnd};
    if (++m_byHistEnd == HUX_APP_EVENT_HIST)
        m_byHistEnd = 0;
    if (m_byHistEnd == m_byHistStart && ++m_byHistStart == HUX_APP_EVENT_HIST)
        m_byHistStart = 0;
}

void CApp::InstInfoShow()
{
    TEventHist hist[HUX_APP_EVENT_HIST];
    u8 start, end;
    {
        SpinGuard g(m_histLock);
        // Copied under the lock and printed without it, so slow printing does not hold up the
        // writers.
        memcpy(hist, m_atEventHist, sizeof(hist));
        start = m_byHistStart;
        end = m_byHistEnd;
    }
    HuxPrintf(1, 0, "\nNow print the latest history of this app:\n");
    HuxPrintf(1, 0, "-------------------------------------------\n");
    u32 lines = 0;
    // Walks from start to end modulo the ring size; start equal to end prints nothing.
    for (u8 i = start; i != end; i = static_cast<u8>((i + 1) % HUX_APP_EVENT_HIST))
    {
        HuxPrintf(1, 0, "ins = %d , state = %d , event recv = %d event send = %d\n", hist[i].wInsId, hist[i].dwState,
                  hist[i].wEventRcv, hist[i].wEventSnd);
        // Pauses every 256 lines.
        if (++lines % 256 == 0)
            HuxTaskDelay(256);
    }
}

void CApp::CallBackInfoAddStart(u32 dwStartTick, u16 wInsId, u16 wEvent, u16 wMsgType, const char *szFuncName)
{
    // Fills the current slot without advancing; CallBackInfoAddEnd advances, so a start with no
    // end is overwritten by the next start.
    SpinGuard g(m_histLock); // shared with the diagnostic prints of other threads
    TCallBackHist &h = m_atCallBackHist[m_byCallBackPos];
    h.dwSeq = ++m_dwCallBackCount;
    h.wInsId = wInsId;
    h.wEvent = wEvent;
    h.wMsgType = wMsgType;
    h.dwStartTick = dwStartTick;
    h.dwEndTick = 0;
    // The function name is cut to HUX_CALLBACK_FUNC_NAME - 1 bytes so the terminator always fits.
    const size_t n = szFuncName ? strnlen(szFuncName, HUX_CALLBACK_FUNC_NAME - 1) : 0;
    memcpy(h.szFuncName, szFuncName ? szFuncName : "", n);
    h.szFuncName[n] = '\0';
}

void CApp::CallBackInfoAddEnd(u32 dwEndTick)
{
    SpinGuard g(m_histLock);
    m_atCallBackHist[m_byCallBackPos].dwEndTick = dwEndTick;
    m_byCallBackPos = static_cast<u8>((m_byCallBackPos + 1) % HUX_APP_CALLBACK_HIST);
}

void CApp::CallBackInfoShow()
{
    // Nothing is printed while recording is off; otherwise every slot is printed in storage order,
    // including ones never filled.
    if (!m_nCallBackRecFlag)
        return;
    TCallBackHist hist[HUX_APP_CALLBACK_HIST];
    {
        SpinGuard g(m_histLock);
        memcpy(hist, m_atCallBackHist, sizeof(hist));
    }
    HuxPrintf(1, 0, "\nprint callback history of this app:\n");
    HuxPrintf(1, 0, "------------------------------------------\n");
    for (u32 i = 0; i < HUX_APP_CALLBACK_HIST; ++i)
    {
        const TCallBackHist &h = hist[i];
        HuxPrintf(1, 0, "index=%d,instid=%d, start=%d,end=%d,event=%d,msgtype=%d,function=%s\n", h.dwSeq, h.wInsId,
                  h.dwStartTick, h.dwEndTick, h.wEvent, h.wMsgType, h.szFuncName);
    }
}

void CApp::TraceMsg(u16 wBit, CMessage *pMsg, const char *szFormat, ...)
{
    const int scrn = (scrnTraceFlag & wBit) != 0;
    const int file = (m_wFileTraceFlag & wBit) != 0;
    if (!scrn && !file)
        return;
    // One buffer per thread, so tasks tracing at the same time do not share it.
    static thread_local char buf[kDumpBytes + 512];
    va_list ap;
    va_start(ap, szFormat);
    // vsnprintf returns the length it needed, so n is clamped to the 511 bytes kept; e.g. 700
    // needed keeps 511 and the dump starts at offset 511, still within the kDumpBytes bytes left.
    int n = vsnprintf(buf, 512, szFormat, ap);
    va_end(ap);
    if (n < 0)
        n = 0;
    if (n > 511)
        n = 511;
    int dumped = pMsg ? MsgDump2Buf(buf + n, static_cast<int>(kDumpBytes), pMsg) : 0;
    HuxMsgTrace(scrn, file, buf, static_cast<u32>(n + dumped));
}

// A null instance returns the tick unchanged; with recording on it returns the end tick, which
// HandleMessage passes as the start of the next delivery, and otherwise it returns the tick it was
// given.
u32 CApp::DeliverTo(CInstance *pIns, CMessage *pMsg, bool bDaemon, u32 dwTick)
{
    if (!pIns)
        return dwTick;
    InstInfoAdd(pIns->GetInsID(), pIns->CurState(), pMsg->event, m_wLastSentEvent);
    const bool record = m_nCallBackRecFlag != 0;
    if (record)
        CallBackInfoAddStart(dwTick, pIns->GetInsID(), pMsg->event, pMsg->type,
                             bDaemon ? "DaemonInstanceEntry" : "InstanceEntry");
    if (bDaemon)
        pIns->DaemonInstanceEntry(pMsg, this);
    else
        pIns->InstanceEntry(pMsg);
    if (!record)
        return dwTick;
    const u32 end = deliveryTick();
    CallBackInfoAddEnd(end);
    return end;
}

// Serves the rest of the current batch first, then the backup mailbox, then a new batch from the
// main mailbox; false only when that last receive fails.
bool CApp::NextMessage(CMessage **ppMsg)
{
    if (m_dwBatchNext < m_dwBatchHave)
    {
        *ppMsg = m_apBatch[m_dwBatchNext++];
        MsgProcessedNumInc();
        return true;
    }
    if (bakmsg != 0)
    {
        *ppMsg = nullptr;
        // The receive result is not checked; the pointer is set to null beforehand, so a failed
        // receive yields a null message, which HandleMessage logs.
        HuxRcvMsg(m_hBakMailRead, 0, ppMsg, sizeof(*ppMsg), nullptr);
        BakMsgNumDec();
        return true;
    }
    u32 got = 0;
    m_dwBatchHave = m_dwBatchNext = 0;
    if (!HuxRcvMsg(m_hMailRead, 0, m_apBatch, sizeof(m_apBatch), &got))
        return false;
    // On a 64-bit build, 24 bytes read gives 3 messages: the first is counted here and the other
    // two as NextMessage hands them out.
    const u32 n = got / sizeof(CMessage *);
    MsgProcessedNumInc();
    if (n == 0)
    {
        *ppMsg = nullptr; // a short read: reported as a null message
        return true;
    }
    m_dwBatchHave = n;
    m_dwBatchNext = 1;
    *ppMsg = m_apBatch[0];
    return true;
}

// Returns false only for HUX_QUIT, which ends the task loop; each other path hands the message to
// finish or frees it.
bool CApp::HandleMessage(CMessage *pMsg)
{
    if (!pMsg)
    {
        HuxLog(1, "Hux: HuxAppEntry HuxRcvMsg fail, addr=%d.\n", 0);
        return true;
    }
    if (pMsg->event == HUX_COMPRESS_MSG)
    {
        u32 size = 0;
        // Takes the message by address because a restored message replaces pMsg; the code below
        // uses the updated pointer.
        if (!HuxUnCompressMessagePack(&pMsg, &size))
        {
            HuxLog(1,
                   "Hux: Message uncompress failed.\n \tsrcnode(%lu) dstnode(%lu) dstid(%lu) srcid(%lu) type(%lu) "
                   "event(%lu) length(%lu)\n",
                   static_cast<unsigned long>(pMsg->srcnode), static_cast<unsigned long>(pMsg->dstnode),
                   static_cast<unsigned long>(pMsg->dstid), static_cast<unsigned long>(pMsg->srcid),
                   static_cast<unsigned long>(pMsg->type), static_cast<unsigned long>(pMsg->event),
                   static_cast<unsigned long>(pMsg->length));
            HuxFreeMem(pMsg);
            return true;
        }
    }
    m_pCurMsg = pMsg;
    // Frees the reply buffer and the previously held message, then holds this one until the next
    // message is finished, or frees it at once when the mailboxes are already closed.
    auto finish = [this](CMessage *m) {
        m_pCurMsg = nullptr;
        if (m->output)
        {
            HuxFreeMem(m->output);
            m->output = nullptr;
        }
        if (m_pHeldMsg)
            HuxFreeMem(m_pHeldMsg);
        m_pHeldMsg = nullptr;
        if (m_hMailRead)
            m_pHeldMsg = m;
        else
            HuxFreeMem(m); // the application quit while handling it (HUX_QUIT during send)
    };
    // A zero length with non-null content is finished without delivery.
    if (pMsg->length == 0 && pMsg->content)
    {
        finish(pMsg);
        return true;
    }
    if (pMsg->event == HUX_QUIT)
    {
        // finish runs first and holds the message, since the mailbox is still open; QuitApp then
        // frees it as the held message.
        finish(pMsg);
        QuitApp();
        return false;
    }
    const char *name = m_szName ? m_szName : "";
    // An alias-addressed message is readdressed to the instance found, so the switch below
    // delivers it by number.
    if (GETINS(pMsg->dstid) == INS_BY_ALIAS)
    {
        CInstance *ins = FindInstByAlias(reinterpret_cast<const char *>(pMsg->alias), pMsg->aliaslen);
        if (!ins)
        {
            TraceMsg(HUX_TRC_MSG, pMsg, "alias message recved but instance not found, app: %s = %d\n", name,
                     m_wAppId);
            finish(pMsg);
            return true;
        }
        pMsg->dstid = MAKEIID(m_wAppId, ins->GetInsID());
    }
    // Sync acknowledgements are never delivered to instances here.
    if (pMsg->type == TYPE_SEND_ACK || pMsg->type == TYPE_GLOBAL_SEND_ACK)
    {
        TraceMsg(HUX_TRC_MSG, pMsg, "Hux: unexpected syncack message recved in app: %s = %d\n", name, m_wAppId);
        finish(pMsg);
        return true;
    }
    if (TraceOn(HUX_TRC_MSG))
        TraceMsg(HUX_TRC_MSG, pMsg, "message recved app: %s = %d\n", name, m_wAppId);
    const u32 startTick = deliveryTick();
    u32 tick = startTick;

    const u16 insId = GETINS(pMsg->dstid);
    const int count = InstanceCount();
    switch (insId)
    {
    case INS_ANY_IDLE: {
        // Round robin from the instance chosen last; e.g. 4 instances and m_wIdlePos 2 try 3, 4,
        // 1, 2, and position 0 tries 1 to 4; only state 0 counts as idle.
        const u32 pos = count > 0 ? m_wIdlePos % static_cast<u32>(count) : 0;
        CInstance *chosen = nullptr;
        for (int k = 1; k <= count && !chosen; ++k)
        {
            const u32 n = (pos + static_cast<u32>(k) - 1) % static_cast<u32>(count) + 1;
            CInstance *ins = InstanceAt(static_cast<u16>(n));
            if (ins && ins->CurState() == 0)
            {
                chosen = ins;
                m_wIdlePos = static_cast<u16>(n);
            }
        }
        if (chosen)
            tick = DeliverTo(chosen, pMsg, false, tick);
        else
            HuxPostMsg(pMsg->srcid, HUX_OVERFLOW, pMsg->content, pMsg->length, pMsg->srcnode, 0, 0, 1, TYPE_POST,
                       kPostTimeoutMs);
        break;
    }
    case DAEMON:
        tick = DeliverTo(InstanceAt(DAEMON), pMsg, true, tick);
        break;
    case INS_APP_ECHO:
        // Replies HUX_APPCONN_ACK addressed to instance 0 of this application, from the
        // no-instance source.
        HuxPostMsg(MAKEIID(m_wAppId, 0), HUX_APPCONN_ACK, nullptr, 0, 0, MAKEIID(0, kSrcNoInstance), 0, 1, TYPE_POST,
                   kPostTimeoutMs);
        break;
    case INS_ALL:
    case INS_ALL_ACK:
        // Broadcasts reach only instances whose state is not 0; INS_ALL_ACK then acknowledges the
        // sender.
        for (int i = 1; i <= count; ++i)
        {
            CInstance *ins = InstanceAt(static_cast<u16>(i));
            if (ins && ins->CurState() != 0)
                tick = DeliverTo(ins, pMsg, false, tick);
        }
        if (insId == INS_ALL_ACK)
            HuxPostMsg(pMsg->srcid, HUX_BROADCASTACK, pMsg->content, pMsg->length, pMsg->srcnode, pMsg->dstid,
                       pMsg->dstnode, 1, TYPE_POST, kPostTimeoutMs);
        break;
    default:
        // Numbers above the instance count are logged and not delivered.
        if (insId > count)
        {
            HuxLog(1, "Hux: illegal instance appid %d instid %d instmax %d\n", m_wAppId, insId, count);
            HuxLog(1, "pMsg srcnode(%d) dstnode(%d) dstid(%d) srcid(%d) type(%d) event(%d) length(%d)\n",
                   pMsg->srcnode, pMsg->dstnode, pMsg->dstid, pMsg->srcid, pMsg->type, pMsg->event, pMsg->length);
        }
        else
            tick = DeliverTo(InstanceAt(insId), pMsg, false, tick);
        break;
    }

    // TYPE_SEND is always answered; TYPE_GLOBAL_SEND is answered only when srcnode is not 0, and
    // otherwise the reply is stored. The reply is whatever the handler left in output, which
    // finish frees.
    if (pMsg->type == TYPE_SEND || (pMsg->type == TYPE_GLOBAL_SEND && pMsg->srcnode != 0))
    {
        const u16 ackType = pMsg->type == TYPE_SEND ? TYPE_SEND_ACK : TYPE_GLOBAL_SEND_ACK;
        HuxPostMsg(pMsg->srcid, HUX_SYNCACK, pMsg->output, pMsg->outlen, pMsg->srcnode, pMsg->dstid, pMsg->dstnode, 0,
                   ackType, kPostTimeoutMs);
    }
    else if (pMsg->type == TYPE_GLOBAL_SEND)
        HuxGlobalReplyStore(pMsg->output, pMsg->outlen);

    // Replies posted above add their time; otherwise the last delivery's end tick serves.
    const bool replied = pMsg->type == TYPE_SEND || pMsg->type == TYPE_GLOBAL_SEND;
    // When nothing was replied and recording is on, the last delivery's end tick saves a clock
    // read; the unsigned subtraction stays right across a tick wrap.
    const u32 spent = (replied || !m_nCallBackRecFlag ? deliveryTick() : tick) - startTick;
    raiseMax(g_dwCurMaxInsInterval, spent);
    finish(pMsg);
    return true;
}

// ---------------------------------------------------------------------------------
// Exported functions
// ---------------------------------------------------------------------------------

extern "C" {

// Runs on the application's task until a receive fails or a HUX_QUIT message has been handled.
void *HuxAppEntry(CApp *pApp)
{
    if (!pApp)
        return nullptr;
    for (;;)
    {
        CMessage *pMsg = nullptr;
        if (!pApp->NextMessage(&pMsg))
        {
            HuxPrintf(1, 0, "huxrcvmsg fail, quit app[%d]\n", pApp->m_wAppId);
            return nullptr;
        }
        if (!pApp->HandleMessage(pMsg))
            return nullptr;
    }
}

BOOL32 HuxSetAppPriority(u16 wAppId, u8 byPrior)
{
    // Returns 0 when the application is missing or the priority change fails.
    CApp *app = AppTableGet(wAppId);
    if (!app)
    {
        HuxPrintf(1, 0, "Hux: HuxSetAppPriority() but app%d NOT exist.\n", wAppId);
        return 0;
    }
    if (!app->SetPriority(byPrior))
    {
        HuxPrintf(1, 0, "CApp::SetPriority() for app%d failed, byPrior=%d.\n", wAppId, byPrior);
        return 0;
    }
    return 1;
}

BOOL32 HuxGetAppPriority(u16 wAppId, u8 *pbyPrior)
{
    CApp *app = AppTableGet(wAppId);
    if (!app)
    {
        HuxPrintf(1, 0, "Hux: HuxSetAppPriority() but app%d NOT exist.\n", wAppId);
        return 0;
    }
    // The output pointer is optional; with null only the existence of the application is reported.
    if (pbyPrior)
        *pbyPrior = app->GetPriority();
    return 1;
}

int HuxAppEchoTest(u16 wAppId)
{
    // Event 0 to INS_APP_ECHO; the application answers with HUX_APPCONN_ACK in HandleMessage.
    return HuxPostMsg(MAKEIID(wAppId, INS_APP_ECHO), 0, nullptr, 0, 0, MAKEIID(0, kSrcNoInstance), 0, 1, TYPE_POST,
                      kPostTimeoutMs);
}

void HuxSetCallBackRecFlag(u16 wAppId, int nFlag)
{
    if (CApp *app = AppTableGet(wAppId))
        app->SetCallBackInfoRecordFlag(nFlag);
}

void HuxAppShow(void)
{
    HuxPrintf(1, 0, "dwGloFailDispNode: %d ,dwGloFailPostNode: %d,dwGloFailPostApp: %d\n", dwGloFailDispNode,
              dwGloFailPostNode, dwGloFailPostApp);
    u32 shown = 0;
    // Applications missing from the table are skipped; the output pauses after every 33 shown.
    for (u32 id = 1; id <= MAX_APP_NUM; ++id)
    {
        CApp *app = AppTableGet(id);
        if (!app)
            continue;
        if (app->NameGet())
            HuxPrintf(1, 0, "app %d : \"%s\"", id, app->NameGet());
        else
            HuxPrintf(1, 0, "app %d :", id);
        HuxPrintf(1, 0, "\n\tmaxWaiting = %d\n", app->maxWaiting);
        HuxPrintf(1, 0, "\tmsgInCome = %d\n", app->msgInCome);
        HuxPrintf(1, 0, "\tmsgProcessed = %d\n", __atomic_load_n(&app->msgProcessed, __ATOMIC_RELAXED));
        HuxPrintf(1, 0, "\tmsgWaitingTop = %d\n", app->msgWaitingTop);
        HuxPrintf(1, 0, "\tmsgdropped = %d\n", app->msgdropped);
        HuxPrintf(1, 0, "\tbakmsg = %d\n", app->bakmsg);
        HuxPrintf(1, 0, "\tscrnLogLevel = 0x%x\n", app->scrnLogLevel);
        HuxPrintf(1, 0, "\tscrnTraceFlag = 0x%x\n\n", app->scrnTraceFlag);
        if (++shown % 33 == 0)
            HuxTaskDelay(256);
    }
}

// Lists only instances not in state 0, then the state info of every instance, then the callback
// and event histories.
void HuxInstShow(u16 wAppId)
{
    CApp *app = AppTableGet(wAppId);
    if (!app)
    {
        HuxPrintf(1, 0, "this application is not exist!\n");
        return;
    }
    const int count = app->InstanceCount();
    HuxPrintf(1, 0, "application: %s\n", app->NameGet() ? app->NameGet() : "");
    HuxPrintf(1, 0, "Instance num in this application is : %d\n", count);
    for (int i = 1; i <= count; ++i)
    {
        CInstance *ins = app->InstanceAt(static_cast<u16>(i));
        if (!ins || ins->CurState() == 0)
            continue;
        if (ins->GetAliasLen())
        {
            // The alias is copied into a NUL-terminated buffer of MAX_ALIAS_LEN + 1 bytes for
            // printing.
            char alias[MAX_ALIAS_LEN + 1];
            memcpy(alias, ins->m_alias, ins->GetAliasLen());
            alias[ins->GetAliasLen()] = '\0';
            HuxPrintf(1, 0, "App is: %d, instance: %d, alias: %s, instance state: %d\n", wAppId, i, alias,
                      ins->CurState());
        }
        else
            HuxPrintf(1, 0, "App is: %d, instance: %d, instance state: %d\n", wAppId, i, ins->CurState());
    }
    for (int i = 1; i <= count; ++i)
    {
        if (CInstance *ins = app->InstanceAt(static_cast<u16>(i)))
            ins->InstStateInfoShow(static_cast<u16>(i));
    }
    app->CallBackInfoShow();
    app->InstInfoShow();
}

void HuxInstShowAll(void)
{
    HuxPrintf(1, 0, "\n");
    HuxPrintf(1, 0, "print instance info:\n");
    HuxPrintf(1, 0, "--------------------------\n");
    for (u32 id = 1; id <= MAX_APP_NUM; ++id)
    {
        if (!AppTableGet(id))
            continue;
        HuxPrintf(1, 0, "the app id is :  %d\n", id);
        HuxInstShow(static_cast<u16>(id));
        HuxPrintf(1, 0, "\n\n");
    }
    HuxPrintf(1, 0, "\n");
}

void HuxInstDump(u16 wAppId, u16 wInsId, u32 dwParam)
{
    CApp *app = AppTableGet(wAppId);
    if (!app)
    {
        HuxPrintf(1, 0, "this application is not exist!\n");
        return;
    }
    const int count = app->InstanceCount();
    // 0 dumps every instance, 0xFFFF only those not in state 0, DAEMON the daemon's dump, and any
    // other id that one instance.
    if (wInsId == 0 || wInsId == 0xFFFF)
    {
        for (int i = 1; i <= count; ++i)
        {
            CInstance *ins = app->InstanceAt(static_cast<u16>(i));
            if (ins && (wInsId == 0 || ins->CurState() != 0))
                ins->InstanceDump(dwParam);
        }
    }
    else if (wInsId == DAEMON)
    {
        if (CInstance *d = app->InstanceAt(DAEMON))
            d->DaemonInstanceDump(dwParam);
    }
    else if (CInstance *ins = app->InstanceAt(wInsId))
        ins->InstanceDump(dwParam);
}

void *SendQueIdFind(u16 wAppId)
{
    CApp *app = AppTableGet(wAppId);
    // Null when the application is not in the table.
    return app ? app->m_hMailWrite : nullptr;
}

void *RcvQueIdFind(u16 wAppId)
{
    CApp *app = AppTableGet(wAppId);
    return app ? app->m_hMailRead : nullptr;
}

} // extern "C"
