// CInstance: messaging, state, alias and log members (instance.h). The timer members
// live in timer.cpp beside the timer pool.
#include "instance.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "app.h"
#include "app_lock.h"
#include "app_table.h"
#include "dispatch.h"
#include "log.h"
#include "mem_pool.h"
#include "message.h"
#include "os_layer.h"

namespace
{
// Time-out the platform passes with its own posts; the posting functions ignore it.
constexpr u32 kPostTimeoutMs = 2000;

// A message record describing a post that is about to be made, for the trace dump.
CMessage traceRecord(u32 dstid, u16 event, const void *content, u16 length, u32 dstnode, u32 srcid, u16 type)
{
    // Value-initialised, so any field not set here (the alias among them) starts at zero; the
    // content is only pointed to, because the record serves the trace dump and is never posted.
    CMessage m{};
    m.dstid = dstid;
    m.event = event;
    m.length = length;
    m.content = const_cast<u8 *>(static_cast<const u8 *>(content));
    m.dstnode = dstnode;
    m.srcid = srcid;
    m.type = type;
    return m;
}

// Records the backup mailbox can hold (its bytes / record size, as the mailbox counts).
u32 backupCapacity(const CApp *app)
{
    // Scales maxWaiting by (pointer size + allowance) / pointer size, with integer division; the
    // result is the limit waitForAck compares bakmsg against.
    return app->maxWaiting * (sizeof(CMessage *) + HUX_MAILBOX_RECORD_ALLOWANCE) / sizeof(CMessage *);
}
} // namespace

// Sets every field to zero; InitForApp later gives the instance its application, slot and alias
// limit.
CInstance::CInstance()
    : m_wAppId(0), m_wInsId(0), m_alias{}, m_aliaslen(0), m_byMaxAliasLen(0), m_dwCurState(0), m_dwLastState(0),
      m_byStateHistPos(0), m_dwStateChangeCount(0), m_atStateHist{}, m_timerListLock(0), m_pTimerList(nullptr)
{
}

CInstance::~CInstance() = default;

// Default daemon entry: it only logs that a message reached it, so an application that sends
// messages to its daemon must override this.
void CInstance::DaemonInstanceEntry(CMessage * /*pMsg*/, CApp * /*pApp*/)
{
    HuxLog(0, "Hux: message received in default daemon instance of app %d.\nCheck your daemon implementation, please!\n",
           m_wAppId);
}

void CInstance::InstanceDump(u32 /*dwParam*/) {}
void CInstance::DaemonInstanceDump(u32 /*dwParam*/) {}
void CInstance::InstanceExit() {}

// Ties the instance to slot wInsId of application wAppId and clears its state, alias, history and
// timer list; byMaxAliasLen caps later SetAlias lengths.
void CInstance::InitForApp(u16 wAppId, u16 wInsId, u8 byMaxAliasLen)
{
    m_wAppId = wAppId;
    m_wInsId = wInsId;
    m_dwCurState = 0;
    m_dwLastState = 0;
    m_byMaxAliasLen = byMaxAliasLen;
    memset(m_alias, 0, sizeof(m_alias));
    m_aliaslen = 0;
    m_byStateHistPos = 0;
    m_dwStateChangeCount = 0;
    memset(m_atStateHist, 0, sizeof(m_atStateHist));
    m_pTimerList = nullptr;
    m_timerListLock.store(0);
}

// Spin lock on an atomic word, guarding m_pTimerList for the timer members in timer.cpp.
void CInstance::TimerListLock()
{
    platform::detail::spinLock(m_timerListLock);
}

void CInstance::TimerListUnlock()
{
    platform::detail::spinUnlock(m_timerListLock);
}

// ---- posting ----

