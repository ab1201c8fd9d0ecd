// Ticks and wall clock.
#include <time.h>

#include <gtest/gtest.h>

#include "os_layer.h"

namespace {

TEST(OsTime, Tick64StartsAtTheFirstReadingAndCrossesTheWrap)
{
    struct Step
    {
        u32 reading;
        u64 total;
    } steps[] = {
        {0xFFFFFF00u, 0xFFFFFF00ull},
        {0xFFFFFFFFu, 0xFFFFFFFFull},
        {0x00000100u, 0x100000100ull}, // wrapped: +0x101
        {0x00000100u, 0x100000100ull},
        {0x80000000u, 0x180000000ull},
    };
    // The first reading becomes the starting total instead of 0, and a reading below the previous
    // one counts as a wrap that adds the step modulo 2^32: 0xFFFFFFFF to 0x100 adds 0x101, a
    // repeated reading adds nothing, and 0x100 to 0x80000000 adds 0x7FFFFF00.
    platform::Tick64State state;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.reading);
        EXPECT_EQ(state.advance(s.reading), s.total);
    }
}

TEST(OsTime, TickCountersAdvanceTogether)
{
    u64 a = HuxTickGet64();
    u32 t = HuxTickGet();
    HuxTaskDelay(20);
    u64 b = HuxTickGet64();
    EXPECT_GE(b - a, 19u);
    // The upper bound catches a counter that jumps, not only one that stalls.
    EXPECT_LT(b - a, 5000u);
    EXPECT_GE(HuxTickGet() - t, 19u);
    // A rate of 1000 means one tick per millisecond, which the 19-tick bounds after a 20 ms delay
    // rely on.
    EXPECT_EQ(HuxClkRateGet(), 1000u);
    EXPECT_TRUE(platform::osSemaphoresInit());
    ASSERT_NE(platform::tickSemaphore(), nullptr);
    // A caller that holds the tick semaphore reads the counter without it.
    ASSERT_TRUE(HuxSemTake(platform::tickSemaphore()));
    EXPECT_GE(_HuxTickGet64(), b);
    HuxSemGive(platform::tickSemaphore());
}

TEST(OsTime, TimeInfoIsTheLocalTime)
{
    EXPECT_FALSE(HuxGetTimeInfo(nullptr));
    EXPECT_FALSE(HuxSetTimeInfo(nullptr));
    THuxTimeInfo info{};
    // The time is read before HuxGetTimeInfo so the local fields can be compared with what it
    // returns.
    time_t before = time(nullptr);
    ASSERT_TRUE(HuxGetTimeInfo(&info));
    struct tm local;
    localtime_r(&before, &local);
    EXPECT_EQ(info.wYear, local.tm_year + 1900);
    EXPECT_EQ(info.wMonth, local.tm_mon + 1);
    EXPECT_GE(info.wMonth, 1);
    EXPECT_LE(info.wMonth, 12);
    EXPECT_EQ(info.wDay, local.tm_mday);
    // 60 allows for a leap second.
    EXPECT_LE(info.wSecond, 60);
}

} // namespace
