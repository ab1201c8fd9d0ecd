// Memory pools: class choice, zero-filling, counts and return rules, refusals,
// destruction, and cross-thread release.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mem_pool.h"
#include "os_layer.h"

namespace {

// The block header sits directly before the pointer handed out, one TMemBlockHead back.
const TMemBlockHead *head(const void *p)
{
    return static_cast<const TMemBlockHead *>(p) - 1;
}

u32 blockSize(const void *p)
{
    // Reports the owning stack's block size, not the requested length; for example, a 65-byte
    // request reports 128.
    return head(p)->pStack->m_dwStackMemBlkSize;
}

// Pairs the free-list length with the number of blocks the stack has made, so one EXPECT_EQ checks
// both.
struct Counts
{
    u32 free;
    u32 total;
    bool operator==(const Counts &o) const { return free == o.free && total == o.total; }
};

Counts counts(const TMemStack *s)
{
    return {s->m_dwStackAvailbleBlkNum, s->m_dwdStackTotalBlkNum};
}

// A pool made by HuxMemPoolCreate, destroyed at the end (its output captured away).
struct Pool
{
    TMemPool *pool = nullptr;
    // Destroy prints a line for each block still out; the capture keeps that text out of the test
    // output.
    explicit Pool(const TMemPoolParam *param = nullptr) { EXPECT_TRUE(HuxMemPoolCreate(param, &pool)); }
    ~Pool()
    {
        testing::internal::CaptureStdout();
        HuxMemPoolDestroy(pool);
        testing::internal::GetCapturedStdout();
    }
};

constexpr u32 kMiB = 1024 * 1024;

// Classes 0 to 15 are powers of two from 64 bytes to 2 MiB: 1025 rounds up to 2048, class 5. A
// step of 0 gives no larger classes, so anything over 2 MiB is -1. With a step of 1 MiB, class
// 16+k holds up to 2 MiB plus k+1 MiB. So 3 MiB + 1 needs 4 MiB, class 17, and class 31 ends at 18
// MiB, past which the result is -2. A zero length is -1.
TEST(MemPool, ClassIndexForLengths)
{
    struct Case
    {
        u32 len;
        u32 step;
        int index;
    } cases[] = {
        {0, 0, -1},
        {1, 0, 0},
        {64, 0, 0},
        {65, 0, 1},
        {128, 0, 1},
        {129, 0, 2},
        {1024, 0, 4},
        {1025, 0, 5},
        {1048577, 0, 15},
        {2 * kMiB, 0, 15},
        {2 * kMiB + 1, 0, -1},
        {2 * kMiB + 1, 1, 16},
        {3 * kMiB, 1, 16},
        {3 * kMiB + 1, 1, 17},
        {18 * kMiB, 1, 31},
        {18 * kMiB + 1, 1, -2},
        {0xFFFFFFFFu, 4096, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.len) + "/" + std::to_string(c.step));
        EXPECT_EQ(platform::memClassIndex(c.len, c.step), c.index);
    }
}

