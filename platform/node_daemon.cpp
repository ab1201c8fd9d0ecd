// The post daemon: one thread waits on the listening socket, the loopback wake-up
// socket and every node socket, accepts links and turns the bytes of each node into
// messages for the applications' mailboxes.
//
// Each readiness of a node costs one receive of up to kRecvChunkBytes into a buffer of
// the daemon, whatever message boundaries it holds; the framing (node_recv.h) keeps a
// partial header or body in the node's receive state until the next readiness. So a
// busy link is read in large pieces and an idle one costs only its small state.
#include <string.h>

#include <vector>

#include "app.h"
#include "app_table.h"
#include "compress.h"
#include "dispatch.h"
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

constexpr size_t kRecvChunkBytes = 256 * 1024;
// Bytes of one message dump line set (MsgDump2Buf's largest buffer).
constexpr int kDumpBytes = 6000;
// Connections taken per readiness of the listening socket.
constexpr int kAcceptPerWake = 64;

enum class SlotKind { Listen, Wake, Node };

struct Slot
{
    SlotKind kind;
    u32 nodeId;
    u32 generation;
};

// The daemon's wait set: the sockets and what each one is.
struct DaemonSet
{
    WaitSet waitSet;
    std::vector<Slot> slots;
};

void traceMessage(u32 nodeId, const CMessage* msg, const char* fmt, u32 a, u32 b, int bScreen, int bFile)
{
    static char dump[kDumpBytes];
    HuxTrcPrintf(bScreen, bFile, fmt, a, b);
    int n = MsgDump2Buf(dump, kDumpBytes, msg);
    if (n > 0) {
        HuxMsgTrace(bScreen, bFile, dump, u32(n));
    }
    (void)nodeId;
}

// Hands one finished message to its destination (step 7 and 8 of a receive).
void deliver(u32 nodeId, u32 peerIp, CMessage* msg)
{
    if (msg->type == TYPE_GLOBAL_SEND_ACK) {
        // The reply skips the application tasks, which restore compressed bodies: restore
        // it here, or HuxSend would hand its caller the compressed pack.
        u32 size = u32(sizeof(CMessage)) + msg->length;
        if (msg->event == HUX_COMPRESS_MSG && !HuxUnCompressMessagePack(&msg, &size)) {
            HuxLog(1,
                   "Hux: Message uncompress failed.\n \tsrcnode(%lu) dstnode(%lu) dstid(%lu) srcid(%lu) "
                   "type(%lu) "
                   "event(%lu) length(%lu)\n",
                   static_cast<unsigned long>(msg->srcnode), static_cast<unsigned long>(msg->dstnode),
                   static_cast<unsigned long>(msg->dstid), static_cast<unsigned long>(msg->srcid),
                   static_cast<unsigned long>(msg->type), static_cast<unsigned long>(msg->event),
                   static_cast<unsigned long>(msg->length));
            HuxFreeMem(msg);
            return;
        }
        HuxGlobalReplyStore(msg->content, msg->length);
        HuxFreeMem(msg);
        return;
    }
    u16 appId = GETAPP(msg->dstid);
    CApp* app = AppTableGet(appId);
    char ip[16];
    if (app == nullptr) {
        ipText(peerIp, ip);
        static char dump[kDumpBytes];
        HuxTrcPrintf(1, 1, "\nHux: node %d (%s) recv msg to unexist app%d\n", nodeId, ip, appId);
        int n = MsgDump2Buf(dump, kDumpBytes, msg);
        if (n > 0) {
            HuxMsgTrace(1, 1, dump, u32(n));
        }
        HuxFreeMem(msg);
        return;
    }
    if (app->GetMsgWaitingNum() >= app->maxWaiting) {
        HuxFreeMem(msg);
        ipText(peerIp, ip);
        HuxLog(1, "Hux: node%d (%s) recv msg to app%d dropped\n", nodeId, ip, appId);
        __atomic_fetch_add(&app->msgdropped, 1u, __ATOMIC_RELAXED);
        return;
    }
    // Drop-when-full again: another poster may have filled the mailbox meanwhile, and
    // the post daemon must never block on an application.
    AppMailboxPut(app, msg, 1, 0);
}

