// Timer pool: the wheel (timer_wheel.h) and the absolute list under one lock, the timer
// task, the instances' timer lists and the timer members of CInstance (timer.h).
//
// Lock order: pool lock, then an instance's timer list lock, then the tick semaphore.
// Every change of a record and of the timer list entry that points at it happens under
// the pool lock, so KillTimer never touches a record the timer task has already freed.
#include "timer.h"

#include <string.h>
#include <time.h>

#include <mutex>

#include "app.h"
#include "app_table.h"
#include "dispatch.h"
#include "instance.h"
#include "log.h"
#include "mem_pool.h"
#include "message.h"
#include "os_layer.h"
#include "timer_wheel.h"

using platform::detail::TimerRecord;
using platform::detail::TimerWheel;

namespace
{
// Mark handed to memStackCreate for the timer-record stack; the info stack gets its own mark on
// the next line.
constexpr uintptr_t kRecordMark = 0xAEEFAEEF;
constexpr uintptr_t kInfoMark = 0xDEEFDEEF;
// With the 3 ms sleep after every pass, the absolute list is scanned once per 300 passes, so scans
// are at least 900 ms apart and an absolute timer can fire that late.
constexpr u32 kAbsoluteEveryPasses = 300;
constexpr u32 kTaskSleepMs = 3;
constexpr u32 kTaskStack = 20480;
// A relative timer whose expiry message fails to post more than this many times is dropped and
// counted in ttl.
constexpr u16 kMaxRetries = 100;
// validOwner refuses an instance whose instance number equals this value.
constexpr u16 kInsNoInstance = 0xFFFB;

// One entry of an instance's timer list (block of the timer-info stack).
struct TimerInfo
{
    // Chains entries of the same bucket; new entries are pushed at the head.
    TimerInfo *next;
    u32 timerId;
    // The record this number started, or whatever pointer AddInstTimerInfo was given.
    TimerRecord *rec;
};

// An instance's timer list: a chained hash of TimerInfo by number, grown by doubling so
// that a lookup stays short whatever the number of timers (platform pool block).
struct TimerList
{
    // Number of entries; infoAdd doubles the buckets once it exceeds twice the bucket count.
    u32 count;
    u32 mask; // buckets - 1
    // Trailing array sized by listBytes; the bucket count is always a power of two, so a number's
    // bucket is timerId & mask.
    TimerInfo *bucket[1];
};

constexpr u32 kFirstBuckets = 8;
constexpr u32 kMaxBuckets = 65536;

struct Pool
{
    std::mutex lock;
    TimerWheel wheel;
    // Last clock value read, kept only to detect the monotonic clock going backwards.
    u64 lastTick = 0;
    u64 rollbackBase = 0;
    // Linked records: raised after a successful insert, lowered by freeRecord but never below
    // zero.
    u32 active = 0;
    // Times a record was put back into the wheel after a failed post.
    u32 reorder = 0;
    u32 ttl = 0;
    u32 killed = 0;
    TMemStack *recordStack = nullptr;
    TMemStack *infoStack = nullptr;
};

// A function-local static, so the pool is built on first use whatever the order of static
// initialisation.
Pool &pool()
{
    static Pool p;
    return p;
}

// The pool's millisecond clock (GetCurrentTickNoSema), read with the pool lock held:
// CLOCK_MONOTONIC in ms, the clock of the platform tick (HuxTickGet64 has the same
// value). Read directly: the pool lock already orders the readers, and the tick
// semaphore's round trip would add half again to every SetTimer.
u64 currentTick(Pool &p)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds: 5 s and 250,000,000 ns give 5250.
    const u64 now = static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u;
    if (now < p.lastTick)
    {
        HuxPrintf(1, 0, "[GetCurrentTickNoSema] time roll back,curTick:%llu, lastTick:%llu, baseTick:%llu\n",
                  static_cast<unsigned long long>(now), static_cast<unsigned long long>(p.lastTick),
                  static_cast<unsigned long long>(p.rollbackBase));
        p.rollbackBase += u64(1) << 32;
    }
    p.lastTick = now;
    return now;
}

