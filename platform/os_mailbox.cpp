// Mailboxes: a bounded byte ring under one mutex, with the contract of the pipe it
// stands for. Capacity is count x (length + 24) bytes; records are copied in and out
// whole under the lock, so pointer records never interleave. Readers and writers only
// touch the condition variables when someone is actually waiting, so an uncontended
// post costs a lock and a copy, no system call.
//
// Closing marks the mailbox closed and wakes every waiter with a failure; the memory
// goes when the last call inside it has left.
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "os_layer.h"

namespace platform {
namespace {

// Largest ring a mailbox may ask for; far above any platform queue (10,240 records).
constexpr u64 kMaxCapacityBytes = 1ull << 30;
// Lock-free looks at the ring before a reader goes to sleep: a writer that is about to
// post saves the sleep and the wake-up.
constexpr int kReaderSpins = 200;

struct Mailbox
{
    std::mutex lock;
    std::condition_variable notEmpty;
    std::condition_variable notFull;
    u8 *ring = nullptr;
    u32 capacity = 0;
    u32 head = 0;   // next byte to read
    u32 tail = 0;   // next byte to write
    std::atomic<u32> used{0};
    u32 readersWaiting = 0;
    u32 writersWaiting = 0;
    u32 inside = 0; // calls currently using the mailbox
    bool closed = false;

    ~Mailbox() { delete[] ring; }

    void put(const u8 *src, u32 len)
    {
        u32 first = std::min(len, capacity - tail);
        std::memcpy(ring + tail, src, first);
        std::memcpy(ring, src + first, len - first);
        tail = (tail + len) % capacity;
        used.store(used.load(std::memory_order_relaxed) + len, std::memory_order_release);
    }

    void take(u8 *dst, u32 len)
    {
        u32 first = std::min(len, capacity - head);
        std::memcpy(dst, ring + head, first);
        std::memcpy(dst + first, ring, len - first);
        head = (head + len) % capacity;
        used.store(used.load(std::memory_order_relaxed) - len, std::memory_order_release);
    }
};

// Leaves a call; frees a closed mailbox when this was the last call inside it.
void leave(std::unique_lock<std::mutex> &g, Mailbox *mb)
{
    --mb->inside;
    bool gone = mb->closed && mb->inside == 0;
    g.unlock();
    if (gone) {
        delete mb;
    }
}

} // namespace
} // namespace platform

using platform::Mailbox;

extern "C" {

BOOL32 HuxCreateMailbox(const char * /*szName*/, u32 dwMsgNumber, u32 dwMsgLength, MAILBOXID *phReadID,
                        MAILBOXID *phWriteID)
{
    if (phReadID == nullptr || phWriteID == nullptr) {
        return FALSE;
    }
    *phReadID = nullptr;
    *phWriteID = nullptr;
    u64 capacity = static_cast<u64>(dwMsgNumber) * (static_cast<u64>(dwMsgLength) + HUX_MAILBOX_RECORD_ALLOWANCE);
    if (capacity == 0 || capacity > platform::kMaxCapacityBytes) {
        return FALSE;
    }
    auto *mb = new (std::nothrow) Mailbox;
    if (mb == nullptr) {
        return FALSE;
    }
    mb->ring = new (std::nothrow) u8[capacity];
    if (mb->ring == nullptr) {
        delete mb;
        return FALSE;
    }
    mb->capacity = static_cast<u32>(capacity);
    *phReadID = mb;
    *phWriteID = mb;
    return TRUE;
}

void HuxCloseMailbox(MAILBOXID hReadID, MAILBOXID hWriteID)
{
    auto *mb = static_cast<Mailbox *>(hReadID != nullptr ? hReadID : hWriteID);
    if (mb == nullptr) {
        return;
    }
    std::unique_lock<std::mutex> g(mb->lock);
    if (mb->closed) {
        return;
    }
    mb->closed = true;
    bool gone = mb->inside == 0;
    mb->notEmpty.notify_all();
    mb->notFull.notify_all();
    g.unlock();
    if (gone) {
        delete mb;
    }
}

BOOL32 HuxSndMsg(MAILBOXID hWriteID, const void *pMsg, u32 dwLen, int /*nTimeout*/)
{
    auto *mb = static_cast<Mailbox *>(hWriteID);
    if (mb == nullptr || pMsg == nullptr) {
        return FALSE;
    }
    if (dwLen == 0) {
        return TRUE;
    }
    std::unique_lock<std::mutex> g(mb->lock);
    if (mb->closed || dwLen > mb->capacity) {
        return FALSE;
    }
    ++mb->inside;
    if (mb->capacity - mb->used.load(std::memory_order_relaxed) < dwLen) {
        ++mb->writersWaiting;
        mb->notFull.wait(g, [mb, dwLen] {
            return mb->closed || mb->capacity - mb->used.load(std::memory_order_relaxed) >= dwLen;
        });
        --mb->writersWaiting;
    }
    if (mb->closed) {
        platform::leave(g, mb);
        return FALSE;
    }
    mb->put(static_cast<const u8 *>(pMsg), dwLen);
    if (mb->readersWaiting > 0) {
        mb->notEmpty.notify_one();
    }
    platform::leave(g, mb);
    return TRUE;
}

BOOL32 HuxRcvMsg(MAILBOXID hReadID, u32 /*dwTimeout*/, void *pBuf, u32 dwLen, u32 *pdwRcvLen)
{
    auto *mb = static_cast<Mailbox *>(hReadID);
    if (pdwRcvLen != nullptr) {
        *pdwRcvLen = 0;
    }
    if (mb == nullptr || pBuf == nullptr || dwLen == 0) {
        return FALSE;
    }
    for (int i = 0; i < platform::kReaderSpins && mb->used.load(std::memory_order_acquire) == 0; ++i) {
        if ((i & 31) == 31) {
            sched_yield();
        }
    }
    std::unique_lock<std::mutex> g(mb->lock);
    if (mb->closed) {
        return FALSE;
    }
    ++mb->inside;
    if (mb->used.load(std::memory_order_relaxed) == 0) {
        ++mb->readersWaiting;
        mb->notEmpty.wait(g, [mb] { return mb->closed || mb->used.load(std::memory_order_relaxed) > 0; });
        --mb->readersWaiting;
    }
    if (mb->closed) {
        platform::leave(g, mb);
        return FALSE;
    }
    u32 len = std::min(dwLen, mb->used.load(std::memory_order_relaxed));
    mb->take(static_cast<u8 *>(pBuf), len);
    if (mb->writersWaiting > 0) {
        mb->notFull.notify_all();
    }
    platform::leave(g, mb);
    if (pdwRcvLen != nullptr) {
        *pdwRcvLen = len;
    }
    return TRUE;
}

u32 HuxMBAvailMsgs(MAILBOXID hReadID, u32 dwMsgLength)
{
    auto *mb = static_cast<Mailbox *>(hReadID);
    if (mb == nullptr || dwMsgLength == 0) {
        return 0;
    }
    return mb->used.load(std::memory_order_acquire) / (dwMsgLength + HUX_MAILBOX_RECORD_ALLOWANCE);
}

} // extern "C"
