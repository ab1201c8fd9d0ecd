// The node manager application; see node_manager.h.
#include "node_manager.h"

#include <time.h>

#include "app.h"
#include "app_table.h"
#include "compress.h"
#include "dispatch.h"
#include "log.h"
#include "message.h"
#include "node.h"
#include "node_pool.h"
#include "os_layer.h"
#include "timer.h"
#include "ztemplate.h"

using namespace platform::detail;

namespace {

// Timer id of the one-second tick. A timer message carries it as its event, and InstanceEntry arms
// the timer again after every tick it handles.
constexpr u32 kSecondTimer = 1;
constexpr s32 kSecondMs = 1000;
// Ticks between status reports. onSecond counts m_dwSeconds up to 3600 and then prints, so with
// the 1000 ms timer a report comes about once an hour, a little later when ticks are delayed by
// their own work.
constexpr u32 kStatusPeriodSeconds = 3600;
// Requested priority; CreateApp raises it to the least urgent allowed for applications.
constexpr u8 kNodeManPriority = 75;
constexpr u32 kNodeManStack = 204800;

// The node manager application object that NodeManagerStart creates. Its instance receives every
// message handled in InstanceEntry.
zTemplate<CNodeManInstance, 1, CAppNoData, 0> g_nodeManApp;
// Set by HuxStatusMsgOutSet. onSecond only tests it for non-null, to decide whether the hourly
// report adds the instance, timer, node, application and dispatch tables; the pointer itself is
// never dereferenced here.
void* g_statusTarget = nullptr;

void statusLine()
{
    HuxLog(1, "\n*********************************************************************\n");
}

}  // namespace

extern "C" HUX_API void HuxStatusMsgOutSet(void* pTarget)
{
    // Stored without the pool lock; passing null turns the detailed tables of the report off
    // again.
    g_statusTarget = pTarget;
}

bool NodeManagerStart(u32 nodeCount)
{
    // The queue grows with the table: 100 nodes give 2*100+10 = 210 slots. Up to 10,240 nodes the
    // result, at most 20,490, fits the u16 that CreateApp takes.
    u32 queue = 2 * nodeCount + 10;
    if (g_nodeManApp.CreateApp("HuxNodeMan", NODE_MAN_APP_ID, kNodeManPriority, u16(queue), kNodeManStack) !=
        0) {
        HuxLog(1, "Hux: create app HuxNodeMan fail\n");
        return false;
    }
    // HUX_POWERON takes the instance out of state 0. Until it arrives, InstanceEntry drops every
    // other message, so a failed post leaves the manager idle and the start reports false.
    if (HuxPostMsg(NODE_MAN_INST_GID, HUX_POWERON, nullptr, 0, 0, MAKEIID(0, INS_BY_ALIAS), 0, 0, TYPE_POST,
                   2000) != 0) {
        HuxLog(1, "Hux: invoke HuxNodeMan fail\n");
        return false;
    }
    return true;
}

void CNodeManInstance::InstanceExit()
{
    KillTimer(kSecondTimer);
}

void CNodeManInstance::InstanceEntry(CMessage* pMsg)
{
    // State 0 waits only for power-on; any other event in that state returns without effect.
    if (CurState() == 0) {
        if (pMsg->event == HUX_POWERON) {
            // Power-on restarts the hour counter and, under the pool lock, zeroes the pool's
            // disconnect counters. Only then is the first tick armed and state 1 entered, where
            // peer messages and ticks are handled.
            m_dwSeconds = 0;
            CNodePool& pool = NodePool();
            {
                std::lock_guard<std::mutex> lock(pool.m_lock);
                pool.m_discTotal = 0;
                pool.m_discByEcho = 0;
                pool.m_discBySendFail = 0;
                pool.m_discByRecvFail = 0;
                pool.m_discByApp = 0;
            }
            SetTimer(kSecondTimer, kSecondMs);
            NextState(1);
        }
        return;
    }
    if (pMsg->type == TYPE_TIMER) {
        if (pMsg->event == kSecondTimer) {
            onSecond();
            SetTimer(kSecondTimer, kSecondMs);
        }
        return;
    }
    CNodePool& pool = NodePool();
    u32 node = pMsg->srcnode;
    // A peer message whose source node lies outside 1..nodeCount is dropped before any record is
    // indexed.
    if (!pool.validId(node)) {
        return;
    }
    switch (pMsg->event) {
        case HUX_NETBRAECHO: {
            // A peer's heartbeat is answered only while the link is in use and checking is enabled
            // for it. The flags are read under the lock and the reply is posted after the lock is
            // released.
            bool answer;
            {
                std::lock_guard<std::mutex> lock(pool.m_lock);
                NodeRecord& r = pool.rec(node);
                answer = r.inUse && r.checkEnabled;
            }
            if (answer) {
                post(NODE_MAN_INST_GID, HUX_NETBRAECHOACK, nullptr, 0, node);
            }
            break;
        }
        // The reply sets echoAnswered, which heartbeatStep reads at this link's next step; finding
        // it set there clears the missed count.
        case HUX_NETBRAECHOACK: {
            std::lock_guard<std::mutex> lock(pool.m_lock);
            NodeRecord& r = pool.rec(node);
            if (r.inUse) {
                r.echoAnswered = 1;
            }
            break;
        }
        // The connection test sent by HuxNodeConnTest is always answered; the answer,
        // HUX_NETSTATESTACK, is only logged with the node's last known address.
        case HUX_NETSTATEST: post(NODE_MAN_INST_GID, HUX_NETSTATESTACK, nullptr, 0, node); break;
        case HUX_NETSTATESTACK: {
            char ip[16];
            HuxPrintf(1, 0, "Hux: received ping ack message from node %d (%s)\n", node,
                      ipText(HuxNodeLastIpGet(node), ip));
            break;
        }
        // The first HUX_COMPRESS_SUPPORT from a node marks the link as accepting compressed bodies
        // and is sent back once. When A tells B, B sets compress and replies; A sets compress and
        // replies; B already has 1 and stays silent, so the exchange ends.
        case HUX_COMPRESS_SUPPORT: {
            bool answer = false;
            {
                std::lock_guard<std::mutex> lock(pool.m_lock);
                NodeRecord& r = pool.rec(node);
                if (r.inUse && r.compress != 1) {
                    r.compress = 1;
                    answer = true;
                }
            }
            if (answer) {
                post(NODE_MAN_INST_GID, HUX_COMPRESS_SUPPORT, nullptr, 0, node);
                HuxLog(21, "HUX_COMPRESS_SUPPORT set to node %d\n", node);
            }
            break;
        }
        default: break;
    }
}

