// Node table: registration, removal, disconnect receivers, heartbeat settings, address
// queries and HuxNodeShow.
#include "node_pool.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app_table.h"
#include "compress.h"
#include "dispatch.h"
#include "log.h"
#include "mem_pool.h"
#include "message.h"
#include "node.h"
#include "node_sock.h"
#include "os_layer.h"
#include "shell.h"

using namespace platform::detail;

namespace {

// The process's only pool. NodePool() returns it and every function in this file works on it.
CNodePool g_nodePool;

// Returns a record to its free defaults: not in use, socket -1, every receiver slot free, discTime
// 1 and discHBs 3, checking on, compression off. The generation and peerIp are left alone;
// NodeRegister and reset raise the generation themselves.
void recordClear(NodeRecord& r)
{
    // The receive state belongs to the post daemon, which frees a leftover message
    // when it sees the generation change; the peer address stays for HuxNodeLastIpGet.
    r.inUse = 0;
    r.active = 0;
    r.sock = -1;
    for (u32 i = 0; i < kMaxDiscCallbacks; ++i) {
        r.cbApp[i] = 0;
        r.cbIns[i] = kFreeCallbackIns;
    }
    r.cbNum = 0;
    r.msgRecv = 0;
    r.msgSend = 0;
    r.discTime = 1;
    r.hbCounter = 0;
    r.checkEnabled = 1;
    r.echoAnswered = 0;
    r.discHBs = 3;
    r.missed = 0;
    r.compress = 0;
    r.compressMisses = 0;
    r.compressSkip = 0;
    r.maxSendTime = 0;
    r.maxSendEvent = 0;
    r.maxSendMsgLength = 0;
}

// The common part of removal; the caller holds the lock, which is released while the
// receivers' HUX_DISCONNECT messages are posted and held again on return. False when
// the node went away (or changed link) meanwhile.
bool removeLocked(CNodePool& pool, std::unique_lock<std::mutex>& lock, u32 nodeId, u32 reason)
{
    // Removing a free record reports false, so a second removal of the same node only does the
    // caller's lock work.
    NodeRecord& r = pool.rec(nodeId);
    if (!r.inUse) {
        return false;
    }
    if (r.cbNum > 0) {
        // The receiver lists are copied before unlocking because the record may be changed once
        // the lock is dropped. After relocking, a cleared record or a new generation means someone
        // else removed or reused it, and this removal stops.
        u32 gen = r.generation;
        u8 num = r.cbNum;
        u16 apps[kMaxDiscCallbacks];
        u16 inss[kMaxDiscCallbacks];
        memcpy(apps, r.cbApp, sizeof(apps));
        memcpy(inss, r.cbIns, sizeof(inss));
        lock.unlock();
        for (u8 i = 0; i < num; ++i) {
            HuxPrintf(1, 0, "Hux: post HUX_DISCONNECT message to apps: %d,%d for node: %d\n", apps[i],
                      inss[i], nodeId);
            // Each receiver gets the node id as a 4-byte body; with two receivers, apps 5 and 7,
            // two HUX_DISCONNECT messages are posted in slot order.
            u32 body = nodeId;
            HuxPostMsg(MAKEIID(apps[i], inss[i]), HUX_DISCONNECT, &body, sizeof(body), 0, 0, 0, 1, TYPE_POST,
                       2000);
        }
        lock.lock();
        if (!r.inUse || r.generation != gen) {
            return false;
        }
    }
    if (r.sock >= 0) {
        // Shut down now so that the peer and any blocked reader see the end at once;
        // the descriptor is closed later by the post daemon.
        sockShutdown(r.sock);
        pool.m_closing.push_back(r.sock);
    }
    // Every removal counts in m_discTotal; a reason outside the four known ones counts only there.
    ++pool.m_discTotal;
    switch (reason) {
        case NODE_DISC_BY_CONNECHO: ++pool.m_discByEcho; break;
        case NODE_DISC_BY_SENDFAIL: ++pool.m_discBySendFail; break;
        case NODE_DISC_BY_RECVFAIL: ++pool.m_discByRecvFail; break;
        case NODE_DISC_BY_APP: ++pool.m_discByApp; break;
        default: break;
    }
    HuxPrintf(1, 0, "[hux]: node(%u) discon.reason is %u.\n", nodeId, reason);
    recordClear(r);
    // Raising m_setVersion makes the post daemon rebuild its wait set without the removed socket.
    ++pool.m_setVersion;
    return true;
}

void removeNode(u32 nodeId, u32 reason, bool checkGeneration, u32 generation)
{
    CNodePool& pool = g_nodePool;
    if (!pool.validId(nodeId)) {
        return;
    }
    bool removed;
    {
        std::unique_lock<std::mutex> lock(pool.m_lock);
        // The generation is compared under the same lock that removeLocked starts with, so a link
        // registered after the caller's observation is never ended by it.
        if (checkGeneration && pool.rec(nodeId).generation != generation) {
            return;
        }
        removed = removeLocked(pool, lock, nodeId, reason);
    }
    // SockChangeNotify runs only after the lock is released, and only when a record was actually
    // cleared.
    if (removed) {
        SockChangeNotify();
    }
}

// Receiver checks shared by both registration forms: 8 for a bad node or application,
// else 0.
int receiverArgsCheck(u32 nodeId, u16 appId)
{
    // The application id must be 1..MAX_APP_NUM; the instance id is not checked.
    if (!g_nodePool.validId(nodeId) || appId < 1 || appId > MAX_APP_NUM) {
        return 8;
    }
    return 0;
}

}  // namespace