int CInstance::post(u32 dwDstId, u16 wEvent, const void *pContent, u16 wLength, u32 dwDstNode)
{
    // Returns 1 when the instance's application is not in the table, and otherwise whatever
    // HuxPostMsg returns, with this instance as the source.
    CApp *app = AppTableGet(m_wAppId);
    if (!app)
    {
        HuxLog(1, "Hux: instance's appId=%d error.\n", m_wAppId);
        return 1;
    }
    const u32 srcid = MAKEIID(m_wAppId, m_wInsId);
    if (app->TraceOn(HUX_TRC_MSG))
    {
        CMessage m = traceRecord(dwDstId, wEvent, pContent, wLength, dwDstNode, srcid, TYPE_POST);
        app->TraceMsg(HUX_TRC_MSG, &m, "message post app: %s = %d\n", app->NameGet() ? app->NameGet() : "",
                      m_wAppId);
    }
    return HuxPostMsg(dwDstId, wEvent, pContent, wLength, dwDstNode, srcid, 0, 1, TYPE_POST, kPostTimeoutMs);
}

int CInstance::postAlias(const char *pAlias, u8 byAliasLen, u16 wDstApp, u16 wEvent, const void *pContent,
                         u16 wLength, u32 dwDstNode, u16 wType)
{
    // Only node 0 (local) is accepted; any other node returns 1 without posting.
    if (dwDstNode != 0)
    {
        // The link header carries no alias length: alias bytes on a link would break the
        // framing of every later message, so alias addressing stays within a node.
        HuxLog(1, "Hux: alias message to node %u refused, alias addressing works only within a node.\n", dwDstNode);
        return 1;
    }
    return HuxPostMsgAlias(reinterpret_cast<const u8 *>(pAlias), byAliasLen, wDstApp, wEvent, pContent, wLength,
                           dwDstNode, MAKEIID(m_wAppId, m_wInsId), 0, 1, wType, kPostTimeoutMs);
}

// The trace shows the destination as instance INS_BY_ALIAS of wDstApp, with alias length 0 when
// pAlias is null.
int CInstance::post(const char *pAlias, u8 byAliasLen, u16 wDstApp, u16 wEvent, const void *pContent, u16 wLength,
                    u32 dwDstNode)
{
    CApp *app = AppTableGet(m_wAppId);
    if (!app)
    {
        HuxLog(1, "Hux: instance's appId=%d error.\n", m_wAppId);
        return 1;
    }
    if (app->TraceOn(HUX_TRC_MSG))
    {
        CMessage m = traceRecord(MAKEIID(wDstApp, INS_BY_ALIAS), wEvent, pContent, wLength, dwDstNode,
                                 MAKEIID(m_wAppId, m_wInsId), TYPE_POST);
        m.alias = const_cast<u8 *>(reinterpret_cast<const u8 *>(pAlias));
        m.aliaslen = pAlias ? byAliasLen : 0;
        app->TraceMsg(HUX_TRC_MSG, &m, "message post app: %s = %d\n", app->NameGet() ? app->NameGet() : "",
                      m_wAppId);
    }
    return postAlias(pAlias, byAliasLen, wDstApp, wEvent, pContent, wLength, dwDstNode, TYPE_POST);
}

// Posts as TYPE_SEND, then blocks in waitForAck on the application's own mailbox; returns 1 on
// error, else waitForAck's code.
int CInstance::send(u32 dwDstId, u16 wEvent, const void *pContent, u16 wLength, u32 dwDstNode, void *pAckBuf,
                    u16 wAckBufLen, u16 *pwRealAckLen, u16 wTimeoutMs)
{
    CApp *app = AppTableGet(m_wAppId);
    if (!app)
    {
        HuxPrintf(1, 0, "Hux: fatal error in CInstance::send(): pcApp is NULL.\n");
        return 1;
    }
    const u32 srcid = MAKEIID(m_wAppId, m_wInsId);
    if (app->TraceOn(HUX_TRC_MSG))
    {
        CMessage m = traceRecord(dwDstId, wEvent, pContent, wLength, dwDstNode, srcid, TYPE_SEND);
        app->TraceMsg(HUX_TRC_MSG, &m, "message send app %s = %d\n", app->NameGet() ? app->NameGet() : "", m_wAppId);
    }
    if (HuxPostMsg(dwDstId, wEvent, pContent, wLength, dwDstNode, srcid, 0, 1, TYPE_SEND, kPostTimeoutMs) != 0)
        return 1;
    return waitForAck(app, pAckBuf, wAckBufLen, pwRealAckLen, wTimeoutMs);
}

