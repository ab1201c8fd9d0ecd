/*
 * Implements a bounded FIFO of log item pointers. It pairs a lock-guarded singly linked list with
 * a semaphore whose count follows the queued items. Put links an item under the lock and then
 * gives the semaphore. Take waits on the semaphore before unlinking the head under the lock.
 * Unlinked nodes go to a spare list for reuse. Queued items belong to the mailbox: Take hands an
 * item to its caller, a refused Put leaves it with the caller, and the destructor deletes whatever
 * is still queued.
 */
#include "mailbox_ext.h"

#include <new>

#include "ext_log_detail.h"

CXMailBox::CXMailBox(const char* szName, u32 dwCapacity)
    : m_cSem(0, dwCapacity), m_strName(szName != nullptr ? szName : ""), m_dwCapacity(dwCapacity)
{
}

CXMailBox::~CXMailBox()
{
    for (Node* p = m_pHead; p != nullptr;)
    {
        Node* pNext = p->pNext;
        delete p->pItem;
        delete p;
        p = pNext;
    }
    for (Node* p = m_pSpare; p != nullptr;)
    {
        Node* pNext = p->pNext;
        delete p;
        p = pNext;
    }
}

// Called with the lock held. If nothrow allocation fails, it returns null, and Put counts that as
// a drop.
CXMailBox::Node* CXMailBox::AllocNode()
{
    if (m_pSpare != nullptr)
    {
        Node* p = m_pSpare;
        m_pSpare = p->pNext;
        return p;
    }
    return new (std::nothrow) Node();
}

// The spare list never shrinks; its nodes are freed only by the destructor.
void CXMailBox::FreeNode(Node* pNode)
{
    pNode->pItem = nullptr;
    pNode->pNext = m_pSpare;
    m_pSpare = pNode;
}

bool CXMailBox::Put(TLogQueItem* pItem)
{
    if (pItem == nullptr)
    {
        return false;
    }
    CXAutoLock lock(m_cLock);
    if (m_dwCurLen >= m_dwCapacity)
    {
        ++m_dwPutDrop;
        return false;
    }
    Node* pNode = AllocNode();
    if (pNode == nullptr)
    {
        ++m_dwPutDrop;
        return false;
    }
    pNode->pItem = pItem;
    pNode->pNext = nullptr;
    if (m_pTail != nullptr)
    {
        m_pTail->pNext = pNode;
    }
    else
    {
        m_pHead = pNode;
    }
    m_pTail = pNode;
    ++m_dwCurLen;
    // A failed give is undone so that the list length and the semaphore count stay equal.
    if (m_cSem.Give() == 0)
    {
        // Take the item back out: without its count the taker would never see it.
        Node* pPrev = nullptr;
        // The list is singly linked, so the new tail's predecessor is found by walking from the
        // head.
        for (Node* p = m_pHead; p != pNode; p = p->pNext)
        {
            pPrev = p;
        }
        if (pPrev != nullptr)
        {
            pPrev->pNext = nullptr;
        }
        else
        {
            m_pHead = nullptr;
        }
        m_pTail = pPrev;
        --m_dwCurLen;
        FreeNode(pNode);
        ++m_dwPutDrop;
        return false;
    }
    ++m_dwPutCount;
    if (m_dwCurLen > m_dwWaitTop)
    {
        m_dwWaitTop = m_dwCurLen;
    }
    return true;
}

// Records a refusal as a put drop without queuing anything.
bool CXMailBox::RefuseIfFull()
{
    CXAutoLock lock(m_cLock);
    if (m_dwCurLen < m_dwCapacity)
    {
        return false;
    }
    ++m_dwPutDrop;
    return true;
}

TLogQueItem* CXMailBox::Take(u32 dwWaitMs)
{
    // 0xFFFFFFFF waits without a limit. A take result of 0 returns null with nothing removed.
    const int taken = dwWaitMs == 0xFFFFFFFFu ? m_cSem.Take() : m_cSem.Take(dwWaitMs);
    if (taken == 0)
    {
        return nullptr;
    }
    CXAutoLock lock(m_cLock);
    // A semaphore count without a matching node is counted as a take drop.
    if (m_pHead == nullptr)
    {
        ++m_dwTakeDrop;
        return nullptr;
    }
    Node* pNode = m_pHead;
    m_pHead = pNode->pNext;
    if (m_pHead == nullptr)
    {
        m_pTail = nullptr;
    }
    TLogQueItem* pItem = pNode->pItem;
    FreeNode(pNode);
    --m_dwCurLen;
    ++m_dwTakeCount;
    return pItem;
}

void CXMailBox::Show()
{
    CXAutoLock lock(m_cLock);
    platformext::detail::screenPrintf("MBname [%s], ", m_strName.c_str());
    platformext::detail::screenPrintf("curr [%u], ", m_dwCurLen);
    platformext::detail::screenPrintf("recv [%u], ", m_dwPutCount);
    platformext::detail::screenPrintf("recv drop[%u], ", m_dwPutDrop);
    platformext::detail::screenPrintf("send [%u], ", m_dwTakeCount);
    platformext::detail::screenPrintf("send drop [%u], ", m_dwTakeDrop);
    platformext::detail::screenPrintf("wait top [%u], ", m_dwWaitTop);
    platformext::detail::screenPrintf("max wait [%u]\n", m_dwCapacity);
}

// Each getter takes the lock, so it reads a value no other thread is changing at that moment.
#define XMB_GETTER(fn, field)      \
    u32 CXMailBox::fn()            \
    {                              \
        CXAutoLock lock(m_cLock);  \
        return field;              \
    }
XMB_GETTER(CurLen, m_dwCurLen)
XMB_GETTER(PutCount, m_dwPutCount)
XMB_GETTER(PutDropCount, m_dwPutDrop)
XMB_GETTER(TakeCount, m_dwTakeCount)
XMB_GETTER(TakeDropCount, m_dwTakeDrop)
XMB_GETTER(WaitTop, m_dwWaitTop)
#undef XMB_GETTER
