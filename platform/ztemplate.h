/*
 * Keeps an application's instances in fixed arrays and finds them by alias through a chained hash
 * table that stores instance numbers, not alias bytes. InstanceAt turns a number into an instance.
 * FindInstByAlias, SetInstAlias and ClearInstAlias hash an alias to a bucket and walk that
 * bucket's chain, checking each candidate against the alias the instance itself holds.
 * SetInstAlias looks an alias up before inserting it and refuses one that another instance is
 * found under. The daemon's alias never enters the table: it is stored on daemIns only and tested
 * before any bucket.
 */
#pragma once
// zTemplate<Inst, maxIns, AppData, aliasLen>: the CApp that owns the instances (one
// daemon, maxIns numbered 1 to maxIns), the alias table and an AppData member.
// CHuxApp adds only construction and destruction. Everything is allocated with the
// application object; delivery allocates nothing.
//
// Alias table: two arrays of maxIns entries (buckets and overflow). The bucket of an
// alias is h & (maxIns - 1), h = h * 33 + (signed char)b over its bytes (32-bit).
// Collisions chain through overflow entries; every walk stops after maxIns links, so a
// damaged chain can never loop.

#include "app.h"
#include "hux_types.h"

#include <string.h>

// The empty AppData choice.
struct CAppNoData
{
};

namespace platform::detail
{
// kAliasFree marks a free slot's instance number and kAliasNone ends a chain; because maxIns stays
// below 0xFFFB, no stored instance number or overflow index can equal either.
constexpr u16 kAliasFree = 0xFFFF;
constexpr u32 kAliasNone = 0xFFFF;

// One table slot: the instance whose alias hashed here, the bucket it hashed to (copied along when
// entries shift, never compared by a lookup) and the link to the next overflow slot.
struct AliasEntry
{
    u16 wInsId;   // kAliasFree when free
    u32 dwBucket;
    u32 dwNext;   // overflow index, kAliasNone for none
};

// Example: "ab" gives 0*33+97 = 97, then 97*33+98 = 3299; with maxIns = 8 the bucket is 3299 & 7 =
// 3. Bytes above 0x7F enter as negative values through the s8 cast and wrap in u32.
inline u32 aliasHash(const char *pAlias, u8 byLen)
{
    u32 h = 0;
    for (u8 i = 0; i < byLen; ++i)
        h = h * 33 + static_cast<u32>(static_cast<s32>(static_cast<s8>(pAlias[i])));
    return h;
}

// Same alias: length first, then the bytes.
inline bool aliasEquals(CInstance *pIns, const char *pAlias, u8 byLen, u8 byAliasLen)
{
    // Compares against the alias the instance holds now, read through GetAlias, since table
    // entries keep only instance numbers; a null instance or a length of 0 never matches.
    if (!pIns || pIns->GetAliasLen() != byLen || byLen == 0)
        return false;
    char buf[MAX_ALIAS_LEN];
    u8 got = 0;
    if (!pIns->GetAlias(buf, byAliasLen, &got))
        return false;
    return got == byLen && memcmp(buf, pAlias, byLen) == 0;
}
} // namespace platform::detail

template <class Inst, u32 maxIns, class AppData = CAppNoData, u8 aliasLen = 0> class zTemplate : public CApp
{
    // Keeps the numbers from 0xFFFB up, such as the daemon's 0xFFFC, apart from instance numbers
    // and keeps every overflow index below kAliasNone.
    static_assert(maxIns >= 1 && maxIns < 0xFFFB, "instance numbers must stay below the reserved ones");

public:
    // Lookups trust each head's wInsId and dwNext, so every slot must start free and unlinked.
    zTemplate() { ResetAliasTable(); }
    ~zTemplate() override = default;

    // 0xFFFC gives the daemon and 1..maxIns give insarray[n - 1]; 0 and any other number give
    // null, which the alias calls treat as failure.
    CInstance *InstanceAt(u16 wInsId) override
    {
        if (wInsId == 0xFFFC)
            return &daemIns;
        if (wInsId >= 1 && wInsId <= maxIns)
            return &insarray[wInsId - 1];
        return nullptr;
    }
    int SetInstAlias(u16 wInsId, const char *pAlias, u8 byLen) override;
    CInstance *FindInstByAlias(const char *pAlias, u8 byLen) override;
    int InstanceCount() override { return static_cast<int>(maxIns); }
    u8 MaxAliasLength() override { return aliasLen; }
    void ResetAliasTable() override;
    int ClearInstAlias(u16 wInsId, const char *pAlias, u8 byLen) override;

    Inst daemIns;
    Inst insarray[maxIns];
    platform::detail::AliasEntry m_atBucket[maxIns];
    platform::detail::AliasEntry m_atOverflow[maxIns];
    // Counts overflow slots in use; insertion finds a free slot by scanning the array, not by this
    // count.
    u32 m_dwOverflowUsed = 0;
    AppData appData;
};

