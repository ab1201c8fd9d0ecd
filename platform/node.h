#pragma once
// Nodes: TCP links to other processes that run the platform. A node id (1 to the node
// count given to HuxInit) names one accepted or connected socket; messages carry it as
// dstnode / srcnode. The post daemon reads every node, the dispatch task writes them
// (dispatch.h), the node manager (application 122) keeps them alive with heartbeats.
//
// Node-making calls give a node id or 0; the query and flag calls give 1 or 0 unless a
// row says otherwise. Every function may be called from any thread.

#include "hux_api.h"
#include "hux_types.h"

// Both ends of a node's socket; addresses in network order, ports in host order.
struct TNodeAddr
{
    u32 dwLocalIp;
    u16 wLocalPort;
    u32 dwPeerIp;
    u16 wPeerPort;
};

// The node manager's instance, peer of every other process's node manager.
#define NODE_MAN_APP_ID 122
#define NODE_MAN_INST_GID 0x007A0001

// Disconnect reasons counted by the node pool.
#define NODE_DISC_BY_CONNECHO 1
#define NODE_DISC_BY_SENDFAIL 2
#define NODE_DISC_BY_RECVFAIL 3
#define NODE_DISC_BY_APP 4

extern "C" {

// The process's one listening socket on all local addresses (SO_REUSEADDR when
// bReuseAddr, backlog 15). The socket, or -1 (also for a second call while one exists).
HUX_API int HuxCreateTcpNode(u32 dwAddr, u16 wPort, BOOL32 bReuseAddr);
// A listening socket (backlog 15) entered nowhere; -1 on failure.
HUX_API int CreateTcpNodeNoRegist(u32 dwAddr, u16 wPort, BOOL32 bReuseAddr);
// Connects to dwIpAddr (network order):wPort within dwTimeoutMs (0: no limit) and makes
// the socket a node with the given heartbeat period and steps; the node id, or 0.
HUX_API u32 HuxConnectTcpNode(u32 dwIpAddr, u16 wPort, u16 wDiscTime, u8 byDiscHBs, u32 dwTimeoutMs,
                              u32* pdwLocalIp);
// Removes the node (reason 4); 1 when it existed.
HUX_API BOOL32 HuxDisconnectTcpNode(u32 dwNodeId);
// New heartbeat period and steps for an existing node, counters cleared; 1 or 0.
HUX_API BOOL32 HuxSetHBParam(u32 dwNodeId, u16 wDiscTime, u8 byDiscHBs);
HUX_API BOOL32 HuxIsValidTcpNode(u32 dwNodeId);
// Check-enabled flag: whether this process answers the node's heartbeats.
HUX_API BOOL32 HuxIsNodeCheckEnable(u32 dwNodeId);
HUX_API BOOL32 HuxEnableNodeCheck(u32 dwNodeId);
HUX_API BOOL32 HuxDisableNodeCheck(u32 dwNodeId);
// Disconnect receivers. 0 registered; 1 list full or already present (RegQ);
// 7 node not in use (HUX_DISCONNECT posted at once); 8 bad node or application.
HUX_API int HuxNodeDiscCBReg(u32 dwNodeId, u16 wAppId, u16 wInsId);
HUX_API int HuxNodeDiscCBRegQ(u32 dwNodeId, u16 wAppId, u16 wInsId);
// Posts HUX_DISCONNECT for the node to that instance; the post's result.
HUX_API int NodeDiscCallBack(u32 dwNodeId, u16 wAppId, u16 wInsId);
HUX_API u32 HuxNodeIpGet(u32 dwNodeId);
HUX_API u32 HuxNodeLastIpGet(u32 dwNodeId);
// Local address of the node's socket; 0 when node or socket is missing, 0xFFFFFFFF when
// the query fails.
HUX_API u32 HuxNodeLocalIpGet(u32 dwNodeId);
HUX_API BOOL32 HuxGetNodeAddr(u32 dwNodeId, TNodeAddr* ptAddr);
HUX_API void HuxNodeConnTest(u32 dwNodeId);
HUX_API void HuxNodeShow(void);
// Non-null turns on the node manager's hourly status print.
HUX_API void HuxStatusMsgOutSet(void* pTarget);
// Wakes the post daemon so that it sees a changed socket set.
HUX_API void SockChangeNotify(void);
// Fills the post daemon's wait set (an internal poll set); the number of sockets in it.
HUX_API u32 SvrFdSet(void* ptSet);
// Body of the post daemon task.
HUX_API void* PostDaemon(void* pParam);
// Reads what is waiting on a node socket (post daemon only).
HUX_API void NodeMsgRcv(int hSock, u32 dwNodeId);
// Drains the wake-up records waiting on localOutSock (post daemon only).
HUX_API void NodeMsgDispatch(int hSock);

}  // extern "C"

// ---- internal seams (start-up, SOCKS5 links, dispatch), not exported ----

// Registers a connected socket as a node (round-robin from the last id given); the node
// id, or 0 when no record is free (the socket is then still the caller's).
u32 NodeRegister(int hSock, u32 dwPeerIp, u16 wDiscTime, u8 byDiscHBs);
// Removes a node with a reason (NODE_DISC_BY_*): HUX_DISCONNECT to its receivers,
// socket shut down, record reset. Nothing when the node is not in use.
void NodeRemove(u32 dwNodeId, u32 dwReason);
// Sets TCP_NODELAY, 262,144-byte buffers and keep-alive on a node socket; every failed
// option is logged with szFailFmt (one %d, the socket error) and the work goes on.
void NodeSockOptionsSet(int hSock, const char* szFailFmt, const char* szKeepAliveFailFmt);