int CInstance::send(const char *pAlias, u8 byAliasLen, u16 wDstApp, u16 wEvent, const void *pContent, u16 wLength,
                    u32 dwDstNode, void *pAckBuf, u16 wAckBufLen, u16 *pwRealAckLen, u16 wTimeoutMs)
{
    CApp *app = AppTableGet(m_wAppId);
    if (!app)
    {
        HuxPrintf(1, 0, "Hux: fatal error in CInstance::send(): pcApp is NULL.\n");
        return 1;
    }
    if (app->TraceOn(HUX_TRC_MSG))
    {
        CMessage m = traceRecord(MAKEIID(wDstApp, INS_BY_ALIAS), wEvent, pContent, wLength, dwDstNode,
                                 MAKEIID(m_wAppId, m_wInsId), TYPE_SEND);
        m.alias = const_cast<u8 *>(reinterpret_cast<const u8 *>(pAlias));
        m.aliaslen = pAlias ? byAliasLen : 0;
        app->TraceMsg(HUX_TRC_MSG, &m, "\nmessage send app %s =%d\n", app->NameGet() ? app->NameGet() : "",
                      m_wAppId);
    }
    if (postAlias(pAlias, byAliasLen, wDstApp, wEvent, pContent, wLength, dwDstNode, TYPE_SEND) != 0)
        return 1;
    return waitForAck(app, pAckBuf, wAckBufLen, pwRealAckLen, wTimeoutMs);
}

// Reads the application's mailbox until the ack arrives and parks every unrelated message in the
// backup mailbox. Returns 0 for an ack or HUX_QUIT, 3 when the send timer fires, 4 when the ack is
// too big for the buffer, and 1 on any other failure.
int CInstance::waitForAck(CApp *app, void *pAckBuf, u16 wAckBufLen, u16 *pwRealAckLen, u16 wTimeoutMs)
{
    // A time-out of 0 arms no timer, so the wait lasts until an ack, HUX_QUIT or a failure.
    if (wTimeoutMs != 0)
        SetTimer(HUX_SEND_TIMER_ID, wTimeoutMs, 0);
    for (;;)
    {
        CMessage *m = nullptr;
        if (!HuxRcvMsg(app->m_hMailRead, 0, &m, sizeof(m), nullptr))
        {
            // The mailbox was closed under us: nothing more can arrive.
            if (wTimeoutMs != 0)
                KillTimer(HUX_SEND_TIMER_ID);
            return 1;
        }
        app->MsgProcessedNumInc();
        if (!m)
        {
            HuxLog(1, "Hux: CInstance::send HuxRcvMsg fail, addr=%d.\n", 0);
            continue;
        }
        // HUX_QUIT ends the wait with 0 after QuitApp; no ack is copied and the send timer is not
        // killed.
        if (m->event == HUX_QUIT)
        {
            HuxFreeMem(m);
            app->QuitApp();
            return 0;
        }
        switch (m->type)
        {
        // The real length is stored before the size check, so the caller learns the size it needs:
        // a 40-byte ack with a 32-byte buffer sets 40 and returns 4.
        case TYPE_SEND_ACK: {
            KillTimer(HUX_SEND_TIMER_ID);
            if (pwRealAckLen)
                *pwRealAckLen = m->length;
            if (m->length > wAckBufLen)
            {
                HuxFreeMem(m);
                return 4;
            }
            if (pAckBuf && m->length && m->content)
                memcpy(pAckBuf, m->content, m->length);
            HuxFreeMem(m);
            return 0;
        }
        // Only this send's own timer ends the wait, returning 3; other timer messages fall through
        // and are parked like posts.
        case TYPE_TIMER:
            if (m->event == HUX_SEND_TIMER_ID)
            {
                HuxFreeMem(m);
                return 3;
            }
            [[fallthrough]];
        case TYPE_POST:
        case TYPE_SEND:
        case TYPE_GLOBAL_SEND:
            // A full backup mailbox would block this very task, its only reader: refuse.
            if (app->bakmsg >= backupCapacity(app) || !HuxSndMsg(app->m_hBakMailWrite, &m, sizeof(m), 0))
            {
                HuxFreeMem(m);
                HuxLog(1, "Hux: send message to mailbox failed in CInstance::send().\n");
                return 1;
            }
            app->BakMsgNumInc();
            break;
        // Any other message type ends the wait with 1, after freeing the message and killing the
        // timer.
        default:
            HuxFreeMem(m);
            KillTimer(HUX_SEND_TIMER_ID);
            HuxLog(1, "Hux: unknown message type encountered in CInstance::send.\n");
            return 1;
        }
    }
}

