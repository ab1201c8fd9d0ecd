// Memory pools and stacks. Counts, marks and the keep-or-return rule are those of the
// contract in mem_pool.h; what this file adds is speed and safety:
//  - each stack's lock is a short spin lock (a few instructions when free; it yields to
//    the holder when busy), held only for the list work: zero-filling, system
//    allocation and system release happen outside it;
//  - the class of a length is found from its highest set bit, without a loop;
//  - blocks given back to the system pass through a one-block spare per class and
//    thread (up to 4 KiB blocks), so back-to-back use on one thread skips the system
//    allocator; the stacks' counts and return rules are unchanged by it;
//  - HuxFreeMem checks a block's header before it follows the header's stack pointer.
#include "mem_pool.h"

#include <errno.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hux_init.h"
#include "log.h"
#include "os_layer.h"

namespace platform {
namespace {

constexpr u32 kMiB = 1024u * 1024u;
constexpr u32 kSmallMinBlock = 64;
// Spins on a busy stack lock before yielding the processor to its holder.
constexpr int kLockSpins = 64;

// Salt of the header check word.
constexpr uintptr_t kCheckSalt = static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);

u32 headCheck(const TMemStack *stack, const void *data)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(stack) * kCheckSalt ^ reinterpret_cast<uintptr_t>(data);
    v ^= v >> 29;
    return static_cast<u32>(v ^ (v >> 32));
}

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Blocks given back to the system pass through a one-block spare per size class and
// thread, up to kSpareMaxBlock bytes: a block released and asked for again on the same
// thread (the common back-to-back case) then skips the system allocator. glibc keeps
// such a per-thread cache only up to 1,032 bytes, which leaves out the 1 KiB class
// with its header. What stays here is at most one block of each of these classes per
// thread, freed when the thread ends.
constexpr u32 kSpareMaxBlock = 4096;
constexpr int kSpareSlots = 7; // 64 .. 4096 bytes

struct SpareCache
{
    TMemBlockHead *slot[kSpareSlots] = {};
    ~SpareCache()
    {
        for (TMemBlockHead *&h : slot) {
            std::free(h);
            h = nullptr;
        }
    }
};
thread_local SpareCache t_spare;

// Slot of a block size, or -1 when blocks of that size are not kept.
inline int spareSlot(u32 blockSize)
{
    if (blockSize < kSmallMinBlock || blockSize > kSpareMaxBlock || (blockSize & (blockSize - 1)) != 0) {
        return -1;
    }
    return __builtin_ctz(blockSize) - 6;
}

void *systemAlloc(u32 blockSize)
{
    int k = spareSlot(blockSize);
    if (k >= 0 && t_spare.slot[k] != nullptr) {
        TMemBlockHead *h = t_spare.slot[k];
        t_spare.slot[k] = nullptr;
        return h;
    }
    return std::malloc(sizeof(TMemBlockHead) + static_cast<size_t>(blockSize));
}

void systemFree(TMemBlockHead *h, u32 blockSize)
{
    int k = spareSlot(blockSize);
    if (k >= 0 && t_spare.slot[k] == nullptr) {
        t_spare.slot[k] = h;
        return;
    }
    std::free(h);
}

void lockSlow(TMemStack *s)
{
    for (;;) {
        for (int i = 0; s->m_lock.load(std::memory_order_relaxed) != 0; ++i) {
            if (i < kLockSpins) {
                cpuRelax();
            } else {
                sched_yield();
            }
        }
        if (s->m_lock.exchange(1, std::memory_order_acquire) == 0) {
            return;
        }
    }
}

inline void stackLock(TMemStack *s)
{
    if (s->m_lock.exchange(1, std::memory_order_acquire) != 0) {
        lockSlow(s);
    }
}

inline void stackUnlock(TMemStack *s)
{
    s->m_lock.store(0, std::memory_order_release);
}

// The free list's top is read without the lock only as a hint (is it empty?); every
// write goes through here so that the hint read is not a data race.
inline TMemBlockHead *freeListPeek(const TMemStack *s)
{
    return __atomic_load_n(&s->m_ptFreeList, __ATOMIC_RELAXED);
}

inline void freeListSet(TMemStack *s, TMemBlockHead *top)
{
    __atomic_store_n(&s->m_ptFreeList, top, __ATOMIC_RELAXED);
}

inline TMemBlockHead *headOf(void *data)
{
    return static_cast<TMemBlockHead *>(data) - 1;
}

