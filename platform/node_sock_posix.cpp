// Linux carrier of node_sock.h: BSD sockets and poll. poll (not select) so that every
// node of the table is waited on, whatever its descriptor number.
#include "node_sock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

// WaitSet::wait passes m_entries straight to poll as a pollfd array, so Entry has to match pollfd.
// The assertion checks the size.
static_assert(sizeof(pollfd) == 8, "WaitSet::Entry mirrors struct pollfd");

namespace platform::detail {

int tcpListen(u32 bindIp, u16 port, bool reuseAddr, int backlog, ListenFail* fail)
{
    *fail = ListenFail::None;
    // SOCK_CLOEXEC keeps the descriptor from passing into programs started with exec.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *fail = ListenFail::Socket;
        return -1;
    }
    // SO_REUSEADDR lets a restart bind a port whose earlier connections still linger in TIME_WAIT.
    if (reuseAddr) {
        int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = bindIp;
    sa.sin_port = htons(port);
    // Each later failure closes the socket, so a -1 result leaves no descriptor open.
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        close(s);
        *fail = ListenFail::Bind;
        return -1;
    }
    if (listen(s, backlog) != 0) {
        close(s);
        *fail = ListenFail::Listen;
        return -1;
    }
    return s;
}

u32 loopbackIp()
{
    return htonl(INADDR_LOOPBACK);
}

int tcpSocket()
{
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

ConnectFail tcpConnect(int s, u32 ip, u16 port, u32 timeoutMs, int* sockErr)
{
    *sockErr = 0;
    // The original flags are kept so that only O_NONBLOCK changes, both here and when blocking
    // mode is restored below.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        *sockErr = errno;
        return ConnectFail::NonBlock;
    }
    sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = ip;
    sa.sin_port = htons(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        // A non-blocking connect normally reports EINPROGRESS. Any other error is final at once.
        if (errno != EINPROGRESS && errno != EWOULDBLOCK) {
            *sockErr = errno;
            return ConnectFail::Refused;
        }
        pollfd p;
        p.fd = s;
        p.events = POLLIN | POLLOUT;
        p.revents = 0;
        // A time-out of 0 becomes -1, which is poll's wait without limit. A poll interrupted by a
        // signal starts again with the full time-out.
        int timeout = timeoutMs == 0 ? -1 : int(timeoutMs);
        int r;
        do {
            r = poll(&p, 1, timeout);
        } while (r < 0 && errno == EINTR);
        // A result of 0 from poll means the time ran out. It is reported as ETIMEDOUT because poll
        // sets no errno in that case.
        if (r <= 0) {
            *sockErr = r < 0 ? errno : ETIMEDOUT;
            return ConnectFail::TimedOut;
        }
        int err = 0;
        socklen_t len = sizeof(err);
        // Readiness alone does not tell success from failure; SO_ERROR holds the result of the
        // connect.
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
            *sockErr = errno;
            return ConnectFail::ErrQuery;
        }
        if (err != 0) {
            *sockErr = err;
            return ConnectFail::SockError;
        }
    }
    // Also reached directly when connect succeeded at once.
    if (fcntl(s, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        *sockErr = errno;
        return ConnectFail::NonBlock;
    }
    return ConnectFail::None;
}

static int setOpt(int s, int level, int name, int value)
{
    // Returns 0 on success, otherwise errno, which matches the contract of the option setters.
    return setsockopt(s, level, name, &value, sizeof(value)) == 0 ? 0 : errno;
}

int sockSetNoDelay(int s)
{
    return setOpt(s, IPPROTO_TCP, TCP_NODELAY, 1);
}

int sockSetSendBuf(int s, int bytes)
{
    return setOpt(s, SOL_SOCKET, SO_SNDBUF, bytes);
}

int sockSetRecvBuf(int s, int bytes)
{
    return setOpt(s, SOL_SOCKET, SO_RCVBUF, bytes);
}

int sockSetKeepAlive(int s)
{
    return setOpt(s, SOL_SOCKET, SO_KEEPALIVE, 1);
}

bool sockSetNonBlocking(int s)
{
    int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

int tcpAccept(int listenSock, u32* peerIp, int* err)
{
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    int s;
    do {
        // Calls interrupted by a signal are retried. The accepted socket gets close-on-exec as it
        // is created.
        s = accept4(listenSock, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s < 0) {
        *err = errno;
        return -1;
    }
    *peerIp = sa.sin_addr.s_addr;
    return s;
}

void sockShutdown(int s)
{
    if (s >= 0) {
        shutdown(s, SHUT_RDWR);
    }
}

void sockCloseFd(int s)
{
    if (s >= 0) {
        close(s);
    }
}

static bool addrOf(int s, bool peer, u32* ip, u16* port)
{
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    int r = peer ? getpeername(s, reinterpret_cast<sockaddr*>(&sa), &len)
                 : getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    // A socket of another family counts as a failed query. The port is converted to host order;
    // the address stays in network order.
    if (r != 0 || sa.sin_family != AF_INET) {
        return false;
    }
    *ip = sa.sin_addr.s_addr;
    *port = ntohs(sa.sin_port);
    return true;
}

bool sockLocalAddr(int s, u32* ip, u16* port)
{
    return addrOf(s, false, ip, port);
}

bool sockPeerAddr(int s, u32* ip, u16* port)
{
    return addrOf(s, true, ip, port);
}

long sockRecvOnce(int s, void* buf, size_t len, int* err)
{
    ssize_t n = recv(s, buf, len, 0);
    if (n < 0) {
        *err = errno;
        return -1;
    }
    // A result of 0 is the peer's orderly close, which is distinct from -1.
    return long(n);
}

long sockSendNoWait(int s, const void* buf, size_t len)
{
    // MSG_DONTWAIT makes only this call non-blocking and leaves the socket's mode alone.
    // MSG_NOSIGNAL turns a broken link into -1 instead of SIGPIPE.
    return long(send(s, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL));
}

bool sockSendAll(int s, const void* buf, size_t len, int* err)
{
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
        // A partial send advances p and shrinks len. For example, 10000 bytes accepted as 6000 and
        // then 4000 leave the loop after two calls.
        ssize_t n = send(s, p, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *err = errno;
            return false;
        }
        p += n;
        len -= size_t(n);
    }
    return true;
}

int sockLastError()
{
    return errno;
}

bool sockErrorIsSignal(int err)
{
    return err == EINTR;
}

bool sockErrorIsInterrupt(int err)
{
    // EAGAIN and EWOULDBLOCK may share one value on Linux; listing both covers either case.
    return err == EINTR || err == EAGAIN || err == EWOULDBLOCK;
}

void WaitSet::clear()
{
    m_entries.clear();
}

void WaitSet::add(int s)
{
    // Only readability is requested. revents stays 0 until wait fills it.
    m_entries.push_back(Entry{s, POLLIN, 0});
}

size_t WaitSet::size() const
{
    return m_entries.size();
}

int WaitSet::wait(int timeoutMs)
{
    int r = poll(reinterpret_cast<pollfd*>(m_entries.data()), nfds_t(m_entries.size()), timeoutMs);
    return r;
}

bool WaitSet::ready(size_t i) const
{
    // Hang-up, error and an invalid descriptor all count as ready, so the caller's next receive
    // meets the close or error instead of the socket being passed over.
    return (m_entries[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int WaitSet::socketAt(size_t i) const
{
    return m_entries[i].fd;
}

void raiseOpenFileLimit()
{
    rlimit rl;
    // Only the soft limit moves. If setrlimit fails, the limit stays as it was.
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

}  // namespace platform::detail
