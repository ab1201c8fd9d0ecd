// The timing wheel driven with explicit steps: no thread, no clock.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "timer_wheel.h"

using platform::detail::dueStep;
using platform::detail::kListingMax;
using platform::detail::kNotListed;
using platform::detail::TimerRecord;
using platform::detail::TimerWheel;

namespace
{

// The record starts zeroed, with its expiry in milliseconds and listSlot set to kNotListed, so it
// holds no listing slot until insert assigns one.
TimerRecord makeRecord(u64 expiryMs, u16 id = 1)
{
    TimerRecord r{};
    r.expiryMs = expiryMs;
    r.timerId = id;
    r.listSlot = kNotListed;
    return r;
}

// Advances one step at a time up to lastStep; returns the step at which each record fired.
std::map<const TimerRecord *, std::vector<u64>> runSteps(TimerWheel &w, u64 lastStep)
{
    // Each record maps to every step at which it fired, so a second entry shows a double fire.
    std::map<const TimerRecord *, std::vector<u64>> fired;
    // With the target equal to the current step, advance handles just that step and moves
    // currentStep one past it, so the loop ends after lastStep.
    while (w.currentStep() <= lastStep)
    {
        const u64 step = w.currentStep();
        w.advance(step, [&](TimerRecord *r) { fired[r].push_back(step); });
    }
    return fired;
}

// dueStep is the expiry divided by 100 ms and rounded up: 1250 gives 13, 1200 gives 12, 1201 gives
// 13, 100 gives 1 and 101 gives 2.
TEST(TimerWheel, DueStepRoundsUp)
{
    struct Case
    {
        u64 ms;
        u64 step;
    } cases[] = {{1250, 13}, {1200, 12}, {1201, 13}, {1, 1}, {100, 1}, {101, 2}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(c.step, dueStep(c.ms));
    }
}

// At step 10 (1,000 ms), an expiry of 1,250 ms is due at step 13; advance(12) handles steps 10 to
// 12 without firing it, advance(13) fires it, and firing unlinks the record.
TEST(TimerWheel, TimerOf250MsFiresAtStep13NotBefore)
{
    auto w = std::make_unique<TimerWheel>();
    w->setCurrentStep(10); // counter 1,000
    TimerRecord r = makeRecord(1000 + 250);
    ASSERT_TRUE(w->insert(&r));
    int fired = 0;
    w->advance(12, [&](TimerRecord *) { ++fired; });
    EXPECT_EQ(0, fired);
    w->advance(13, [&](TimerRecord *) { ++fired; });
    EXPECT_EQ(1, fired);
    EXPECT_FALSE(TimerWheel::isLinked(&r));
}

// At step 11, expiry 1100 is due at step 11 and expiry 500 at step 5, which has already passed;
// each fires once, on step 11.
TEST(TimerWheel, ZeroAndOverdueTimersFireOnNextStep)
{
    auto w = std::make_unique<TimerWheel>();
    w->setCurrentStep(11);
    TimerRecord now = makeRecord(1100);    // due at the current step
    TimerRecord overdue = makeRecord(500); // already behind
    ASSERT_TRUE(w->insert(&now));
    ASSERT_TRUE(w->insert(&overdue));
    auto fired = runSteps(*w, 11);
    EXPECT_EQ(std::vector<u64>{11}, fired[&now]);
    EXPECT_EQ(std::vector<u64>{11}, fired[&overdue]);
}

// Due 300 steps after step 1000, the record starts on level 2 and must move down through the
// levels to fire once, at step 1300.
TEST(TimerWheel, LongTimerCascadesFromLevelTwoAndFiresOnce)
{
    auto w = std::make_unique<TimerWheel>();
    const u64 start = 1000;
    w->setCurrentStep(start);
    TimerRecord r = makeRecord(start * 100 + 30000); // 300 steps: level 2
    ASSERT_TRUE(w->insert(&r));
    auto fired = runSteps(*w, start + 400);
    EXPECT_EQ(std::vector<u64>{start + 300}, fired[&r]);
}

// Every record fires exactly once, exactly at its due step, across all five levels.
TEST(TimerWheel, RandomTimersFireExactlyAtTheirDueStep)
{
    auto w = std::make_unique<TimerWheel>();
    const u64 start = 0x3FFF0; // just below a level-3 boundary, so cascades happen early
    w->setCurrentStep(start);
    std::mt19937_64 rng(7);
    std::vector<TimerRecord> recs(3000);
    // Spans are in steps, so offsets of up to span × 100 ms spread the records over every level.
    const u64 spans[] = {200, 20000, 1u << 21, 1u << 24};
    for (size_t i = 0; i < recs.size(); ++i)
    {
        const u64 span = spans[i % 4];
        recs[i] = makeRecord(start * 100 + rng() % (span * 100));
        ASSERT_TRUE(w->insert(&recs[i]));
    }
    u64 last = 0;
    for (auto &r : recs)
        last = std::max(last, dueStep(r.expiryMs));
    std::map<const TimerRecord *, std::vector<u64>> fired;
    while (w->currentStep() <= last)
    {
        const u64 step = w->currentStep();
        w->advance(step, [&](TimerRecord *r) { fired[r].push_back(step); });
    }
    for (auto &r : recs)
    {
        // The max with start covers a record whose due step is not ahead of the start, since such
        // a record fires on the first step handled.
        const u64 due = std::max(dueStep(r.expiryMs), start);
        // Comparing to a one-element vector checks both that the record fired exactly once and
        // that it fired at its due step.
        ASSERT_EQ(std::vector<u64>{due}, fired[&r]) << "expiry " << r.expiryMs;
    }
}

// a is unlinked before any step is taken and never fires, while b, in the same slot, fires once.
TEST(TimerWheel, UnlinkedTimerDoesNotFire)
{
    auto w = std::make_unique<TimerWheel>();
    w->setCurrentStep(0);
    TimerRecord a = makeRecord(500), b = makeRecord(500);
    w->insert(&a);
    w->insert(&b);
    w->unlink(&a);
    auto fired = runSteps(*w, 10);
    EXPECT_TRUE(fired[&a].empty());
    EXPECT_EQ(1u, fired[&b].size());
}

// The callback re-inserts the record it is handed until the third fire; a count of exactly three
// shows that inserting from inside advance neither loses nor repeats the record.
TEST(TimerWheel, FireMayInsertTheRecordAgain)
{
    auto w = std::make_unique<TimerWheel>();
    w->setCurrentStep(0);
    TimerRecord r = makeRecord(100);
    w->insert(&r);
    int fires = 0;
    while (w->currentStep() <= 20)
    {
        w->advance(w->currentStep(), [&](TimerRecord *rec) {
            if (++fires < 3)
            {
                rec->expiryMs += 1; // the retry rule: interval / 100 + 1 ms
                w->insert(rec);
            }
        });
    }
    EXPECT_EQ(3, fires);
}

// From step 0, a target of 10000 handles only steps 0 to 512 and returns that count, 513; the
// remaining steps are left for later calls.
TEST(TimerWheel, AdvanceProcessesAtMost513Steps)
{
    auto w = std::make_unique<TimerWheel>();
    w->setCurrentStep(0);
    EXPECT_EQ(513u, w->advance(10000, [](TimerRecord *) {}));
    EXPECT_EQ(513u, w->currentStep());
}

// From step 0, due step 2^32 − 1 is accepted, while due step 2^32 + 1 is refused and the record
// stays unlinked.
TEST(TimerWheel, DistanceOf2To32StepsIsRefused)
{
    auto w = std::make_unique<TimerWheel>();
    w->setCurrentStep(0);
    TimerRecord ok = makeRecord(((u64(1) << 32) - 1) * 100);
    TimerRecord far = makeRecord((u64(1) << 32) * 100 + 100);
    EXPECT_TRUE(w->insert(&ok));
    EXPECT_FALSE(w->insert(&far));
    EXPECT_FALSE(TimerWheel::isLinked(&far));
}

// The absolute list is ordered by dueTime, and equal times keep insertion order: due times 50, 10,
// 50, 30 for ids 0 to 3 give 1, 3, 0, 2.
TEST(TimerWheel, AbsoluteListSortedAndStableForEqualTimes)
{
    auto w = std::make_unique<TimerWheel>();
    TimerRecord r[4];
    const s64 due[] = {50, 10, 50, 30};
    for (int i = 0; i < 4; ++i)
    {
        r[i] = makeRecord(0, static_cast<u16>(i));
        r[i].dueTime = due[i];
        w->insertAbsolute(&r[i]);
    }
    std::vector<u16> order;
    // The list is a ring with a sentinel head, so the walk starts at head->next and stops back at
    // the head.
    for (auto *p = w->absoluteHead()->next; p != w->absoluteHead(); p = p->next)
        order.push_back(static_cast<TimerRecord *>(p)->timerId);
    EXPECT_EQ((std::vector<u16>{1, 3, 0, 2}), order);
}

// Only kListingMax records get a listing slot, so the one extra record keeps kNotListed; unlinking
// a listed record frees its slot for the next insert.
TEST(TimerWheel, ListingIndexHolds255AndFreesSlots)
{
    auto w = std::make_unique<TimerWheel>();
    std::vector<TimerRecord> recs(kListingMax + 1);
    for (auto &r : recs)
    {
        r = makeRecord(1000);
        w->insert(&r);
    }
    EXPECT_EQ(kNotListed, recs.back().listSlot);
    u32 listed = 0;
    for (u32 i = 0; i < kListingMax; ++i)
        listed += w->listed(i) != nullptr;
    EXPECT_EQ(kListingMax, listed);
    w->unlink(&recs[0]);
    TimerRecord extra = makeRecord(1000);
    w->insert(&extra);
    EXPECT_NE(kNotListed, extra.listSlot);
}

} // namespace