template <class Inst, u32 maxIns, class AppData = CAppNoData, u8 aliasLen = 0>
class CHuxApp : public zTemplate<Inst, maxIns, AppData, aliasLen>
{
public:
    CHuxApp() = default;
    ~CHuxApp() override = default;
};

// ---------------------------------------------------------------------------------

template <class Inst, u32 maxIns, class AppData, u8 aliasLen>
void zTemplate<Inst, maxIns, AppData, aliasLen>::ResetAliasTable()
{
    // Only the table is cleared; instances keep their alias bytes, so after a reset only the
    // daemon's alias is still found.
    for (u32 i = 0; i < maxIns; ++i)
    {
        m_atBucket[i] = {platform::detail::kAliasFree, 0, platform::detail::kAliasNone};
        m_atOverflow[i] = {platform::detail::kAliasFree, 0, platform::detail::kAliasNone};
    }
    m_dwOverflowUsed = 0;
}

template <class Inst, u32 maxIns, class AppData, u8 aliasLen>
CInstance *zTemplate<Inst, maxIns, AppData, aliasLen>::FindInstByAlias(const char *pAlias, u8 byLen)
{
    using namespace platform::detail;
    if (!pAlias || byLen > aliasLen || byLen == 0)
        return nullptr;
    // The daemon's alias lives only on daemIns, so it is tested before hashing.
    if (aliasEquals(&daemIns, pAlias, byLen, aliasLen))
        return &daemIns;
    const u32 bucket = aliasHash(pAlias, byLen) & (maxIns - 1);
    const AliasEntry *e = &m_atBucket[bucket];
    // The head is tested first; its link is followed even when the head itself is free.
    if (e->wInsId != kAliasFree && aliasEquals(InstanceAt(e->wInsId), pAlias, byLen, aliasLen))
        return InstanceAt(e->wInsId);
    u32 next = e->dwNext;
    u32 steps = 0;
    while (next != kAliasNone)
    {
        if (next >= maxIns || ++steps > maxIns)
        {
            AppAliasCyclePrint("FindInstByAlias() return Cycle as dwCycTime=%d\n", steps);
            return nullptr;
        }
        e = &m_atOverflow[next];
        if (e->wInsId != kAliasFree && aliasEquals(InstanceAt(e->wInsId), pAlias, byLen, aliasLen))
            return InstanceAt(e->wInsId);
        next = e->dwNext;
    }
    return nullptr;
}

template <class Inst, u32 maxIns, class AppData, u8 aliasLen>
int zTemplate<Inst, maxIns, AppData, aliasLen>::SetInstAlias(u16 wInsId, const char *pAlias, u8 byLen)
{
    using namespace platform::detail;
    if (!pAlias || byLen == 0 || byLen > aliasLen)
        return 0;
    // Numbers without an instance, 0 included, are refused with 0.
    CInstance *pIns = InstanceAt(wInsId);
    if (!pIns)
        return 0;
    // Refuse before touching the table, so a refused alias leaves no entry behind.
    CInstance *pHolder = FindInstByAlias(pAlias, byLen);
    // Another holder makes the call fail; the same holder falls through and rewrites its bytes
    // without a second table entry.
    if (pHolder && pHolder != pIns)
        return 0;
    // The daemon and an instance already holding this alias skip the table but still get their
    // bytes stored below. A different earlier alias of this instance keeps its slot, yet it stops
    // being found because lookups compare against the bytes written below.
    if (wInsId != 0xFFFC && pHolder != pIns)
    {
        const u32 bucket = aliasHash(pAlias, byLen) & (maxIns - 1);
        AliasEntry *head = &m_atBucket[bucket];
        // A free head takes the entry in place; its link is left as it was.
        if (head->wInsId == kAliasFree)
        {
            head->wInsId = wInsId;
            head->dwBucket = bucket;
        }
        else
        {
            u32 freeIdx = kAliasNone;
            // A free overflow slot is found before the chain is touched, so a full overflow array
            // returns 0 with the table unchanged.
            for (u32 i = 0; i < maxIns; ++i)
            {
                if (m_atOverflow[i].wInsId == kAliasFree)
                {
                    freeIdx = i;
                    break;
                }
            }
            if (freeIdx == kAliasNone)
                return 0;
            AliasEntry *tail = head;
            u32 steps = 0;
            // Walks to the last link so the new entry is appended; a damaged chain returns 0
            // before anything is written.
            while (tail->dwNext != kAliasNone)
            {
                if (tail->dwNext >= maxIns || ++steps > maxIns)
                {
                    AppAliasCyclePrint("SetInstAlias() return Cycle as dwCycTime=%d\n", steps);
                    return 0;
                }
                tail = &m_atOverflow[tail->dwNext];
            }
            m_atOverflow[freeIdx] = {wInsId, bucket, kAliasNone};
            tail->dwNext = freeIdx;
            ++m_dwOverflowUsed;
        }
    }
    // The bytes are stored without a terminator; m_aliaslen carries the length.
    memcpy(pIns->m_alias, pAlias, byLen);
    pIns->m_aliaslen = byLen;
    return 1;
}