// Connects the framing of one node to the platform: blocks from the platform pool,
// counters, traces and delivery.
class NodeSink : public FrameSink
{
public:
    NodeSink(u32 nodeId, u32 peerIp, NodeRecord& rec) : m_nodeId(nodeId), m_peerIp(peerIp), m_rec(rec) {}

    void* beginMessage(const CMessage& head, u8** body) override
    {
        CMessage* msg = static_cast<CMessage*>(HuxAllocMem(u32(sizeof(CMessage)) + head.length));
        if (msg == nullptr) {
            return nullptr;
        }
        *msg = head;
        msg->srcnode = m_nodeId;
        msg->dstnode = 0;
        msg->content = head.length != 0 ? reinterpret_cast<u8*>(msg + 1) : nullptr;
        *body = msg->content;
        return msg;
    }

    void messageDone(void* token) override
    {
        CMessage* msg = static_cast<CMessage*>(token);
        __atomic_fetch_add(&m_rec.msgRecv, 1u, __ATOMIC_RELAXED);
        if (platform::logRcvTraceOn()) {
            traceMessage(m_nodeId, msg, "\nHux: message received from node %d\n", m_nodeId, 0, 1, 1);
        }
        deliver(m_nodeId, m_peerIp, msg);
    }

    void lengthError(const CMessage& head) override
    {
        char ip[16];
        ipText(m_peerIp, ip);
        const char* fmt =
            "Hux: NodeMsgRcv() encountered length error, message from node%d (%s), length=%d, alias "
            "length=%d.\n";
        HuxPrintf(1, 0, fmt, m_nodeId, ip, head.length, 0);
        HuxLog(1, fmt, m_nodeId, ip, head.length, 0);
    }

    void allocFailed(const CMessage& head) override
    {
        char ip[16];
        ipText(m_peerIp, ip);
        const char* fmt =
            "Hux: NodeMsgRcv() encountered length error(HuxAllocMem return NULL), message from "
            "node%d (%s), length=%d, alias length=%d.\n";
        HuxPrintf(1, 0, fmt, m_nodeId, ip, head.length, 0);
        HuxLog(1, fmt, m_nodeId, ip, head.length, 0);
    }

private:
    u32 m_nodeId;
    u32 m_peerIp;
    NodeRecord& m_rec;
};

std::vector<u8>& recvBuffer()
{
    static std::vector<u8> buf(kRecvChunkBytes);
    return buf;
}

// Frees the partial message of a receive state (post daemon only).
void rxDiscard(FrameState& rx)
{
    void* token = frameReset(rx);
    if (token != nullptr) {
        HuxFreeMem(token);
    }
}

// Receive of one node whose record holds the link of generation gen.
void nodeReceive(int sock, u32 nodeId, u32 gen)
{
    CNodePool& pool = NodePool();
    u32 peerIp;
    NodeRecord* rec;
    {
        std::lock_guard<std::mutex> lock(pool.m_lock);
        rec = &pool.rec(nodeId);
        if (!rec->inUse || rec->generation != gen || rec->sock != sock) {
            return;
        }
        peerIp = rec->peerIp;
        if (rec->rxGeneration != gen) {
            if (rec->rx.midMessage()) {
                HuxLog(1, "Hux: Found an corrupted node!\n");
            }
            rxDiscard(rec->rx);
            rec->rxGeneration = gen;
        }
    }
    std::vector<u8>& buf = recvBuffer();
    u32 t0 = HuxTickGet();
    int err = 0;
    long n = sockRecvOnce(sock, buf.data(), buf.size(), &err);
    u32 took = HuxTickGet() - t0;
    if (took > pool.m_curMaxRecvInterval) {
        pool.m_curMaxRecvInterval = took;
    }
    if (n < 0 && sockErrorIsInterrupt(err)) {
        return;
    }
    if (n <= 0) {
        bool midBody = rec->rx.token != nullptr;
        rxDiscard(rec->rx);
        char ip[16];
        ipText(peerIp, ip);
        const char* fmt = midBody ? "Hux: node %d (%s) recv msg failed, will be deleted. SockErr=%d\n"
                                  : "Hux: node %d (%s) recv msg fail, will be deleted. SockErr=%d\n";
        HuxPrintf(1, 0, fmt, nodeId, ip, err);
        HuxLog(1, fmt, nodeId, ip, err);
        nodeRemoveIfGeneration(nodeId, gen, NODE_DISC_BY_RECVFAIL);
        return;
    }
    NodeSink sink(nodeId, peerIp, *rec);
    frameFeed(rec->rx, buf.data(), size_t(n), sink);
}

