#pragma once
// Operating-system layer of the platform: tasks, mailboxes, semaphores, socket
// wrappers, ticks and clock, the task registry, host information and serial ports.
//
// Every other unit of the platform reaches the host only through this header.
// Results follow the OS-layer convention: 1 for success and 0 for failure unless a
// function says otherwise. All exported functions may be called from any thread.
#include "hux_api.h"
#include "hux_types.h"

struct termios;

// ---------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------

// Local wall-clock time; month 1 to 12.
struct THuxTimeInfo
{
    u16 wYear;
    u16 wMonth;
    u16 wDay;
    u16 wHour;
    u16 wMinute;
    u16 wSecond;
};

// Volume sizes in MiB (bytes shifted right by 20).
struct THuxDiskInfo
{
    u32 dwTotalSize;
    u32 dwUsedSize;
    u32 dwFreeSize;
};

// Ethernet adapter query records; this host does not provide the query (the functions
// return 0), the records only keep the interface complete.
#define HUX_MAX_ETHERNET_ADAPTERS 16
struct THuxEthernetAdapterInfo
{
    u32 dwAdapterIndex;
    u32 dwIpAddr;   // network order
    u32 dwIpMask;   // network order
    u8 abyMacAddr[6];
    char szAdapterName[64];
};

struct THuxEthernetAdapterInfoAll
{
    u32 dwAdapterNum;
    THuxEthernetAdapterInfo atAdapter[HUX_MAX_ETHERNET_ADAPTERS];
};

// Serial-port time-outs in milliseconds, in the host's classic layout. On this host a
// read waits up to ReadTotalTimeoutConstant (rounded up to tenths of a second, at most
// 25.5 s); with that and ReadIntervalTimeout both 0 a read blocks for one byte. The
// other fields have no carrier and read back as 0.
struct THuxCommTimeouts
{
    u32 ReadIntervalTimeout;
    u32 ReadTotalTimeoutMultiplier;
    u32 ReadTotalTimeoutConstant;
    u32 WriteTotalTimeoutMultiplier;
    u32 WriteTotalTimeoutConstant;
};

// Line status returned by HuxClearCommError: bytes waiting in each direction.
struct THuxComStat
{
    u32 cbInQue;
    u32 cbOutQue;
};

// Functions of HuxEscapeCommFunction.
#define HUX_COMM_SETRTS 3
#define HUX_COMM_CLRRTS 4
#define HUX_COMM_SETDTR 5
#define HUX_COMM_CLRDTR 6
#define HUX_COMM_SETBREAK 8
#define HUX_COMM_CLRBREAK 9
// Flags of HuxPurgeComm.
#define HUX_PURGE_TXABORT 0x0001
#define HUX_PURGE_RXABORT 0x0002
#define HUX_PURGE_TXCLEAR 0x0004
#define HUX_PURGE_RXCLEAR 0x0008

// Platform priority scale: smaller is more urgent. Each band is represented by the
// value HuxTaskGetPriority returns for it.
#define HUX_PRI_TIME_CRITICAL 0
#define HUX_PRI_HIGHEST 50
#define HUX_PRI_ABOVE_NORMAL 100
#define HUX_PRI_NORMAL 120
#define HUX_PRI_BELOW_NORMAL 150
#define HUX_PRI_LOWEST 200

// Per-record allowance of a mailbox: capacity is count x (length + 24) bytes.
#define HUX_MAILBOX_RECORD_ALLOWANCE 24

// Task kinds of HuxTaskSetAffinity.
#define HUX_AFFINITY_PROCESS 0
#define HUX_AFFINITY_THREAD 1