CNodePool::CNodePool() = default;

CNodePool& NodePool()
{
    return g_nodePool;
}

bool CNodePool::tableInit(u32 nodeCount)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A second call succeeds at once and keeps the first table's size, even when nodeCount
    // differs; the range is checked only on the first call.
    if (m_nodes != nullptr) {
        return true;
    }
    if (nodeCount < 1 || nodeCount > MAX_NODE_NUM) {
        return false;
    }
    // Value-initialised: every receive state starts empty and every generation at 0.
    NodeRecord* nodes = new (std::nothrow) NodeRecord[nodeCount]();
    if (nodes == nullptr) {
        return false;
    }
    for (u32 i = 0; i < nodeCount; ++i) {
        recordClear(nodes[i]);
        // recordClear keeps peerIp, so a new table sets it to 0 explicitly.
        nodes[i].peerIp = 0;
    }
    m_nodes = nodes;
    m_nodeCount = nodeCount;
    return true;
}

void CNodePool::reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_listenPort = 0;
    // The listening port and every record are cleared. Raising each generation makes a post daemon
    // or dispatch task holding an old generation treat the record as a different link.
    for (u32 i = 0; i < m_nodeCount; ++i) {
        recordClear(m_nodes[i]);
        // Reusing the record for a new link after a restart must look like a new link.
        ++m_nodes[i].generation;
    }
    ++m_setVersion;
}