// Expiry of a relative timer of ms milliseconds set now.
u64 expiryOf(Pool &p, u64 ms)
{
    return currentTick(p) + ms;
}

TimerList *listOf(CInstance *ins)
{
    return static_cast<TimerList *>(ins->m_pTimerList);
}

size_t listBytes(u32 buckets)
{
    // The struct already holds one bucket, so 8 buckets need the struct plus 7 more pointers.
    return sizeof(TimerList) + (buckets - 1) * sizeof(TimerInfo *);
}

// ---- timer list primitives; callers hold the instance's timer list lock ----

TimerInfo *infoFind(CInstance *ins, u32 timerId, TimerInfo ***pLink = nullptr)
{
    TimerList *l = listOf(ins);
    if (!l)
        return nullptr;
    // With 8 buckets (mask 7), number 13 hashes to bucket 5. link always addresses the pointer
    // that leads to the entry, so the caller can unlink it without searching again.
    TimerInfo **link = &l->bucket[timerId & l->mask];
    for (TimerInfo *i = *link; i; link = &i->next, i = i->next)
    {
        if (i->timerId == timerId)
        {
            if (pLink)
                *pLink = link;
            return i;
        }
    }
    return nullptr;
}

void listGrow(TimerList *&l)
{
    // Doubles up to kMaxBuckets; beyond that, or when allocation fails, the old table stays and
    // chains just grow longer.
    const u32 buckets = (l->mask + 1) * 2;
    if (buckets > kMaxBuckets)
        return;
    auto *n = static_cast<TimerList *>(HuxAllocMem(static_cast<u32>(listBytes(buckets))));
    if (!n)
        return; // longer chains, still correct
    n->count = l->count;
    n->mask = buckets - 1;
    // Each entry is rehashed with the new mask into the new table before the old block is freed.
    // Within a bucket the order of entries is reversed.
    for (u32 b = 0; b <= l->mask; ++b)
    {
        for (TimerInfo *i = l->bucket[b]; i;)
        {
            TimerInfo *next = i->next;
            i->next = n->bucket[i->timerId & n->mask];
            n->bucket[i->timerId & n->mask] = i;
            i = next;
        }
    }
    HuxFreeMem(l);
    l = n;
}

bool infoAdd(CInstance *ins, u32 timerId, TimerRecord *rec, TMemStack *infoStack)
{
    TimerList *l = listOf(ins);
    if (!l)
    {
        // The list block is created on the first entry and stays attached even if getting the
        // entry block fails below.
        l = static_cast<TimerList *>(HuxAllocMem(static_cast<u32>(listBytes(kFirstBuckets))));
        if (!l)
            return false;
        l->count = 0;
        l->mask = kFirstBuckets - 1;
        ins->m_pTimerList = l;
    }
    TimerInfo *i = infoStack ? static_cast<TimerInfo *>(platform::memStackGet(infoStack)) : nullptr;
    if (!i)
        return false;
    i->timerId = timerId;
    i->rec = rec;
    // No duplicate check: a second entry for the same number goes in front of the first, so
    // infoFind returns the newest.
    i->next = l->bucket[timerId & l->mask];
    l->bucket[timerId & l->mask] = i;
    // With 8 buckets the 17th entry triggers growth to 16. listGrow may replace the block, so the
    // new pointer is stored back in the instance.
    if (++l->count > 2 * (l->mask + 1))
    {
        listGrow(l);
        ins->m_pTimerList = l;
    }
    return true;
}

// Unlinks and frees the entry *link points at.
void infoUnlink(CInstance *ins, TimerInfo **link)
{
    TimerInfo *i = *link;
    *link = i->next;
    --listOf(ins)->count;
    HuxFreeMem(i);
}

// Removes the entry of timerId; when rec is given, only if the entry points at rec.
bool infoDel(CInstance *ins, u32 timerId, const TimerRecord *rec = nullptr)
{
    TimerInfo **link = nullptr;
    TimerInfo *i = infoFind(ins, timerId, &link);
    // With rec given, an entry that now points at another record, such as a newer timer of the
    // same number, is left in place.
    if (!i || (rec && i->rec != rec))
        return false;
    infoUnlink(ins, link);
    return true;
}

