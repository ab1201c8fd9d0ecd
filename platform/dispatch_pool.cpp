// Queue of the dispatch pool; see dispatch_pool.h.
#include "dispatch_pool.h"

#include <chrono>

#include "message.h"

namespace {

// Posts closer together than this go through the queue, so that the dispatch task can put
// them into one send; a post after a longer pause may be written by its poster at once.
constexpr s64 kDirectGapNs = 20000;

s64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CDispatchPool& DispatchPool()
{
    // Never destroyed: the dispatch task may still wait on it while the process exits
    // without HuxQuit (the tool never shuts the platform down), and destroying a condition
    // variable that a thread waits on blocks the exit.
    static CDispatchPool& pool = *new CDispatchPool;
    return pool;
}

void CDispatchPool::open(u32 maxWaiting)
{
    std::lock_guard<std::mutex> lock(m_lock);
    maxMsgWaiting = maxWaiting;
    msgIncome = 0;
    msgProcessed = 0;
    msgWaitingTop = 0;
    m_curNode = 0;
    m_ring.assign(maxWaiting, nullptr);
    m_head = 0;
    m_count = 0;
    m_front = nullptr;
    m_writing = false;
    m_open = true;
}

bool CDispatchPool::put(CMessage* msg)
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (m_open && m_count == m_ring.size()) {
        ++m_writersWaiting;
        m_notFull.wait(lock);
        --m_writersWaiting;
    }
    if (!m_open) {
        return false;
    }
    m_ring[(m_head + m_count) % m_ring.size()] = msg;
    ++m_count;
    m_lastPostNs = nowNs();
    ++msgIncome;
    if (msgIncome - msgProcessed > msgWaitingTop) {
        msgWaitingTop = msgIncome - msgProcessed;
    }
    m_curNode = msg->dstnode;
    bool wake = m_readerWaiting;
    lock.unlock();
    if (wake) {
        m_notEmpty.notify_one();
    }
    return true;
}

size_t CDispatchPool::take(CMessage** out, size_t max)
{
    std::unique_lock<std::mutex> lock(m_lock);
    while ((m_count == 0 && m_front == nullptr) || m_writing) {
        if (!m_open && m_count == 0 && m_front == nullptr) {
            return 0;
        }
        m_readerWaiting = true;
        m_notEmpty.wait(lock);
        m_readerWaiting = false;
    }
    m_writing = true;
    size_t got = 0;
    if (m_front != nullptr) {
        out[got++] = m_front;
        m_front = nullptr;
        ++msgProcessed;
    }
    size_t n = m_count < max - got ? m_count : max - got;
    for (size_t i = 0; i < n; ++i) {
        out[got + i] = m_ring[m_head];
        m_head = (m_head + 1) % m_ring.size();
    }
    m_count -= n;
    msgProcessed += u32(n);
    n += got;
    bool wake = m_writersWaiting != 0;
    lock.unlock();
    if (wake) {
        m_notFull.notify_all();
    }
    return n;
}

void CDispatchPool::takeDone()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_writing = false;
}

bool CDispatchPool::tryDirect(u32 node)
{
    s64 now = nowNs();
    std::lock_guard<std::mutex> lock(m_lock);
    bool quiet = now - m_lastPostNs >= kDirectGapNs;
    m_lastPostNs = now;
    if (!quiet || !m_open || m_count != 0 || m_front != nullptr || m_writing) {
        return false;
    }
    m_writing = true;
    ++msgIncome;
    ++msgProcessed;
    m_curNode = node;
    return true;
}

void CDispatchPool::endDirect()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_writing = false;
    bool wake = m_readerWaiting && (m_count != 0 || m_front != nullptr);
    lock.unlock();
    if (wake) {
        m_notEmpty.notify_one();
    }
}

void CDispatchPool::putFront(CMessage* msg)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_front = msg;
    ++msgIncome;
}

std::vector<CMessage*> CDispatchPool::close()
{
    std::vector<CMessage*> left;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = false;
        if (m_front != nullptr) {
            left.push_back(m_front);
            m_front = nullptr;
        }
        for (size_t i = 0; i < m_count; ++i) {
            left.push_back(m_ring[(m_head + i) % m_ring.size()]);
        }
        m_count = 0;
        m_head = 0;
    }
    m_notEmpty.notify_all();
    m_notFull.notify_all();
    return left;
}
