#pragma once
// Memory pools: blocks of fixed size classes kept on stacks and reused, so that a
// released block normally serves the next request of its class instead of going back
// to the system allocator.
//
// Size classes of a pool (32 stacks):
//   index 0          64 bytes           lengths 1 .. 64
//   index k = 1..15  64 x 2^k bytes     lengths 32 x 2^k + 1 .. 64 x 2^k   (up to 2 MiB)
//   index 16 + j     2 MiB + (j+1) x dwLargeStepMB MiB, only when dwLargeStepMB != 0
// Powers of two keep the class lookup a few bit operations and waste at most half a
// block; the large classes are opt-in because their blocks are expensive to keep.
//
// Every block carries a TMemBlockHead in front of it that names its stack, so any block
// is released with HuxFreeMem alone, whatever pool or stand-alone stack it came from.
#include <atomic>

#include "hux_api.h"
#include "hux_types.h"

struct TMemStack;

// Header in front of every block; the caller's pointer is the address just past it.
// The owner mark is pointer-wide: a pool's mark is the pool's address, which does not
// fit 32 bits on this host. dwCheck sits in what would otherwise be padding, so the
// header stays six machine words.
struct TMemBlockHead
{
    uintptr_t dwMark;      // owner mark, copied from the stack when the block is made
    TMemStack *pStack;     // the stack that owns the block
    u32 dwState;           // 1 while on the free list, 0 while handed out
    u32 dwCheck;           // binds pStack to this block (checked before pStack is used)
    TMemBlockHead *pNext;  // next on the free list, or in the in-use ring
    TMemBlockHead *pPrev;  // previous in the in-use ring
    void *pData;           // the caller's pointer
};

// One block size. Every field is guarded by the stack's lock.
struct TMemStack
{
    u32 m_dwStackAvailbleBlkNum;   // blocks on the free list
    u32 m_dwdStackTotalBlkNum;     // blocks that exist (free plus handed out)
    u32 m_dwReturnPercent;         // return threshold (see HuxFreeMem)
    std::atomic<u32> m_lock;       // the stack's mutex: 0 free, 1 held
    u32 m_dwStackMemBlkSize;       // usable bytes of each block
    uintptr_t m_dwMark;            // owner mark written into each new block
    TMemBlockHead *m_ptFreeList;   // top of the free list (through pNext)
    TMemBlockHead m_tUsedRing;     // sentinel of the ring of handed-out blocks
};

struct TMemPoolParam
{
    u32 dwReturnPercent;  // threshold given to every stack of the pool
    u32 dwLargeStepMB;    // step of the 16 large classes in MiB; 0: none
};

#define HUX_MEM_STACK_NUM 32
#define HUX_MEM_SMALL_STACK_NUM 16
// Largest block of the small classes.
#define HUX_MEM_SMALL_MAX (2u * 1024u * 1024u)

struct TMemPool
{
    u32 dwReturnPercent;   // default 100
    u32 dwLargeStepMB;     // default 0
    SEMHANDLE hLock;       // guards creation and destruction of the stacks
    u32 dwInitd;           // 1 once the stacks exist
    TMemStack *aptStack[HUX_MEM_STACK_NUM];
};

extern "C" {

// 1 and the new pool in *pptPool; 0 and null on failure. A null out pointer prints
// "the arg is NULL\n" and returns 0.
HUX_API BOOL32 HuxMemPoolCreate(const TMemPoolParam *ptParam, TMemPool **pptPool);
// Destroys every stack (reclaiming blocks still out, with a line each) and frees the
// pool. 0 for a null pool. Nobody may allocate from the pool meanwhile.
HUX_API BOOL32 HuxMemPoolDestroy(TMemPool *ptPool);
// A zero-filled block of at least dwLen bytes from ptPool, or from the platform pool
// when ptPool is null. Null on a zero length, a length beyond the largest class, an
// uninitialised pool or no memory.
HUX_API void *HuxAllocMemEx(u32 dwLen, TMemPool *ptPool);
// The same from the platform pool; null outside HuxInit..HuxQuit.
HUX_API void *HuxAllocMem(u32 dwLen);
// Returns the block to its stack. A null pointer prints "this arg is NULL\n". A pointer
// that is not a live platform block (its header does not point back at it, or names no
// existing stack) is refused with a line and left alone.
HUX_API void HuxFreeMem(void *pMem);
HUX_API void HuxMemPoolStateShow(TMemPool *ptPool);
HUX_API void HuxMemShow(void);
// 1 if dwFlag is non-zero, else 0; nothing else happens.
HUX_API BOOL32 HuxSetMemCheck(u32 dwFlag);

} // extern "C"

namespace platform {

// The platform pool (static storage): return percent 100, no large classes.
TMemPool &platformPool();
// HuxInit: makes the platform pool's stacks. 1 on success.
BOOL32 memPlatformPoolInit();
// HuxQuit: destroys the platform pool's stacks and keeps the record. Always 1.
BOOL32 memPlatformPoolDestroy();

// Pool creation and destruction on a pool record that already has its lock
// (HuxMemPoolCreate and the platform pool share them).
BOOL32 memPoolInit(TMemPool *ptPool);
BOOL32 memPoolUninit(TMemPool *ptPool);

// Stand-alone stacks (one block size, return threshold 1).
// A new stack; null when no memory.
TMemStack *memStackCreate(u32 dwBlockSize, uintptr_t dwMark);
// A zero-filled block, or null.
void *memStackGet(TMemStack *ptStack);
// Returns a block to ptStack (HuxFreeMem does this for any block).
void memStackPut(void *pMem, TMemStack *ptStack);
// Gives every block back to the system; 0 when a free block carries a wrong mark.
BOOL32 memStackDestroyBlocks(TMemStack *ptStack);
// Deletes the stack record after memStackDestroyBlocks.
void memStackDelete(TMemStack *ptStack);
// The statistics line of one stack, to standard output.
void memStackShow(TMemStack *ptStack);

// Class index for a length (0 .. 31), or -1 for zero or beyond the largest class of a
// pool with that large step.
int memClassIndex(u32 dwLen, u32 dwLargeStepMB);

} // namespace platform
