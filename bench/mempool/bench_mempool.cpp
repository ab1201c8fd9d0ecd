// Pool blocks against glibc: pairs of allocation and release per second.
//
//  one thread   alloc then free, back to back
//  two threads  one thread allocates and hands the address over a single-producer ring,
//               the other frees it (the platform's pattern: the poster allocates, the
//               receiving task frees)
//  mailbox      the same, with the address travelling through a platform mailbox
//
// Each figure is the best of several rounds. Goals: two threads at least as fast as
// glibc; one thread at least 0.3 x glibc.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "mem_pool.h"
#include "os_layer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr long kOneThreadPairs = 4000000;
constexpr long kTwoThreadPairs = 2000000;
constexpr long kMailboxPairs = 1000000;

// One allocator under test, held as a pair of plain function pointers, so each benchmark function
// accepts any of the three.
struct Allocator
{
    const char *name;
    void *(*alloc)(u32);
    void (*release)(void *);
};

void *huxAlloc(u32 n)
{
    return HuxAllocMem(n);
}
void huxFree(void *p)
{
    HuxFreeMem(p);
}
void *libcMalloc(u32 n)
{
    return std::malloc(n);
}
void *libcCalloc(u32 n)
{
    // calloc zeroes the block it returns, which gives a second glibc figure that includes clearing
    // the memory.
    return std::calloc(1, n);
}
void libcFree(void *p)
{
    std::free(p);
}

const Allocator kHux{"HuxAllocMem/HuxFreeMem", huxAlloc, huxFree};
const Allocator kMalloc{"malloc/free", libcMalloc, libcFree};
const Allocator kCalloc{"calloc/free", libcCalloc, libcFree};

// Empty inline assembly that takes p and clobbers memory, so the compiler cannot drop the
// alloc/free pair as unused.
inline void escape(void *p)
{
    asm volatile("" : : "r"(p) : "memory");
}

// For example, 4,000,000 pairs in 0.5 s gives 8,000,000 pairs per second.
double pairsPerSecond(long pairs, Clock::duration d)
{
    return static_cast<double>(pairs) / std::chrono::duration<double>(d).count();
}

// Keeps the highest rate over kRounds rounds of back-to-back allocation and release.
double oneThread(const Allocator &a, u32 size)
{
    double best = 0;
    for (int r = 0; r < kRounds; ++r) {
        auto start = Clock::now();
        for (long i = 0; i < kOneThreadPairs; ++i) {
            void *p = a.alloc(size);
            escape(p);
            a.release(p);
        }
        best = std::max(best, pairsPerSecond(kOneThreadPairs, Clock::now() - start));
    }
    return best;
}

// Single-producer single-consumer ring of block addresses.
class Ring
{
public:
    // The producer checks its tail against a cached head and reloads the real head only when the
    // cache says the ring is full. With tail 5000 and cached head 900, 5000-900 = 4100 ≥ 4096, so
    // the ring stays full until the head reaches 905.
    bool push(void *p)
    {
        size_t t = m_tail.load(std::memory_order_relaxed);
        if (t - m_headCache >= kSize) {
            m_headCache = m_head.load(std::memory_order_acquire);
            if (t - m_headCache >= kSize) {
                return false;
            }
        }
        // The slot is written before the release store of the tail, so once the consumer's acquire
        // load sees the new tail it also sees the address.
        m_slots[t % kSize] = p;
        m_tail.store(t + 1, std::memory_order_release);
        return true;
    }
    // Mirrors push: the consumer reloads the real tail only when its cached copy says the ring is
    // empty, and returns nullptr when nothing is queued. The consumer loop treats nullptr as "try
    // again".
    void *pop()
    {
        size_t h = m_head.load(std::memory_order_relaxed);
        if (h == m_tailCache) {
            m_tailCache = m_tail.load(std::memory_order_acquire);
            if (h == m_tailCache) {
                return nullptr;
            }
        }
        // Indices only grow; the modulo maps them to a slot, and because 4096 is a power of two
        // the mapping stays consistent when size_t wraps.
        void *p = m_slots[h % kSize];
        m_head.store(h + 1, std::memory_order_release);
        return p;
    }

private:
    static constexpr size_t kSize = 4096;
    void *m_slots[kSize];
    // Head and tail sit on separate 64-byte-aligned lines, each beside the cache used only by its
    // own side, so producer and consumer do not write to the same line.
    alignas(64) std::atomic<size_t> m_head{0};
    size_t m_tailCache = 0;
    alignas(64) std::atomic<size_t> m_tail{0};
    size_t m_headCache = 0;
};

