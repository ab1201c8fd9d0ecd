// HuxInit, HuxQuit and IsHuxInitd; the loopback wake-up pair of the post daemon.
#include "hux_init.h"

#include <string.h>

#include <atomic>
#include <mutex>
#include <string>

#include "app.h"
#include "app_table.h"
#include "dispatch.h"
#include "log.h"
#include "mem_pool.h"
#include "message.h"
#include "node.h"
#include "node_manager.h"
#include "node_pool.h"
#include "node_sock.h"
#include "os_layer.h"
#include "os_print.h"
#include "shell.h"
#include "timer.h"

using namespace platform::detail;

namespace {

// Longest module name initLocked accepts: a name of 256 characters passes, while one of 257 makes
// HuxInit return 0.
constexpr u32 kMaxModuleName = 256;
// Ports tried for the loopback pair's listening socket: 20010 up to 20199.
constexpr u16 kLoopFirstPort = 20010;
constexpr u16 kLoopEndPort = 20200;
// Time-out for the client socket's connect to its own listener on the loopback address.
constexpr u32 kLoopConnectMs = 2000;
// Pause in quitLocked after HUX_QUIT has been posted and the dispatch and log tasks told to stop,
// before telnet is shut and tasks are waited for.
constexpr u32 kQuitDrainMs = 1000;
// How long quitLocked waits for each registered task to end before it terminates that task.
constexpr u32 kTaskWaitMs = 2000;

// Recursive, so a thread already holding it through HuxInitLockTake can still call HuxInit,
// HuxQuit or IsHuxInitd without deadlocking.
std::recursive_mutex g_initLock;
// Set to 1 only when initLocked has run to its end, and back to 0 as the last step of quitLocked;
// a failure partway leaves it 0, so HuxInit may be tried again.
std::atomic<int> g_initd{0};
// Raised at the start of quitLocked and cleared by each HuxInit; HuxIsQuitting reads it with no
// lock.
std::atomic<int> g_quit{0};
// HuxModuleName hands out this string's buffer, so that pointer stays good only until the next
// HuxInit assigns a new name.
std::string g_moduleName;

// Logs and prints a failure line, then "Hux: initial fail\n".
void initFail(const char* line)
{
    HuxLog(1, "%s", line);
    HuxPrintf(1, 0, "%s", line);
    HuxLog(1, "Hux: initial fail\n");
}

// The loopback pair: a connection of this process to itself, whose accepted end the
// post daemon waits on. Bound to 127.0.0.1 only, and the accepted end must be our own
// client, so no other host or process can take the place of the wake-up socket.
bool loopbackPairMake(CNodePool& pool)
{
    // The client is made first; every later failure closes whichever of the client, listener and
    // accepted sockets exist at that point.
    int client = tcpSocket();
    if (client < 0) {
        initFail("Hux: create internal listen sock fail\n");
        return false;
    }
    int listenSock = -1;
    u16 port = 0;
    // The first port where the listen succeeds wins, with a backlog of 15; the failure detail in
    // fail is not read.
    for (u16 p = kLoopFirstPort; p < kLoopEndPort; ++p) {
        ListenFail fail;
        listenSock = tcpListen(loopbackIp(), p, false, 15, &fail);
        if (listenSock >= 0) {
            port = p;
            break;
        }
    }
    if (listenSock < 0) {
        sockCloseFd(client);
        initFail("Hux: create internal listen sock fail\n");
        return false;
    }
    HuxLog(3, "internal listen sock %d\n", listenSock);
    HuxPrintf(1, 0, "internal listen sock %d\n", listenSock);
    int err = 0;
    if (tcpConnect(client, loopbackIp(), port, kLoopConnectMs, &err) != ConnectFail::None) {
        sockCloseFd(client);
        sockCloseFd(listenSock);
        HuxLog(1, "Hux: connect to internal error\n");
        HuxLog(1, "Hux: initial fail\n");
        return false;
    }
    u32 clientIp = 0;
    u16 clientPort = 0;
    // The client's own address and port are the key that picks out its connection among whatever
    // the listener accepts.
    sockLocalAddr(client, &clientIp, &clientPort);
    int accepted = -1;
    // Accepts until a peer matches the client's address and port, closing every other connection;
    // if an accept fails, the loop ends with accepted still -1.
    while (accepted < 0) {
        u32 peerIp = 0;
        int s = tcpAccept(listenSock, &peerIp, &err);
        if (s < 0) {
            break;
        }
        u32 ip = 0;
        u16 peerPort = 0;
        if (sockPeerAddr(s, &ip, &peerPort) && peerPort == clientPort && ip == clientIp) {
            accepted = s;
        } else {
            sockCloseFd(s);
        }
    }
    // The listener is needed only for this one connection, so it is closed whether or not the pair
    // formed, freeing the port.
    sockCloseFd(listenSock);
    if (accepted < 0) {
        sockCloseFd(client);
        HuxLog(1, "Hux: connect to internal error\n");
        HuxLog(1, "Hux: initial fail\n");
        return false;
    }
    // Published under the pool lock, which quitLocked also takes: localInSock is our client end
    // and localOutSock the accepted end.
    std::lock_guard<std::mutex> lock(pool.m_lock);
    pool.localInSock = client;
    pool.localOutSock = accepted;
    return true;
}

// Creates the task and records it in the task registry so quitLocked can wait for it; if
// registration fails, the handle is closed, the task keeps running and true is still returned.
bool startTask(HUXTASKENTRY entry, const char* name, u8 priority, u32 stack, void* param)
{
    u32 taskId = 0;
    TASKHANDLE task = HuxTaskCreate(entry, name, priority, stack, param, 0, &taskId);
    if (task == nullptr) {
        return false;
    }
    if (!platform::taskRegistry().Register(task, taskId, name)) {
        platform::taskHandleClose(task);
    }
    return true;
}

// Steps run in the order shown, and the first failure returns 0 at once; only the memory pool
// failure undoes an earlier step, by destroying the two timer stacks.
BOOL32 initLocked(int bTelnetWin, u16 wTelnetPort, const char* szModuleName, u32 dwNodeNum,
                  u32 dwDispatchQueSize)
{
    // A second HuxInit while the platform is up changes nothing and returns 0.
    if (g_initd.load() != 0) {
        HuxLog(1, "Hux: Hux had been initiated before.\n");
        return 0;
    }
    CNodePool& pool = NodePool();
    bool sizesOk = dwNodeNum >= 1 && dwNodeNum <= MAX_NODE_NUM && dwDispatchQueSize >= 1 &&
                   dwDispatchQueSize <= MAX_NODE_NUM;
    // Whether the node table had to be allocated now; when it already existed from an earlier
    // call, the dispatch queue size passed in is not applied.
    bool fresh = pool.m_nodes == nullptr;
    if (!sizesOk || !pool.tableInit(dwNodeNum)) {
        HuxLog(1, "node mem alloc fail, node num[%d]\n", dwNodeNum);
        platform::osConsolePrint("node mem alloc fail, node num[%d]\n", dwNodeNum);
        return 0;
    }
    if (fresh) {
        DispatchQueueSizeSet(dwDispatchQueSize);
    }
    // Checked after the node table is set up, so a name that is too long returns 0 with the table
    // already in place.
    if (szModuleName != nullptr && strlen(szModuleName) > kMaxModuleName) {
        HuxLog(1, "Hux: hux module name too long . The Max length is %d\n", kMaxModuleName);
        return 0;
    }
    g_moduleName = szModuleName != nullptr ? szModuleName : "";
    // Cleared so a platform brought up again after HuxQuit does not report itself as quitting.
    g_quit.store(0);

    if (!TimerStacksCreate()) {
        platform::osConsolePrint("HuxInit create timer pool failed\n");
        return 0;
    }
    if (!platform::memPlatformPoolInit()) {
        TimerRecordStackDestroy();
        TimerInfoStackDestroy();
        platform::osConsolePrint("HuxInit create memery pool faile\n");
        return 0;
    }
    platform::osConsolePrint("[HuxInit]init mem module success\n");
    platform::osSemaphoresInit();

    if (!LogSysInit()) {
        HuxLog(1, "Hux: log system init failed.\n");
        return 0;
    }
    platform::osConsolePrint("[HuxInit]init log module success\n");
    HUX_LOG(MOD_HUX, HUX_LOG_CRITICAL, "init log module success\n");

    HuxGlobalReplyReset();
    DispatchSysInit();
    platform::osConsolePrint("[HuxInit]init DispatchPool success\n");
    HUX_LOG(MOD_HUX, HUX_LOG_CRITICAL, "init DispatchPool success\n");

    if (!SockInit()) {
        HuxLog(1, "Hux: socket init failed\n");
        platform::osConsolePrint("Hux: socket init failed\n");
        return 0;
    }
    // Made before the post daemon starts, since that daemon waits on the accepted end of the pair.
    if (!loopbackPairMake(pool)) {
        return 0;
    }
    if (!TimerSysInit()) {
        HuxLog(1, "Hux: create Timer task fail\n");
        return 0;
    }
    platform::osConsolePrint("[HuxInit]init timer success\n");
    HUX_LOG(MOD_HUX, HUX_LOG_CRITICAL, "init timer success\n");

    if (!HuxTelInit(wTelnetPort)) {
        platform::osConsolePrint("HuxTelInit fail\n");
        return 0;
    }
    // The telnet port travels by value inside the task parameter pointer.
    if (!startTask(HuxTeleDaemon, "HuxTeleDeamon", HUX_PRI_HIGHEST, 20480,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(wTelnetPort)))) {
        HuxLog(1, "Hux: create task HuxTeleDeamon fail\n");
        HuxLog(1, "Hux: initial fail\n");
        platform::osConsolePrint("Hux: create task HuxTeleDeamon fail\n");
        return 0;
    }
    // With the telnet window on, waits 1 s before starting the shell, and 1 s more after the post
    // daemon starts.
    if (bTelnetWin) {
        HuxTaskDelay(1000);
        HuxShellStart();
    }
    if (!startTask(PostDaemon, "HuxPostDaemon", HUX_PRI_HIGHEST, 262144, nullptr)) {
        HuxLog(1, "Hux: create  PostDaemon task fail\n");
        HuxLog(1, "Hux: initial fail\n");
        return 0;
    }
    if (bTelnetWin) {
        HuxTaskDelay(1000);
    }
    // The pool is reset just before the node manager is started with the node count held in the
    // pool.
    pool.reset();
    if (!NodeManagerStart(pool.m_nodeCount)) {
        HuxLog(1, "Hux: node pool initialize fail\n");
        HuxLog(1, "Hux: initial fail\n");
        return 0;
    }
    platform::registerSystemEventNames();
    // The initialised flag goes up before the last lines, which HuxPrintf writes only
    // for an initialised platform.
    g_initd.store(1);
    HuxPrintf(1, 0, "[HuxInit]init finished\n");
    HUX_LOG(MOD_HUX, HUX_LOG_CRITICAL, "init finished\n");
    HuxLog(1, "Hux: initial success!\n");
    return 1;
}