// Each request gets a block of its class's size from that class's stack. In the default pool, 2
// MiB + 1 has no class and returns null without printing.
TEST(MemPool, RequestsComeFromTheirClass)
{
    Pool p;
    struct Case
    {
        u32 len;
        u32 block;
    } cases[] = {{1, 64}, {64, 64}, {65, 128}, {1000, 1024}, {2 * kMiB, 2 * kMiB}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.len);
        void *b = HuxAllocMemEx(c.len, p.pool);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(blockSize(b), c.block);
        EXPECT_EQ(head(b)->pStack, p.pool->aptStack[platform::memClassIndex(c.len, 0)]);
        HuxFreeMem(b);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(HuxAllocMemEx(2 * kMiB + 1, p.pool), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MemPool, LargeClassesWithAStepOfOneMiB)
{
    // Per CreateAndDestroyArguments, the fields are the return percentage and the large-class step
    // in MiB.
    TMemPoolParam param{100, 1};
    Pool p(&param);
    void *b = HuxAllocMemEx(2 * kMiB + 1, p.pool);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(head(b)->pStack, p.pool->aptStack[16]);
    EXPECT_EQ(blockSize(b), 3 * kMiB);
    HuxFreeMem(b);
    testing::internal::CaptureStdout();
    EXPECT_EQ(HuxAllocMemEx(18 * kMiB + 1, p.pool), nullptr);
    // With large classes configured, a request past the last one is refused with a message giving
    // the length in decimal.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "HuxAllocMem -- arg 18874369 is too large ,out of mem\n");
}

TEST(MemPool, LargeClassesBeyondThirtyTwoBitsStayAbsent)
{
    // With a 1024 MiB step, class 16+k is 2 MiB plus k+1 GiB. Class 19 would need 2 MiB + 4 GiB,
    // which a u32 cannot hold, so that stack is never made.
    TMemPoolParam param{100, 1024};
    Pool p(&param);
    EXPECT_NE(p.pool->aptStack[16], nullptr); // 2 MiB + 1 GiB
    EXPECT_NE(p.pool->aptStack[18], nullptr); // 2 MiB + 3 GiB
    EXPECT_EQ(p.pool->aptStack[19], nullptr); // would pass 4 GiB
    EXPECT_EQ(HuxAllocMemEx(0xFFFFFFFFu, p.pool), nullptr);
}

TEST(MemPool, ZeroLengthIsAnError)
{
    Pool p;
    testing::internal::CaptureStdout();
    EXPECT_EQ(HuxAllocMemEx(0, p.pool), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "HuxAlloc--error arg\n");
}

TEST(MemPool, EveryBlockReadsAsZerosAlsoWhenReused)
{
    Pool p;
    // With keep out the stack has two blocks, so releasing b gives 1 x 100 / 2 = 50, under the
    // default 100, and b stays on the free list.
    void *keep = HuxAllocMemEx(100, p.pool); // keeps the released block on the free list
    void *b = HuxAllocMemEx(100, p.pool);
    ASSERT_NE(b, nullptr);
    std::vector<u8> zeros(128, 0);
    EXPECT_EQ(std::memcmp(b, zeros.data(), 128), 0);
    std::memset(b, 0xFF, 128);
    HuxFreeMem(b);
    // A length of 70 falls in the same 128-byte class as 100, so the released block comes back.
    void *again = HuxAllocMemEx(70, p.pool);
    EXPECT_EQ(again, b); // reused from the free list
    EXPECT_EQ(std::memcmp(again, zeros.data(), 128), 0);
    HuxFreeMem(again);
    HuxFreeMem(keep);

    // The only block out goes back to the system on release; the next request of
    // the class may get the same memory back, and it must read as zeros too.
    void *only = HuxAllocMemEx(1000, p.pool);
    std::memset(only, 0xA5, 1024);
    HuxFreeMem(only);
    // Class 4 holds 1024-byte blocks. Its only block was released, which reached the threshold, so
    // the stack is empty.
    EXPECT_EQ(counts(p.pool->aptStack[4]), (Counts{0, 0}));
    void *next = HuxAllocMemEx(1000, p.pool);
    std::vector<u8> zeros1k(1024, 0);
    EXPECT_EQ(std::memcmp(next, zeros1k.data(), 1024), 0);
    EXPECT_EQ(head(next)->pStack, p.pool->aptStack[4]);
    // A state of zero marks the block as in use.
    EXPECT_EQ(head(next)->dwState, 0u);
    HuxFreeMem(next);
}

// One block of one gives 1 x 100 / 1 = 100, which is not under 100, so the block goes back and the
// stack is left with nothing.
TEST(MemPool, ReleasingTheOnlyBlockGivesItBack)
{
    Pool p;
    TMemStack *s = p.pool->aptStack[0];
    void *b = HuxAllocMemEx(10, p.pool);
    EXPECT_EQ(counts(s), (Counts{0, 1}));
    HuxFreeMem(b);
    EXPECT_EQ(counts(s), (Counts{0, 0}));
}

// Releasing a gives 1 x 100 / 2 = 50, so it is kept. Releasing b gives 100, so b goes back; the
// one remaining block is free and stays.
TEST(MemPool, ReleasingOneOfTwoKeepsItThenTheOtherTrims)
{
    Pool p;
    TMemStack *s = p.pool->aptStack[0];
    void *a = HuxAllocMemEx(10, p.pool);
    void *b = HuxAllocMemEx(10, p.pool);
    HuxFreeMem(a);
    EXPECT_EQ(counts(s), (Counts{1, 2}));
    HuxFreeMem(b);
    EXPECT_EQ(counts(s), (Counts{1, 1}));
}

// Nine of ten free gives 90, so all nine are kept. The tenth reaches 100 and goes back, and with
// every block free the list is cut down to one.
TEST(MemPool, ManyReleasedBlocksTrimToOneWhenAllAreFree)
{
    Pool p;
    TMemStack *s = p.pool->aptStack[1];
    std::vector<void *> blocks;
    for (int i = 0; i < 10; ++i) {
        blocks.push_back(HuxAllocMemEx(100, p.pool));
    }
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        HuxFreeMem(blocks[i]);
    }
    EXPECT_EQ(counts(s), (Counts{9, 10}));
    HuxFreeMem(blocks.back());
    EXPECT_EQ(counts(s), (Counts{1, 1}));
}