inline void ringInsertFront(TMemStack *s, TMemBlockHead *h)
{
    TMemBlockHead *sentinel = &s->m_tUsedRing;
    h->pNext = sentinel->pNext;
    h->pPrev = sentinel;
    sentinel->pNext->pPrev = h;
    sentinel->pNext = h;
}

inline void ringUnlink(TMemBlockHead *h)
{
    h->pPrev->pNext = h->pNext;
    h->pNext->pPrev = h->pPrev;
    h->pNext = nullptr;
    h->pPrev = nullptr;
}

// Gives a chain of blocks (linked through pNext) back to the system.
void freeChain(TMemBlockHead *chain, u32 blockSize)
{
    while (chain != nullptr) {
        TMemBlockHead *next = chain->pNext;
        systemFree(chain, blockSize);
        chain = next;
    }
}

void printTooLarge(u32 len)
{
    if (HuxIsInitdNoLock()) {
        HuxPrintf(1, 0, "HuxAllocMem -- arg %u,is too large ,out of mem\n", len);
    } else {
        std::printf("HuxAllocMem -- arg %u is too large ,out of mem\n", len);
    }
}

} // namespace

int memClassIndex(u32 dwLen, u32 dwLargeStepMB)
{
    if (dwLen == 0) {
        return -1;
    }
    u32 b = dwLen - 1;
    if (b < HUX_MEM_SMALL_MAX) {
        if (b < kSmallMinBlock) {
            return 0;
        }
        // Smallest k with b < 64 << k: the bit length of b, less the 6 bits of 64.
        return (32 - __builtin_clz(b)) - 6;
    }
    if (dwLargeStepMB == 0) {
        return -1;
    }
    u64 j = (static_cast<u64>(dwLen) - (HUX_MEM_SMALL_MAX + 1)) / (static_cast<u64>(dwLargeStepMB) * kMiB);
    return j >= 16 ? -2 : static_cast<int>(HUX_MEM_SMALL_STACK_NUM + j);
}

TMemStack *memStackCreate(u32 dwBlockSize, uintptr_t dwMark)
{
    auto *s = new (std::nothrow) TMemStack;
    if (s == nullptr) {
        return nullptr;
    }
    s->m_dwStackAvailbleBlkNum = 0;
    s->m_dwdStackTotalBlkNum = 0;
    s->m_dwReturnPercent = 1;
    s->m_lock.store(0);
    s->m_dwStackMemBlkSize = dwBlockSize;
    s->m_dwMark = dwMark;
    s->m_ptFreeList = nullptr;
    std::memset(&s->m_tUsedRing, 0, sizeof(s->m_tUsedRing));
    s->m_tUsedRing.pNext = &s->m_tUsedRing;
    s->m_tUsedRing.pPrev = &s->m_tUsedRing;
    s->m_tUsedRing.pStack = s;
    return s;
}

// A new block from the system with its header filled; not yet counted, linked or
// cleared (the caller clears the body once it holds the block alone). malloc rather
// than calloc: glibc's calloc skips its per-thread cache, several times slower for small
// blocks.
static TMemBlockHead *makeBlock(TMemStack *ptStack)
{
    const u32 size = ptStack->m_dwStackMemBlkSize;
    auto *h = static_cast<TMemBlockHead *>(systemAlloc(size));
    if (h == nullptr) {
        std::printf("malloc size:%u failed,errno:%d\n", size, errno);
        return nullptr;
    }
    h->dwMark = ptStack->m_dwMark;
    h->pStack = ptStack;
    h->dwState = 0;
    h->dwCheck = headCheck(ptStack, h + 1);
    h->pNext = nullptr;
    h->pPrev = nullptr;
    h->pData = h + 1;
    return h;
}

