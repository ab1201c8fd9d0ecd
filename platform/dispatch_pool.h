#pragma once
// The dispatch pool: one bounded queue of message blocks bound for nodes, served by the
// one dispatch task, which turns them into bytes on the nodes' sockets.
//
// The queue keeps the mailbox contract (whole records, a writer waits while it is full,
// the reader while it is empty) but lets the dispatch task take every waiting message
// at once: consecutive messages for one node then leave in a single send call, in
// queue order and with unchanged bytes. A send per message costs a system call each and
// caps a link far below what TCP on loopback carries.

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
    // Takes up to max blocks, waiting until at least one is there; 0 when closed and
    // empty.
    size_t take(CMessage** out, size_t max);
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
    u32 m_writersWaiting = 0;
};

CDispatchPool& DispatchPool();