void infoDelAll(CInstance *ins)
{
    TimerList *l = listOf(ins);
    if (!l)
        return;
    // Frees every entry and the table, but leaves the records in the wheel; their later expiry
    // finds no entry to delete.
    for (u32 b = 0; b <= l->mask; ++b)
    {
        for (TimerInfo *i = l->bucket[b]; i;)
        {
            TimerInfo *next = i->next;
            HuxFreeMem(i);
            i = next;
        }
    }
    HuxFreeMem(l);
    ins->m_pTimerList = nullptr;
}

// The instance a record belongs to, while its application exists.
CInstance *ownerOf(u16 appId, u16 insId)
{
    CApp *app = AppTableGet(appId);
    return app ? app->InstanceAt(insId) : nullptr;
}

// Deletes the owner's list entry that points at rec (pool lock held).
void forgetRecord(const TimerRecord *rec)
{
    // When the application no longer exists, no list is touched and only the record is freed by
    // the caller.
    if (CInstance *ins = ownerOf(rec->appId, rec->insId))
    {
        ins->TimerListLock();
        infoDel(ins, rec->timerId, rec);
        ins->TimerListUnlock();
    }
}

void freeRecord(Pool &p, TimerRecord *rec)
{
    // Unlinks the record from its wheel slot or the absolute list and from the listing index
    // before the block goes back to the stack.
    p.wheel.unlink(rec);
    platform::memStackPut(rec, p.recordStack);
    if (p.active)
        --p.active;
}

TimerRecord *newRecord(Pool &p)
{
    auto *rec = p.recordStack ? static_cast<TimerRecord *>(platform::memStackGet(p.recordStack)) : nullptr;
    // Only listSlot is reset here: the wheel's list() skips a record not marked kNotListed, and
    // every caller sets the other fields.
    if (rec)
        rec->listSlot = platform::detail::kNotListed;
    return rec;
}

int postExpiry(const TimerRecord *rec)
{
    // The body is a copy of the 4-byte parameter taken from a local, and 0 from HuxPostMsg is
    // treated as success.
    u32 param = rec->param;
    return HuxPostMsg(MAKEIID(rec->appId, rec->insId), rec->timerId, &param, sizeof(param), 0, 0, 0, 1, TYPE_TIMER,
                      0);
}

// One due relative timer, already unlinked from its slot (pool lock held).
void fire(Pool &p, TimerRecord *rec)
{
    if (CApp *app = AppTableGet(rec->appId))
        app->TimerProcessedIncrease();
    if (postExpiry(rec) == 0)
    {
        forgetRecord(rec);
        freeRecord(p, rec);
        return;
    }
    if (++rec->retries <= kMaxRetries)
    {
        // Retry delay is interval / 100 + 1 ms: a 5000 ms timer retries 51 ms later, a 0 ms timer
        // 1 ms later. The expiry is usually already past, so slotFor puts it in the current step's
        // slot, which the wheel processes next.
        rec->expiryMs += rec->intervalMs / 100 + 1;
        if (p.wheel.insert(rec))
        {
            ++p.reorder;
            return;
        }
    }
    // Out of retries, or the wheel refused the record: the record is dropped and its list entry
    // removed.
    forgetRecord(rec);
    freeRecord(p, rec);
    ++p.ttl;
}

void processWheel(Pool &p)
{
    std::lock_guard<std::mutex> g(p.lock);
    // The step is the clock in 100 ms units, floored, while due steps are rounded up. A timer
    // expiring at 1234 ms has due step 13 and fires only once the clock reaches 1300 ms.
    u64 now = currentTick(p) / platform::detail::kStepMs;
    // Caps catch-up at 513 steps per pass; any remaining steps are processed on later passes.
    u32 budget = platform::detail::kMaxStepsPerAdvance;
    while (budget && p.wheel.currentStep() <= now)
    {
        u64 target = p.wheel.currentStep(); // one step at a time: now is read again after each
        budget -= p.wheel.advance(target, [&p](TimerRecord *rec) { fire(p, rec); });
        now = currentTick(p) / platform::detail::kStepMs;
    }
}

