#pragma once
// The dispatch pool: one bounded queue of message blocks bound for nodes, served by the
// one dispatch task, which turns them into bytes on the nodes' sockets.
//
// The queue keeps the mailbox contract (whole records, a writer waits while it is full,
// the reader while it is empty) but lets the dispatch task take every waiting message
// at once: consecutive messages for one node then leave in a single send call, in
// queue order and with unchanged bytes. A send per message costs a system call each and
// caps a link far below what TCP on loopback carries.
//
// When the queue is empty, no batch is being written and the previous message was posted
// a while ago (kDirectGapNs), a poster writes its message to the socket itself (tryDirect
// / endDirect) instead of waking the dispatch task: order is kept because nothing older is
// waiting or in flight, and a request-reply exchange saves a thread hand-over per message.
// Closely spaced posts keep going through the queue, where they are batched. Such a write never waits for the
// socket: what the socket does not take at once goes to the front of the queue for the dispatch task.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "hux_types.h"

struct CMessage;

class CDispatchPool
{
public:
    // Makes an empty, open queue of maxWaiting records (HuxInit's queue size).
    void open(u32 maxWaiting);
    // Queues a block; false when the queue is closed. Waits while the queue is full.
    bool put(CMessage* msg);
    // Takes up to max blocks, waiting until at least one is there and no direct write is
    // in flight; 0 when closed and empty. The caller then holds the writer's turn until
    // takeDone.
    size_t take(CMessage** out, size_t max);
    // Queues a block ahead of everything else (the unsent rest of a direct write). Only
    // the holder of a direct write may call it, once per write.
    void putFront(CMessage* msg);
    // Lets the caller write msg itself: true (and the writer's turn is the caller's) when
    // the queue is open and empty and no batch is being written. endDirect gives it back.
    bool tryDirect(u32 node);
    void endDirect();
    // The dispatch task's turn ends after it has written what take gave it.
    void takeDone();
    // Refuses further blocks and wakes every waiter; returns what was still queued.
    std::vector<CMessage*> close();

    // Counters shown by HuxDispatchShow, guarded by m_lock.
    u32 maxMsgWaiting = 0;
    u32 msgIncome = 0;
    u32 msgProcessed = 0;
    u32 msgWaitingTop = 0;
    u32 m_curNode = 0;
    u32 m_curMaxSendInterval = 0;
    u32 m_taskId = 0;

private:
    std::mutex m_lock;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::vector<CMessage*> m_ring;
    size_t m_head = 0;
    size_t m_count = 0;
    bool m_open = false;
    bool m_readerWaiting = false;
    // A batch or a direct message is being written to a socket: nobody else writes.
    bool m_writing = false;
    // Monotonic time of the last post, in nanoseconds.
    s64 m_lastPostNs = 0;
    // The unsent rest of a direct write, taken before anything in the ring.
    CMessage* m_front = nullptr;
    u32 m_writersWaiting = 0;
};

CDispatchPool& DispatchPool();
