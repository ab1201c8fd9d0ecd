// SOCKS5 client steps over a socket: connect to the proxy, negotiate the
// method, authenticate, CONNECT or UDP ASSOCIATE. The byte layouts are in
// socks5_codec.cpp.
//
// Every reply is read until the decoder has a verdict, and never past the
// reply's end: a proxy may answer in pieces, and after CONNECT the same
// stream carries the node's messages.

#include "socks5.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "dispatch.h"
#include "log.h"
#include "message.h"
#include "node.h"
#include "os_layer.h"
#include "shell_os.h"
#include "socks5_codec.h"

namespace platform::detail
{

namespace
{
// The TCP connect to the proxy gets at least this long, whatever the time-out.
constexpr u32 kMinConnectMs = 1000;
// Largest reply of any step (the 10-byte request reply).
constexpr size_t kReplyBytes = 10;

// Result of one readReply call. status is the decoder's verdict, and it stays NeedMore when the
// read stopped before a verdict; nRet, waitFailed and err then tell why.
struct ReplyRead
{
    ReplyStatus status = ReplyStatus::NeedMore;
    int nRet = 0;          // 0 time-out or peer closed, -1 receive or wait error
    bool waitFailed = false;
    int err = 0;
};

// Selects which decoder readReply applies to the bytes gathered so far.
enum class Step
{
    Method,
    Auth,
    Request,
};

// Reads one reply within timeoutMs (0: without limit) for the whole reply.
ReplyRead readReply(SOCKHANDLE sock, Step step, u32 timeoutMs, uint8_t *method, uint32_t *boundAddr,
                    uint16_t *boundPort)
{
    ReplyRead r;
    uint8_t buf[kReplyBytes] = {};
    size_t have = 0;
    const u32 start = HuxTickGet();
    // Each pass first asks the decoder about the bytes so far. With nothing received yet, this
    // gives the first wanted count: 2 for the method and auth replies, 10 for the request reply.
    // The loop then waits and receives exactly the missing count, so the time-out bounds the whole
    // reply, not each piece.
    for (;;)
    {
        size_t missing = 0;
        switch (step)
        {
        case Step::Method:
            r.status = socksDecodeMethodReply(buf, have, &missing, method);
            break;
        case Step::Auth:
            r.status = socksDecodeAuthReply(buf, have, &missing);
            break;
        case Step::Request:
            r.status = socksDecodeRequestReply(buf, have, &missing, boundAddr, boundPort);
            break;
        }
        if (r.status != ReplyStatus::NeedMore)
            return r;
        // NeedMore with nothing missing, or a count that would run past the 10-byte buffer, is
        // treated as a malformed reply instead of reading out of bounds.
        if (missing == 0 || have + missing > sizeof buf)
        {
            r.status = ReplyStatus::Bad;
            return r;
        }
        // waitMs stays -1 only when timeoutMs is 0, the no-limit case.
        int waitMs = -1;
        if (timeoutMs != 0)
        {
            // Unsigned tick subtraction keeps the elapsed time right across a counter wrap.
            // Example: timeout 3000, 1200 spent, so the next wait is 1800 ms.
            const u32 spent = HuxTickGet() - start;
            if (spent >= timeoutMs)
            {
                r.nRet = 0;
                return r;
            }
            waitMs = static_cast<int>(timeoutMs - spent);
        }
        bool ready = false;
        // A negative result is a wait error, 0 a time-out, and anything else means the socket is
        // readable.
        int w = shellWaitReadable(&sock, &ready, 1, waitMs);
        if (w < 0)
        {
            r.nRet = -1;
            r.waitFailed = true;
            r.err = shellLastError();
            return r;
        }
        if (w == 0)
        {
            r.nRet = 0;
            return r;
        }
        // Asking only for the missing bytes leaves whatever follows the reply on the socket.
        long n = shellRecv(sock, buf + have, missing);
        // 0 means the peer closed and a negative value a receive error; status stays NeedMore and
        // nRet carries the cause.
        if (n <= 0)
        {
            r.nRet = static_cast<int>(n);
            return r;
        }
        have += static_cast<size_t>(n);
    }
}

const char *ipText(u32 addrNet, char *buf, size_t cap)
{
    in_addr a{};
    a.s_addr = addrNet;
    if (!inet_ntop(AF_INET, &a, buf, static_cast<socklen_t>(cap)))
        std::snprintf(buf, cap, "0.0.0.0");
    return buf;
}

// Closes the socket and gives -1, so each failure path in HuxConnectToSock5Proxy ends in one
// statement.
SOCKHANDLE failClose(SOCKHANDLE sock)
{
    shellCloseSocket(sock);
    return -1;
}

// Linear scan over the first byAuthMethodNum entries of the offered methods.
bool offers(const TSock5ProxyInfo &info, uint8_t method)
{
    for (u32 i = 0; i < info.byAuthMethodNum; ++i)
        if (info.abyAuthMethod[i] == method)
            return true;
    return false;
}

// Sends a request and reads its 10-byte reply. On failure logs the step's
// lines (prefix names the calling function).
bool requestExchange(SOCKHANDLE sock, uint8_t cmd, u32 addrNet, u16 port, u32 timeoutMs, const char *fn,
                     const char *sendFailText, const char *failText, uint32_t *boundAddr, uint16_t *boundPort)
{
    // The encoder always fills all 10 bytes here because cap is exactly 10.
    uint8_t req[kReplyBytes];
    const size_t len = socksEncodeRequest(cmd, addrNet, port, req, sizeof req);
    if (SockSend(sock, req, static_cast<u32>(len)) == 0)
    {
        HuxLog(1, "%s", sendFailText);
        return false;
    }
    ReplyRead r = readReply(sock, Step::Request, timeoutMs, nullptr, boundAddr, boundPort);
    // NeedMore means the read ended without a verdict: time-out, closed peer, or receive or wait
    // error.
    if (r.status == ReplyStatus::NeedMore)
    {
        HuxLog(1, "Hux: %s() recv %s reply failed! nRet =%d\n", fn,
               cmd == kCmdConnect ? "connect" : "udp associate", r.nRet);
        if (r.waitFailed)
            HuxLog(1, "Hux: %s select failed! WSAGetLastError = %d\n", fn, r.err);
        return false;
    }
    // Bad and Denied are both reported with failText.
    if (r.status != ReplyStatus::Ok)
    {
        HuxLog(1, "%s", failText);
        return false;
    }
    return true;
}

} // namespace
} // namespace platform::detail

