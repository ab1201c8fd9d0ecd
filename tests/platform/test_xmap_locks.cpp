// The companions of the hash containers: the two-way event description map and the
// semaphore wrappers.
#include "event_desc_map.h"
#include "xlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Tests a two-way map between event names and 16-bit numbers, and the semaphore wrappers. The map
// tests cover lookup in both directions, refusal of a duplicate number or a null name, and adds
// from several threads at once. The lock tests show that a timed lock held by another thread
// returns 0, and that the scoped guard serialises a shared counter. A last test checks a counting
// semaphore against its maximum. Each test builds its own objects, so no state passes between
// tests.
TEST(EventDescMap, TwoWayLookupAndDuplicates)
{
    CEventDescMap m;
    EXPECT_TRUE(m.AddDesc("HUX_POWERON", 256));
    EXPECT_TRUE(m.AddDesc("HUX_QUIT", 0xFFFF));
    const struct
    {
        const char *name;
        u16 id;
    } known[] = {{"HUX_POWERON", 256}, {"HUX_QUIT", 0xFFFF}};
    for (const auto &k : known)
    {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(m.GetIdByName(k.name), k.id);
        EXPECT_EQ(m.GetNameById(k.id), k.name);
    }
    // Misses answer 0 by name and the empty string by number, so a caller cannot tell an unknown
    // name from one entered with number 0.
    EXPECT_EQ(m.GetIdByName("UNKNOWN"), 0);
    EXPECT_EQ(m.GetIdByName(nullptr), 0);
    EXPECT_EQ(m.GetNameById(257), "");

    // A number that already has a name keeps it; the new name is not entered either.
    EXPECT_FALSE(m.AddDesc("OTHER", 256));
    EXPECT_EQ(m.GetNameById(256), "HUX_POWERON");
    EXPECT_EQ(m.GetIdByName("OTHER"), 0);
    EXPECT_FALSE(m.AddDesc(nullptr, 5));
    EXPECT_EQ(m.GetSize(), 2);
}

TEST(EventDescMap, ConcurrentWritersAndReaders)
{
    CEventDescMap m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&m, t] {
            for (int i = 0; i < 500; ++i)
            {
                // t * 1000 + i + 1 gives 1..500, 1001..1500, 2001..2500 and 3001..3500, so the
                // four threads never collide and every add must succeed; 3500 is thread 3's last
                // id (t = 3, i = 499).
                const u16 id = static_cast<u16>(t * 1000 + i + 1);
                // Inside the lambda a failing ASSERT returns only from the lambda, not from the
                // test.
                ASSERT_TRUE(m.AddDesc(("EV_" + std::to_string(id)).c_str(), id));
                EXPECT_EQ(m.GetIdByName(("EV_" + std::to_string(id)).c_str()), id);
            }
        });
    }
    for (auto &th : threads)
    {
        th.join();
    }
    // 4 threads × 500 distinct ids.
    EXPECT_EQ(m.GetSize(), 2000);
    EXPECT_EQ(m.GetNameById(3500), "EV_3500");
}

TEST(SemWrappers, LockExcludesAndTimedLockTimesOut)
{
    CXSemLock lock;
    // The main thread holds the lock for the whole timed attempt below.
    ASSERT_EQ(lock.Lock(), 1);
    // Starts at -1, so a thread that never stored its result cannot pass as 0.
    std::atomic<int> timed{-1};
    std::thread other([&] { timed = lock.Lock(50); });
    // Joining before reading makes sure the other thread has stored its result.
    other.join();
    EXPECT_EQ(timed.load(), 0) << "held elsewhere: the timed lock gives up";
    EXPECT_EQ(lock.UnLock(), 1);
    // Once released, the same timed call succeeds.
    EXPECT_EQ(lock.Lock(50), 1);
    EXPECT_EQ(lock.UnLock(), 1);

    // CXAutoLock holds for its scope: a counter guarded by it loses no increment.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // counter is shared by reference, so without the guard the increments would race and some
        // would be lost.
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
            {
                CXAutoLock guard(lock);
                ++counter;
            }
        });
    }
    for (auto &th : threads)
    {
        th.join();
    }
    // 4 threads × 10000 increments.
    EXPECT_EQ(counter, 40000);
}

TEST(SemWrappers, CountingSemaphoreCountsAndCaps)
{
    // Trace: the count starts at 1, so Take succeeds (0) and the next fails. Give raises it to 1
    // and then to 2. A third Give is refused at the maximum of 2. Two Takes then bring it back to
    // 0, and the last Take fails.
    CXCountSem sem(1, 2);
    EXPECT_EQ(sem.Take(10), 1);
    EXPECT_EQ(sem.Take(10), 0) << "count exhausted";
    EXPECT_EQ(sem.Give(), 1);
    EXPECT_EQ(sem.Give(), 1);
    EXPECT_EQ(sem.Give(), 0) << "beyond the maximum";
    // Called without a timeout; it returns at once because the count is 2.
    EXPECT_EQ(sem.Take(), 1);
    EXPECT_EQ(sem.Take(10), 1);
    EXPECT_EQ(sem.Take(10), 0);
}
