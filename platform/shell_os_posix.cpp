// POSIX carriers of the shell's and the SOCKS5 client's host services.

#include "shell_os.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace platform::detail
{

namespace
{
// Backlog of the shell's listener: one client at a time, a few waiting.
constexpr int kBacklog = 15;
// Socket buffers of a link, as for every node.
constexpr int kLinkBufferBytes = 262144;

// A negative time-out becomes poll's -1, which means wait without limit; zero polls once without
// waiting.
int toPollTimeout(int timeoutMs)
{
    return timeoutMs < 0 ? -1 : timeoutMs;
}
} // namespace

SOCKHANDLE shellTcpListen(u32 addrNet, u16 port)
{
    // SOCK_CLOEXEC keeps the socket out of the terminal processes that shellSpawn starts.
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = addrNet;
    // Either failure closes the socket, so a port that is in use leaves no descriptor behind.
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(s, kBacklog) != 0)
    {
        ::close(s);
        return -1;
    }
    return s;
}

SOCKHANDLE shellTcpAccept(SOCKHANDLE listenSock, u32 *peerNet)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int s = ::accept4(listenSock, reinterpret_cast<sockaddr *>(&a), &len, SOCK_CLOEXEC);
    if (s < 0)
        return -1;
    // A non-IPv4 peer reports 0, which never equals the loopback address.
    if (peerNet)
        *peerNet = a.sin_family == AF_INET ? a.sin_addr.s_addr : 0;
    return s;
}

int shellWaitReadable(const SOCKHANDLE *socks, bool *ready, int count, int timeoutMs)
{
    pollfd fds[8];
    // At most eight sockets are watched.
    if (count > 8)
        count = 8;
    int used = 0;
    int map[8];
    for (int i = 0; i < count; ++i)
    {
        ready[i] = false;
        if (socks[i] < 0)
            continue;
        fds[used].fd = socks[i];
        fds[used].events = POLLIN;
        fds[used].revents = 0;
        map[used++] = i;
    }
    int n;
    do
        n = ::poll(fds, used, toPollTimeout(timeoutMs));
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return n;
    for (int k = 0; k < used; ++k)
        if (fds[k].revents & (POLLIN | POLLERR | POLLHUP))
            ready[map[k]] = true;
    return n;
}

int shellWaitWritable(SOCKHANDLE sock, int timeoutMs)
{
    pollfd p{sock, POLLOUT, 0};
    int n;
    do
        n = ::poll(&p, 1, toPollTimeout(timeoutMs));
    while (n < 0 && errno == EINTR);
    return n;
}

long shellSendNoWait(SOCKHANDLE sock, const void *data, size_t length)
{
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE;
    // MSG_DONTWAIT makes a full buffer fail at once.
    return ::send(sock, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
}

long shellRecv(SOCKHANDLE sock, void *buf, size_t length)
{
    long n;
    do
        n = ::recv(sock, buf, length, 0);
    while (n < 0 && errno == EINTR);
    return n;
}

int shellLastError()
{
    return errno;
}

bool shellErrorIsWouldBlock(int err)
{
    // ENOBUFS is treated as a temporary lack of space, like a full socket buffer.
    return err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS;
}

bool shellErrorIsReset(int err)
{
    // EBADF counts as a reset, so a socket that is already closed is dropped like a lost peer.
    return err == ECONNRESET || err == EPIPE || err == ENOTCONN || err == EBADF;
}

SOCKHANDLE shellTcpSocket()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

BOOL32 shellSetNonBlocking(SOCKHANDLE sock, bool on)
{
    int flags = ::fcntl(sock, F_GETFL, 0);
    if (flags < 0)
        return 0;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(sock, F_SETFL, flags) == 0 ? 1 : 0;
}

int shellConnectStart(SOCKHANDLE sock, u32 addrNet, u16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = addrNet;
    if (::connect(sock, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return 1;
    // EINTR is reported as in progress, since the connect goes on after the signal.
    return (errno == EINPROGRESS || errno == EINTR) ? 0 : -1;
}

int shellSocketError(SOCKHANDLE sock)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return -1;
    return err;
}

void shellSetLinkOptions(SOCKHANDLE sock)
{
    int on = 1;
    int bytes = kLinkBufferBytes;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    ::setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

u32 shellLocalAddr(SOCKHANDLE sock)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(sock, reinterpret_cast<sockaddr *>(&a), &len) != 0 || a.sin_family != AF_INET)
        return 0;
    return a.sin_addr.s_addr;
}

void shellCloseSocket(SOCKHANDLE sock)
{
    if (sock < 0)
        return;
    // Another thread may still be waiting on the socket; shutting it down first
    // ends that wait and frees a listener's port at once.
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

void *shellFindSymbol(void *module, const char *name)
{
    return ::dlsym(module ? module : RTLD_DEFAULT, name);
}

bool shellIsFunction(void *address)
{
    Dl_info info{};
    ElfW(Sym) *sym = nullptr;
    // RTLD_DL_SYMENT asks dladdr1 for the symbol table entry of the nearest symbol.
    if (!address || ::dladdr1(address, &info, reinterpret_cast<void **>(&sym), RTLD_DL_SYMENT) == 0 || !sym)
        return false;
    const int type = ELF64_ST_TYPE(sym->st_info);
    // An address inside a function, rather than at its start, is rejected.
    return (type == STT_FUNC || type == STT_GNU_IFUNC) && info.dli_saddr == address;
}

void *shellLoadedModule(const char *name)
{
    if (!name || !*name)
        return nullptr;
    // RTLD_NOLOAD returns a handle only if the module is already loaded, and that handle adds a
    // reference that shellReleaseModule gives back.
    return ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
}

void shellReleaseModule(void *module)
{
    if (module)
        ::dlclose(module);
}

const char *shellLoaderError()
{
    const char *e = ::dlerror();
    return e ? e : "";
}

bool shellProgramPath(char *buf, size_t cap)
{
    if (!buf || cap < 2)
        return false;
    // readlink does not terminate the text, so one byte is kept free for the terminator.
    ssize_t n = ::readlink("/proc/self/exe", buf, cap - 1);
    if (n <= 0)
        return false;
    buf[n] = 0;
    return true;
}

long shellSpawn(const char *const *argv, int *err)
{
    pid_t pid = -1;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // POSIX_SPAWN_SETSID puts the terminal in a session of its own, apart from this program's
    // terminal. posix_spawnp searches PATH for argv[0].
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    int rc = ::posix_spawnp(&pid, argv[0], nullptr, &attr, const_cast<char *const *>(argv), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
    {
        // posix_spawnp returns its error code instead of setting errno.
        if (err)
            *err = rc;
        return -1;
    }
    return pid;
}

bool shellProcessRunning(long pid)
{
    if (pid <= 0)
        return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 only while the child still runs. A child that has ended is
    // reaped here, and a pid that is not a child counts as not running.
    return ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == 0;
}

void shellProcessStop(long pid)
{
    if (pid <= 0)
        return;
    if (!shellProcessRunning(pid))
        return;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // A terminal that ignores the request is ended after a second.
    for (int i = 0; i < 20; ++i)
    {
        if (!shellProcessRunning(pid))
            return;
        ::usleep(50 * 1000);
    }
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid), &status, 0);
}

bool shellHaveDisplay()
{
    const char *d = std::getenv("DISPLAY");
    const char *w = std::getenv("WAYLAND_DISPLAY");
    // An empty DISPLAY or WAYLAND_DISPLAY counts as no display.
    return (d && *d) || (w && *w);
}

} // namespace platform::detail
