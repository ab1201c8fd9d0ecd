// The task registry: a singly linked list of the platform's threads, newest first,
// under one binary semaphore. Readers get copies (with their own handle reference), so
// an entry may be removed by its thread at any time without leaving them a dangling
// pointer; NextAfter looks the current id up again, so iteration survives removals.
#include <cstring>
#include <new>

#include "os_layer.h"

// Keeps one record per registered thread id. Register pushes a record at the head, Unregister
// unlinks one, and First, NextAfter and Count walk the list, each holding m_lock only for the list
// work. The registry owns the handle it is given: Unregister and the destructor close it, while
// copyOut gives each reader a duplicate that the reader must close. HuxSetPriRealTime walks the
// list this way, setting every verified task to time-critical priority except names beginning with
// "HuxLogTask", which drop to the lowest.
struct CTaskRegistry::Entry
{
    u32 id;
    TASKHANDLE handle;
    char name[HUX_TASK_NAME_SIZE];
    Entry *next;
};

namespace {

void copyOut(const CTaskRegistry::Entry *e, TTaskRegInfo *ptInfo);

} // namespace

CTaskRegistry::CTaskRegistry() : m_head(nullptr), m_lock(nullptr)
{
    HuxSemBCreate(&m_lock);
}

CTaskRegistry::~CTaskRegistry()
{
    while (m_head != nullptr) {
        Entry *e = m_head;
        m_head = e->next;
        platform::taskHandleClose(e->handle);
        delete e;
    }
    HuxSemDelete(m_lock);
}

// No check is made for an id already present, so registering the same id twice adds a second entry
// ahead of the first.
BOOL32 CTaskRegistry::Register(TASKHANDLE hTask, u32 dwTaskId, const char *szName)
{
    const char *name = szName == nullptr ? "" : szName;
    // Rejecting lengths of HUX_TASK_NAME_SIZE or more leaves room for the terminator, so the
    // strcpy below stays inside name.
    if (std::strlen(name) >= HUX_TASK_NAME_SIZE) {
        return FALSE;
    }
    // The entry is allocated and filled before the lock is taken, so the critical section is only
    // the two pointer stores.
    auto *e = new (std::nothrow) Entry;
    if (e == nullptr) {
        return FALSE;
    }
    e->id = dwTaskId;
    e->handle = hTask;
    std::strcpy(e->name, name);
    HuxSemTake(m_lock);
    e->next = m_head;
    m_head = e;
    HuxSemGive(m_lock);
    return TRUE;
}

BOOL32 CTaskRegistry::Unregister(u32 dwTaskId)
{
    HuxSemTake(m_lock);
    // Walking a pointer to the link lets the head and an inner entry be unlinked by the same
    // store; only the first entry with the id is removed.
    Entry **link = &m_head;
    while (*link != nullptr && (*link)->id != dwTaskId) {
        link = &(*link)->next;
    }
    Entry *found = *link;
    if (found != nullptr) {
        *link = found->next;
    }
    HuxSemGive(m_lock);
    if (found == nullptr) {
        return FALSE;
    }
    // The entry is unreachable once unlinked, so closing the handle and freeing it need no lock.
    platform::taskHandleClose(found->handle);
    delete found;
    return TRUE;
}

BOOL32 CTaskRegistry::First(TTaskRegInfo *ptInfo)
{
    if (ptInfo == nullptr) {
        return FALSE;
    }
    HuxSemTake(m_lock);
    Entry *e = m_head;
    if (e != nullptr) {
        copyOut(e, ptInfo);
    }
    HuxSemGive(m_lock);
    return e != nullptr ? TRUE : FALSE;
}

BOOL32 CTaskRegistry::NextAfter(u32 dwTaskId, TTaskRegInfo *ptInfo)
{
    if (ptInfo == nullptr) {
        return FALSE;
    }
    HuxSemTake(m_lock);
    Entry *e = m_head;
    while (e != nullptr && e->id != dwTaskId) {
        e = e->next;
    }
    // If dwTaskId was unregistered since the previous call, it is not found and the walk ends here
    // with FALSE, even when other entries remain.
    Entry *next = e == nullptr ? nullptr : e->next;
    if (next != nullptr) {
        copyOut(next, ptInfo);
    }
    HuxSemGive(m_lock);
    return next != nullptr ? TRUE : FALSE;
}

u32 CTaskRegistry::Count()
{
    HuxSemTake(m_lock);
    u32 n = 0;
    for (Entry *e = m_head; e != nullptr; e = e->next) {
        ++n;
    }
    HuxSemGive(m_lock);
    return n;
}

namespace {

void copyOut(const CTaskRegistry::Entry *e, TTaskRegInfo *ptInfo)
{
    ptInfo->dwTaskId = e->id;
    ptInfo->hTask = platform::taskHandleDup(e->handle);
    std::memcpy(ptInfo->szName, e->name, sizeof(ptInfo->szName));
}

} // namespace

namespace platform {

CTaskRegistry &taskRegistry()
{
    static CTaskRegistry registry;
    return registry;
}

} // namespace platform

extern "C" void HuxSetPriRealTime(void)
{
    CTaskRegistry &reg = platform::taskRegistry();
    TTaskRegInfo info;
    BOOL32 more = reg.First(&info);
    while (more) {
        if (HuxTaskHandleVerify(info.hTask)) {
            bool isLog = std::strncmp(info.szName, "HuxLogTask", 10) == 0;
            HuxTaskSetPriority(info.hTask, isLog ? HUX_PRI_LOWEST : HUX_PRI_TIME_CRITICAL);
        }
        // Closed whether or not verification passed, because copyOut gave this copy its own
        // duplicate.
        platform::taskHandleClose(info.hTask);
        more = reg.NextAfter(info.dwTaskId, &info);
    }
}