namespace platform::detail {

const char* ipText(u32 ip, char* buf)
{
    // The bytes are printed in memory order, which for a network-order address gives the usual
    // dotted form.
    const u8* b = reinterpret_cast<const u8*>(&ip);
    snprintf(buf, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return buf;
}

void nodeRemoveIfGeneration(u32 nodeId, u32 generation, u32 reason)
{
    removeNode(nodeId, reason, true, generation);
}

void nodeReapClosingLocked(CNodePool& pool)
{
    size_t keep = 0;
    // Compacts in place: with closing {7, 9, 12} and sendingSock 9, descriptors 7 and 12 are
    // closed and {9} stays for a later call.
    for (size_t i = 0; i < pool.m_closing.size(); ++i) {
        int s = pool.m_closing[i];
        if (s == pool.m_sendingSock) {
            pool.m_closing[keep++] = s;
        } else {
            sockCloseFd(s);
        }
    }
    pool.m_closing.resize(keep);
}

}  // namespace platform::detail

u32 NodeRegister(int hSock, u32 dwPeerIp, u16 wDiscTime, u8 byDiscHBs)
{
    CNodePool& pool = g_nodePool;
    std::lock_guard<std::mutex> lock(pool.m_lock);
    u32 count = pool.m_nodeCount;
    for (u32 step = 0; step < count; ++step) {
        // The search starts just after the last id handed out and wraps. With count 4 and lastId 2
        // it tries 3, 4, 1, 2; with no free record it returns 0.
        u32 id = (pool.m_lastId + step) % count + 1;
        NodeRecord& r = pool.rec(id);
        if (r.inUse) {
            continue;
        }
        recordClear(r);
        r.inUse = 1;
        r.active = 1;
        r.peerIp = dwPeerIp;
        r.sock = hSock;
        r.discTime = wDiscTime;
        r.discHBs = byDiscHBs;
        r.checkEnabled = 1;
        // echoAnswered starts at 1, so the first heartbeat step sends an echo without counting a
        // miss.
        r.echoAnswered = 1;
        // A new generation marks this as a new link for removals and receive state that still hold
        // the previous one.
        ++r.generation;
        ++pool.m_setVersion;
        pool.m_lastId = id;
        return id;
    }
    return 0;
}

void NodeRemove(u32 dwNodeId, u32 dwReason)
{
    removeNode(dwNodeId, dwReason, false, 0);
}

void NodeSockOptionsSet(int hSock, const char* szFailFmt, const char* szKeepAliveFailFmt)
{
    int err;
    // A failed option is logged with the caller's format and error code, and the remaining options
    // are still tried; keep-alive has its own format.
    if ((err = sockSetNoDelay(hSock)) != 0) {
        HuxLog(1, szFailFmt, err);
    }
    if ((err = sockSetSendBuf(hSock, kNodeSockBufBytes)) != 0) {
        HuxLog(1, szFailFmt, err);
    }
    if ((err = sockSetRecvBuf(hSock, kNodeSockBufBytes)) != 0) {
        HuxLog(1, szFailFmt, err);
    }
    if ((err = sockSetKeepAlive(hSock)) != 0) {
        HuxLog(1, szKeepAliveFailFmt, err);
    }
}

extern "C" {

HUX_API BOOL32 HuxDisconnectTcpNode(u32 dwNodeId)
{
    CNodePool& pool = g_nodePool;
    if (!pool.validId(dwNodeId)) {
        return 0;
    }
    BOOL32 existed;
    {
        std::lock_guard<std::mutex> lock(pool.m_lock);
        // The answer is whether the node was in use at this check; NodeRemove then does the
        // removal, counted as by the application.
        existed = pool.rec(dwNodeId).inUse ? 1 : 0;
    }
    NodeRemove(dwNodeId, NODE_DISC_BY_APP);
    return existed;
}

HUX_API BOOL32 HuxSetHBParam(u32 dwNodeId, u16 wDiscTime, u8 byDiscHBs)
{
    CNodePool& pool = g_nodePool;
    if (!pool.validId(dwNodeId)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(pool.m_lock);
    NodeRecord& r = pool.rec(dwNodeId);
    if (!r.inUse) {
        return 0;
    }
    // A discTime of 0 turns the heartbeat off for this link. Both counters restart, so the new
    // period is counted from zero.
    r.discTime = wDiscTime;
    r.discHBs = byDiscHBs;
    r.hbCounter = 0;
    r.missed = 0;
    return 1;
}

HUX_API BOOL32 HuxIsValidTcpNode(u32 dwNodeId)
{
    CNodePool& pool = g_nodePool;
    if (!pool.validId(dwNodeId)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(pool.m_lock);
    return pool.rec(dwNodeId).inUse;
}

static BOOL32 nodeCheckFlag(u32 nodeId, int op)
{
    CNodePool& pool = g_nodePool;
    if (!pool.validId(nodeId)) {
        HuxPrintf(1, 0, "Hux: Node ID %d invalid.\n", nodeId);
        return 0;
    }
    std::lock_guard<std::mutex> lock(pool.m_lock);
    NodeRecord& r = pool.rec(nodeId);
    // op 0 queries, a positive op enables and a negative op disables. A query answers even for a
    // free record, which recordClear leaves at 1; a change needs the record in use.
    if (op == 0) {
        return r.checkEnabled;
    }
    if (!r.inUse) {
        return 0;
    }
    r.checkEnabled = op > 0 ? 1 : 0;
    return 1;
}

HUX_API BOOL32 HuxIsNodeCheckEnable(u32 dwNodeId)
{
    return nodeCheckFlag(dwNodeId, 0);
}

HUX_API BOOL32 HuxEnableNodeCheck(u32 dwNodeId)
{
    return nodeCheckFlag(dwNodeId, 1);
}

HUX_API BOOL32 HuxDisableNodeCheck(u32 dwNodeId)
{
    return nodeCheckFlag(dwNodeId, -1);
}

HUX_API int NodeDiscCallBack(u32 dwNodeId, u16 wAppId, u16 wInsId)
{
    u32 body = dwNodeId;
    // Posts HUX_DISCONNECT with the node id as its body directly, without touching the table.
    return HuxPostMsg(MAKEIID(wAppId, wInsId), HUX_DISCONNECT, &body, sizeof(body), 0, 0, 0, 1, TYPE_POST,
                      2000);
}

HUX_API int HuxNodeDiscCBReg(u32 dwNodeId, u16 wAppId, u16 wInsId)
{
    if (receiverArgsCheck(dwNodeId, wAppId) != 0) {
        return 8;
    }
    CNodePool& pool = g_nodePool;
    {
        std::lock_guard<std::mutex> lock(pool.m_lock);
        NodeRecord& r = pool.rec(dwNodeId);
        // Replaces the whole receiver list with this single receiver and returns 0.
        if (r.inUse) {
            for (u32 i = 0; i < kMaxDiscCallbacks; ++i) {
                r.cbApp[i] = 0;
                r.cbIns[i] = kFreeCallbackIns;
            }
            r.cbApp[0] = wAppId;
            r.cbIns[0] = wInsId;
            r.cbNum = 1;
            return 0;
        }
    }
    // For a node not in use, the receiver is told at once and 7 is returned, so a registration
    // that arrives after the link ended still gets its disconnect.
    NodeDiscCallBack(dwNodeId, wAppId, wInsId);
    return 7;
}

HUX_API int HuxNodeDiscCBRegQ(u32 dwNodeId, u16 wAppId, u16 wInsId)
{
    if (receiverArgsCheck(dwNodeId, wAppId) != 0) {
        return 8;
    }
    CNodePool& pool = g_nodePool;
    {
        std::lock_guard<std::mutex> lock(pool.m_lock);
        NodeRecord& r = pool.rec(dwNodeId);
        if (r.inUse) {
            // Appends to the list up to 31 receivers. A full list or a pair already registered
            // returns 1 without change.
            if (r.cbNum >= kMaxDiscCallbacksUsed) {
                HuxPrintf(1, 0, "Hux: Callback instance number has reached maximum.\n");
                return 1;
            }
            for (u8 i = 0; i < r.cbNum; ++i) {
                if (r.cbApp[i] == wAppId && r.cbIns[i] == wInsId) {
                    HuxPrintf(1, 0, "Hux: curr inst(%d:%d) has already been registered.\n", wAppId, wInsId);
                    return 1;
                }
            }
            r.cbApp[r.cbNum] = wAppId;
            r.cbIns[r.cbNum] = wInsId;
            ++r.cbNum;
            return 0;
        }
    }
    NodeDiscCallBack(dwNodeId, wAppId, wInsId);
    return 7;
}

HUX_API u32 HuxNodeIpGet(u32 dwNodeId)
{
    CNodePool& pool = g_nodePool;
    if (!pool.validId(dwNodeId)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(pool.m_lock);
    NodeRecord& r = pool.rec(dwNodeId);
    // Returns 0 for a free record, unlike HuxNodeLastIpGet, which returns the address kept after
    // removal; that one is 0 only if the record has not had a link since the table was made.
    return r.inUse ? r.peerIp : 0;
}

HUX_API u32 HuxNodeLastIpGet(u32 dwNodeId)
{
    CNodePool& pool = g_nodePool;
    if (!pool.validId(dwNodeId)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(pool.m_lock);
    return pool.rec(dwNodeId).peerIp;
}

HUX_API u32 HuxNodeLocalIpGet(u32 dwNodeId)
{
    CNodePool& pool = g_nodePool;
    if (!pool.validId(dwNodeId)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(pool.m_lock);
    NodeRecord& r = pool.rec(dwNodeId);
    if (!r.inUse || r.sock < 0) {
        return 0;
    }
    u32 ip = 0;
    u16 port = 0;
    if (!sockLocalAddr(r.sock, &ip, &port)) {
        // 0 means no link, and all ones means the socket query failed, so callers can tell the two
        // apart.
        return 0xFFFFFFFFu;
    }
    return ip;
}

HUX_API BOOL32 HuxGetNodeAddr(u32 dwNodeId, TNodeAddr* ptAddr)
{
    CNodePool& pool = g_nodePool;
    if (ptAddr == nullptr || !pool.validId(dwNodeId)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(pool.m_lock);
    NodeRecord& r = pool.rec(dwNodeId);
    if (!r.inUse || r.sock < 0) {
        return 0;
    }
    TNodeAddr a;
    memset(&a, 0, sizeof(a));
    // The caller's TNodeAddr is written only when both the local and the peer query succeed.
    if (!sockLocalAddr(r.sock, &a.dwLocalIp, &a.wLocalPort) ||
        !sockPeerAddr(r.sock, &a.dwPeerIp, &a.wPeerPort)) {
        return 0;
    }
    *ptAddr = a;
    return 1;
}

HUX_API void HuxNodeConnTest(u32 dwNodeId)
{
    CNodePool& pool = g_nodePool;
    // Id 0 does nothing. An id above the count tests every in-use node, pausing 50 between posts;
    // each peer's manager answers with HUX_NETSTATESTACK, which InstanceEntry logs.
    if (dwNodeId == 0) {
        return;
    }
    if (dwNodeId > pool.m_nodeCount) {
        HuxPrintf(1, 0, "Hux: this node is not exist, test all!\n");
        for (u32 id = 1; id <= pool.m_nodeCount; ++id) {
            if (HuxIsValidTcpNode(id)) {
                HuxPostMsg(NODE_MAN_INST_GID, HUX_NETSTATEST, nullptr, 0, id, NODE_MAN_INST_GID, 0, 1,
                           TYPE_POST, 2000);
                HuxTaskDelay(50);
            }
        }
        return;
    }
    if (HuxIsValidTcpNode(dwNodeId)) {
        HuxPostMsg(NODE_MAN_INST_GID, HUX_NETSTATEST, nullptr, 0, dwNodeId, NODE_MAN_INST_GID, 0, 1,
                   TYPE_POST, 2000);
    } else {
        HuxPrintf(1, 0, "Hux: this node is not an actived node!\n");
    }
}

HUX_API void HuxNodeShow(void)
{
    CNodePool& pool = g_nodePool;
    HuxPrintf(1, 0, "print CNodePool info:\n");
    HuxPrintf(1, 0, "-----------------------\n");
    HuxPrintf(1, 0, "Hux MSG compression supported\n");
    HuxPrintf(1, 0, "current max message waiting %d\n", g_dwCurMaxMsgWaiting);
    HuxPrintf(1, 0, "current max send interval %d\n", DispatchMaxSendInterval());
    HuxPrintf(1, 0, "current max recv interval %d\n", pool.m_curMaxRecvInterval);
    HuxPrintf(1, 0, "current max instance interval %d\n", g_dwCurMaxInsInterval);
    HuxPrintf(1, 0, "current max node num = %d\n", pool.m_nodeCount);
    // The post daemon waits with poll over every node: its set holds the whole table
    // plus the listening and loopback sockets.
    HuxPrintf(1, 0, "current max fdset size = %d\n", pool.m_nodeCount + 2);
    HuxPrintf(1, 0, "node server listen Sock = %d\n", pool.m_listenSock);
    HuxPrintf(1, 0, "node server listen Port = %d\n", pool.m_listenPort);
    HuxPrintf(1, 0, "node server localInSock = %d\n", pool.localInSock);
    HuxPrintf(1, 0, "node server localOutSock = %d\n", pool.localOutSock);
    HuxPrintf(1, 0, "telnetserver sock = %d\n", platform::telnetListenSock());
    HuxPrintf(1, 0, "telnetserver Port = %d\n", platform::telnetBoundPort());
    HuxPrintf(1, 0, "telnetserver client sock = %d\n", platform::telnetClientSock());
    u32 listed = 0;
    for (u32 id = 1; id <= pool.m_nodeCount; ++id) {
        // A copy of the fields shown, taken under the lock (the receive state is the
        // post daemon's and is not read here).
        struct
        {
            int sock;
            u32 compress, msgSend, msgRecv, maxSendTime;
            u8 cbNum, discHBs;
            u16 discTime, maxSendEvent, maxSendMsgLength;
            u16 cbApp[kMaxDiscCallbacks], cbIns[kMaxDiscCallbacks];
        } r;
        TNodeAddr addr;
        bool haveAddr;
        {
            std::lock_guard<std::mutex> lock(pool.m_lock);
            const NodeRecord& live = pool.rec(id);
            if (!live.inUse) {
                continue;
            }
            r.sock = live.sock;
            r.compress = live.compress;
            r.msgSend = live.msgSend;
            r.msgRecv = live.msgRecv;
            r.maxSendTime = live.maxSendTime;
            r.cbNum = live.cbNum;
            r.discHBs = live.discHBs;
            r.discTime = live.discTime;
            r.maxSendEvent = live.maxSendEvent;
            r.maxSendMsgLength = live.maxSendMsgLength;
            memcpy(r.cbApp, live.cbApp, sizeof(r.cbApp));
            memcpy(r.cbIns, live.cbIns, sizeof(r.cbIns));
            haveAddr = r.sock >= 0 && sockLocalAddr(r.sock, &addr.dwLocalIp, &addr.wLocalPort) &&
                       sockPeerAddr(r.sock, &addr.dwPeerIp, &addr.wPeerPort);
        }
        // listed counts only records in use, and printing happens after the lock is dropped, so a
        // slow log never holds the pool lock.
        ++listed;
        HuxPrintf(1, 0, "node=%d,sock=%d,", id, r.sock);
        HuxPrintf(1, 0, "msg compression=%s,", r.compress ? "TRUE" : "FALSE");
        if (haveAddr) {
            char a[16];
            char b[16];
            HuxPrintf(1, 0, "localAddr(%s@%d),", ipText(addr.dwLocalIp, a), addr.wLocalPort);
            HuxPrintf(1, 0, "peerAddr(%s@%d)\n", ipText(addr.dwPeerIp, b), addr.wPeerPort);
        }
        HuxPrintf(1, 0, "\tmsgSend=%d,msgRecv=%d,discCBNum=%d,discTime=%d,discHBs=%d\n", r.msgSend, r.msgRecv,
                  r.cbNum, r.discTime, r.discHBs);
        const char* name = HuxEventDesc(r.maxSendEvent);
        // Ticks are milliseconds on this host.
        HuxPrintf(1, 0, "\tMaxSendTime=%dms(%luticks), MaxSendEvent=%d(%s), MaxSendMsgLength=%d\n",
                  r.maxSendTime, static_cast<unsigned long>(r.maxSendTime), r.maxSendEvent,
                  name ? name : "null", r.maxSendMsgLength);
        if (r.cbNum > 0) {
            HuxPrintf(1, 0, "Disconnect inform apps: ");
            for (u8 i = 0; i < r.cbNum; ++i) {
                HuxPrintf(1, 0, "%d,%d ", r.cbApp[i], r.cbIns[i]);
            }
            HuxPrintf(1, 0, "\n");
        }
        if (listed % 20 == 0) {
            // Lets the log task drain, so that a long table does not overflow its queue.
            HuxTaskDelay(20);
        }
    }
    // The counters are read without the pool lock and are those zeroed when the node manager
    // powers on.
    HuxPrintf(
        1, 0,
        "Total node num listed is %d\nTotal node disconnect times is %d\nnode disconnect by ConnEcho is "
        "%d\nnode disconnect by app is %d\nnode disconnect by send fail is %d\nnode disconnect by recv fail "
        "is %d\n",
        listed, pool.m_discTotal, pool.m_discByEcho, pool.m_discByApp, pool.m_discBySendFail,
        pool.m_discByRecvFail);
}

}  // extern "C"
