#pragma once
// The node pool: the table of node records, the listening socket, the loopback wake-up
// pair and the disconnect counters. One object per process (static storage); the table
// is allocated by HuxInit and kept for a later HuxInit.
//
// Ownership of a node's socket: whoever removes a node only shuts the socket down and
// hands the descriptor to the pool; the post daemon closes it once the dispatch task is
// not writing to it. So no thread ever reads or writes a descriptor number that was
// closed and given to a new connection meanwhile.

#include <mutex>
#include <vector>

#include "hux_types.h"
#include "node_recv.h"

namespace platform::detail {

constexpr u32 kMaxDiscCallbacks = 32;
// Receivers a node accepts; the last slot of the table stays free.
constexpr u32 kMaxDiscCallbacksUsed = 31;
// Instance number of a free receiver slot.
constexpr u16 kFreeCallbackIns = 0xFFFB;
// Heartbeat settings of an accepted link.
constexpr u16 kAcceptDiscTime = 10;
constexpr u8 kAcceptDiscHBs = 3;
// Socket buffers of every link.
constexpr int kNodeSockBufBytes = 262144;
// Compression is tried on every message to a link until this many attempts in a row did
// not shrink the body; then 1, 3, 7 ... up to kCompressMaxSkip messages go plain between
// attempts, and any attempt that shrinks starts over. A zlib call costs far more than
// sending a small body, so a stream of incompressible bodies would otherwise be limited by
// the poster's compression rather than by the link.
constexpr u32 kCompressMissesBeforeSkip = 8;
constexpr u32 kCompressMaxSkip = 4095;
// Bytes of one wake-up record on the loopback pair.
constexpr u32 kWakeRecordBytes = 44;

// One node, fields in the platform's order; guarded by the pool lock except rx, which
// only the post daemon touches.
struct NodeRecord
{
    u32 inUse;
    u32 active;
    u32 peerIp;  // network order; kept after removal
    int sock;    // -1 when closed
    u16 cbApp[kMaxDiscCallbacks];
    u16 cbIns[kMaxDiscCallbacks];
    u8 cbNum;
    u32 msgRecv;
    u32 msgSend;
    u16 discTime;   // heartbeat period in node-manager seconds; 0: none
    u16 hbCounter;  // seconds since the last heartbeat step
    u32 checkEnabled;
    u32 echoAnswered;
    u8 discHBs;
    u8 missed;
    u32 compress;  // 1: the peer accepts compressed bodies
    // Consecutive compression attempts on this link that did not shrink the body, and
    // messages still to send plain before the next attempt (see kCompressMissesBeforeSkip).
    u32 compressMisses;
    u32 compressSkip;
    u32 maxSendTime;
    u16 maxSendEvent;
    u16 maxSendMsgLength;
    // Raised by every registration: tells the post daemon and the dispatch task that
    // the record now holds another link than the one they looked at.
    u32 generation;
    // Receive state (post daemon only) and the generation it belongs to.
    FrameState rx;
    u32 rxGeneration;
};

}  // namespace platform::detail

// The process's node pool.
class CNodePool
{
public:
    CNodePool();
    CNodePool(const CNodePool&) = delete;
    CNodePool& operator=(const CNodePool&) = delete;

    // Allocates the table (first HuxInit); a table left from an earlier start stays
    // with its sizes. False on a count outside 1 to 10,240 or no memory.
    bool tableInit(u32 nodeCount);
    // Clears the listening port and every record (HuxInit step 16).
    void reset();
    u32 nodeCount() const { return m_nodeCount; }
    bool validId(u32 nodeId) const { return nodeId >= 1 && nodeId <= m_nodeCount; }
    platform::detail::NodeRecord& rec(u32 nodeId) { return m_nodes[nodeId - 1]; }

    std::mutex m_lock;
    platform::detail::NodeRecord* m_nodes = nullptr;
    u32 m_nodeCount = 0;
    int m_listenSock = -1;
    u16 m_listenPort = 0;
    int localInSock = -1;
    int localOutSock = -1;
    u32 m_lastId = 0;
    u16 m_discTotal = 0;
    u16 m_discByEcho = 0;
    u16 m_discBySendFail = 0;
    u16 m_discByRecvFail = 0;
    u16 m_discByApp = 0;
    u32 m_curMaxRecvInterval = 0;
    // Descriptors of removed nodes, shut down and waiting to be closed by the post
    // daemon; and the one the dispatch task is writing to (-1 when none).
    std::vector<int> m_closing;
    int m_sendingSock = -1;
    // Raised by every change of the socket set (links made or removed, listening socket,
    // loopback pair): the post daemon rebuilds its wait set only when it moved.
    u32 m_setVersion = 0;
};

// The one node pool.
CNodePool& NodePool();

namespace platform::detail {

// Removal of a node only if it still holds the link of that generation (a send or
// receive failure must not end a newer link that took the same id).
void nodeRemoveIfGeneration(u32 nodeId, u32 generation, u32 reason);
// Closes the shut-down descriptors of removed nodes except the one being written to.
// Caller holds the pool lock.
void nodeReapClosingLocked(CNodePool& pool);
// Prints "%u.%u.%u.%u" of a network-order address into buf (16 bytes).
const char* ipText(u32 ip, char* buf);

}  // namespace platform::detail
