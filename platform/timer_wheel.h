#pragma once
// Hierarchical timing wheel of the timer pool. Owns no thread, no clock and no lock:
// the caller (timer.cpp) holds the pool lock and passes the current step in.
//
//   level  slots  slot index of due step d   distance covered (100 ms steps)
//   1      256    d & 0xFF                   0 .. 255            (25.6 s)
//   2      64     (d >> 8)  & 0x3F           256 .. 2^14 - 1     (27 min)
//   3      64     (d >> 14) & 0x3F           .. 2^20 - 1         (29 h)
//   4      64     (d >> 20) & 0x3F           .. 2^26 - 1         (78 days)
//   5      64     (d >> 26) & 0x3F           .. 2^32 - 1
//
// A record's due step is its expiry in ms rounded UP to whole steps, so it never fires
// early. Every 256 steps one level-2 slot is emptied and its records inserted again
// (cascading to level 3, 4, 5 when the lower index wraps to 0).

#include "hux_types.h"

namespace platform::detail
{

struct TimerLink
{
    TimerLink *next;
    TimerLink *prev;
};

// One timer (block of the timer-record stack). Fields in the platform's order; the last
// one is bookkeeping of the listing index.
struct TimerRecord : TimerLink
{
    u64 expiryMs;   // 64-bit ms counter value at which a relative timer is due
    u16 appId;
    u16 insId;
    u16 timerId;    // event of the expiry message
    u32 param;      // 4-byte body of the expiry message
    u64 intervalMs; // 0 for absolute timers
    u16 retries;    // failed posts of the expiry message
    s64 dueTime;    // calendar seconds of an absolute timer; 0 for relative timers
    u16 listSlot;   // position in the listing index, kNotListed when absent
};

constexpr u16 kNotListed = 0xFFFF;
constexpr u32 kStepMs = 100;
constexpr u32 kListingMax = 255; // listing index for TimerShowAll; no allocation
constexpr u32 kMaxStepsPerAdvance = 513;

// Due step of an expiry: ms rounded up to whole steps ((E - 1) / 100 + 1).
constexpr u64 dueStep(u64 expiryMs)
{
    return expiryMs == 0 ? 0 : (expiryMs - 1) / kStepMs + 1;
}

class TimerWheel
{
public:
    TimerWheel();
    TimerWheel(const TimerWheel &) = delete;
    TimerWheel &operator=(const TimerWheel &) = delete;

    void setCurrentStep(u64 step) { m_currentStep = step; }
    u64 currentStep() const { return m_currentStep; }

    // Appends rec at the tail of the slot of its due step and lists it when there is
    // room. False (nothing linked) for a distance of 2^32 steps or more.
    bool insert(TimerRecord *rec);

    // Unlinks rec from its slot (or the absolute list) and from the listing index.
    static bool isLinked(const TimerRecord *rec) { return rec->next != nullptr; }
    void unlink(TimerRecord *rec);

    // Processes every step up to and including nowStep (at most kMaxStepsPerAdvance per
    // call). Each due record is unlinked before fire(rec) is called, so fire may free it
    // or insert it again. Returns the number of steps processed.
    template <class Fire> u32 advance(u64 nowStep, Fire &&fire);

    // Absolute list, sorted by dueTime, earliest first; equal times keep insertion order.
    void insertAbsolute(TimerRecord *rec);
    TimerLink *absoluteHead() { return &m_absolute; }

    // Listing index (TimerShowAll).
    TimerRecord *listed(u32 i) const { return m_listing[i]; }
    void unlistAll();

    // Every linked record of the wheel and the absolute list is passed to fn after being
    // unlinked (shutdown).
    template <class Fn> void drainAll(Fn &&fn);

private:
    static void initList(TimerLink *head) { head->next = head->prev = head; }
    static void appendTo(TimerLink *head, TimerRecord *rec);
    void list(TimerRecord *rec);
    void unlist(TimerRecord *rec);
    void redistribute(int level, u32 index);
    TimerLink *slotFor(u64 due, int &level, u32 &index);

    TimerLink m_level1[256];
    TimerLink m_upper[4][64];
    TimerLink m_absolute;
    u64 m_currentStep = 0;
    int m_redistLevel = 0; // level whose slot is being emptied, 0 when none
    u32 m_redistIndex = 0;
    TimerRecord *m_listing[kListingMax];
    u16 m_freeListing[kListingMax];
    u32 m_freeListingCount = 0;
};

template <class Fire> u32 TimerWheel::advance(u64 nowStep, Fire &&fire)
{
    u32 steps = 0;
    while (m_currentStep <= nowStep && steps < kMaxStepsPerAdvance)
    {
        if ((m_currentStep & 0xFF) == 0)
        {
            for (int level = 2; level <= 5; ++level)
            {
                u32 index = static_cast<u32>(m_currentStep >> (8 + 6 * (level - 2))) & 0x3F;
                redistribute(level, index);
                if (index != 0)
                    break;
            }
        }
        TimerLink *slot = &m_level1[m_currentStep & 0xFF];
        ++m_currentStep;
        ++steps;
        // Detach the slot first: fire may put a record back into this very slot.
        TimerLink due;
        if (slot->next == slot)
            continue;
        due.next = slot->next;
        due.prev = slot->prev;
        due.next->prev = &due;
        due.prev->next = &due;
        initList(slot);
        while (due.next != &due)
        {
            TimerRecord *rec = static_cast<TimerRecord *>(due.next);
            unlink(rec);
            fire(rec);
        }
    }
    return steps;
}

template <class Fn> void TimerWheel::drainAll(Fn &&fn)
{
    auto drain = [&](TimerLink *head) {
        while (head->next != head)
        {
            TimerRecord *rec = static_cast<TimerRecord *>(head->next);
            unlink(rec);
            fn(rec);
        }
    };
    for (auto &s : m_level1)
        drain(&s);
    for (auto &level : m_upper)
        for (auto &s : level)
            drain(&s);
    drain(&m_absolute);
}

} // namespace platform::detail