void processAbsolute(Pool &p)
{
    std::lock_guard<std::mutex> g(p.lock);
    // Calendar seconds, compared with dueTime.
    const s64 now = static_cast<s64>(time(nullptr));
    platform::detail::TimerLink *head = p.wheel.absoluteHead();
    for (platform::detail::TimerLink *pos = head->next; pos != head;)
    {
        auto *rec = static_cast<TimerRecord *>(pos);
        // The list is sorted by due time, so the first record still in the future ends the scan.
        if (rec->dueTime > now)
            break;
        // The next position is taken before the record may be freed. A record whose post fails
        // stays linked and is tried again on the next scan.
        pos = pos->next;
        if (postExpiry(rec) == 0)
        {
            forgetRecord(rec);
            freeRecord(p, rec);
        }
    }
}

// Kills the record the instance's entry for timerId points at, and the entry (pool lock
// and the instance's list lock held). True when an entry existed.
bool killEntry(Pool &p, CInstance *ins, u32 timerId)
{
    TimerInfo **link = nullptr;
    TimerInfo *i = infoFind(ins, timerId, &link);
    if (!i)
        return false;
    TimerRecord *rec = i->rec;
    // The record is freed only while it is still linked and carries this instance's ids and the
    // low 16 bits of the number; otherwise only the entry is removed. This covers relative and
    // absolute records alike.
    if (rec && TimerWheel::isLinked(rec) && rec->appId == ins->GetAppID() && rec->insId == ins->GetInsID() &&
        rec->timerId == static_cast<u16>(timerId))
    {
        freeRecord(p, rec);
        ++p.killed;
    }
    infoUnlink(ins, link);
    return true;
}

bool validOwner(const CInstance *ins)
{
    // The application number must be within 1..MAX_APP_NUM.
    return ins->GetAppID() >= 1 && ins->GetAppID() <= MAX_APP_NUM && ins->GetInsID() != kInsNoInstance;
}

void traceTimer(const CInstance *ins, const char *szFormat, u32 timerId)
{
    CApp *app = AppTableGet(ins->GetAppID());
    // Prints only when the application has timer tracing on, sending to screen and file by their
    // separate flags.
    if (!app || !app->TraceOn(HUX_TRC_TIMER))
        return;
    HuxTrcPrintf((app->scrnTraceFlag & HUX_TRC_TIMER) != 0, (app->m_wFileTraceFlag & HUX_TRC_TIMER) != 0, szFormat,
                 ins->GetAppID(), ins->GetInsID(), timerId);
}

void *timerTaskTrampoline(void *p)
{
    return TimerTask(p);
}
} // namespace

// ---------------------------------------------------------------------------------
// CInstance timer members
// ---------------------------------------------------------------------------------

int CInstance::SetTimer(u32 dwTimerId, s32 nMs, u32 dwParam)
{
    // Returns 0 on success and 1 on any failure.
    if (!validOwner(this))
        return 1;
    Pool &p = pool();
    {
        std::lock_guard<std::mutex> g(p.lock);
        // The pool lock is taken before the list lock, as in every other path.
        TimerListLock();
        killEntry(p, this, dwTimerId); // the number's earlier timer is replaced
        // When no record is available, the earlier timer of this number has already been killed.
        TimerRecord *rec = newRecord(p);
        if (!rec)
        {
            TimerListUnlock();
            return 1;
        }
        rec->appId = m_wAppId;
        rec->insId = m_wInsId;
        rec->timerId = static_cast<u16>(dwTimerId);
        rec->param = dwParam;
        rec->intervalMs = static_cast<u32>(nMs);
        rec->retries = 0;
        rec->dueTime = 0;
        // A negative time is already due: it fires on the next step.
        rec->expiryMs = expiryOf(p, nMs >= 0 ? static_cast<u64>(nMs) : 0);
        // The insert failed before the record was linked or listed, so the block goes straight
        // back without freeRecord.
        if (!p.wheel.insert(rec))
        {
            TimerListUnlock();
            platform::memStackPut(rec, p.recordStack);
            return 1;
        }
        // Counted only once the record is linked, so the freeRecord below lowers it again.
        ++p.active;
        const bool added = infoAdd(this, dwTimerId, rec, p.infoStack);
        TimerListUnlock();
        if (!added)
        {
            // The record is linked but has no entry, so it is unlinked and freed to keep the list
            // and the wheel in step.
            freeRecord(p, rec);
            return 1;
        }
    }
    traceTimer(this, "app %d, ins %d set timer %d\n", dwTimerId);
    return 0;
}