void registerAccepted(int s, u32 peerIp, u16 listenPort);

void acceptLink(CNodePool& pool)
{
    int listenSock;
    u16 listenPort;
    {
        std::lock_guard<std::mutex> lock(pool.m_lock);
        listenSock = pool.m_listenSock;
        listenPort = pool.m_listenPort;
    }
    if (listenSock < 0) {
        return;
    }
    for (int taken = 0; taken < kAcceptPerWake; ++taken) {
        u32 peerIp = 0;
        int err = 0;
        int s = tcpAccept(listenSock, &peerIp, &err);
        if (s < 0) {
            if (!sockErrorIsInterrupt(err)) {
                HuxLog(1, "Hux : PostDaemon accept sock connect fail\n");
            }
            return;
        }
        registerAccepted(s, peerIp, listenPort);
    }
}

void registerAccepted(int s, u32 peerIp, u16 listenPort)
{
    NodeSockOptionsSet(s, "\nHux: ConnectTcp: set sock option fail  %d\n",
                       "\nHux: ConnectTcp: set sock option fail  %d\n");
    char ip[16];
    ipText(peerIp, ip);
    u32 id = NodeRegister(s, peerIp, kAcceptDiscTime, kAcceptDiscHBs);
    if (id == 0) {
        HuxLog(1, "Hux: client %s accepted but regist to node pool failed, will be closed.\n", ip);
        sockCloseFd(s);
        return;
    }
    HuxLog(3, "Hux: client %s accepted on port %d, the nodeid = %d\n", ip, listenPort, id);
}

// Closes everything the daemon owns when the platform quits.
void daemonShutdown(CNodePool& pool)
{
    std::lock_guard<std::mutex> lock(pool.m_lock);
    if (pool.m_listenSock >= 0) {
        sockCloseFd(pool.m_listenSock);
        pool.m_listenSock = -1;
    }
    for (u32 id = 1; id <= pool.m_nodeCount; ++id) {
        NodeRecord& r = pool.rec(id);
        rxDiscard(r.rx);
        if (r.inUse && r.sock >= 0) {
            sockShutdown(r.sock);
            pool.m_closing.push_back(r.sock);
        }
        r.sock = -1;
        r.inUse = 0;
        r.active = 0;
    }
    nodeReapClosingLocked(pool);
}

}  // namespace

