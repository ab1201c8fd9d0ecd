// Binary and counting semaphores: counts, maximum, time-outs, cross-thread release.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "os_layer.h"

namespace {

TEST(OsSem, BinarySemaphoreIsAMutexThatStaysBinary)
{
    SEMHANDLE sem = nullptr;
    ASSERT_TRUE(HuxSemBCreate(&sem));
    // A fresh binary semaphore is already given, so the first HuxSemGive fails.
    EXPECT_FALSE(HuxSemGive(sem)); // already at its maximum of 1
    EXPECT_TRUE(HuxSemTake(sem));
    // Stdout is captured to show that a time-out on a valid handle prints nothing, unlike the
    // null-handle case further down.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(HuxSemTakeByTime(sem, 30)); // time-out is silent
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(HuxSemGive(sem));
    EXPECT_TRUE(HuxSemTakeByTime(sem, 30));
    EXPECT_TRUE(HuxSemGive(sem));
    EXPECT_TRUE(HuxSemDelete(sem));
}

TEST(OsSem, CountingSemaphoreKeepsItsCountAndMaximum)
{
    SEMHANDLE sem = nullptr;
    // The count starts at 2 with a maximum of 3: two zero-wait takes succeed and the third times
    // out; three gives then bring the count to 3, and a fourth give is refused.
    ASSERT_TRUE(HuxSemCCreate(&sem, 2, 3));
    EXPECT_TRUE(HuxSemTakeByTime(sem, 0));
    EXPECT_TRUE(HuxSemTakeByTime(sem, 0));
    EXPECT_FALSE(HuxSemTakeByTime(sem, 10));
    EXPECT_TRUE(HuxSemGive(sem));
    EXPECT_TRUE(HuxSemGive(sem));
    EXPECT_TRUE(HuxSemGive(sem));
    EXPECT_FALSE(HuxSemGive(sem));
    EXPECT_TRUE(HuxSemDelete(sem));
}

TEST(OsSem, CreationRefusesNullOutAndBadCounts)
{
    SEMHANDLE sem = nullptr;
    EXPECT_FALSE(HuxSemBCreate(nullptr));
    EXPECT_FALSE(HuxSemCCreate(nullptr, 0, 1));
    // An initial count above the maximum is refused, and so is a maximum of 0; every call with a
    // null handle fails.
    EXPECT_FALSE(HuxSemCCreate(&sem, 2, 1));
    EXPECT_FALSE(HuxSemCCreate(&sem, 0, 0));
    EXPECT_FALSE(HuxSemTake(nullptr));
    EXPECT_FALSE(HuxSemGive(nullptr));
    EXPECT_FALSE(HuxSemDelete(nullptr));
}

TEST(OsSem, FailedTimedWaitPrintsTheConsoleLine)
{
    testing::internal::CaptureStdout();
    // A null handle makes the timed take fail and print a fixed diagnostic line to stdout.
    EXPECT_FALSE(HuxSemTakeByTime(nullptr, 50));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "HuxSemTakeByTime :32 return :ffffffff\n");
}

TEST(OsSem, WaiterWakesWhenAnotherThreadGives)
{
    SEMHANDLE sem = nullptr;
    ASSERT_TRUE(HuxSemCCreate(&sem, 0, 1));
    std::atomic<int> stage{0};
    std::thread waiter([&] {
        // stage is set to 1 before the blocking take, so if it still reads 1 after 50 ms the
        // waiter is blocked and not just unscheduled.
        stage = 1;
        EXPECT_TRUE(HuxSemTake(sem));
        stage = 2;
    });
    HuxTaskDelay(50);
    EXPECT_EQ(stage.load(), 1);
    EXPECT_TRUE(HuxSemGive(sem));
    waiter.join();
    EXPECT_EQ(stage.load(), 2);
    HuxSemDelete(sem);
}

TEST(OsSem, TimedTakeWaitsRoughlyTheTime)
{
    SEMHANDLE sem = nullptr;
    ASSERT_TRUE(HuxSemCCreate(&sem, 0, 1));
    u32 start = HuxTickGet();
    EXPECT_FALSE(HuxSemTakeByTime(sem, 60));
    // 59 instead of 60 allows one tick of rounding in HuxTickGet.
    EXPECT_GE(HuxTickGet() - start, 59u);
    HuxSemDelete(sem);
}

TEST(OsSem, BinarySemaphoreExcludesConcurrentWriters)
{
    SEMHANDLE sem = nullptr;
    ASSERT_TRUE(HuxSemBCreate(&sem));
    long counter = 0;
    // Each thread adds 50000 times under the semaphore, and any lost update leaves counter below
    // 100000.
    auto work = [&] {
        for (int i = 0; i < 50000; ++i) {
            HuxSemTake(sem);
            ++counter;
            HuxSemGive(sem);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 100000);
    HuxSemDelete(sem);
}

} // namespace