void *memStackGet(TMemStack *ptStack)
{
    if (ptStack == nullptr) {
        return nullptr;
    }
    // The system allocation is made before the lock is taken (when the free list looks
    // empty), so that one lock round serves the request either way and the lock is
    // never held across the system allocator.
    TMemBlockHead *fresh = nullptr;
    for (;;) {
        if (fresh == nullptr && freeListPeek(ptStack) == nullptr) {
            fresh = makeBlock(ptStack);
            if (fresh == nullptr) {
                return nullptr;
            }
        }
        stackLock(ptStack);
        TMemBlockHead *h = ptStack->m_ptFreeList;
        if (h != nullptr) {
            freeListSet(ptStack, h->pNext);
            h->pNext = nullptr;
            h->pPrev = nullptr;
            h->dwState = 0;
            --ptStack->m_dwStackAvailbleBlkNum;
            ringInsertFront(ptStack, h);
            stackUnlock(ptStack);
            if (fresh != nullptr) {
                systemFree(fresh, ptStack->m_dwStackMemBlkSize);
            }
            // The block is ours alone now; clear it outside the lock.
            std::memset(h + 1, 0, ptStack->m_dwStackMemBlkSize);
            return h + 1;
        }
        if (fresh != nullptr) {
            ++ptStack->m_dwdStackTotalBlkNum;
            ringInsertFront(ptStack, fresh);
            stackUnlock(ptStack);
            std::memset(fresh + 1, 0, ptStack->m_dwStackMemBlkSize);
            return fresh + 1;
        }
        // The free list emptied between the look and the lock: make a block after all.
        stackUnlock(ptStack);
    }
}

void memStackPut(void *pMem, TMemStack *ptStack)
{
    if (pMem == nullptr || ptStack == nullptr) {
        return;
    }
    TMemBlockHead *h = headOf(pMem);
    TMemBlockHead *giveBack = nullptr;
    stackLock(ptStack);
    if (h->dwMark != ptStack->m_dwMark) {
        uintptr_t headMark = h->dwMark;
        uintptr_t stackMark = ptStack->m_dwMark;
        stackUnlock(ptStack);
        std::printf("StackReturn flag %lx is not %lx\n", static_cast<unsigned long>(headMark),
                    static_cast<unsigned long>(stackMark));
        return;
    }
    if (h->dwState == 1) {
        stackUnlock(ptStack);
        return;
    }
    ringUnlink(h);
    u32 total = ptStack->m_dwdStackTotalBlkNum;
    // (free + 1) x 100 / total >= threshold, without the division.
    if (total != 0 && (static_cast<u64>(ptStack->m_dwStackAvailbleBlkNum) + 1) * 100 >=
                          static_cast<u64>(ptStack->m_dwReturnPercent) * total) {
        --ptStack->m_dwdStackTotalBlkNum;
        h->pNext = nullptr;
        giveBack = h;
    } else {
        h->dwState = 1;
        h->pNext = ptStack->m_ptFreeList;
        freeListSet(ptStack, h);
        ++ptStack->m_dwStackAvailbleBlkNum;
    }
    // Every block free: trim the free list down to one block.
    if (ptStack->m_dwStackAvailbleBlkNum == ptStack->m_dwdStackTotalBlkNum) {
        while (ptStack->m_dwdStackTotalBlkNum > 1 && ptStack->m_ptFreeList != nullptr) {
            TMemBlockHead *top = ptStack->m_ptFreeList;
            freeListSet(ptStack, top->pNext);
            --ptStack->m_dwStackAvailbleBlkNum;
            --ptStack->m_dwdStackTotalBlkNum;
            top->pNext = giveBack;
            giveBack = top;
        }
    }
    stackUnlock(ptStack);
    freeChain(giveBack, ptStack->m_dwStackMemBlkSize);
}

BOOL32 memStackDestroyBlocks(TMemStack *ptStack)
{
    if (ptStack == nullptr) {
        return FALSE;
    }
    stackLock(ptStack);
    while (ptStack->m_ptFreeList != nullptr) {
        TMemBlockHead *h = ptStack->m_ptFreeList;
        if (h->dwMark != ptStack->m_dwMark) {
            u32 size = ptStack->m_dwStackMemBlkSize;
            u32 total = ptStack->m_dwdStackTotalBlkNum;
            stackUnlock(ptStack);
            std::printf("error Mark in %d size buff,still %d not free\n", size, total);
            return FALSE;
        }
        freeListSet(ptStack, h->pNext);
        std::free(h);
        --ptStack->m_dwStackAvailbleBlkNum;
        --ptStack->m_dwdStackTotalBlkNum;
    }
    TMemBlockHead *sentinel = &ptStack->m_tUsedRing;
    TMemBlockHead *h = sentinel->pNext;
    while (h != sentinel) {
        TMemBlockHead *next = h->pNext;
        if (h->dwMark != ptStack->m_dwMark) {
            std::printf("[huxMem]error magic \n");
            break;
        }
        std::printf("[hux]this is still mem not HuxFree,size:%d\n", ptStack->m_dwStackMemBlkSize);
        ringUnlink(h);
        std::memset(h, 0, sizeof(TMemBlockHead) + ptStack->m_dwStackMemBlkSize);
        std::free(h);
        --ptStack->m_dwdStackTotalBlkNum;
        h = next;
    }
    if (ptStack->m_dwdStackTotalBlkNum != 0) {
        std::printf("maybe this still have %d blk size :%x not return\n", ptStack->m_dwdStackTotalBlkNum,
                    ptStack->m_dwStackMemBlkSize);
    }
    stackUnlock(ptStack);
    std::fflush(stdout);
    return TRUE;
}

