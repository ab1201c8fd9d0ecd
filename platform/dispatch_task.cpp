// The dispatch task: takes the messages queued for nodes and writes them to the nodes'
// sockets, several consecutive messages for one node in one send call.
#include <string.h>

#include <vector>

#include "app_table.h"
#include "compress.h"
#include "dispatch.h"
#include "dispatch_pool.h"
#include "log.h"
#include "mem_pool.h"
#include "message.h"
#include "node.h"
#include "node_pool.h"
#include "node_recv.h"
#include "node_sock.h"
#include "os_layer.h"

using namespace platform::detail;

namespace {

// Messages taken from the queue at once, and the largest batch of bytes sent in one call
// (one message of the largest body always fits).
constexpr size_t kTakeMax = 256;
// Checked before each append, so a batch may pass this size by one message; the reserve in
// DispatchTaskEntry covers that message's head and largest body.
constexpr size_t kBatchBytes = 256 * 1024;
constexpr int kDumpBytes = 6000;

// Queue size for the next DispatchSysInit: 1024 until DispatchQueueSizeSet changes it.
u32 g_queueSize = 1024;

// Type of a block that holds the unsent rest of a direct write: raw bytes for the link,
// already in wire form. Its srcid holds the generation of the link it belongs to.
constexpr u16 kRawContinuation = 0xFFFF;

// Messages of one node waiting in the send buffer.
struct Batch
{
    // bytes holds the concatenated wire images and msgs the blocks behind them, which stay
    // allocated until the send is over.
    u32 node = 0;
    std::vector<u8> bytes;
    std::vector<CMessage*> msgs;
};

// Frees each block and empties the vector so the batch can be reused.
void freeAll(std::vector<CMessage*>& msgs)
{
    for (CMessage* m : msgs) {
        HuxFreeMem(m);
    }
    msgs.clear();
}

void traceSend(u32 node, CMessage* msg)
{
    HuxPrintf(1, 0, "Hux : Start Send a massage to node %d\r\n", node);
    HuxTrcPrintf(1, 1, "\nHux: message send to node %d\n", node);
    // A single static buffer: in this code only the dispatch task calls traceSend.
    static char dump[kDumpBytes];
    int n = MsgDump2Buf(dump, kDumpBytes, msg);
    if (n > 0) {
        HuxMsgTrace(1, 1, dump, u32(n));
    }
}

// Writes the batch to its node and frees its messages. With onlyGeneration set, the
// batch belongs to that link alone and is dropped if the node now holds another one.
void flush(Batch& batch, bool trace, const u32* onlyGeneration = nullptr)
{
    // An empty batch returns at once, so callers may flush without checking.
    if (batch.msgs.empty()) {
        return;
    }
    CNodePool& pool = NodePool();
    CDispatchPool& dp = DispatchPool();
    u32 node = batch.node;
    int sock = -1;
    u32 gen = 0;
    u32 peerIp = 0;
    {
        std::lock_guard<std::mutex> lock(pool.m_lock);
        NodeRecord& r = pool.rec(node);
        peerIp = r.peerIp;
        // The socket and link generation are read under the lock; the generation lets the later
        // updates and removal apply only to this same link.
        if (r.inUse && r.sock >= 0 && (onlyGeneration == nullptr || *onlyGeneration == r.generation)) {
            sock = r.sock;
            gen = r.generation;
            // The post daemon leaves this descriptor open until the send is over.
            pool.m_sendingSock = sock;
        }
    }
    char ip[16];
    ipText(peerIp, ip);
    // With no usable socket, each message is logged and counted on its own, then all are freed
    // unsent.
    if (sock < 0) {
        for (size_t i = 0; i < batch.msgs.size(); ++i) {
            HuxLog(255, "Hux: dispatch task to node %d (%s) not exists.\n", node, ip);
            __atomic_fetch_add(&dwGloFailDispNode, 1u, __ATOMIC_RELAXED);
        }
        freeAll(batch.msgs);
        batch.bytes.clear();
        return;
    }
    u32 t0 = HuxTickGet();
    // One blocking send of the whole batch, timed in ticks.
    BOOL32 ok = HuxSockSend(sock, batch.bytes.data(), u32(batch.bytes.size()));
    u32 took = HuxTickGet() - t0;
    bool reap = false;
    {
        std::lock_guard<std::mutex> lock(pool.m_lock);
        pool.m_sendingSock = -1;
        reap = !pool.m_closing.empty();
        NodeRecord& r = pool.rec(node);
        // Statistics are kept only for a successful send on the unchanged link; the event is that
        // of the last message (unwrapped if compressed) and the length is capped, so 70000 bytes
        // show as 65535.
        if (ok && r.inUse && r.generation == gen && took >= r.maxSendTime) {
            CMessage* last = batch.msgs.back();
            r.maxSendTime = took;
            r.maxSendEvent = last->event == HUX_COMPRESS_MSG ? HuxGetOriginEvent(last) : last->event;
            r.maxSendMsgLength = u16(batch.bytes.size() > 0xFFFF ? 0xFFFF : batch.bytes.size());
        }
    }
    if (ok) {
        if (trace) {
            HuxPrintf(1, 0, "Hux : End Send a massage to node %d\r\n", node);
        }
        // Highest send time across all nodes, read by DispatchMaxSendInterval.
        if (took > dp.m_curMaxSendInterval) {
            dp.m_curMaxSendInterval = took;
        }
    } else {
        int err = sockLastError();
        HuxLog(1, "Hux:  Dispatchtask send message to node %d (%s) fail.\n", node, ip);
        HuxLog(1, "\nHux: send errno = %d\n", err);
        if (trace) {
            HuxPrintf(1, 0, "Hux : End Send a massage to node %d error\r\n", node);
        }
        // The node is removed only if it still holds the link that failed, so a link reconnected
        // meanwhile is kept.
        nodeRemoveIfGeneration(node, gen, NODE_DISC_BY_SENDFAIL);
    }
    if (reap) {
        // A node went away while this send ran: let the post daemon close its socket.
        SockChangeNotify();
    }
    // Blocks are freed whether the send succeeded or not.
    freeAll(batch.msgs);
    batch.bytes.clear();
}

// Checks one message and adds its wire image to the batch; false when it was refused
// (and freed).
bool admit(CMessage* msg)
{
    CNodePool& pool = NodePool();
    // Refused blocks are freed here, so a false return means the caller must drop the pointer.
    if (msg->length > MAX_MSG_LEN) {
        char ip[16];
        HuxLog(
            1,
            "Hux: dispatch task to node %d (%s) message length error, message length=%d, alias length=%d.\n",
            msg->dstnode, ipText(HuxNodeLastIpGet(msg->dstnode), ip), msg->length, msg->aliaslen);
        HuxFreeMem(msg);
        return false;
    }
    // Node 0 belongs to an application mailbox; this range check also keeps pool.rec(node) in
    // range for flush and the direct write.
    if (msg->dstnode == 0 || msg->dstnode > pool.m_nodeCount) {
        HuxLog(1, "Hux: system error: internal message to out dispatch queue\n");
        HuxLog(1, "pMsg srcnode(%d) dstnode(%d) dstid(%d) srcid(%d) type(%d) event(%d) length(%d)\n",
               msg->srcnode, msg->dstnode, msg->dstid, msg->srcid, msg->type, msg->event, msg->length);
        HuxFreeMem(msg);
        return false;
    }
    return true;
}

void append(Batch& batch, CMessage* msg)
{
    size_t at = batch.bytes.size();
    // A continuation is already in wire form, so its bytes are copied as they are, with no head.
    if (msg->type == kRawContinuation) {
        batch.bytes.resize(at + msg->length);
        memcpy(batch.bytes.data() + at, msg->content, msg->length);
        batch.msgs.push_back(msg);
        return;
    }
    // Head, then body: a body of 100 bytes adds kWireHeadBytes + 100; alias bytes are never put on
    // the wire.
    batch.bytes.resize(at + kWireHeadBytes + msg->length);
    platform::wire::encodeHead(*msg, batch.bytes.data() + at);
    if (msg->length != 0) {
        memcpy(batch.bytes.data() + at + kWireHeadBytes, msg->content, msg->length);
    }
    batch.msgs.push_back(msg);
}

}  // namespace