int CInstance::SetAbsTimer(u32 dwTimerId, u16 wYear, u8 byMon, u8 byDay, u8 byHour, u8 byMin, u8 bySec, u32 dwParam)
{
    // Field ranges are checked before mktime; a zero month or day is not rejected here but
    // normalised by mktime.
    if (byMon > 12 || byDay > 31 || byHour > 23 || byMin > 59 || bySec > 59)
        return 1;
    struct tm t = {};
    t.tm_year = wYear - 1900;
    t.tm_mon = byMon - 1;
    t.tm_mday = byDay;
    t.tm_hour = byHour;
    t.tm_min = byMin;
    t.tm_sec = bySec;
    // Lets mktime work out whether daylight saving applies to the given local date.
    t.tm_isdst = -1;
    const time_t due = mktime(&t);
    // A date mktime cannot represent, or one not in the future, is refused.
    if (due == static_cast<time_t>(-1) || due <= time(nullptr))
        return 1;
    if (!validOwner(this))
        return 1;
    traceTimer(this, "app %d, ins %d set AbsTimer %d\n", dwTimerId);
    Pool &p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    TimerListLock();
    // The number's earlier timer, relative or absolute, is replaced.
    killEntry(p, this, dwTimerId);
    TimerListUnlock();
    // The list lock is released here, and the record is made and queued with only the pool lock
    // held.
    TimerRecord *rec = newRecord(p);
    if (!rec)
        return 1;
    rec->appId = m_wAppId;
    rec->insId = m_wInsId;
    rec->timerId = static_cast<u16>(dwTimerId);
    rec->param = dwParam;
    rec->intervalMs = 0;
    rec->retries = 0;
    rec->expiryMs = 0;
    rec->dueTime = static_cast<s64>(due);
    // Goes into the sorted absolute list, not the wheel, so it is checked only by processAbsolute
    // scans.
    p.wheel.insertAbsolute(rec);
    ++p.active;
    TimerListLock();
    const bool added = infoAdd(this, dwTimerId, rec, p.infoStack);
    TimerListUnlock();
    if (!added)
    {
        freeRecord(p, rec);
        return 1;
    }
    return 0;
}

int CInstance::KillTimer(u32 dwTimerId)
{
    // Checks only that the application exists, not validOwner. Returns 1 when this instance has no
    // entry for the number.
    if (!AppTableGet(m_wAppId))
        return 1;
    Pool &p = pool();
    bool found;
    {
        std::lock_guard<std::mutex> g(p.lock);
        TimerListLock();
        found = killEntry(p, this, dwTimerId);
        TimerListUnlock();
    }
    if (!found)
        return 1;
    traceTimer(this, "app %d, ins %d kill timer %d\n", dwTimerId);
    return 0;
}

int CInstance::KillAbsTimer(u32 dwTimerId)
{
    if (!validOwner(this) || !AppTableGet(m_wAppId))
        return 1;
    traceTimer(this, "app %d, ins %d del AbsTimer %d\n", dwTimerId);
    Pool &p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    platform::detail::TimerLink *head = p.wheel.absoluteHead();
    // Finds the first absolute record with this instance's ids and the number's low 16 bits;
    // relative timers are not searched.
    for (platform::detail::TimerLink *pos = head->next; pos != head; pos = pos->next)
    {
        auto *rec = static_cast<TimerRecord *>(pos);
        if (rec->appId == m_wAppId && rec->insId == m_wInsId && rec->timerId == static_cast<u16>(dwTimerId))
        {
            TimerListLock();
            // The entry is deleted only if it points at this record.
            infoDel(this, dwTimerId, rec);
            TimerListUnlock();
            freeRecord(p, rec);
            return 0;
        }
    }
    return 1;
}