// Attaches a copy of 1 to MAX_MSG_LEN bytes as the output of the message the application is
// handling now; returns 1 if no message is being handled or the allocation fails.
int CInstance::reply(const void *pContent, u16 wLength)
{
    if (!pContent || wLength == 0 || wLength > MAX_MSG_LEN)
        return 1;
    CApp *app = AppTableGet(m_wAppId);
    if (!app || !app->m_pCurMsg)
        return 1;
    u8 *block = static_cast<u8 *>(HuxAllocMem(wLength));
    if (!block)
        return 1;
    memcpy(block, pContent, wLength);
    CMessage *cur = app->m_pCurMsg;
    if (cur->output)
        HuxFreeMem(cur->output); // a second reply replaces the first
    cur->output = block;
    cur->outlen = wLength;
    return 0;
}

int CInstance::SetSyncAck(const void *pContent, u16 wLength)
{
    return reply(pContent, wLength);
}

// ---- state ----

void CInstance::NextState(u32 dwState, const char *szStateName)
{
    // The history is a ring of HUX_INST_STATE_HIST slots whose sequence numbers start at 1, so
    // dwSeq 0 marks a slot never used; change number HUX_INST_STATE_HIST + 1 overwrites slot 0.
    m_dwLastState = m_dwCurState;
    m_dwCurState = dwState;
    ++m_dwStateChangeCount;
    m_atStateHist[m_byStateHistPos].dwSeq = m_dwStateChangeCount;
    m_atStateHist[m_byStateHistPos].dwState = dwState;
    m_byStateHistPos = static_cast<u8>((m_byStateHistPos + 1) % HUX_INST_STATE_HIST);
    CApp *app = AppTableGet(m_wAppId);
    if (!app || !app->TraceOn(HUX_TRC_STATE))
        return;
    // The trace line goes to the screen, the file or both, according to which trace flag holds
    // HUX_TRC_STATE.
    const int scrn = (app->scrnTraceFlag & HUX_TRC_STATE) != 0;
    const int file = (app->m_wFileTraceFlag & HUX_TRC_STATE) != 0;
    if (szStateName)
        HuxTrcPrintf(scrn, file, "Hux: app %d, ins %d, goto state '%s'\n", m_wAppId, m_wInsId, szStateName);
    else
        HuxTrcPrintf(scrn, file, "Hux: app %d, ins %d, goto state %d\n", m_wAppId, m_wInsId, dwState);
}

// Shows instance wInsId of this instance's application, listing slots in array order, which after
// wrap-around is not sequence order; it pauses 50 ms after every 50 lines.
void CInstance::InstStateInfoShow(u16 wInsId)
{
    CApp *app = AppTableGet(m_wAppId);
    CInstance *ins = app ? app->InstanceAt(wInsId) : nullptr;
    if (!ins)
        return;
    HuxPrintf(1, 0, "print instance[%d] state history:\n", wInsId);
    HuxPrintf(1, 0, "--------------------------------------\n");
    u32 lines = 0;
    for (u32 i = 0; i < HUX_INST_STATE_HIST; ++i)
    {
        if (ins->m_atStateHist[i].dwSeq == 0)
            continue;
        HuxPrintf(1, 0, "index=%d, state=%d\n", ins->m_atStateHist[i].dwSeq, ins->m_atStateHist[i].dwState);
        if (++lines % 50 == 0)
            HuxTaskDelay(50);
    }
}