void CNodeManInstance::onSecond()
{
    // On the 3600th tick the counter restarts at 0 and the report is printed between two rows of
    // asterisks.
    if (++m_dwSeconds >= kStatusPeriodSeconds) {
        m_dwSeconds = 0;
        statusLine();
        time_t now = time(nullptr);
        char text[64];
        struct tm local;
        localtime_r(&now, &local);
        asctime_r(&local, text);
        HuxLog(1, "Hux: current time and date:\t\t%s", text);
        HuxPrintf(1, 0, "Hux version: %s  compile time: %s %s\n", HUX_VERSION_TEXT, __DATE__, __TIME__);
        if (g_statusTarget != nullptr) {
            HuxInstShowAll();
            HuxTimerShow();
            HuxNodeShow();
            HuxPrintf(1, 0, "dwGloFailDispNode: %d ,dwGloFailPostNode: %d,dwGloFailPostApp: %d\n",
                      dwGloFailDispNode, dwGloFailPostNode, dwGloFailPostApp);
            HuxAppShow();
            HuxDispatchShow();
        }
        statusLine();
    }
    // Runs on every tick, after the report when one was due.
    heartbeatStep();
}

void CNodeManInstance::heartbeatStep()
{
    CNodePool& pool = NodePool();
    char ip[16];
    // Decisions are made per record under the pool lock, and the resulting post or removal happens
    // after the lock is released. With discTime 10 and discHBs 3, a step comes every 10 ticks. If
    // the echo sent at tick 10 stays unanswered, ticks 20 and 30 raise missed to 1 and 2 and send
    // again, and tick 40 reaches 3 and removes the link.
    for (u32 id = 1; id <= pool.m_nodeCount; ++id) {
        enum { None, SendEcho, Broken, Silent } action = None;
        u32 gen = 0;
        u32 peerIp = 0;
        {
            std::lock_guard<std::mutex> lock(pool.m_lock);
            NodeRecord& r = pool.rec(id);
            // discTime 0 means the link has no heartbeat; free records are skipped too.
            if (!r.inUse || r.discTime == 0) {
                continue;
            }
            // The generation is taken with the decision, so that a removal carried out after
            // unlocking does nothing if the id has meanwhile been given to a new link.
            gen = r.generation;
            peerIp = r.peerIp;
            // A record whose socket is already -1 is removed at once, as a send failure, without
            // waiting for its heartbeat period.
            if (r.sock < 0) {
                action = Broken;
            } else if (++r.hbCounter >= r.discTime) {
                r.hbCounter = 0;
                if (r.echoAnswered == 1) {
                    r.echoAnswered = 0;
                    r.missed = 0;
                    action = SendEcho;
                } else if (++r.missed < r.discHBs) {
                    action = SendEcho;
                } else {
                    r.missed = 0;
                    action = Silent;
                }
            }
        }
        switch (action) {
            case SendEcho: post(NODE_MAN_INST_GID, HUX_NETBRAECHO, nullptr, 0, id); break;
            case Broken:
                HuxLog(1, "Hux: connection with node %d (%s) had errors, delete it.\n", id,
                       ipText(peerIp, ip));
                nodeRemoveIfGeneration(id, gen, NODE_DISC_BY_SENDFAIL);
                break;
            case Silent:
                HuxLog(1, "Hux: connection daemon checked node %d (%s) disconnect, delete it.\n", id,
                       ipText(peerIp, ip));
                nodeRemoveIfGeneration(id, gen, NODE_DISC_BY_CONNECHO);
                break;
            case None: break;
        }
    }
}
