// Making links: the listening node, listening sockets outside the table, and outgoing
// connections.
#include <string.h>

#include "dispatch.h"
#include "log.h"
#include "message.h"
#include "node.h"
#include "node_pool.h"
#include "node_sock.h"
#include "os_layer.h"

using namespace platform::detail;

namespace {

// Backlog of a listening socket made by CreateTcpNodeNoRegist.
constexpr int kListenBacklog = 15;
// Backlog of the process's node listener. Connections that arrive while the post daemon
// is not scheduled wait here; with 15 a burst of peers overflowed it and each dropped
// handshake cost its peer a one-second SYN retransmission (or a connect time-out).
constexpr int kNodeListenBacklog = 128;

// Listening socket with its failure lines; -1 on failure.
int passiveTcp(u32 bindIp, u16 port, BOOL32 reuse, int backlog)
{
    ListenFail fail;
    int s = tcpListen(bindIp, port, reuse != 0, backlog, &fail);
    switch (fail) {
        case ListenFail::Socket: HuxLog(1, "\nHux: Tcp server can't create socket!\n"); break;
        case ListenFail::Bind: HuxLog(1, "\nHux: PassiveTcp: bind error!\n"); break;
        case ListenFail::Listen: HuxLog(1, "\nHux: PassiveTcp can't listen on port = %d!\n", port); break;
        case ListenFail::None: break;
    }
    return s;
}

}  // namespace

extern "C" {

HUX_API int CreateTcpNodeNoRegist(u32 dwAddr, u16 wPort, BOOL32 bReuseAddr)
{
    (void)dwAddr;  // the listener takes every local address whatever is given
    return passiveTcp(0, wPort, bReuseAddr, kListenBacklog);
}

HUX_API int HuxCreateTcpNode(u32 dwAddr, u16 wPort, BOOL32 bReuseAddr)
{
    (void)dwAddr;
    CNodePool& pool = NodePool();
    std::unique_lock<std::mutex> lock(pool.m_lock);
    if (pool.m_listenSock >= 0) {
        lock.unlock();
        HuxPrintf(1, 0, "Hux: HuxCreateTcpNode() failed: create server node twice NOT allowed.\n");
        HuxLog(1, "Hux: HuxCreateTcpNode() failed: create server node twice NOT allowed.\n");
        return -1;
    }
    HuxPrintf(1, 0, "Hux: HuxCreateTcpNode() port :%hu\n", wPort);
    int s = passiveTcp(0, wPort, bReuseAddr, kNodeListenBacklog);
    if (s < 0) {
        return -1;
    }
    // Non-blocking, so that the post daemon can take every waiting connection at once and
    // a backlog of 15 does not turn a burst of connects into dropped handshakes.
    sockSetNonBlocking(s);
    pool.m_listenSock = s;
    pool.m_listenPort = wPort;
    ++pool.m_setVersion;
    lock.unlock();
    SockChangeNotify();
    return s;
}

HUX_API u32 HuxConnectTcpNode(u32 dwIpAddr, u16 wPort, u16 wDiscTime, u8 byDiscHBs, u32 dwTimeoutMs,
                              u32* pdwLocalIp)
{
    int s = tcpSocket();
    if (s < 0) {
        HuxLog(1, "Hux: HuxConnectTcpNode() create socket failed!\n");
        return 0;
    }
    char ip[16];
    ipText(dwIpAddr, ip);
    HuxLog(3, "Hux: connecting to %s@%d, please wait...\n", ip, wPort);
    int err = 0;
    switch (tcpConnect(s, dwIpAddr, wPort, dwTimeoutMs, &err)) {
        case ConnectFail::None: break;
        case ConnectFail::Refused:
            HuxLog(1, "\nHux: HuxConnectTcpNode() Connecting Failed!\n");
            sockCloseFd(s);
            return 0;
        case ConnectFail::TimedOut:
            HuxLog(1, "\nHux: HuxConnectTcpNode() Connect TimeOut!\n");
            sockCloseFd(s);
            return 0;
        case ConnectFail::ErrQuery:
            HuxLog(1, "\nHux: HuxConnectTcpNode() Get Socket Error !\n");
            sockCloseFd(s);
            return 0;
        case ConnectFail::SockError:
            HuxLog(1, "\nHux: HuxConnectTcpNode() Socket Error %d !\n", err);
            sockCloseFd(s);
            return 0;
        case ConnectFail::NonBlock:
            HuxLog(1, "\nHux: HuxConnectTcpNode() Set Socket NonBlock Failed!\n");
            sockCloseFd(s);
            return 0;
    }
    if (pdwLocalIp != nullptr) {
        u32 local = 0;
        u16 port = 0;
        sockLocalAddr(s, &local, &port);
        *pdwLocalIp = local;
    }
    NodeSockOptionsSet(s, "\nHux: HuxConnectTcpNode() set sock option fail  %d\n",
                       "\nHux: HuxConnectTcpNode() set sock option fail, errno %d\n");
    u32 id = NodeRegister(s, dwIpAddr, wDiscTime, byDiscHBs);
    if (id == 0) {
        HuxLog(1, "\nHux: HuxConnectTcpNode() regist socket failed, close it.\n");
        sockCloseFd(s);
        return 0;
    }
    HuxLog(3, "Hux: connect to %s@%d OK, the nodeid = %d!\n", ip, wPort, id);
    HuxPostMsg(NODE_MAN_INST_GID, HUX_COMPRESS_SUPPORT, nullptr, 0, id, MAKEIID(0, INS_BY_ALIAS), 0, 1,
               TYPE_POST, 2000);
    SockChangeNotify();
    return id;
}

}  // extern "C"