int CInstance::AddInstTimerInfo(u32 dwTimerId, void *pTimer)
{
    TimerListLock();
    // Takes no pool lock; the pointer is stored as given. Unlike SetTimer, this returns 1 on
    // success and 0 on failure.
    const bool ok = infoAdd(this, dwTimerId, static_cast<TimerRecord *>(pTimer), pool().infoStack);
    TimerListUnlock();
    return ok ? 1 : 0;
}

int CInstance::DelInstTimerInfo(u32 dwTimerId)
{
    TimerListLock();
    const bool ok = infoDel(this, dwTimerId);
    TimerListUnlock();
    return ok ? 1 : 0;
}

void *CInstance::FindInstTimerInfo(u32 dwTimerId)
{
    TimerListLock();
    TimerInfo *i = infoFind(this, dwTimerId);
    void *rec = i ? i->rec : nullptr;
    TimerListUnlock();
    return rec;
}

void CInstance::DelAllInstTimerInfo()
{
    // Under the pool lock: the timer task must not be halfway through this list.
    std::lock_guard<std::mutex> g(pool().lock);
    TimerListLock();
    infoDelAll(this);
    TimerListUnlock();
}

// ---------------------------------------------------------------------------------
// Start-up hooks and exported functions
// ---------------------------------------------------------------------------------

int TimerStacksCreate()
{
    Pool &p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    // Each stack is made only if missing, so a repeated call keeps what exists.
    if (!p.recordStack)
        p.recordStack = platform::memStackCreate(sizeof(TimerRecord), kRecordMark);
    if (!p.infoStack)
        p.infoStack = platform::memStackCreate(sizeof(TimerInfo), kInfoMark);
    if (!p.recordStack || !p.infoStack)
    {
        // On a partial failure both stacks are torn down, so nothing is left made.
        for (TMemStack **s : {&p.recordStack, &p.infoStack})
        {
            if (*s)
            {
                platform::memStackDestroyBlocks(*s);
                platform::memStackDelete(*s);
                *s = nullptr;
            }
        }
        return 0;
    }
    return 1;
}

namespace
{
int destroyStack(TMemStack *&s)
{
    // Takes the stack by reference so the pool's pointer is cleared. A missing stack counts as
    // clean.
    std::lock_guard<std::mutex> g(pool().lock);
    if (!s)
        return 1;
    // Clean means every block of the stack is back, that is, no record or entry is still out.
    const bool clean = s->m_dwdStackTotalBlkNum == s->m_dwStackAvailbleBlkNum;
    const BOOL32 ok = platform::memStackDestroyBlocks(s);
    platform::memStackDelete(s);
    s = nullptr;
    return ok && clean ? 1 : 0;
}
} // namespace

int TimerRecordStackDestroy()
{
    return destroyStack(pool().recordStack);
}

int TimerInfoStackDestroy()
{
    return destroyStack(pool().infoStack);
}

void TimerPoolStatsGet(TTimerPoolStats *ptStats)
{
    if (!ptStats)
        return;
    Pool &p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    // Copied under the pool lock so the four counters form one snapshot.
    ptStats->dwActive = p.active;
    ptStats->dwReorder = p.reorder;
    ptStats->dwTtl = p.ttl;
    ptStats->dwKilled = p.killed;
}

