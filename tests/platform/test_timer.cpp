// Timers on a running platform: expiry messages, replacement, kill, absolute timers and
// the retry/TTL rule. The wheel itself is covered with explicit steps elsewhere.
#include "app_test_util.h"

#include <time.h>

#include <atomic>

using apptest::Received;
using apptest::Recorder;
using apptest::RecInst;

namespace
{

::testing::Environment *const g_env =
    ::testing::AddGlobalTestEnvironment(new apptest::PlatformEnv(apptest::kTelnetPortTimer));

using App2 = CHuxApp<RecInst, 2, CAppNoData, 0>;

// Binds rec as the recorder for appId before CreateApp runs, so the application's two instances
// already have a recorder when the first message arrives; CreateApp must return 0.
App2 *startApp(u16 appId, Recorder *rec)
{
    auto *app = apptest::newApp<App2>();
    RecInst::recorderFor(appId) = rec;
    EXPECT_EQ(0, app->CreateApp("TimerApp", appId, 100, 64, 0));
    return app;
}

// Whole milliseconds from a to b, truncated toward zero by duration_cast; the result is negative
// if b is earlier than a.
long msBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

// Timer 7 waits 250 ms and timer 8 waits 0 ms, so timer 8 is received first; the message body
// carries the 32-bit parameter, read back with memcpy in host byte order.
TEST(Timer, RelativeTimerPostsItsNumberAndParameterNeverEarly)
{
    Recorder rec;
    App2 *app = startApp(70, &rec);
    CInstance &ins = app->insarray[0];
    const auto t0 = std::chrono::steady_clock::now();
    // A parameter with four different bytes makes any truncated or reordered copy fail the
    // comparison at the end.
    ASSERT_EQ(0, ins.SetTimer(7, 250, 0xA1B2C3D4));
    ASSERT_EQ(0, ins.SetTimer(8, 0, 1));
    auto got = rec.waitFor(2);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(8, got[0].event) << "0 ms fires on the next step";
    EXPECT_EQ(7, got[1].event);
    EXPECT_EQ(TYPE_TIMER, got[1].type);
    EXPECT_EQ(0u, got[1].srcid);
    ASSERT_EQ(4u, got[1].body.size());
    u32 param = 0;
    memcpy(&param, got[1].body.data(), 4);
    EXPECT_EQ(0xA1B2C3D4u, param);
    // The lower bound says a timer never fires early; the upper bound leaves 100 ms for step
    // rounding and 2 s for scheduling delay.
    const long late = msBetween(t0, got[1].at);
    EXPECT_GE(late, 250);
    EXPECT_LT(late, 250 + 100 + 2000) << "a loaded machine may delay the task, never hurry it";
    EXPECT_EQ(nullptr, ins.FindInstTimerInfo(7)) << "fired timers leave the list";
    // Both expiries, timer 7 and timer 8, are counted by the application.
    EXPECT_EQ(2u, app->m_dwTimerProcessed);
    apptest::quitApp(70);
}

// The second SetTimer(5) replaces the 100 ms timer, so the only message has parameter 2 and comes
// no sooner than 400 ms; KillTimer returns 0 for a live timer and 1 for one that is already killed
// or was never set.
TEST(Timer, SettingANumberAgainReplacesAndKillStopsIt)
{
    Recorder rec;
    App2 *app = startApp(71, &rec);
    CInstance &ins = app->insarray[1];
    TTimerPoolStats before{};
    TimerPoolStatsGet(&before);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(0, ins.SetTimer(5, 100, 1));
    ASSERT_EQ(0, ins.SetTimer(5, 400, 2));
    ASSERT_EQ(0, ins.SetTimer(6, 150, 3));
    EXPECT_EQ(0, ins.KillTimer(6));
    EXPECT_EQ(1, ins.KillTimer(6)) << "already killed";
    EXPECT_EQ(1, ins.KillTimer(99)) << "never set";
    auto got = rec.waitFor(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(5, got[0].event);
    EXPECT_EQ(2, got[0].body[0]);
    EXPECT_GE(msBetween(t0, got[0].at), 400);
    // Waits up to 300 ms for a second message; it must not arrive, because the 100 ms timer 5 was
    // replaced and timer 6 was killed.
    EXPECT_EQ(1u, rec.waitFor(2, 300).size()) << "one timer 5 only, timer 6 killed";
    TTimerPoolStats after{};
    TimerPoolStatsGet(&after);
    // The node manager runs timers of its own: only lower bounds hold for the pool.
    EXPECT_GE(after.dwKilled, before.dwKilled + 2);
    EXPECT_EQ(nullptr, ins.FindInstTimerInfo(5));
    EXPECT_EQ(nullptr, ins.FindInstTimerInfo(6));
    apptest::quitApp(71);
}

// 300 timers of 100 s cannot expire during the test; killing the odd numbers must leave exactly
// the even ones findable, so each kill removes only its own number.
TEST(Timer, ManyTimersOnOneInstanceKeepTheirOwnNumbers)
{
    Recorder rec;
    App2 *app = startApp(72, &rec);
    CInstance &ins = app->insarray[0];
    for (u32 n = 1; n <= 300; ++n)
        ASSERT_EQ(0, ins.SetTimer(n, 100000, n));
    for (u32 n = 1; n <= 300; n += 2)
        ASSERT_EQ(0, ins.KillTimer(n));
    for (u32 n = 1; n <= 300; ++n)
        EXPECT_EQ(n % 2 == 0, ins.FindInstTimerInfo(n) != nullptr) << n;
    for (u32 n = 2; n <= 300; n += 2)
        ASSERT_EQ(0, ins.KillTimer(n));
    // With every timer killed, no message arrives within 100 ms.
    EXPECT_TRUE(rec.waitFor(1, 100).empty());
    apptest::quitApp(72);
}

TEST(Timer, AbsoluteTimerRulesAndExpiry)
{
    Recorder rec;
    App2 *app = startApp(73, &rec);
    CInstance &ins = app->insarray[0];
    const time_t now = time(nullptr);
    struct tm past = {}, soon = {};
    // pastT is one second behind the clock and soonT two seconds ahead; both are split into local
    // calendar fields.
    const time_t pastT = now - 1, soonT = now + 2;
    localtime_r(&pastT, &past);
    localtime_r(&soonT, &soon);
    // The month is passed on its own so that an invalid value can be tried; tm_year counts from
    // 1900, and the parameter is always 42.
    auto set = [&](const struct tm &t, u32 id, int mon) {
        return ins.SetAbsTimer(id, static_cast<u16>(t.tm_year + 1900), static_cast<u8>(mon), static_cast<u8>(t.tm_mday),
                               static_cast<u8>(t.tm_hour), static_cast<u8>(t.tm_min), static_cast<u8>(t.tm_sec), 42);
    };
    EXPECT_EQ(1, set(past, 1, past.tm_mon + 1)) << "one second in the past";
    EXPECT_EQ(1, set(soon, 1, 13)) << "month 13";
    // Timers 2 and 3 are both accepted, and timer 3 is killed before it fires, so only timer 2 may
    // arrive.
    ASSERT_EQ(0, set(soon, 2, soon.tm_mon + 1));
    ASSERT_EQ(0, set(soon, 3, soon.tm_mon + 1));
    EXPECT_EQ(0, ins.KillAbsTimer(3));
    // Waits up to 5 s for the timer that is due in 2 s.
    auto got = rec.waitFor(1, 5000);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(2, got[0].event);
    EXPECT_EQ(TYPE_TIMER, got[0].type);
    EXPECT_GE(time(nullptr), soonT);
    // A fired absolute timer leaves the list, so killing it returns 1.
    EXPECT_EQ(1, ins.KillAbsTimer(2)) << "already fired";
    apptest::quitApp(73);
}

// A timer aimed at an application that was never created is queued again on each expiry, counted
// in dwReorder, and after 100 retries it is dropped and counted in dwTtl.
TEST(Timer, TimerOfAMissingApplicationIsDroppedAfter100Retries)
{
    TTimerPoolStats before{};
    TimerPoolStatsGet(&before);
    ASSERT_NE(nullptr, SetTimerEx(400, 1, 9, 0, 0)); // application 400 does not exist
    TTimerPoolStats after{};
    // Polls every 100 ms, at most 150 times (15 s), and stops as soon as dwTtl grows.
    for (int i = 0; i < 150; ++i)
    {
        HuxTaskDelay(100);
        TimerPoolStatsGet(&after);
        if (after.dwTtl > before.dwTtl)
            break;
    }
    // Exactly one drop comes from this timer; dwReorder has only a lower bound because other
    // timers share the pool.
    EXPECT_EQ(before.dwTtl + 1, after.dwTtl);
    EXPECT_GE(after.dwReorder, before.dwReorder + 100);
}

// An application object that was never created is refused by all three calls, each of which
// returns 1.
TEST(Timer, InvalidOwnersAreRefused)
{
    App2 app; // not created: application number 0
    EXPECT_EQ(1, app.insarray[0].SetTimer(1, 100, 0));
    EXPECT_EQ(1, app.insarray[0].KillTimer(1));
    EXPECT_EQ(1, app.insarray[0].KillAbsTimer(1));
}

} // namespace
