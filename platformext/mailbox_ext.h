#pragma once
// CXMailBox: the bounded queue between the extension's log calls and its log task.
//
// Items are taken oldest first. A put never blocks: when the queue holds its capacity the
// item is refused and counted ("recv drop"), so a stalled disk costs lines, not memory.
// The counting semaphore carries one count per queued item; the lock guards the queue
// and the counters. Any thread may put; one task takes.

#include <string>

#include "hux_types.h"
#include "xlock.h"

// One line for the files: flags bit 0 (1) the error log, bit 1 (2) the run log.
struct TLogQueItem
{
    u32 dwFlags = 0;
    std::string strLine;
};

class CXMailBox
{
public:
    CXMailBox(const char* szName, u32 dwCapacity);
    ~CXMailBox();
    CXMailBox(const CXMailBox&) = delete;
    CXMailBox& operator=(const CXMailBox&) = delete;

    // Queues the item (ownership passes to the mailbox on success). False when full or
    // when the semaphore cannot be signalled; the caller then still owns the item.
    bool Put(TLogQueItem* pItem);
    // Waits for an item: dwWaitMs 0xFFFFFFFF waits without limit, 0 does not wait.
    // Returns the oldest item (the caller owns it) or null.
    TLogQueItem* Take(u32 dwWaitMs);

    // True (and counted as a refused put) when a put would be refused for lack of room;
    // lets a caller skip building a line that could only be dropped.
    bool RefuseIfFull();

    // Prints the counters (HuxShowLogQue) under the lock.
    void Show();

    u32 CurLen();
    u32 PutCount();
    u32 PutDropCount();
    u32 TakeCount();
    u32 TakeDropCount();
    u32 WaitTop();
    u32 Capacity() const { return m_dwCapacity; }
    const std::string& Name() const { return m_strName; }

private:
    struct Node
    {
        Node* pNext;
        TLogQueItem* pItem;
    };
    Node* AllocNode();
    void FreeNode(Node* pNode);

    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    Node* m_pSpare = nullptr;   // spare nodes, reused so the queue rarely reaches the heap
    CXCountSem m_cSem;
    CXSemLock m_cLock;
    std::string m_strName;
    u32 m_dwCurLen = 0;
    u32 m_dwPutCount = 0;
    u32 m_dwPutDrop = 0;
    u32 m_dwTakeCount = 0;
    u32 m_dwTakeDrop = 0;
    u32 m_dwWaitTop = 0;
    u32 m_dwCapacity;
};