extern "C" {

void *SetTimerEx(u16 wAppId, u16 wInsId, u16 wTimerId, u32 dwMs, u32 dwParam)
{
    // Makes no list entry for the instance. The returned record can be registered with
    // AddInstTimerInfo.
    Pool &p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    TimerRecord *rec = newRecord(p);
    if (!rec)
        return nullptr;
    rec->appId = wAppId;
    rec->insId = wInsId;
    rec->timerId = wTimerId;
    rec->param = dwParam;
    rec->intervalMs = dwMs;
    rec->retries = 0;
    rec->dueTime = 0;
    // Unlike SetTimer, the earlier timer of the same number is not killed, so both can be pending.
    rec->expiryMs = expiryOf(p, dwMs);
    if (!p.wheel.insert(rec))
    {
        platform::memStackPut(rec, p.recordStack);
        return nullptr;
    }
    ++p.active;
    return rec;
}

int TimerSysInit()
{
    Pool &p = pool();
    {
        std::lock_guard<std::mutex> g(p.lock);
        // Without this the wheel would start at step 0 and the first passes would walk all steps
        // since the clock's origin.
        p.wheel.setCurrentStep(currentTick(p) / platform::detail::kStepMs);
    }
    u32 taskId = 0;
    TASKHANDLE h = HuxTaskCreate(timerTaskTrampoline, "TimerTask", HUX_PRI_TIME_CRITICAL, kTaskStack, nullptr, 0,
                                 &taskId);
    if (!h)
        return 0;
    // If registration fails the handle is closed, yet 1 is still returned because the task was
    // created.
    if (!platform::taskRegistry().Register(h, taskId, "TimerTask"))
        platform::taskHandleClose(h);
    return 1;
}

void *TimerTask(void * /*pParam*/)
{
    Pool &p = pool();
    u32 pass = 0;
    while (!HuxIsQuitting())
    {
        processWheel(p);
        if (++pass % kAbsoluteEveryPasses == 0)
            processAbsolute(p);
        HuxTaskDelay(kTaskSleepMs);
    }
    {
        // On quit every pending record, relative or absolute, is unlinked, its list entry removed
        // and the block returned.
        std::lock_guard<std::mutex> g(p.lock);
        p.wheel.drainAll([&p](TimerRecord *rec) {
            forgetRecord(rec);
            freeRecord(p, rec);
        });
    }
    const u32 self = HuxTaskSelfID();
    platform::taskRegistry().Unregister(self);
    HuxPrintf(1, 0, "[TimerTask] del task[%x]\n", self);
    return nullptr;
}

void HuxTimerShow(void)
{
    Pool &p = pool();
    u32 active, freeBlocks, killed, reorder, ttl;
    {
        // Counters are copied under the lock so printing runs with the pool lock released.
        std::lock_guard<std::mutex> g(p.lock);
        active = p.active;
        freeBlocks = p.recordStack ? p.recordStack->m_dwStackAvailbleBlkNum : 0;
        killed = p.killed;
        reorder = p.reorder;
        ttl = p.ttl;
    }
    HuxPrintf(1, 0, "print timer info:\n");
    HuxPrintf(1, 0, "---------------------------\n");
    HuxPrintf(1, 0, "total active timer %d \n", active);
    HuxPrintf(1, 0, "total free timer %d \n", freeBlocks);
    HuxPrintf(1, 0, "total killed timer %d \n", killed);
    HuxPrintf(1, 0, "total %d times reorder timer dueto post <timeout> failed \n", reorder);
    HuxPrintf(1, 0, "total %d timer dropped dueto exceed TTL\n", ttl);
}

void TimerShowAll(void)
{
    HuxTimerShow();
    struct Item
    {
        u16 app, ins, timer;
        // Milliseconds left, negative once overdue.
        s64 left;
    } items[platform::detail::kListingMax];
    u32 n = 0;
    {
        Pool &p = pool();
        std::lock_guard<std::mutex> g(p.lock);
        const u64 now = currentTick(p);
        const s64 nowSec = static_cast<s64>(time(nullptr));
        for (u32 i = 0; i < platform::detail::kListingMax; ++i)
        {
            // Only listed records are shown, at most kListingMax; timers beyond that are pending
            // but not printed.
            const TimerRecord *rec = p.wheel.listed(i);
            if (!rec)
                continue;
            // Relative timers report expiry minus now in ms; absolute timers report their seconds
            // left times 1000.
            const s64 left = rec->intervalMs || rec->dueTime == 0 ? static_cast<s64>(rec->expiryMs - now)
                                                                  : (rec->dueTime - nowSec) * 1000;
            items[n++] = {rec->appId, rec->insId, rec->timerId, left};
        }
    }
    for (u32 i = 0; i < n; ++i)
        HuxPrintf(1, 0, "Timer Item%d: target appId=%d, instId=%d, timerid=%d, timeleft=%d ticks\n", i + 1,
                  items[i].app, items[i].ins, items[i].timer, static_cast<int>(items[i].left));
}

} // extern "C"