extern "C" {

// ---------------------------------------------------------------------------------
// Tasks. A task handle is a reference to a thread record of this layer; a task id is
// the host thread id (gettid). Handles from HuxTaskCreate and HuxTaskSelfHandle are
// owned by the caller until given to the task registry (which closes them) or closed
// with platform::taskHandleClose.
// ---------------------------------------------------------------------------------

// Starts entry(param) on a new thread with at least stackSize bytes of stack (1 MiB at
// least) at the band mapped from priority. The name only labels the host thread and
// the flags are not used: the caller registers the task. Null when the thread cannot
// be made or its band cannot be set (a thread whose band was refused has been started
// nonetheless). Where the host forbids raising urgency the thread keeps the nearest
// allowed nice value and the call succeeds.
HUX_API TASKHANDLE HuxTaskCreate(HUXTASKENTRY pfEntry, const char *szName, u8 byPriority, u32 dwStackSize,
                                 void *pParam, u32 dwFlags, u32 *pdwTaskId);
HUX_API BOOL32 HuxTaskSetPriority(TASKHANDLE hTask, u8 byPriority);
// Writes the band's representative value (see HUX_PRI_*); 0 when out is null or the
// handle is not valid.
HUX_API BOOL32 HuxTaskGetPriority(TASKHANDLE hTask, u8 *pbyPriority);
// Binds to CPU dwCpuId (0 to 31). Kind 0 binds every thread of this process, kind 1
// the thread of hTask (null: the calling thread).
HUX_API BOOL32 HuxTaskSetAffinity(TASKHANDLE hTask, u32 dwCpuId, u8 byTaskType);
// Suspends the calling thread (hTask null or the caller's own handle) until another
// thread resumes it. Suspending another thread has no safe form on this host: the
// call logs a line and returns 0.
HUX_API BOOL32 HuxTaskSuspend(TASKHANDLE hTask);
HUX_API BOOL32 HuxTaskResume(TASKHANDLE hTask);
// Ends the calling thread with exit code 0; never returns.
HUX_API BOOL32 HuxTaskExit(void);
// Ends the task. For the calling thread this is HuxTaskExit. Another thread cannot be
// stopped safely on this host: the line is logged, the thread is left detached and
// the result is 0.
HUX_API BOOL32 HuxTaskTerminate(TASKHANDLE hTask);
// A new reference to the calling thread's record (0 on failure); close it with
// platform::taskHandleClose.
HUX_API TASKHANDLE HuxTaskSelfHandle(void);
HUX_API u32 HuxTaskSelfID(void);
// 1 while the thread is still running, else 0.
HUX_API BOOL32 HuxTaskHandleVerify(TASKHANDLE hTask);
HUX_API void HuxTaskSafe(void);
HUX_API void HuxTaskUnsafe(void);
HUX_API void HuxTaskDelay(u32 dwMs);
// For every registered task still running: band lowest for names beginning with
// "HuxLogTask", time-critical for all others.
HUX_API void HuxSetPriRealTime(void);

// ---------------------------------------------------------------------------------
// Mailboxes: bounded in-process queues with the contract of a byte pipe. Records are
// written whole and read whole; a writer blocks while the queue is full and a reader
// while it is empty. Capacity is count x (length + 24) bytes; the platform's records
// are pointer-sized. Closing the mailbox wakes blocked readers and writers with 0.
// ---------------------------------------------------------------------------------

HUX_API BOOL32 HuxCreateMailbox(const char *szName, u32 dwMsgNumber, u32 dwMsgLength, MAILBOXID *phReadID,
                                MAILBOXID *phWriteID);
HUX_API void HuxCloseMailbox(MAILBOXID hReadID, MAILBOXID hWriteID);
// 1 only when all dwLen bytes were queued; 0 for a null handle or record, a record
// larger than the capacity, or a closed mailbox. The time-out is not used.
HUX_API BOOL32 HuxSndMsg(MAILBOXID hWriteID, const void *pMsg, u32 dwLen, int nTimeout);
// Blocks until bytes wait, then reads up to dwLen of them. The time-out is not used.
HUX_API BOOL32 HuxRcvMsg(MAILBOXID hReadID, u32 dwTimeout, void *pBuf, u32 dwLen, u32 *pdwRcvLen);
// Bytes waiting / (dwMsgLength + 24); 0 for a null handle or a zero length.
HUX_API u32 HuxMBAvailMsgs(MAILBOXID hReadID, u32 dwMsgLength);

// ---------------------------------------------------------------------------------
// Semaphores with a maximum count; a binary semaphore (count 1, maximum 1) serves as
// the platform's mutex. Giving beyond the maximum fails and leaves the count.
// ---------------------------------------------------------------------------------

HUX_API BOOL32 HuxSemBCreate(SEMHANDLE *ptSemHandle);
HUX_API BOOL32 HuxSemCCreate(SEMHANDLE *ptSemHandle, u32 dwInitCount, u32 dwMaxCount);
HUX_API BOOL32 HuxSemTake(SEMHANDLE tSemHandle);
// 1 when taken within dwMs, 0 on time-out (silently) or on a failed wait (with the
// console line).
HUX_API BOOL32 HuxSemTakeByTime(SEMHANDLE tSemHandle, u32 dwMs);
HUX_API BOOL32 HuxSemGive(SEMHANDLE tSemHandle);
HUX_API BOOL32 HuxSemDelete(SEMHANDLE tSemHandle);

// ---------------------------------------------------------------------------------
// Socket wrappers over TCP/IPv4 sockets. -1 is the invalid socket. Sends never raise
// SIGPIPE.
// ---------------------------------------------------------------------------------

HUX_API BOOL32 SockInit(void);
HUX_API BOOL32 SockCleanup(void);
HUX_API BOOL32 SockClose(SOCKHANDLE hSock);
// Sends every byte, retrying a piece that met would-block or no-buffers up to three
// times 50 ms apart; 0 on any other failure (with "Hux: SockSend error : %d\n").
HUX_API BOOL32 SockSend(SOCKHANDLE hSock, const void *pData, u32 dwLen);
// One receive call; 0 when it fails or the peer closed (with the receive-error line).
HUX_API BOOL32 SockRecv(SOCKHANDLE hSock, void *pBuf, u32 dwLen, u32 *pdwRcvLen);
// The dispatch task's send loop: every byte or 0 with "Hux: sock send error, errno %d\n"
// logged at level 1.
HUX_API BOOL32 HuxSockSend(SOCKHANDLE hSock, const void *pData, u32 dwLen);

// ---------------------------------------------------------------------------------
// Ticks and clock. Ticks are milliseconds of CLOCK_MONOTONIC.
// ---------------------------------------------------------------------------------

HUX_API u32 HuxTickGet(void);
// The 64-bit millisecond counter, under the tick semaphore.
HUX_API u64 HuxTickGet64(void);
// The same counter for callers that already hold the tick semaphore.
HUX_API u64 _HuxTickGet64(void);
HUX_API u32 HuxClkRateGet(void);
HUX_API BOOL32 HuxGetTimeInfo(THuxTimeInfo *ptTimeInfo);
// Sets the local wall clock (seconds and below zero); needs the right to set the
// system clock; 0 for a null pointer or a refused change.
HUX_API BOOL32 HuxSetTimeInfo(const THuxTimeInfo *ptTimeInfo);

// ---------------------------------------------------------------------------------
// Host information.
// ---------------------------------------------------------------------------------

// Idle CPU percent of the whole host since the previous computation; a call within
// three seconds of the last computation returns the previous result.
HUX_API BOOL32 HuxGetCpuInfo(u8 *pbyIdlePercent);
HUX_API void HuxCpuShow(void);
HUX_API u32 HuxGetMemInfo(void *pMemInfo);
HUX_API u32 HuxGetMemInfoEx(void *pMemInfo);
HUX_API BOOL32 HuxGetDiskInfo(const char *szPath, THuxDiskInfo *ptDiskInfo);
// The host's IPv4 addresses (network order) from its interface table; the count
// written, 0 when the array is null, the capacity 0 or the table cannot be read.
HUX_API u16 HuxAddrListGet(u32 *pdwAddrArray, u16 wCapacity);
HUX_API BOOL32 HuxIsLocalHost(u32 dwIpAddr);
HUX_API BOOL32 HuxGetEthernetAdapterInfoAll(THuxEthernetAdapterInfoAll *ptAll);
HUX_API BOOL32 HuxGetEthernetAdapterInfo(THuxEthernetAdapterInfo *ptInfo);
HUX_API u32 HuxGetLocalID(void);

// ---------------------------------------------------------------------------------
// Serial ports: port n is /dev/ttyS<n>, opened for reading and writing, exclusively.
// ---------------------------------------------------------------------------------

HUX_API SERIALHANDLE HuxSerialOpen(u8 byPort);
HUX_API BOOL32 HuxSerialClose(SERIALHANDLE hCom);
HUX_API BOOL32 HuxSerialRead(SERIALHANDLE hCom, void *pBuf, u32 dwLen, u32 *pdwRead);
HUX_API BOOL32 HuxSerialWrite(SERIALHANDLE hCom, const void *pBuf, u32 dwLen, u32 *pdwWritten);
HUX_API BOOL32 HuxGetCommTimeouts(SERIALHANDLE hCom, THuxCommTimeouts *ptTimeouts);
HUX_API BOOL32 HuxSetCommTimeouts(SERIALHANDLE hCom, const THuxCommTimeouts *ptTimeouts);
HUX_API BOOL32 HuxGetCommState(SERIALHANDLE hCom, struct termios *ptState);
HUX_API BOOL32 HuxSetCommState(SERIALHANDLE hCom, const struct termios *ptState);
HUX_API BOOL32 HuxEscapeCommFunction(SERIALHANDLE hCom, u32 dwFunc);
HUX_API BOOL32 HuxPurgeComm(SERIALHANDLE hCom, u32 dwFlags);
HUX_API BOOL32 HuxClearCommError(SERIALHANDLE hCom, u32 *pdwErrors, THuxComStat *ptStat);

} // extern "C"