void quitLocked()
{
    if (g_initd.load() == 0) {
        return;
    }
    HuxPrintf(1, 0, "Hux:  User quit Hux, please wait...\n");
    // Raised before the wake-up, so tasks woken by the shutdown of the pair already see the
    // platform quitting.
    g_quit.store(1);
    CNodePool& pool = NodePool();
    {
        // Shutting the pair down wakes the post daemon's wait (closing alone would not);
        // the descriptors are closed once the daemon has gone.
        std::lock_guard<std::mutex> lock(pool.m_lock);
        sockShutdown(pool.localInSock);
        sockShutdown(pool.localOutSock);
    }
    // Each application in the table is sent HUX_QUIT at instance 0.
    for (u32 app = 1; app <= MAX_APP_NUM; ++app) {
        if (AppTableGet(app) != nullptr) {
            HuxPostMsg(MAKEIID(app, 0), HUX_QUIT, nullptr, 0, 0, MAKEIID(0, INS_BY_ALIAS), 0, 0, TYPE_POST,
                       2000);
        }
    }
    DispatchSysExit();
    platform::logQuit();
    // Gives applications time to handle HUX_QUIT before telnet stops and the tasks are waited for.
    HuxTaskDelay(kQuitDrainMs);
    platform::telnetQuit();

    CTaskRegistry& registry = platform::taskRegistry();
    // The calling task leaves the registry first so the loop below does not wait for itself.
    registry.Unregister(HuxTaskSelfID());
    TTaskRegInfo info;
    // Takes the first registered task each time: waits up to 2 s, terminates it if it has not
    // ended, closes its handle and unregisters it, until the registry is empty.
    while (registry.First(&info)) {
        if (!platform::taskWait(info.hTask, kTaskWaitMs)) {
            platform::osConsolePrint("Hux: Wait task %s exit failed, terminate it.\n", info.szName);
            HuxTaskTerminate(info.hTask);
        }
        platform::taskHandleClose(info.hTask);
        registry.Unregister(info.dwTaskId);
    }
    {
        std::lock_guard<std::mutex> lock(pool.m_lock);
        // Closed only now, after the post daemon has ended; the -1 values mark the pair as gone
        // for a later HuxInit.
        sockCloseFd(pool.localInSock);
        sockCloseFd(pool.localOutSock);
        pool.localInSock = -1;
        pool.localOutSock = -1;
    }
    platform::osSemaphoresQuit();
    platform::clearDescriptions();
    // Teardown continues past a failed destroy and only prints a warning, so the remaining pools
    // are still released.
    if (!TimerRecordStackDestroy()) {
        platform::osConsolePrint("hux timerpool destroy failed ,still continue\n");
    }
    // Applications still in the table at this point are only reported; nothing is done to them.
    for (u32 app = 1; app <= MAX_APP_NUM; ++app) {
        CApp* p = AppTableGet(app);
        if (p != nullptr) {
            platform::osConsolePrint("[hux]warining app :%s still exit when hux quit\n",
                                     p->NameGet() != nullptr ? p->NameGet() : "");
        }
    }
    if (!TimerInfoStackDestroy()) {
        platform::osConsolePrint("hux InstTimerpool destroy failed ,still continue\n");
    }
    if (!platform::memPlatformPoolDestroy()) {
        platform::osConsolePrint("hux memery pool destroy failed ,still continue\n");
    }
    platform::osConsolePrint("Hux: Hux quit success!\n");
    // Dropped last, so HuxPrintf calls made during the quit are still written.
    g_initd.store(0);
}

}  // namespace

