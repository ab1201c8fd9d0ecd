/*
 * Wraps the platform semaphore calls. Each method forwards to a file-local helper that refuses a
 * null handle, calls the matching Hux semaphore function, writes a line to the log on failure and
 * returns 1 or 0. A null handle is what remains after a failed create. The destructors delete the
 * handle through destroy.
 */
#include "xlock.h"

#include "log.h"
#include "os_layer.h"

#include <cerrno>

namespace
{

// The wrappers report to the log file only: they sit under the log's own locks, and
// their callers go on whatever happens.
BOOL32 reportIf(BOOL32 bOk, const char *szText)
{
    if (!bOk)
    {
        HuxPrintf(0, 1, "%s", szText);
    }
    return bOk ? 1 : 0;
}

BOOL32 take(SEMHANDLE hSem)
{
    return reportIf(hSem != nullptr && HuxSemTake(hSem), "HuxSemTake() 调用失败\n");
}

BOOL32 takeByTime(SEMHANDLE hSem, u32 dwTimeoutMs)
{
    // No platform call was made here, so the log line reports 0 in place of errno.
    if (hSem == nullptr)
    {
        HuxPrintf(0, 1, "HuxSemTakeByTime() 调用失败:%d\n", 0);
        return 0;
    }
    // A time-out is an ordinary answer; its line reports the wait time.
    if (!HuxSemTakeByTime(hSem, dwTimeoutMs))
    {
        HuxPrintf(0, 1, "HuxSemTakeByTime() 调用失败:%d\n", errno);
        return 0;
    }
    return 1;
}

BOOL32 give(SEMHANDLE hSem)
{
    return reportIf(hSem != nullptr && HuxSemGive(hSem), "HuxSemGive() 调用失败\n");
}

void destroy(SEMHANDLE &hSem)
{
    if (hSem != nullptr)
    {
        reportIf(HuxSemDelete(hSem), "HuxSemDelete() 调用失败\n");
        // Setting the handle to null makes a second destroy do nothing and makes later calls fail
        // with 0.
        hSem = nullptr;
    }
}

} // namespace

CXSemLock::CXSemLock()
{
    if (!HuxSemBCreate(&m_hSem))
    {
        // With the handle left null, each later Lock or UnLock returns 0 and does not touch the
        // semaphore.
        m_hSem = nullptr;
        HuxPrintf(0, 1, "HuxSemBCreate() 调用失败\n");
    }
}

CXSemLock::~CXSemLock()
{
    destroy(m_hSem);
}

BOOL32 CXSemLock::Lock()
{
    return take(m_hSem);
}

BOOL32 CXSemLock::Lock(u32 dwTimeoutMs)
{
    return takeByTime(m_hSem, dwTimeoutMs);
}

BOOL32 CXSemLock::UnLock()
{
    return give(m_hSem);
}

CXCountSem::CXCountSem(u32 dwInitCount, u32 dwMaxCount)
{
    if (!HuxSemCCreate(&m_hSem, dwInitCount, dwMaxCount))
    {
        m_hSem = nullptr;
        HuxPrintf(0, 1, "HuxSemCCreate() 调用失败\n");
    }
}

CXCountSem::~CXCountSem()
{
    destroy(m_hSem);
}

BOOL32 CXCountSem::Take()
{
    return take(m_hSem);
}

BOOL32 CXCountSem::Take(u32 dwTimeoutMs)
{
    return takeByTime(m_hSem, dwTimeoutMs);
}

BOOL32 CXCountSem::Give()
{
    return give(m_hSem);
}