bool DispatchWriteDirect(CMessage* pMsg)
{
    // While send tracing is on, every message goes through the dispatch task, which traces and
    // flushes each one.
    if (platform::logSendTraceOn()) {
        return false;
    }
    CDispatchPool& dp = DispatchPool();
    u32 node = pMsg->dstnode;
    // Declined after a post within kDirectGapNs or while anything is queued or being written; the
    // caller then queues the message.
    if (!dp.tryDirect(node)) {
        return false;
    }
    // A refused message was freed by admit; true tells the caller not to queue it.
    if (!admit(pMsg)) {
        dp.endDirect();
        return true;
    }
    CNodePool& pool = NodePool();
    int sock = -1;
    u32 gen = 0;
    u32 peerIp = 0;
    {
        std::lock_guard<std::mutex> lock(pool.m_lock);
        NodeRecord& r = pool.rec(node);
        peerIp = r.peerIp;
        if (r.inUse && r.sock >= 0) {
            sock = r.sock;
            gen = r.generation;
            pool.m_sendingSock = sock;
        }
    }
    char ip[16];
    if (sock < 0) {
        HuxLog(255, "Hux: dispatch task to node %d (%s) not exists.\n", node, ipText(peerIp, ip));
        __atomic_fetch_add(&dwGloFailDispNode, 1u, __ATOMIC_RELAXED);
        HuxFreeMem(pMsg);
        dp.endDirect();
        return true;
    }
    u32 total = kWireHeadBytes + pMsg->length;
    // Reused by each thread across posts, so it grows to that thread's largest message only once.
    thread_local std::vector<u8> wire;
    wire.resize(total);
    platform::wire::encodeHead(*pMsg, wire.data());
    if (pMsg->length != 0) {
        memcpy(wire.data() + kWireHeadBytes, pMsg->content, pMsg->length);
    }
    u32 t0 = HuxTickGet();
    long sent;
    // A non-blocking send, retried only when a signal interrupted it.
    do {
        sent = sockSendNoWait(sock, wire.data(), total);
    } while (sent < 0 && sockErrorIsSignal(sockLastError()));
    int err = sent < 0 ? sockLastError() : 0;
    // An error that sockErrorIsInterrupt accepts counts as 0 bytes sent, not as a failure.
    bool failed = sent < 0 && !sockErrorIsInterrupt(err);
    u32 done = sent > 0 ? u32(sent) : 0;
    // With total 1000 and 600 sent, a 400-byte continuation carrying the link generation in srcid
    // goes to the front of the queue, so nothing overtakes it; if no block is free the rest is
    // sent with a blocking sockSendAll.
    if (!failed && done < total) {
        // The socket is full: the rest goes first in the queue, for the dispatch task.
        CMessage* rest = static_cast<CMessage*>(HuxAllocMem(u32(sizeof(CMessage)) + total - done));
        if (rest != nullptr) {
            rest->type = kRawContinuation;
            rest->dstnode = node;
            rest->srcid = gen;
            rest->event = pMsg->event;
            rest->length = u16(total - done);
            rest->content = reinterpret_cast<u8*>(rest + 1);
            memcpy(rest->content, wire.data() + done, total - done);
            // Queued before endDirect, so a waiting dispatch task is woken and finds it.
            dp.putFront(rest);
        } else {
            failed = !sockSendAll(sock, wire.data() + done, total - done, &err);
        }
    }
    u32 took = HuxTickGet() - t0;
    bool reap;
    {
        std::lock_guard<std::mutex> lock(pool.m_lock);
        pool.m_sendingSock = -1;
        reap = !pool.m_closing.empty();
        NodeRecord& r = pool.rec(node);
        if (!failed && r.inUse && r.generation == gen && took >= r.maxSendTime) {
            r.maxSendTime = took;
            r.maxSendEvent = pMsg->event == HUX_COMPRESS_MSG ? HuxGetOriginEvent(pMsg) : pMsg->event;
            r.maxSendMsgLength = u16(total > 0xFFFF ? 0xFFFF : total);
        }
    }
    if (failed) {
        HuxLog(1, "Hux: sock send error, errno %d\n", err);
        HuxLog(1, "Hux:  Dispatchtask send message to node %d (%s) fail.\n", node, ipText(peerIp, ip));
        HuxLog(1, "\nHux: send errno = %d\n", err);
        nodeRemoveIfGeneration(node, gen, NODE_DISC_BY_SENDFAIL);
    } else if (took > dp.m_curMaxSendInterval) {
        dp.m_curMaxSendInterval = took;
    }
    // The original block is always freed; a continuation holds its own copy of the unsent bytes.
    HuxFreeMem(pMsg);
    dp.endDirect();
    if (reap) {
        SockChangeNotify();
    }
    return true;
}

