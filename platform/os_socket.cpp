// Socket wrappers over BSD sockets. Every send passes MSG_NOSIGNAL: a peer that went
// away must give an error code, not a SIGPIPE that ends the process.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "os_layer.h"
#include "os_print.h"

namespace platform {
namespace {

std::once_flag g_sockOnce;
std::atomic<bool> g_sockStarted{false};
std::atomic<u32> g_maxRecvMs{0};

// SockSend's patience with a full send buffer: attempts per piece and the pause
// between them.
constexpr int kSendAttempts = 3;
constexpr u32 kSendRetryMs = 50;

bool wouldBlock(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS;
}

} // namespace

u32 sockMaxRecvTimeMs()
{
    return g_maxRecvMs.load();
}

} // namespace platform

extern "C" {

BOOL32 SockInit(void)
{
    std::call_once(platform::g_sockOnce, [] { platform::g_sockStarted = true; });
    return TRUE;
}

BOOL32 SockCleanup(void)
{
    return TRUE;
}

BOOL32 SockClose(SOCKHANDLE hSock)
{
    if (hSock == INVALID_SOCKET) {
        return FALSE;
    }
    return ::close(hSock) == 0 ? TRUE : FALSE;
}

BOOL32 SockSend(SOCKHANDLE hSock, const void *pData, u32 dwLen)
{
    if (hSock == INVALID_SOCKET || pData == nullptr) {
        return FALSE;
    }
    const char *data = static_cast<const char *>(pData);
    u32 sent = 0;
    int attempts = 0;
    while (sent < dwLen) {
        ssize_t n = ::send(hSock, data + sent, dwLen - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<u32>(n);
            attempts = 0;
            continue;
        }
        int err = n < 0 ? errno : EPIPE;
        if (err == EINTR) {
            continue;
        }
        if (platform::wouldBlock(err) && ++attempts < platform::kSendAttempts) {
            HuxTaskDelay(platform::kSendRetryMs);
            continue;
        }
        // Any other error, or the third refused attempt of this piece.
        platform::osScreenPrint("Hux: SockSend error : %d\n", err);
        return FALSE;
    }
    return TRUE;
}

BOOL32 SockRecv(SOCKHANDLE hSock, void *pBuf, u32 dwLen, u32 *pdwRcvLen)
{
    if (pdwRcvLen != nullptr) {
        *pdwRcvLen = 0;
    }
    if (dwLen == 0) {
        return TRUE;
    }
    if (hSock == INVALID_SOCKET || pBuf == nullptr) {
        return FALSE;
    }
    u32 start = HuxTickGet();
    ssize_t n;
    do {
        n = ::recv(hSock, pBuf, dwLen, 0);
    } while (n < 0 && errno == EINTR);
    int err = n < 0 ? errno : 0;
    u32 took = HuxTickGet() - start;
    u32 prev = platform::g_maxRecvMs.load();
    while (took > prev && !platform::g_maxRecvMs.compare_exchange_weak(prev, took)) {
    }
    if (n <= 0) {
        platform::osScreenPrint("Hux: sock receive error, errno %d\n", err);
        return FALSE;
    }
    if (pdwRcvLen != nullptr) {
        *pdwRcvLen = static_cast<u32>(n);
    }
    return TRUE;
}

BOOL32 HuxSockSend(SOCKHANDLE hSock, const void *pData, u32 dwLen)
{
    if (hSock == INVALID_SOCKET || pData == nullptr) {
        return FALSE;
    }
    const char *data = static_cast<const char *>(pData);
    u32 sent = 0;
    while (sent < dwLen) {
        ssize_t n = ::send(hSock, data + sent, dwLen - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<u32>(n);
            continue;
        }
        int err = n < 0 ? errno : EPIPE;
        if (err == EINTR) {
            continue;
        }
        if (platform::wouldBlock(err)) {
            // A non-blocking node socket with a full buffer: wait for room rather than
            // leave half a message on the link.
            struct pollfd pfd {};
            pfd.fd = hSock;
            pfd.events = POLLOUT;
            int ready = ::poll(&pfd, 1, static_cast<int>(platform::kSockSendStallMs));
            if (ready > 0) {
                continue;
            }
            if (ready == 0) {
                err = ETIMEDOUT;
            } else {
                err = errno;
            }
        }
        platform::osLogError("Hux: sock send error, errno %d\n", err);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