// ---- alias ----

int CInstance::SetAlias(const char *pAlias, u8 byLen)
{
    // Returns 1 for a null, empty or over-long alias, a missing application or a failed table
    // insert, and 5 when the application already finds an instance under this alias.
    if (!pAlias || byLen == 0 || byLen > m_byMaxAliasLen)
        return 1;
    CApp *app = AppTableGet(m_wAppId);
    if (!app)
        return 1;
    if (app->FindInstByAlias(pAlias, byLen))
        return 5;
    // An instance holds one alias: the old one leaves the table before the new one enters.
    if (m_aliaslen)
        DeleteAlias();
    // The old alias was already removed, so if this insert fails the instance is left with no
    // alias.
    if (!app->SetInstAlias(m_wInsId, pAlias, byLen))
        return 1;
    memcpy(m_alias, pAlias, byLen);
    m_aliaslen = byLen;
    return 0;
}

void CInstance::DeleteAlias()
{
    // Does nothing to the application's table when no alias is held; the length is reset either
    // way.
    if (m_aliaslen)
    {
        if (CApp *app = AppTableGet(m_wAppId))
            app->ClearInstAlias(m_wInsId, m_alias, m_aliaslen);
        memset(m_alias, 0, sizeof(m_alias));
    }
    m_aliaslen = 0;
}

int CInstance::GetAlias(char *pBuf, u8 byBufLen, u8 *pbyLen)
{
    // Copies the alias without a terminator and returns 1; returns 0 for a null or too-small
    // buffer or when no alias is set.
    if (pBuf && byBufLen >= m_aliaslen)
    {
        if (m_aliaslen == 0)
        {
            HuxPrintf(1, 0, "GetAlias return false,m_alias:%s,m_aliaslen:%d\n", "", m_aliaslen);
            return 0;
        }
        memcpy(pBuf, m_alias, m_aliaslen);
        if (pbyLen)
            *pbyLen = m_aliaslen;
        return 1;
    }
    HuxPrintf(1, 0, "GetAlias return false,buflen:%d,m_aliaslen:%d\n", byBufLen, m_aliaslen);
    return 0;
}

// ---- log ----

void CInstance::log(u8 byLevel, const char *szFormat, ...)
{
    CApp *app = AppTableGet(m_wAppId);
    if (!app || !szFormat)
        return;
    // A lower level number reaches more outputs: with scrnLogLevel 3, level 2 is shown on screen
    // and level 5 is not.
    const int scrn = byLevel <= app->scrnLogLevel;
    const int file = byLevel <= app->m_byFileLogLevel;
    if (!scrn && !file)
        return;
    char buf[MAX_LOG_MSG_LEN];
    va_list ap;
    va_start(ap, szFormat);
    const int n = vsnprintf(buf, sizeof(buf), szFormat, ap);
    va_end(ap);
    // Empty output counts as a failure, so a format that expands to nothing logs nothing.
    if (n <= 0)
    {
        HuxPrintf(1, 0, "Hux: _vsnprintf() failed in CInstance::log().\n");
        return;
    }
    // Truncated text is dropped rather than sent: at most MAX_LOG_MSG_LEN - 1 characters get
    // through.
    if (n >= MAX_LOG_MSG_LEN)
    {
        HuxPrintf(1, 0, "Hux: msg's length is over MAX_LOG_MSG_LEN in CInstance::log().\n");
        return;
    }
    HuxMsgTrace(scrn, file, buf, static_cast<u32>(n));
}