// ---------------------------------------------------------------------------------
// Task registry: the threads the platform started, newest first. The creator of each
// platform thread registers it right after creation; the thread unregisters itself as
// the last thing it does (HuxQuit unregisters what is left). Every method takes the
// registry's own lock; none is held across calls.
// ---------------------------------------------------------------------------------

#define HUX_TASK_NAME_SIZE 40

// A copy of one registry entry. hTask is a new reference to the task's record, so it
// stays usable even if the entry is removed meanwhile; the receiver closes it with
// platform::taskHandleClose.
struct TTaskRegInfo
{
    u32 dwTaskId;
    TASKHANDLE hTask;
    char szName[HUX_TASK_NAME_SIZE];
};

class CTaskRegistry
{
public:
    CTaskRegistry();
    ~CTaskRegistry();
    CTaskRegistry(const CTaskRegistry &) = delete;
    CTaskRegistry &operator=(const CTaskRegistry &) = delete;

    // Takes over hTask (closed when the entry is removed). A name of 40 or more
    // characters is refused: 0 and nothing stored (the handle stays the caller's).
    BOOL32 Register(TASKHANDLE hTask, u32 dwTaskId, const char *szName);
    // Removes the entry of that id and closes its handle; 0 when absent.
    BOOL32 Unregister(u32 dwTaskId);
    // Copy of the newest entry; 0 when empty.
    BOOL32 First(TTaskRegInfo *ptInfo);
    // Copy of the entry after the one with dwTaskId; 0 when that is last or absent.
    BOOL32 NextAfter(u32 dwTaskId, TTaskRegInfo *ptInfo);
    // Number of entries (for diagnostics and tests).
    u32 Count();

