// Timing wheel: slot arithmetic, cascading and the listing index. See timer_wheel.h.
#include "timer_wheel.h"

namespace platform::detail
{

TimerWheel::TimerWheel()
{
    // All slots and the absolute list start as empty self-loops.
    for (auto &s : m_level1)
        initList(&s);
    for (auto &level : m_upper)
        for (auto &s : level)
            initList(&s);
    initList(&m_absolute);
    for (u32 i = 0; i < kListingMax; ++i)
    {
        m_listing[i] = nullptr;
        // Free indexes are stored in reverse, so the first list() call pops slot 0, then 1, and so
        // on.
        m_freeListing[i] = static_cast<u16>(kListingMax - 1 - i);
    }
    m_freeListingCount = kListingMax;
}

void TimerWheel::appendTo(TimerLink *head, TimerRecord *rec)
{
    // Links rec just before head, which is the tail of the circular list; insertAbsolute uses this
    // to place a record before pos.
    rec->prev = head->prev;
    rec->next = head;
    head->prev->next = rec;
    head->prev = rec;
}

TimerLink *TimerWheel::slotFor(u64 due, int &level, u32 &index)
{
    // An overdue record (negative distance) goes to the slot of the current step, which advance
    // processes next.
    const s64 distance = static_cast<s64>(due - m_currentStep);
    if (distance < 0)
    {
        level = 1;
        index = static_cast<u32>(m_currentStep & 0xFF);
        return &m_level1[index];
    }
    if (distance < 256)
    {
        level = 1;
        index = static_cast<u32>(due & 0xFF);
        return &m_level1[index];
    }
    int shift = 8;
    // Picks the lowest level whose range holds the distance. With step 4000 and due step 5000, the
    // distance of 1000 selects level 2, shift 8, index (5000 >> 8) & 0x3F = 19.
    for (level = 2; level <= 5; ++level, shift += 6)
    {
        if (static_cast<u64>(distance) < (u64(1) << (shift + 6)) || level == 5)
            break;
    }
    if (static_cast<u64>(distance) >= (u64(1) << 32))
        return nullptr;
    index = static_cast<u32>(due >> shift) & 0x3F;
    // A record must not go back into the slot being emptied.
    if (level == m_redistLevel && index == m_redistIndex)
        index = (index + 1) & 0x3F;
    return &m_upper[level - 2][index];
}

bool TimerWheel::insert(TimerRecord *rec)
{
    int level = 0;
    u32 index = 0;
    TimerLink *slot = slotFor(dueStep(rec->expiryMs), level, index);
    if (!slot)
        return false;
    appendTo(slot, rec);
    list(rec);
    return true;
}

void TimerWheel::insertAbsolute(TimerRecord *rec)
{
    TimerLink *pos = m_absolute.next;
    // Walks past records with equal due time, so equal times keep insertion order.
    while (pos != &m_absolute && static_cast<TimerRecord *>(pos)->dueTime <= rec->dueTime)
        pos = pos->next;
    appendTo(pos, rec); // before pos
    list(rec);
}

void TimerWheel::unlink(TimerRecord *rec)
{
    // A null next means the record is not linked; it is still removed from the listing index.
    if (rec->next)
    {
        rec->prev->next = rec->next;
        rec->next->prev = rec->prev;
        rec->next = rec->prev = nullptr;
    }
    unlist(rec);
}

void TimerWheel::redistribute(int level, u32 index)
{
    TimerLink *slot = &m_upper[level - 2][index];
    if (slot->next == slot)
        return;
    // The slot's chain is moved onto a local head and the slot emptied before records are
    // re-placed.
    TimerLink moving;
    moving.next = slot->next;
    moving.prev = slot->prev;
    moving.next->prev = &moving;
    moving.prev->next = &moving;
    initList(slot);
    m_redistLevel = level;
    m_redistIndex = index;
    while (moving.next != &moving)
    {
        TimerRecord *rec = static_cast<TimerRecord *>(moving.next);
        rec->prev->next = rec->next;
        rec->next->prev = rec->prev;
        int l = 0;
        u32 i = 0;
        // Distances only shrink, so a record always finds a slot again.
        appendTo(slotFor(dueStep(rec->expiryMs), l, i), rec);
    }
    m_redistLevel = 0;
}

void TimerWheel::list(TimerRecord *rec)
{
    // An already listed record, or a full index, is left as it is, so records beyond 255 are never
    // shown.
    if (rec->listSlot != kNotListed || m_freeListingCount == 0)
        return;
    u16 i = m_freeListing[--m_freeListingCount];
    m_listing[i] = rec;
    rec->listSlot = i;
}

void TimerWheel::unlist(TimerRecord *rec)
{
    // A slot that is out of range or held by another record is not freed; only the record's mark
    // is cleared.
    if (rec->listSlot == kNotListed || rec->listSlot >= kListingMax || m_listing[rec->listSlot] != rec)
    {
        rec->listSlot = kNotListed;
        return;
    }
    m_listing[rec->listSlot] = nullptr;
    m_freeListing[m_freeListingCount++] = rec->listSlot;
    rec->listSlot = kNotListed;
}

void TimerWheel::unlistAll()
{
    for (u32 i = 0; i < kListingMax; ++i)
    {
        // Clears each listed record's mark too, so a later list() can take a slot for it again.
        if (m_listing[i])
            m_listing[i]->listSlot = kNotListed;
        m_listing[i] = nullptr;
        m_freeListing[i] = static_cast<u16>(kListingMax - 1 - i);
    }
    m_freeListingCount = kListingMax;
}

} // namespace platform::detail