void DispatchQueueSizeSet(u32 dwQueSize)
{
    g_queueSize = dwQueSize;
}

u32 DispatchMaxSendInterval()
{
    return DispatchPool().m_curMaxSendInterval;
}

extern "C" {

HUX_API void* DispatchTaskEntry(void* pPool)
{
    CDispatchPool& dp = *static_cast<CDispatchPool*>(pPool);
    CMessage* taken[kTakeMax];
    Batch batch;
    batch.bytes.reserve(kBatchBytes + kWireHeadBytes + MAX_MSG_LEN);
    for (;;) {
        size_t n = dp.take(taken, kTakeMax);
        // take gives 0 only when the pool is closed and empty; the loop then ends, frees whatever
        // is left and unregisters the task.
        if (n == 0) {
            HuxLog(1, "Hux: dispatch task HuxRevMsg fail, ret=%d, lenrcv=%d, errno:%d.\n", 0, 0, 0);
            HuxPrintf(1, 0, "Hux: dispatch task HuxRevMsg fail, ret=%d, lenrcv=%u, errno:%d.\n", 0, 0u, 0);
            break;
        }
        bool trace = platform::logSendTraceOn();
        for (size_t i = 0; i < n; ++i) {
            CMessage* msg = taken[i];
            // The quit record is the only message with node 0 in this queue; an
            // ordinary HUX_QUIT event bound for a node is sent like any other.
            if (msg->event == HUX_QUIT && msg->dstnode == 0) {
                flush(batch, trace);
                HuxFreeMem(msg);
                for (size_t j = i + 1; j < n; ++j) {
                    HuxFreeMem(taken[j]);
                }
                std::vector<CMessage*> left = dp.close();
                freeAll(left);
                HuxPrintf(1, 0, "DispatchTask exit\n");
                platform::taskRegistry().Unregister(HuxTaskSelfID());
                return nullptr;
            }
            // A continuation goes out alone, after the current batch, and only on the link whose
            // generation it carries; on any other link it is dropped.
            if (msg->type == kRawContinuation) {
                flush(batch, trace);
                batch.node = msg->dstnode;
                u32 gen = msg->srcid;
                append(batch, msg);
                flush(batch, trace, &gen);
                continue;
            }
            if (!admit(msg)) {
                continue;
            }
            // A new batch starts when the node changes or the size limit is reached, so each
            // node's messages keep their queue order.
            if (batch.node != msg->dstnode || batch.bytes.size() >= kBatchBytes) {
                flush(batch, trace);
                batch.node = msg->dstnode;
            }
            if (trace) {
                traceSend(msg->dstnode, msg);
            }
            append(batch, msg);
            // When tracing, every message is sent on its own so its trace lines bracket exactly
            // one send.
            if (trace) {
                flush(batch, trace);
            }
        }
        flush(batch, trace);
        // Given back only after the last flush, so no direct write can interleave with this batch.
        dp.takeDone();
    }
    std::vector<CMessage*> left = dp.close();
    freeAll(left);
    platform::taskRegistry().Unregister(HuxTaskSelfID());
    return nullptr;
}

HUX_API BOOL32 DispatchSysInit(void)
{
    CDispatchPool& dp = DispatchPool();
    // Resets the counters and makes an empty ring of g_queueSize records.
    dp.open(g_queueSize);
    u32 taskId = 0;
    TASKHANDLE task =
        HuxTaskCreate(DispatchTaskEntry, "HuxDispatchTask", HUX_PRI_HIGHEST, 40960, &dp, 0, &taskId);
    // The result is 1 whether or not the task was created; a handle that the registry refuses is
    // closed.
    if (task != nullptr) {
        dp.m_taskId = taskId;
        if (!platform::taskRegistry().Register(task, taskId, "HuxDispatchTask")) {
            platform::taskHandleClose(task);
        }
    }
    return 1;
}

HUX_API void DispatchSysExit(void)
{
    // The block comes zero-filled, so dstnode is 0: the mark the dispatch task uses to tell the
    // quit record from a HUX_QUIT bound for a node.
    CMessage* msg = static_cast<CMessage*>(HuxAllocMem(sizeof(CMessage)));
    if (msg == nullptr) {
        HuxPrintf(1, 0, "[hux]CDispatchPool::Quit error du to HuxAllocMem return NULL\n");
        return;
    }
    msg->event = HUX_QUIT;
    // put waits while the queue is full and fails only when the pool is already closed.
    if (!DispatchPool().put(msg)) {
        HuxFreeMem(msg);
        HuxPrintf(1, 0, "Hux: send message to mailbox failed in HuxQuit().\n");
    }
}

HUX_API void HuxDispatchShow(void)
{
    CDispatchPool& dp = DispatchPool();
    HuxPrintf(1, 0, "print CDispatchPool state:\n");
    HuxPrintf(1, 0, "---------------------------------\n");
    HuxPrintf(1, 0, "current dipatchtask id %d\n", 0);
    HuxPrintf(1, 0, "current send message to node %d\n", dp.m_curNode);
    HuxPrintf(1, 0, "maxMsgWaiting %d\n", dp.maxMsgWaiting);
    HuxPrintf(1, 0, "msgIncome %d\n", dp.msgIncome);
    HuxPrintf(1, 0, "msgProcessed %d\n", dp.msgProcessed);
    HuxPrintf(1, 0, "msgWaitingTop %d\n", dp.msgWaitingTop);
}

}  // extern "C"