    struct Entry; // defined by the registry's source

private:
    Entry *m_head;
    SEMHANDLE m_lock;
};

namespace platform {

// The platform's one task registry (static storage, made before first use).
CTaskRegistry &taskRegistry();

// Waits up to timeoutMs for the task to end; 1 when it has ended. A thread that did
// not start through HuxTaskCreate is treated as ended once it has exited.
BOOL32 taskWait(TASKHANDLE hTask, u32 timeoutMs);
// Another reference to the same task record, or null for a null handle.
TASKHANDLE taskHandleDup(TASKHANDLE hTask);
// Drops one reference; the record goes when the thread and every reference are gone.
void taskHandleClose(TASKHANDLE hTask);
// The host thread id of the task, 0 for a null handle.
u32 taskIdOf(TASKHANDLE hTask);
// Maps the platform scale to its band's representative value (0, 50, 100, 120, 150,
// 200); the same function gives HuxTaskGetPriority's answer for any set value.
u8 priorityBandOf(u8 byPriority);
// The nice value that carries the band of a platform priority (-15 ... +15).
int niceOfPriority(u8 byPriority);

// The tick semaphore and the CPU-info semaphore. HuxInit makes them with
// osSemaphoresInit; they then live as long as the process, because a task left running
// after HuxQuit may still read the tick (osSemaphoresQuit keeps them for that reason).
// The 64-bit tick and the CPU query are safe to call before HuxInit too.
BOOL32 osSemaphoresInit();
void osSemaphoresQuit();
// The tick semaphore, for callers that take it around _HuxTickGet64 (timer pool).
SEMHANDLE tickSemaphore();
// The CPU-info semaphore (HuxGetCpuInfo).
SEMHANDLE cpuSemaphore();

// The 64-bit tick from 32-bit readings: the first reading starts the total; each later
// one adds the 32-bit difference to the previous reading, which stays right across the
// 49.7-day wrap of the 32-bit tick.
struct Tick64State
{
    u64 total = 0;
    u32 last = 0;
    bool initialised = false;
    u64 advance(u32 reading);
};

// CPU idle computation behind HuxGetCpuInfo, with the host reading passed in so that
// it can be driven with chosen times. Times are in 100-ns units; kernel time includes
// idle time.
typedef bool (*CpuTimesReader)(double *idle, double *kernel, double *user);
// Result of a first computation, before any interval could be measured.
constexpr u8 kCpuIdleInitialPercent = 100;
struct CpuIdleState
{
    bool computed = false;    // a computation has been made
    bool valueKnown = false;  // an interval has been measured
    u32 lastTickMs = 0;
    double idle = 0;
    double kernel = 0;
    double user = 0;
    u8 lastPercent = kCpuIdleInitialPercent;
    u32 calls = 0;
    u32 successes = 0;
    u32 failures = 0;
    u32 shortIntervals = 0;
    u32 minIdle = 100;
    u32 maxIdle = 0;
};
// One HuxGetCpuInfo step at nowMs (caller holds the CPU-info semaphore).
BOOL32 cpuIdleStep(CpuIdleState &state, u32 nowMs, CpuTimesReader read, u8 *pbyIdlePercent);
// Reads the host's totals from /proc/stat.
bool readHostCpuTimes(double *idle, double *kernel, double *user);

// The greatest time one SockRecv call took, in milliseconds.
u32 sockMaxRecvTimeMs();
// How long HuxSockSend waits for a non-blocking socket to take more bytes before it
// gives up on the message (a half-sent message would break the link's framing).
constexpr u32 kSockSendStallMs = 5000;

} // namespace platform