void memStackDelete(TMemStack *ptStack)
{
    if (ptStack == nullptr) {
        return;
    }
    ptStack->m_dwStackAvailbleBlkNum = 0;
    ptStack->m_dwdStackTotalBlkNum = 0;
    delete ptStack;
}

void memStackShow(TMemStack *ptStack)
{
    if (ptStack == nullptr) {
        return;
    }
    stackLock(ptStack);
    u32 size = ptStack->m_dwStackMemBlkSize;
    u32 avail = ptStack->m_dwStackAvailbleBlkNum;
    u32 total = ptStack->m_dwdStackTotalBlkNum;
    stackUnlock(ptStack);
    std::printf("\nm_dwStackMemBlkSize :%x\t,m_dwStackAvailbleBlkNum :%u\t,m_dwdStackTotalBlkNum :%u\t\n", size,
                avail, total);
}

BOOL32 memPoolInit(TMemPool *ptPool)
{
    if (ptPool == nullptr) {
        return FALSE;
    }
    HuxSemTake(ptPool->hLock);
    if (ptPool->dwInitd) {
        HuxSemGive(ptPool->hLock);
        return TRUE;
    }
    const uintptr_t mark = reinterpret_cast<uintptr_t>(ptPool);
    bool ok = true;
    for (u32 k = 0; k < HUX_MEM_SMALL_STACK_NUM && ok; ++k) {
        TMemStack *s = memStackCreate(kSmallMinBlock << k, mark);
        ok = s != nullptr;
        if (ok) {
            s->m_dwReturnPercent = ptPool->dwReturnPercent;
        }
        ptPool->aptStack[k] = s;
    }
    if (ok && ptPool->dwLargeStepMB != 0) {
        for (u32 j = 0; j < 16 && ok; ++j) {
            u64 size = HUX_MEM_SMALL_MAX + static_cast<u64>(j + 1) * ptPool->dwLargeStepMB * kMiB;
            if (size > 0xFFFFFFFFull - sizeof(TMemBlockHead)) {
                // Beyond a 32-bit block size: this class and the ones above stay absent.
                break;
            }
            TMemStack *s = memStackCreate(static_cast<u32>(size), mark);
            ok = s != nullptr;
            if (ok) {
                s->m_dwReturnPercent = ptPool->dwReturnPercent;
            }
            ptPool->aptStack[HUX_MEM_SMALL_STACK_NUM + j] = s;
        }
    }
    if (!ok) {
        for (TMemStack *&s : ptPool->aptStack) {
            if (s != nullptr) {
                memStackDestroyBlocks(s);
                memStackDelete(s);
                s = nullptr;
            }
        }
        HuxSemGive(ptPool->hLock);
        return FALSE;
    }
    __atomic_store_n(&ptPool->dwInitd, 1u, __ATOMIC_RELEASE);
    HuxSemGive(ptPool->hLock);
    return TRUE;
}

BOOL32 memPoolUninit(TMemPool *ptPool)
{
    if (ptPool == nullptr) {
        return FALSE;
    }
    HuxSemTake(ptPool->hLock);
    if (!ptPool->dwInitd) {
        HuxSemGive(ptPool->hLock);
        return TRUE;
    }
    __atomic_store_n(&ptPool->dwInitd, 0u, __ATOMIC_RELEASE);
    u32 failed = 0;
    for (u32 i = 0; i < HUX_MEM_STACK_NUM; ++i) {
        TMemStack *s = ptPool->aptStack[i];
        if (s == nullptr) {
            continue;
        }
        BOOL32 ok = memStackDestroyBlocks(s);
        memStackDelete(s);
        ptPool->aptStack[i] = nullptr;
        if (!ok) {
            ++failed;
            std::printf("the stack %d destroy fail\n", i);
        }
    }
    if (failed != 0) {
        std::printf("there is still %d stack undestroy\n", failed);
    }
    std::fflush(stdout);
    HuxSemGive(ptPool->hLock);
    return TRUE;
}