extern "C" {

HUX_API void SockChangeNotify(void)
{
    static const u8 wake[kWakeRecordBytes] = {};
    int s = NodePool().localInSock;
    if (s >= 0) {
        // A full loopback buffer already holds a wake-up: never block here.
        sockSendNoWait(s, wake, sizeof(wake));
    }
}

HUX_API u32 SvrFdSet(void* ptSet)
{
    DaemonSet& set = *static_cast<DaemonSet*>(ptSet);
    CNodePool& pool = NodePool();
    set.waitSet.clear();
    set.slots.clear();
    std::lock_guard<std::mutex> lock(pool.m_lock);
    nodeReapClosingLocked(pool);
    if (pool.m_listenSock >= 0) {
        set.waitSet.add(pool.m_listenSock);
        set.slots.push_back(Slot{SlotKind::Listen, 0, 0});
    }
    if (pool.localOutSock >= 0) {
        set.waitSet.add(pool.localOutSock);
        set.slots.push_back(Slot{SlotKind::Wake, 0, 0});
    }
    for (u32 id = 1; id <= pool.m_nodeCount; ++id) {
        NodeRecord& r = pool.rec(id);
        if (r.inUse && r.active && r.sock >= 0) {
            set.waitSet.add(r.sock);
            set.slots.push_back(Slot{SlotKind::Node, id, r.generation});
        } else if (!r.inUse && r.rx.midMessage()) {
            // A link removed in the middle of a message leaves nothing behind.
            rxDiscard(r.rx);
        }
    }
    return u32(set.waitSet.size());
}

HUX_API void NodeMsgRcv(int hSock, u32 dwNodeId)
{
    CNodePool& pool = NodePool();
    u32 gen = 0;
    bool known = false;
    u32 peerIp = 0;
    if (pool.validId(dwNodeId)) {
        std::lock_guard<std::mutex> lock(pool.m_lock);
        NodeRecord& r = pool.rec(dwNodeId);
        known = r.inUse != 0;
        gen = r.generation;
        peerIp = r.peerIp;
    }
    if (!known) {
        char ip[16];
        ipText(peerIp, ip);
        HuxLog(255, "Hux: Node %d (%s) not exist but message received.\n", dwNodeId, ip);
        __atomic_fetch_add(&dwGloFailPostApp, 1u, __ATOMIC_RELAXED);
        return;
    }
    nodeReceive(hSock, dwNodeId, gen);
}

HUX_API void NodeMsgDispatch(int hSock)
{
    u8 buf[kWakeRecordBytes * 64];
    int err = 0;
    long n = sockRecvOnce(hSock, buf, sizeof(buf), &err);
    if (n > 0 || (n < 0 && sockErrorIsInterrupt(err))) {
        return;
    }
    CNodePool& pool = NodePool();
    std::lock_guard<std::mutex> lock(pool.m_lock);
    if (pool.localOutSock == hSock) {
        sockCloseFd(hSock);
        pool.localOutSock = -1;
        ++pool.m_setVersion;
    }
}

HUX_API void* PostDaemon(void* pParam)
{
    (void)pParam;
    CNodePool& pool = NodePool();
    DaemonSet set;
    u32 builtVersion = 0;
    bool built = false;
    while (!HuxIsQuitting()) {
        bool rebuild;
        {
            std::lock_guard<std::mutex> lock(pool.m_lock);
            rebuild = !built || builtVersion != pool.m_setVersion || !pool.m_closing.empty();
            builtVersion = pool.m_setVersion;
        }
        if (rebuild) {
            SvrFdSet(&set);
            built = true;
        }
        int ready = set.waitSet.wait(-1);
        if (HuxIsQuitting()) {
            break;
        }
        if (ready <= 0) {
            if (ready < 0 && sockErrorIsInterrupt(sockLastError())) {
                continue;
            }
            HuxTaskDelay(100);
            continue;
        }
        for (size_t i = 0; i < set.slots.size(); ++i) {
            if (!set.waitSet.ready(i)) {
                continue;
            }
            const Slot& slot = set.slots[i];
            switch (slot.kind) {
                case SlotKind::Listen: acceptLink(pool); break;
                case SlotKind::Node:
                    nodeReceive(set.waitSet.socketAt(i), slot.nodeId, slot.generation);
                    break;
                case SlotKind::Wake: NodeMsgDispatch(set.waitSet.socketAt(i)); break;
            }
        }
    }
    daemonShutdown(pool);
    u32 taskId = HuxTaskSelfID();
    platform::taskRegistry().Unregister(taskId);
    HuxPrintf(1, 0, "[PostDaemon] del task[%x]\n", taskId);
    return nullptr;
}

}  // extern "C"
