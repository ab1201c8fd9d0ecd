#pragma once
// Thin semaphore wrappers of the task extension and the platform log: CXSemLock (a binary
// semaphore used as a mutex), CXAutoLock (takes one for its scope) and CXCountSem.
//
// Failures never stop the caller: each call prints its failure text to the log file
// (HuxPrintf with screen 0, file 1) and returns 0; success is 1.

#include "hux_api.h"
#include "hux_types.h"

class HUX_API CXSemLock
{
public:
    CXSemLock();
    ~CXSemLock();
    CXSemLock(const CXSemLock &) = delete;
    CXSemLock &operator=(const CXSemLock &) = delete;

    // Waits without limit.
    BOOL32 Lock();
    // Waits at most dwTimeoutMs; 0 on time-out.
    BOOL32 Lock(u32 dwTimeoutMs);
    BOOL32 UnLock();

protected:
    SEMHANDLE m_hSem = nullptr;
};

class HUX_API CXCountSem
{
public:
    CXCountSem(u32 dwInitCount, u32 dwMaxCount);
    ~CXCountSem();
    CXCountSem(const CXCountSem &) = delete;
    CXCountSem &operator=(const CXCountSem &) = delete;

    BOOL32 Take();
    BOOL32 Take(u32 dwTimeoutMs);
    BOOL32 Give();

private:
    SEMHANDLE m_hSem = nullptr;
};

// Holds a CXSemLock for the life of the object.
class HUX_API CXAutoLock
{
public:
    explicit CXAutoLock(CXSemLock &cLock) : m_cLock(cLock)
    {
        m_cLock.Lock();
    }
    ~CXAutoLock()
    {
        m_cLock.UnLock();
    }
    CXAutoLock(const CXAutoLock &) = delete;
    CXAutoLock &operator=(const CXAutoLock &) = delete;

private:
    CXSemLock &m_cLock;
};