// Constant-initialised, so every allocation reads it without a start-up guard; its lock
// is made by the first memPlatformPoolInit (HuxInit, which runs one at a time).
TMemPool g_platformPool = {100, 0, nullptr, 0, {}};

TMemPool &platformPool()
{
    return g_platformPool;
}

BOOL32 memPlatformPoolInit()
{
    if (g_platformPool.hLock == nullptr && !HuxSemBCreate(&g_platformPool.hLock)) {
        return FALSE;
    }
    return memPoolInit(&g_platformPool);
}

BOOL32 memPlatformPoolDestroy()
{
    return memPoolUninit(&platformPool());
}

} // namespace platform

extern "C" {

BOOL32 HuxMemPoolCreate(const TMemPoolParam *ptParam, TMemPool **pptPool)
{
    if (pptPool == nullptr) {
        std::printf("the arg is NULL\n");
        return FALSE;
    }
    *pptPool = nullptr;
    auto *pool = new (std::nothrow) TMemPool;
    if (pool == nullptr) {
        return FALSE;
    }
    std::memset(pool, 0, sizeof(*pool));
    pool->dwReturnPercent = 100;
    pool->dwLargeStepMB = 0;
    if (!HuxSemBCreate(&pool->hLock)) {
        delete pool;
        return FALSE;
    }
    if (ptParam != nullptr) {
        pool->dwReturnPercent = ptParam->dwReturnPercent;
        pool->dwLargeStepMB = ptParam->dwLargeStepMB;
    }
    if (!platform::memPoolInit(pool)) {
        HuxSemDelete(pool->hLock);
        delete pool;
        return FALSE;
    }
    *pptPool = pool;
    return TRUE;
}

BOOL32 HuxMemPoolDestroy(TMemPool *ptPool)
{
    if (ptPool == nullptr) {
        return FALSE;
    }
    platform::memPoolUninit(ptPool);
    HuxSemDelete(ptPool->hLock);
    delete ptPool;
    return TRUE;
}

void *HuxAllocMemEx(u32 dwLen, TMemPool *ptPool)
{
    if (dwLen == 0) {
        std::printf("HuxAlloc--error arg\n");
        return nullptr;
    }
    TMemPool *pool = ptPool != nullptr ? ptPool : &platform::platformPool();
    if (!__atomic_load_n(&pool->dwInitd, __ATOMIC_ACQUIRE)) {
        return nullptr;
    }
    int k = platform::memClassIndex(dwLen, pool->dwLargeStepMB);
    if (k < 0) {
        if (k == -2) {
            platform::printTooLarge(dwLen);
        }
        return nullptr;
    }
    TMemStack *s = __atomic_load_n(&pool->aptStack[k], __ATOMIC_ACQUIRE);
    return s == nullptr ? nullptr : platform::memStackGet(s);
}

void *HuxAllocMem(u32 dwLen)
{
    return HuxAllocMemEx(dwLen, nullptr);
}

void HuxFreeMem(void *pMem)
{
    if (pMem == nullptr) {
        std::printf("this arg is NULL\n");
        return;
    }
    // Every platform block sits just past a header in a malloc'ed allocation, so it is
    // aligned like one; anything else is refused before its header is read.
    if (reinterpret_cast<uintptr_t>(pMem) % alignof(TMemBlockHead) != 0) {
        std::printf("HuxFreeMem: %p is not a platform block\n", pMem);
        return;
    }
    TMemBlockHead *h = platform::headOf(pMem);
    if (h->pStack == nullptr) {
        return;
    }
    if (h->pData != pMem || h->dwCheck != platform::headCheck(h->pStack, pMem)) {
        std::printf("HuxFreeMem: %p is not a platform block\n", pMem);
        return;
    }
    platform::memStackPut(pMem, h->pStack);
}

void HuxMemPoolStateShow(TMemPool *ptPool)
{
    if (ptPool == nullptr) {
        return;
    }
    std::printf("\n=======================================================\n");
    for (TMemStack *s : ptPool->aptStack) {
        if (s != nullptr) {
            platform::memStackShow(s);
        }
    }
    std::printf("\n=======================================================\n");
    std::fflush(stdout);
}

void HuxMemShow(void)
{
    HuxMemPoolStateShow(&platform::platformPool());
}

BOOL32 HuxSetMemCheck(u32 dwFlag)
{
    return dwFlag != 0 ? TRUE : FALSE;
}

} // extern "C"