using namespace platform::detail;

extern "C" {

// The TCP connect runs non-blocking so its wait can be bounded; the socket then goes back to
// blocking for the SOCKS exchanges, which readReply bounds with its own waits. Every failure after
// the socket exists closes it before returning -1.
SOCKHANDLE HuxConnectToSock5Proxy(const TSock5ProxyInfo *ptProxyInfo, u32 dwTimeoutMs, void *)
{
    if (!ptProxyInfo)
        return -1;
    const TSock5ProxyInfo &info = *ptProxyInfo;
    // A greeting needs at least one method; the encoder would return 0 otherwise.
    if (info.byAuthMethodNum == 0)
    {
        HuxLog(1, "Hux: HuxConnectToSock5Proxy() authenticate method Num incorrect!\n");
        return -1;
    }
    // The lengths matter only when user name and password are offered. strnlen stops at the
    // 65-byte field, so an unterminated field reads no further and counts as too long.
    const bool userPass = offers(info, kMethodUserPass);
    if (userPass && (strnlen(info.szUserName, sizeof info.szUserName) > kMaxCredentialChars ||
                     strnlen(info.szPassword, sizeof info.szPassword) > kMaxCredentialChars))
    {
        HuxLog(1, "Hux: HuxConnectToSock5Proxy() UserName or Password length incorrect!\n");
        return -1;
    }
    SOCKHANDLE sock = shellTcpSocket();
    if (sock < 0)
    {
        HuxLog(1, "Hux: HuxConnectToSock5Proxy() create socket failed!\n");
        return -1;
    }
    char ip[INET_ADDRSTRLEN];
    ipText(info.dwProxyIp, ip, sizeof ip);
    HuxLog(21, "Hux: HuxConnectToSock5Proxy %s@%d, please wait...\n", ip, info.wProxyPort);

    // A failure to switch modes is only printed; the connect still goes ahead.
    if (!shellSetNonBlocking(sock, true))
        std::perror("Hux: fcntl regist nonblock failed.\n");
    // A result of 0 is waited on for writability, and a negative result fails at once. Any other
    // value goes on without waiting.
    int rc = shellConnectStart(sock, info.dwProxyIp, info.wProxyPort);
    if (rc == 0)
    {
        // The wait is raised to the minimum. Example: a time-out of 0 or 300 waits 1000 ms, while
        // 5000 waits 5000 ms. Here 0 does not mean without limit.
        const u32 waitMs = dwTimeoutMs < kMinConnectMs ? kMinConnectMs : dwTimeoutMs;
        // Writability alone does not prove the connect worked, so the pending socket error is
        // checked as well.
        if (shellWaitWritable(sock, static_cast<int>(waitMs)) <= 0 || shellSocketError(sock) != 0)
            rc = -1;
    }
    if (rc < 0)
    {
        HuxLog(1, "Hux: HuxConnectToSock5Proxy() connecting failed!\n");
        return failClose(sock);
    }
    if (!shellSetNonBlocking(sock, false))
        std::perror("Hux: fcntl unregist nonblock failed.\n");
    shellSetLinkOptions(sock);
    HuxLog(21, "Hux: HuxConnectToSock5Proxy %s@%d OK!\n", ip, info.wProxyPort);

    // Sized for the largest message, the user and password request.
    uint8_t msg[kMaxSocksMessage];
    size_t len = socksEncodeGreeting(info, msg, sizeof msg);
    if (len == 0 || SockSend(sock, msg, static_cast<u32>(len)) == 0)
    {
        HuxLog(1, "Hux: HuxConnectToSock5Proxy() send authenticate request failed!\n");
        return failClose(sock);
    }
    // Preset to the rejected value so method never reaches the checks uninitialised.
    uint8_t method = kMethodRejected;
    ReplyRead r = readReply(sock, Step::Method, dwTimeoutMs, &method, nullptr, nullptr);
    if (r.status == ReplyStatus::NeedMore)
    {
        HuxLog(1, "Hux: HuxConnectToSock5Proxy() recv authenticate reply failed! nRet =%d\n", r.nRet);
        if (r.waitFailed)
            HuxLog(1, "Hux: HuxConnectToSock5Proxy select failed! WSAGetLastError = %d\n", r.err);
        return failClose(sock);
    }
    if (r.status == ReplyStatus::Bad)
    {
        HuxLog(1, "Hux: HuxConnectToSock5Proxy() authenticate reply message unknown!\n");
        return failClose(sock);
    }
    // A method the client did not offer is refused like 0xFF: with user name
    // and password not offered, nothing may be sent for them.
    if (r.status == ReplyStatus::Denied || !offers(info, method) ||
        (method != kMethodNone && method != kMethodUserPass))
    {
        HuxLog(1, "Hux: HuxConnectToSock5Proxy() authenticate be denied!\n");
        return failClose(sock);
    }
    // Method 0 needs no further exchange and goes straight to success.
    if (method == kMethodUserPass)
    {
        len = socksEncodeUserPass(info.szUserName, info.szPassword, msg, sizeof msg);
        const bool sent = len != 0 && SockSend(sock, msg, static_cast<u32>(len)) != 0;
        // The request holds the password: it does not outlive the send.
        std::memset(msg, 0, sizeof msg);
        if (!sent)
        {
            HuxLog(1, "Hux: HuxConnectToSock5Proxy() send detailed authenticate request failed!\n");
            return failClose(sock);
        }
        // The auth reply has its own full time-out, independent of the time spent on the method
        // reply.
        r = readReply(sock, Step::Auth, dwTimeoutMs, nullptr, nullptr, nullptr);
        if (r.status == ReplyStatus::NeedMore)
        {
            HuxLog(1, "Hux: HuxConnectToSock5Proxy() recv detailed authenticate reply failed! nRet =%d\n", r.nRet);
            if (r.waitFailed)
                HuxLog(1, "Hux: HuxConnectToSock5Proxy select again failed! WSAGetLastError = %d\n", r.err);
            return failClose(sock);
        }
        if (r.status != ReplyStatus::Ok)
        {
            HuxLog(1, "Hux: HuxConnectToSock5Proxy() detailed authenticate UserName or Password incorrect!\n");
            return failClose(sock);
        }
    }
    HuxLog(21, "Hux: HuxConnectToSock5Proxy() authenticate success!\n\n");
    return sock;
}

// Returns 0 on every failure. The proxy socket is closed on each failure after it was opened, and
// on success it belongs to the registered node.
u32 HuxConnectTcpNodeThroughSock5Proxy(const TSock5ProxyInfo *ptProxyInfo, u32 dwPeerIp, u16 wPeerPort,
                                       u16 wDiscTime, u8 byDiscHBs, u32 dwTimeoutMs, u32 *pdwLocalIp, void *)
{
    if (!ptProxyInfo)
        return 0;
    // Proxy authentication and the CONNECT exchange each get dwTimeoutMs.
    SOCKHANDLE sock = HuxConnectToSock5Proxy(ptProxyInfo, dwTimeoutMs, nullptr);
    if (sock < 0)
        return 0;
    char ip[INET_ADDRSTRLEN];
    ipText(dwPeerIp, ip, sizeof ip);
    HuxLog(21, "Hux: HuxConnectTcpNodeThroughSock5Proxy to %s@%d, please wait...\n", ip, wPeerPort);
    if (!requestExchange(sock, kCmdConnect, dwPeerIp, wPeerPort, dwTimeoutMs, "HuxConnectTcpNodeThroughSock5Proxy",
                         "Hux: HuxConnectTcpNodeThroughSock5Proxy() send connect request failed!\n",
                         "Hux: HuxConnectTcpNodeThroughSock5Proxy() connect failed!\n", nullptr, nullptr))
    {
        shellCloseSocket(sock);
        return 0;
    }
    // The peer address of a proxied node is 0: the socket's far end is the proxy.
    const u32 id = NodeRegister(sock, 0, wDiscTime, byDiscHBs);
    // Registration failed, so nothing else holds the socket and it is closed here.
    if (id == 0)
    {
        HuxLog(1, "Hux: HuxConnectTcpNodeThroughSock5Proxy() regist socket failed, close it.\n");
        shellCloseSocket(sock);
        return 0;
    }
    // The local address is read from the proxy socket, and only when the caller asked for it.
    if (pdwLocalIp)
        *pdwLocalIp = shellLocalAddr(sock);
    HuxLog(21, "Hux: HuxConnectTcpNodeThroughSock5Proxy to %s@%d OK, the nodeid = %d!\n\n", ip, wPeerPort,
           static_cast<int>(id));
    // The message post and SockChangeNotify happen only after the node is registered.
    HuxPostMsg(NODE_MAN_INST_GID, HUX_COMPRESS_SUPPORT, nullptr, 0, id, MAKEIID(0, INS_BY_ALIAS), 0, 1, TYPE_POST,
               2000);
    SockChangeNotify();
    return id;
}

// No path closes hSocket. The relay outputs are written only on success.
BOOL32 HuxUdpAssociateThroughSock5Proxy(SOCKHANDLE hSocket, u32 dwLocalIp, u16 wLocalPort, u32 *pdwRelayIp,
                                        u16 *pwRelayPort, u32 dwTimeoutMs)
{
    if (hSocket < 0)
        return 0;
    char ip[INET_ADDRSTRLEN];
    ipText(dwLocalIp, ip, sizeof ip);
    HuxLog(21, "Hux: HuxUdpAssociateThroughSock5Proxy from local %s@%d, please wait...\n", ip, wLocalPort);
    uint32_t relayIp = 0;
    uint16_t relayPort = 0;
    // The relay address goes into locals first, so the caller's outputs stay untouched when the
    // exchange fails.
    if (!requestExchange(hSocket, kCmdUdpAssociate, dwLocalIp, wLocalPort, dwTimeoutMs,
                         "HuxUdpAssociateThroughSock5Proxy",
                         "Hux: HuxUdpAssociateThroughSock5Proxy() send udp associate request failed!\n",
                         "Hux: HuxUdpAssociateThroughSock5Proxy() udp associate failed!\n", &relayIp, &relayPort))
        return 0;
    ipText(relayIp, ip, sizeof ip);
    HuxLog(21, "Hux: HuxUdpAssociateThroughSock5Proxy to %s@%d OK!\n\n", ip, relayPort);
    if (pdwRelayIp)
        *pdwRelayIp = relayIp;
    if (pwRelayPort)
        *pwRelayPort = relayPort;
    return 1;
}

// A nonzero SockClose result becomes 1.
BOOL32 HuxDisConnectFromSock5Proxy(SOCKHANDLE hSocket)
{
    if (hSocket < 0)
        return 0;
    return SockClose(hSocket) ? 1 : 0;
}

} // extern "C"