template <class Inst, u32 maxIns, class AppData, u8 aliasLen>
int zTemplate<Inst, maxIns, AppData, aliasLen>::ClearInstAlias(u16 wInsId, const char *pAlias, u8 byLen)
{
    using namespace platform::detail;
    // The daemon has no table slot, so 0xFFFC is refused. The alias only picks the bucket; the
    // slot is matched by instance number and the instance's stored alias bytes stay as they are.
    if (!pAlias || byLen > aliasLen || wInsId == 0xFFFC)
        return 0;
    const u32 bucket = aliasHash(pAlias, byLen) & (maxIns - 1);
    AliasEntry *head = &m_atBucket[bucket];

    // Find the entry holding the instance: the bucket entry or a chain node.
    AliasEntry *found = nullptr;
    AliasEntry *pred = nullptr;
    if (head->wInsId == wInsId)
        found = head;
    else
    {
        AliasEntry *cur = head;
        u32 steps = 0;
        while (cur->dwNext != kAliasNone)
        {
            if (cur->dwNext >= maxIns || ++steps > maxIns)
            {
                AppAliasCyclePrint("ClearInstAlias(2) return Cycle as dwCycTime=%d\n", steps);
                return 0;
            }
            AliasEntry *nxt = &m_atOverflow[cur->dwNext];
            if (nxt->wInsId == wInsId)
            {
                found = nxt;
                pred = cur;
                break;
            }
            cur = nxt;
        }
    }
    // An instance not in that bucket's chain gives 0.
    if (!found)
        return 0;

    // Without followers the slot is simply freed: a head is marked free in place, while an
    // overflow node is unlinked from its predecessor and counted back.
    if (found->dwNext == kAliasNone)
    {
        if (found == head)
        {
            head->wInsId = kAliasFree;
            head->dwBucket = 0;
        }
        else
        {
            pred->dwNext = kAliasNone;
            *found = {kAliasFree, 0, kAliasNone};
            --m_dwOverflowUsed;
        }
        return 1;
    }
    // Followers: shift each one into its predecessor, then free the last node.
    AliasEntry *cur = found;
    u32 steps = 0;
    // Example: head A, then slot 4 (B), then slot 7 (C); clearing A makes the head B and slot 4 C,
    // then frees slot 7 and ends the chain at slot 4. Shifting keeps the head occupied while the
    // chain has entries.
    while (true)
    {
        if (cur->dwNext >= maxIns || ++steps > maxIns)
        {
            AppAliasCyclePrint(found == head ? "ClearInstAlias(1) return Cycle as dwCycTime=%d\n"
                                             : "ClearInstAlias(3) return Cycle as dwCycTime=%d\n",
                               steps);
            return 0;
        }
        AliasEntry *nxt = &m_atOverflow[cur->dwNext];
        cur->wInsId = nxt->wInsId;
        cur->dwBucket = nxt->dwBucket;
        if (nxt->dwNext == kAliasNone)
        {
            cur->dwNext = kAliasNone;
            *nxt = {kAliasFree, 0, kAliasNone};
            --m_dwOverflowUsed;
            return 1;
        }
        cur = nxt;
    }
}