double twoThreads(const Allocator &a, u32 size)
{
    double best = 0;
    for (int r = 0; r < kRounds; ++r) {
        // A new ring each round, so every round starts with all indices at zero.
        auto ring = std::make_unique<Ring>();
        auto start = Clock::now();
        std::thread consumer([&] {
            // i advances only on a real release, so the consumer frees exactly kTwoThreadPairs
            // blocks, and the timing, which includes thread start and join, covers all of them.
            for (long i = 0; i < kTwoThreadPairs;) {
                void *p = ring->pop();
                if (p == nullptr) {
                    std::this_thread::yield();
                    continue;
                }
                a.release(p);
                ++i;
            }
        });
        for (long i = 0; i < kTwoThreadPairs; ++i) {
            void *p = a.alloc(size);
            while (!ring->push(p)) {
                std::this_thread::yield();
            }
        }
        consumer.join();
        best = std::max(best, pairsPerSecond(kTwoThreadPairs, Clock::now() - start));
    }
    return best;
}

// The same hand-off through a platform mailbox of 1024 pointer-sized messages; if the mailbox
// cannot be created, the result is 0.
double throughMailbox(const Allocator &a, u32 size)
{
    double best = 0;
    for (int r = 0; r < kRounds; ++r) {
        MAILBOXID rd = nullptr, wr = nullptr;
        if (!HuxCreateMailbox("bench", 1024, sizeof(void *), &rd, &wr)) {
            return 0;
        }
        auto start = Clock::now();
        std::thread consumer([&] {
            for (long i = 0; i < kMailboxPairs; ++i) {
                void *p = nullptr;
                HuxRcvMsg(rd, 0, &p, sizeof(p), nullptr);
                a.release(p);
            }
        });
        for (long i = 0; i < kMailboxPairs; ++i) {
            void *p = a.alloc(size);
            HuxSndMsg(wr, &p, sizeof(p), 0);
        }
        consumer.join();
        best = std::max(best, pairsPerSecond(kMailboxPairs, Clock::now() - start));
        HuxCloseMailbox(rd, wr);
    }
    return best;
}

// The ratio and the met/NOT met verdict compare the pool with malloc only; calloc is printed for
// reference.
void row(const char *what, u32 size, double hux, double libc, double calloc, double goalRatio)
{
    std::printf("%-12s %5u B  hux %8.2f M/s  malloc %8.2f M/s  calloc %8.2f M/s  ratio %5.2f  goal >= %.2f  %s\n",
                what, size, hux / 1e6, libc / 1e6, calloc / 1e6, hux / libc, goalRatio,
                hux / libc >= goalRatio ? "met" : "NOT met");
}

} // namespace

int main()
{
    // HuxAllocMem needs the platform pool, so it is created before any measurement and destroyed
    // at the end.
    if (!platform::memPlatformPoolInit()) {
        std::fprintf(stderr, "platform pool could not be made\n");
        return 1;
    }
    std::printf("pairs of allocation and release per second (best of %d rounds)\n", kRounds);
    for (u32 size : {64u, 1024u}) {
        row("one thread", size, oneThread(kHux, size), oneThread(kMalloc, size), oneThread(kCalloc, size), 0.3);
    }
    for (u32 size : {64u, 1024u}) {
        row("two threads", size, twoThreads(kHux, size), twoThreads(kMalloc, size), twoThreads(kCalloc, size),
            1.0);
    }
    // The mailbox rows compare the pool with malloc only, and carry no goal.
    for (u32 size : {64u, 1024u}) {
        double hux = throughMailbox(kHux, size);
        double libc = throughMailbox(kMalloc, size);
        std::printf("%-12s %5u B  hux %8.2f M/s  malloc %8.2f M/s  (alloc, mailbox post, free on receipt)\n",
                    "mailbox", size, hux / 1e6, libc / 1e6);
    }
    platform::memPlatformPoolDestroy();
    return 0;
}
