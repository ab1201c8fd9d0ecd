#pragma once
// SOCKS version 5 client (RFC 1928, with RFC 1929 user name and password):
// a node reached through a proxy instead of a direct TCP connection. Only IPv4
// addresses are ever sent. Every function may be called from any thread; each
// call blocks for at most its time-out per exchange (0: without limit).

#include "hux_api.h"
#include "hux_types.h"

// Proxy description, fields in this order.
struct TSock5ProxyInfo
{
    u32 dwProxyIp;           // IPv4 address, network order
    u16 wProxyPort;          // host order
    u8 byAuthMethodNum;      // methods offered, 1 to 255
    u8 abyAuthMethod[255];   // 0 no authentication, 2 user name and password
    char szUserName[65];          // zero-terminated, at most 64 characters
    char szPassword[65];          // zero-terminated, at most 64 characters
};

extern "C" {

// Opens and authenticates a connection to the proxy; the socket, or -1.
// The TCP connect itself waits at least 1,000 ms whatever the time-out.
HUX_API SOCKHANDLE HuxConnectToSock5Proxy(const TSock5ProxyInfo *ptProxyInfo, u32 dwTimeoutMs,
                                   void *pReserved);

// Connects through the proxy to peer dwPeerIp:wPeerPort (address in network
// order) and registers the proxy socket as a node; the node id, or 0.
HUX_API u32 HuxConnectTcpNodeThroughSock5Proxy(const TSock5ProxyInfo *ptProxyInfo, u32 dwPeerIp,
                                                    u16 wPeerPort, u16 wDiscTime,
                                                    u8 byDiscHBs, u32 dwTimeoutMs,
                                                    u32 *pdwLocalIp, void *pReserved);

// UDP ASSOCIATE on an authenticated proxy socket; 1 with the relay address
// (network order) and port (host order) written where asked, else 0. The proxy
// socket stays open in every case.
HUX_API BOOL32 HuxUdpAssociateThroughSock5Proxy(SOCKHANDLE hSocket, u32 dwLocalIp, u16 wLocalPort,
                                             u32 *pdwRelayIp, u16 *pwRelayPort,
                                             u32 dwTimeoutMs);

// Closes a proxy socket; 1, or 0 for -1.
HUX_API BOOL32 HuxDisConnectFromSock5Proxy(SOCKHANDLE hSocket);

} // extern "C"