// Each take needs a matching give from the same thread, because the mutex must be unlocked by its
// owner.
void HuxInitLockTake()
{
    g_initLock.lock();
}

void HuxInitLockGive()
{
    g_initLock.unlock();
}

int HuxIsInitdNoLock()
{
    // A relaxed read with no lock, so it can lag a HuxInit or HuxQuit that is running on another
    // thread.
    return g_initd.load(std::memory_order_relaxed);
}

int HuxIsQuitting()
{
    return g_quit.load(std::memory_order_relaxed);
}

const char* HuxModuleName()
{
    return g_moduleName.c_str();
}

extern "C" {

HUX_API BOOL32 HuxInit(int bTelnetWin, u16 wTelnetPort, const char* szModuleName, u32 dwNodeNum,
                       u32 dwDispatchQueSize)
{
    // The whole start-up runs under the init lock, so HuxQuit, IsHuxInitd and HuxSend wait until
    // it is done.
    std::lock_guard<std::recursive_mutex> lock(g_initLock);
    return initLocked(bTelnetWin, wTelnetPort, szModuleName, dwNodeNum, dwDispatchQueSize);
}

HUX_API void HuxQuit(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_initLock);
    quitLocked();
}

HUX_API BOOL32 IsHuxInitd(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_initLock);
    return g_initd.load();
}

}  // extern "C"