TEST(MemPool, ThresholdDecidesWhatIsKept)
{
    // With threshold 50 a released block is kept while the free blocks, it included,
    // stay below half of all blocks.
    TMemPoolParam param{50, 0};
    Pool p(&param);
    TMemStack *s = p.pool->aptStack[0];
    std::vector<void *> blocks;
    for (int i = 0; i < 4; ++i) {
        blocks.push_back(HuxAllocMemEx(8, p.pool));
    }
    HuxFreeMem(blocks[0]); // 1 x 100 / 4 = 25: kept
    EXPECT_EQ(counts(s), (Counts{1, 4}));
    HuxFreeMem(blocks[1]); // 2 x 100 / 4 = 50: given back
    EXPECT_EQ(counts(s), (Counts{1, 3}));
}

// A block already on the free list is ignored on a second release, with no message and no count
// change.
TEST(MemPool, SecondReleaseChangesNothing)
{
    Pool p;
    TMemStack *s = p.pool->aptStack[0];
    void *a = HuxAllocMemEx(10, p.pool);
    void *b = HuxAllocMemEx(10, p.pool);
    HuxFreeMem(a);
    testing::internal::CaptureStdout();
    HuxFreeMem(a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(counts(s), (Counts{1, 2}));
    HuxFreeMem(b);
}

// Handing a block to another pool's stack is refused. The message prints the block's flag and the
// stack's, here the two pool addresses, and neither stack's counts change.
TEST(MemPool, ReleaseToAForeignStackIsRefusedByMark)
{
    Pool p1, p2;
    void *a = HuxAllocMemEx(10, p1.pool);
    void *keep = HuxAllocMemEx(10, p1.pool);
    testing::internal::CaptureStdout();
    platform::memStackPut(a, p2.pool->aptStack[0]);
    std::string out = testing::internal::GetCapturedStdout();
    char expected[128];
    std::snprintf(expected, sizeof(expected), "StackReturn flag %lx is not %lx\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p1.pool)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p2.pool)));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(counts(p1.pool->aptStack[0]), (Counts{0, 2}));
    EXPECT_EQ(counts(p2.pool->aptStack[0]), (Counts{0, 0}));
    HuxFreeMem(a);
    HuxFreeMem(keep);
}

TEST(MemPool, ForeignAndDamagedBlocksAreRefusedWithoutCrash)
{
    Pool p;
    testing::internal::CaptureStdout();
    HuxFreeMem(nullptr);
    // A null pointer is refused with its own message.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "this arg is NULL\n");

    // A heap buffer whose "header" is garbage.
    std::vector<u8> raw(256);
    for (size_t i = 0; i < raw.size(); ++i) {
        // Fills with a non-zero pattern so the fake header's stack field is not null, which would
        // be ignored silently instead of reported.
        raw[i] = static_cast<u8>(i * 7 + 1);
    }
    void *inside = raw.data() + 128;
    testing::internal::CaptureStdout();
    HuxFreeMem(inside);
    // Each refused pointer prints one line, so exactly two newlines are expected.
    HuxFreeMem(raw.data() + 129); // misaligned
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    EXPECT_NE(out.find("is not a platform block"), std::string::npos);

    // A real block whose header was overwritten: stack pointer damaged.
    void *b = HuxAllocMemEx(10, p.pool);
    void *keep = HuxAllocMemEx(10, p.pool);
    auto *h = static_cast<TMemBlockHead *>(b) - 1;
    TMemStack *saved = h->pStack;
    // The damaged stack field makes release refuse the block with a message and leave the stack's
    // counts at two out, none free.
    h->pStack = reinterpret_cast<TMemStack *>(static_cast<uintptr_t>(0xDEADBEEF0));
    testing::internal::CaptureStdout();
    HuxFreeMem(b);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("is not a platform block"), std::string::npos);
    EXPECT_EQ(counts(p.pool->aptStack[0]), (Counts{0, 2}));

    // A header whose stack field is null is ignored silently.
    h->pStack = nullptr;
    testing::internal::CaptureStdout();
    HuxFreeMem(b);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Once the saved pointer is restored, the same block is accepted and kept: one of two free, 50
    // < 100.
    h->pStack = saved;
    HuxFreeMem(b);
    EXPECT_EQ(counts(p.pool->aptStack[0]), (Counts{1, 2}));
    HuxFreeMem(keep);
}

// Both 10 and 20 bytes fall in the 64-byte class, so destroy reports two blocks of size 64 still
// out.
TEST(MemPool, DestroyReclaimsBlocksStillOut)
{
    TMemPool *pool = nullptr;
    ASSERT_TRUE(HuxMemPoolCreate(nullptr, &pool));
    HuxAllocMemEx(10, pool);
    HuxAllocMemEx(20, pool);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(HuxMemPoolDestroy(pool));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[hux]this is still mem not HuxFree,size:64\n[hux]this is still mem not HuxFree,size:64\n");
}

TEST(MemPool, UninitialisedPoolDestroysSilentlyAndAllocatesNothing)
{
    // A zero-filled pool with only its lock made has dwInitd 0. It hands out nothing, and uninit
    // prints nothing for it.
    TMemPool pool;
    std::memset(&pool, 0, sizeof(pool));
    ASSERT_TRUE(HuxSemBCreate(&pool.hLock));
    EXPECT_EQ(HuxAllocMemEx(10, &pool), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(platform::memPoolUninit(&pool));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Making it twice is a no-op the second time.
    EXPECT_TRUE(platform::memPoolInit(&pool));
    TMemStack *first = pool.aptStack[0];
    // Init on an already initialised pool keeps the stacks it has.
    EXPECT_TRUE(platform::memPoolInit(&pool));
    EXPECT_EQ(pool.aptStack[0], first);
    EXPECT_TRUE(platform::memPoolUninit(&pool));
    EXPECT_EQ(pool.dwInitd, 0u);
    EXPECT_EQ(pool.aptStack[0], nullptr);
    HuxSemDelete(pool.hLock);
}

TEST(MemPool, CreateAndDestroyArguments)
{
    testing::internal::CaptureStdout();
    // A null out-pointer is refused with a message, and a null pool cannot be destroyed.
    EXPECT_FALSE(HuxMemPoolCreate(nullptr, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "the arg is NULL\n");
    EXPECT_FALSE(HuxMemPoolDestroy(nullptr));
    TMemPoolParam param{30, 2};
    TMemPool *pool = nullptr;
    ASSERT_TRUE(HuxMemPoolCreate(&param, &pool));
    EXPECT_EQ(pool->dwReturnPercent, 30u);
    EXPECT_EQ(pool->dwLargeStepMB, 2u);
    EXPECT_EQ(pool->dwInitd, 1u);
    EXPECT_EQ(pool->aptStack[0]->m_dwReturnPercent, 30u);
    // Class 31 with a 2 MiB step is 2 MiB + 16 x 2 MiB.
    EXPECT_EQ(pool->aptStack[31]->m_dwStackMemBlkSize, 2 * kMiB + 32 * kMiB);
    EXPECT_TRUE(HuxMemPoolDestroy(pool));
}

TEST(MemPool, PlatformPoolOnlyBetweenInitAndDestroy)
{
    // HuxAllocMem uses the platform pool and returns null until memPlatformPoolInit has run.
    EXPECT_EQ(HuxAllocMem(10), nullptr);
    ASSERT_TRUE(platform::memPlatformPoolInit());
    TMemPool &pool = platform::platformPool();
    EXPECT_EQ(pool.dwReturnPercent, 100u);
    EXPECT_EQ(pool.dwLargeStepMB, 0u);
    // The platform pool uses threshold 100 and step 0, so class 15 at 2 MiB is its largest and
    // class 16 does not exist.
    EXPECT_EQ(pool.aptStack[15]->m_dwStackMemBlkSize, 2 * kMiB);
    EXPECT_EQ(pool.aptStack[16], nullptr);
    void *b = HuxAllocMem(10);
    ASSERT_NE(b, nullptr);
    // A null pool argument falls back to the platform pool.
    EXPECT_EQ(HuxAllocMemEx(10, nullptr) != nullptr, true);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(platform::memPlatformPoolDestroy());
    testing::internal::GetCapturedStdout();
    // After destroy the platform pool hands out nothing again.
    EXPECT_EQ(HuxAllocMem(10), nullptr);
}

TEST(MemPool, StatisticsPrint)
{
    Pool p;
    void *a = HuxAllocMemEx(10, p.pool);
    void *b = HuxAllocMemEx(100, p.pool);
    void *c = HuxAllocMemEx(100, p.pool);
    // c goes on the free list, since 1 x 100 / 2 = 50, so class 1 shows one free block of two.
    HuxFreeMem(c);
    testing::internal::CaptureStdout();
    HuxMemPoolStateShow(p.pool);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string rule = "\n=======================================================\n";
    std::string expected = rule;
    // Sizes print in hex: 40 is 64 and 80 is 128. Each of the 16 small classes gets one line
    // between two rules.
    expected += "\nm_dwStackMemBlkSize :40\t,m_dwStackAvailbleBlkNum :0\t,m_dwdStackTotalBlkNum :1\t\n";
    expected += "\nm_dwStackMemBlkSize :80\t,m_dwStackAvailbleBlkNum :1\t,m_dwdStackTotalBlkNum :2\t\n";
    for (u32 k = 2; k < 16; ++k) {
        char line[128];
        std::snprintf(line, sizeof(line),
                      "\nm_dwStackMemBlkSize :%x\t,m_dwStackAvailbleBlkNum :0\t,m_dwdStackTotalBlkNum :0\t\n",
                      64u << k);
        expected += line;
    }
    expected += rule;
    EXPECT_EQ(out, expected);
    testing::internal::CaptureStdout();
    // A null pool prints nothing.
    HuxMemPoolStateShow(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    HuxFreeMem(a);
    HuxFreeMem(b);
}

TEST(MemPool, MemCheckFlagOnlyReportsItself)
{
    // The return value only reflects whether the argument is non-zero.
    EXPECT_TRUE(HuxSetMemCheck(5));
    EXPECT_FALSE(HuxSetMemCheck(0));
}

TEST(MemStack, StandAloneStackReturnsAlmostEverything)
{
    // Threshold 1: a released block is kept only while free blocks stay under 1 %.
    TMemStack *s = platform::memStackCreate(56, 0xAEEFAEEF);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_dwReturnPercent, 1u);
    void *a = platform::memStackGet(s);
    void *b = platform::memStackGet(s);
    void *c = platform::memStackGet(s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(head(a)->dwMark, 0xAEEFAEEFu);
    // Each later release also meets the 1 % threshold, so every block goes back and the stack ends
    // empty.
    HuxFreeMem(a); // 1 x 100 / 3 >= 1: back to the system
    EXPECT_EQ(counts(s), (Counts{0, 2}));
    HuxFreeMem(b);
    HuxFreeMem(c);
    EXPECT_EQ(counts(s), (Counts{0, 0}));
    EXPECT_TRUE(platform::memStackDestroyBlocks(s));
    platform::memStackDelete(s);
}

TEST(MemStack, DestroyRefusesAFreeBlockWithAWrongMark)
{
    // The parameter only supplies the value 101. Since no ratio can reach 101, every release is
    // kept until all blocks are free, and then the list is cut to one.
    TMemPoolParam keepAll{101, 0}; // keeps every released block
    TMemStack *s = platform::memStackCreate(12, 0xDEEFDEEF);
    s->m_dwReturnPercent = keepAll.dwReturnPercent;
    void *a = platform::memStackGet(s);
    void *b = platform::memStackGet(s);
    platform::memStackPut(a, s);
    platform::memStackPut(b, s);
    EXPECT_EQ(counts(s), (Counts{1, 1})); // trimmed to one once all were free
    auto *h = static_cast<TMemBlockHead *>(s->m_ptFreeList);
    h->dwMark = 0x1234;
    testing::internal::CaptureStdout();
    // Destroy checks the mark on each free block. A wrong mark fails the call, prints the block
    // size and the count left, and keeps the block listed.
    EXPECT_FALSE(platform::memStackDestroyBlocks(s));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error Mark in 12 size buff,still 1 not free\n");
    h->dwMark = 0xDEEFDEEF;
    // With the mark restored, destroy frees the block and the counts drop to zero.
    EXPECT_TRUE(platform::memStackDestroyBlocks(s));
    EXPECT_EQ(counts(s), (Counts{0, 0}));
    platform::memStackDelete(s);
}

TEST(MemPool, AllocInOneThreadFreeInAnotherKeepsCountsRight)
{
    Pool p;
    // Each block is allocated on this thread and released on the consumer thread.
    constexpr int kBlocks = 200000;
    std::vector<void *> handed(kBlocks, nullptr);
    std::atomic<int> produced{0};
    std::thread consumer([&] {
        for (int i = 0; i < kBlocks; ++i) {
            // The acquire load pairs with the release store below, so the consumer sees handed[i]
            // written before it frees that slot.
            while (produced.load(std::memory_order_acquire) <= i) {
                std::this_thread::yield();
            }
            HuxFreeMem(handed[static_cast<size_t>(i)]);
        }
    });
    for (int i = 0; i < kBlocks; ++i) {
        // Every third block comes from the 1024-byte class 4, the rest from the 64-byte class 0,
        // the two stacks checked at the end.
        u32 len = (i % 3 == 0) ? 1024 : 64;
        handed[static_cast<size_t>(i)] = HuxAllocMemEx(len, p.pool);
        ASSERT_NE(handed[static_cast<size_t>(i)], nullptr);
        produced.store(i + 1, std::memory_order_release);
    }
    consumer.join();
    for (int k : {0, 4}) {
        Counts c = counts(p.pool->aptStack[k]);
        // Once everything is back, each stack has all its blocks free and at most one kept.
        EXPECT_EQ(c.free, c.total);
        EXPECT_LE(c.total, 1u);
    }
}

} // namespace
