// The shell's sockets: listening, accepting one client at a time, the daemon
// task's character loop and everything written to the client.

#include <arpa/inet.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app_table.h"
#include "codeset.h"
#include "hux_init.h"
#include "log.h"
#include "os_layer.h"
#include "shell.h"
#include "shell_os.h"
#include "shell_state.h"

namespace platform::detail
{

namespace
{
// The daemon's wait for its sockets, and its pauses after failures.
constexpr int kWaitMs = 300;
// Pause after an accept failure, so a listener that keeps failing does not spin the daemon task.
constexpr u32 kAcceptFailPauseMs = 500;
constexpr u32 kRecvFailPauseMs = 500;
// Pause between tries of a send that met a full socket buffer.
constexpr u32 kSendRetryMs = 50;
// Would-block failures are counted per piece and a successful send does not reset the count, so a
// piece gets at most two 50 ms pauses (100 ms in all) before the third would-block gives up.
constexpr int kSendAttempts = 3;

// Kept in network order, like the peer address that shellTcpAccept reports, so the two compare
// directly.
const u32 kLoopbackNet = htonl(INADDR_LOOPBACK);

// Opens the listener: the configured port, else the first free one of
// 2500 ... 7999. Called under the shell lock.
int telListen()
{
    ShellState &s = shell();
    // The socket is swapped out before it is closed, so the daemon's snapshot of listenSock reads
    // -1 and never a descriptor that is being closed.
    int old = s.listenSock.exchange(-1);
    shellCloseSocket(old);
    s.boundPort = 0;
    const u32 addr = s.listenAll ? htonl(INADDR_ANY) : kLoopbackNet;
    int sock = -1;
    u16 port = 0;
    // A configured port is tried first; if it cannot be bound, the scan over the range below still
    // runs.
    if (s.configuredPort != 0)
    {
        sock = shellTcpListen(addr, s.configuredPort);
        port = s.configuredPort;
    }
    // The loop stops at the first port that binds, and port keeps the last one tried. If every
    // port fails, boundPort stays 0.
    for (u32 p = kFirstShellPort; sock < 0 && p <= kLastShellPort; ++p)
    {
        sock = shellTcpListen(addr, static_cast<u16>(p));
        port = static_cast<u16>(p);
    }
    if (sock < 0)
        return -1;
    // Non-blocking, so an accept after the wait in the daemon cannot stall it when the pending
    // connection has already gone.
    shellSetNonBlocking(sock, true);
    s.boundPort = port;
    s.listenSock = sock;
    return sock;
}

void closeListener()
{
    int old = shell().listenSock.exchange(-1);
    shellCloseSocket(old);
}

void sendLine(const char *text)
{
    // Texts of the shell are UTF-8 in the source and leave in the output code set.
    std::string out = platform::toOutputCodeset(text, std::strlen(text));
    clientSendText(out.data(), out.size(), true);
}

void acceptClient(int listenSock)
{
    ShellState &s = shell();
    u32 peer = 0;
    int fd = shellTcpAccept(listenSock, &peer);
    if (fd < 0)
    {
        // The failed accept is dropped; the daemon's next wait will report the listener again if a
        // connection is still pending.
        HuxTaskDelay(kAcceptFailPauseMs);
        return;
    }
    if (s.onlyLocalhost && peer != kLoopbackNet)
    {
        static const char kRefused[] = "only localhost can telnet,closed by telnetSvr\n";
        shellSendNoWait(fd, kRefused, sizeof kRefused - 1);
        shellCloseSocket(fd);
        return;
    }
    {
        std::lock_guard<std::mutex> g(s.clientMutex);
        // The swap happens under clientMutex, which every sender holds, so no send can be writing
        // to the old descriptor while it is closed here.
        int old = s.clientSock.exchange(fd);
        if (old >= 0)
        {
            static const char kReplaced[] = "another telnet client log in\n";
            shellSendNoWait(old, kReplaced, sizeof kReplaced - 1);
            shellCloseSocket(old);
        }
        // The new client must never inherit the previous one's login.
        s.loginState = kLoginUser;
        s.userMatched = false;
    }
    // DO ECHO, DO LINEMODE, DO remote flow control, WILL ECHO, WILL SUPPRESS-GO-AHEAD.
    static const unsigned char kOptions[] = {0xFF, 0xFD, 0x01, 0xFF, 0xFD, 0x22, 0xFF, 0xFD,
                                             0x21, 0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x03};
    // Option bytes go out raw, without code set conversion, and send errors are reported.
    clientSendRaw(reinterpret_cast<const char *>(kOptions), sizeof kOptions, false);
    static const char kRule[] = "*===============================================================\n";
    sendLine(kRule);
    sendLine("欢迎使用翎川 Telnet 服务器。\n");
    sendLine(kRule);
    HuxResumeScrnLog();
    HuxTaskDelay(1000);
    // The login state is set again after the one-second pause, before the first prompt.
    s.loginState = kLoginUser;
    PromptShow();
}

// Per-connection byte state: the telnet filter and the line being typed. The daemon replaces it
// with a fresh one whenever the client socket changes.
struct ClientSession
{
    TelnetFilterState filter;
    LineBuffer line;
    int sock = -1;
};

void runLine(ClientSession &cs)
{
    // The command sees the text typed so far; the line is cleared only after its output has been
    // flushed.
    CmdParse(cs.line.text, cs.line.length);
    // Command output travels through the log task; let it reach the client
    // before the prompt does.
    platform::logFlush(200);
    lineClear(cs.line);
}

void handleChar(ClientSession &cs, uint8_t c)
{
    ShellState &s = shell();
    // While a password is being typed, characters and erasures are not echoed, but Enter still
    // sends a CR LF.
    const bool hidden = s.loginState == kLoginPassword;
    switch (lineFeedChar(cs.line, c))
    {
    case LineAction::None:
        break;
    case LineAction::Erase:
        if (!hidden)
            clientSendRaw("\b \b", 3, true);
        break;
    case LineAction::Enter:
        clientSendRaw("\r\n", 2, true);
        runLine(cs);
        PromptShow();
        break;
    case LineAction::ScreenOn:
        HuxResumeScrnLog();
        TelePrint("\nScreen log resumed again.\n");
        PromptShow();
        break;
    case LineAction::ScreenOff:
        HuxStopScrnLog();
        TelePrint("\nScreen log disabled temporarily. Use ^R to resume it if necessary.\n\n");
        PromptShow();
        break;
    case LineAction::Echo:
        // A zero character from the filter is never echoed.
        if (!hidden && c != 0)
            clientSendRaw(reinterpret_cast<const char *>(&c), 1, true);
        break;
    case LineAction::EchoAndRun:
        if (!hidden && c != 0)
            clientSendRaw(reinterpret_cast<const char *>(&c), 1, true);
        TelePrint("\n");
        runLine(cs);
        PromptShow();
        break;
    }
}

void serveClient(ClientSession &cs)
{
    uint8_t byte = 0;
    long n = shellRecv(cs.sock, &byte, 1);
    // A zero-byte receive means the peer closed. Passing cs.sock closes the client only if it is
    // still the same socket.
    if (n == 0)
    {
        clientClose(cs.sock);
        return;
    }
    if (n < 0)
    {
        // Only reset-type errors close the client. Any other error just pauses, and the same
        // socket is read again on a later round.
        if (shellErrorIsReset(shellLastError()))
            clientClose(cs.sock);
        HuxTaskDelay(kRecvFailPauseMs);
        return;
    }
    const char *diag = nullptr;
    uint8_t c = telnetFilterByte(cs.filter, byte, &diag);
    if (diag)
    {
        // Diagnostics from the telnet filter go to the program's stdout, not to the client.
        std::fputs(diag, stdout);
        std::fflush(stdout);
    }
    handleChar(cs, c);
}

} // namespace

ShellState &shell()
{
    // A function-local static, built on first use; C++ makes that first construction thread-safe.
    static ShellState state;
    return state;
}

void shellLock()
{
    // Locking does nothing until HuxTelInit has created the semaphore.
    if (shell().lock)
        HuxSemTake(shell().lock);
}

void shellUnlock()
{
    if (shell().lock)
        HuxSemGive(shell().lock);
}

namespace
{
// One piece with up to three attempts; the client mutex is held by the caller.
bool sendPiece(int fd, const char *data, size_t length, bool reportErrors)
{
    size_t sent = 0;
    int attempts = 0;
    while (sent < length)
    {
        // Send errors other than would-block, and would-block once the attempts run out, end the
        // piece with false, even if part of it was already sent.
        long n = shellSendNoWait(fd, data + sent, length - sent);
        if (n > 0)
        {
            sent += static_cast<size_t>(n);
            continue;
        }
        int err = shellLastError();
        if (n < 0 && shellErrorIsWouldBlock(err) && ++attempts < kSendAttempts)
        {
            HuxTaskDelay(kSendRetryMs);
            continue;
        }
        // Errors met while writing screen output stay silent: reporting them
        // would queue another screen line for the same failing client.
        if (reportErrors && !shellErrorIsWouldBlock(err))
            HuxPrintf(1, 0, "Hux: SockSend error : %d\n", err);
        return false;
    }
    return true;
}
} // namespace

bool clientSendRaw(const char *data, size_t length, bool reportErrors)
{
    ShellState &s = shell();
    std::lock_guard<std::mutex> g(s.clientMutex);
    int fd = s.clientSock;
    // With no client connected, or null data, nothing is sent and the result is false.
    if (fd < 0 || !data)
        return false;
    return sendPiece(fd, data, length, reportErrors);
}

bool clientSendText(const char *text, size_t length, bool reportErrors)
{
    ShellState &s = shell();
    std::lock_guard<std::mutex> g(s.clientMutex);
    int fd = s.clientSock;
    if (fd < 0 || !text)
        return false;
    size_t start = 0;
    // i runs one past the end so the text after the last newline is sent too. For example,
    // "ab\ncd" is sent as "ab", then "\n\r", then "cd".
    for (size_t i = 0; i <= length; ++i)
    {
        if (i < length && text[i] != '\n')
            continue;
        // Empty pieces are skipped, so "\n\n" sends only two "\n\r" pairs.
        if (i > start && !sendPiece(fd, text + start, i - start, reportErrors))
            return false;
        if (i < length && !sendPiece(fd, "\n\r", 2, reportErrors))
            return false;
        start = i + 1;
    }
    return true;
}

void clientClose(int expected)
{
    ShellState &s = shell();
    std::lock_guard<std::mutex> g(s.clientMutex);
    int fd = s.clientSock;
    // An expected value of -1 closes whatever client is connected. Otherwise the close happens
    // only if that socket is still current: if the daemon saw EOF on socket 7 after acceptClient
    // had installed socket 9, socket 9 stays open.
    if (fd < 0 || (expected >= 0 && fd != expected))
        return;
    s.clientSock = -1;
    shellCloseSocket(fd);
}

void shellScreenf(const char *format, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    // Output longer than 1023 characters is cut off.
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // Before initialisation, or once quitting has begun, the text goes straight to the log's
    // screen writer instead of HuxPrintf.
    if (HuxIsInitdNoLock() && !HuxIsQuitting())
        HuxPrintf(1, 0, "%s", buf);
    else
        platform::logScreenWrite(buf, std::strlen(buf));
}

} // namespace platform::detail

using namespace platform::detail;

namespace platform
{

SOCKHANDLE telnetListenSock()
{
    return shell().listenSock;
}

u16 telnetBoundPort()
{
    return shell().boundPort;
}

SOCKHANDLE telnetClientSock()
{
    return shell().clientSock;
}

void telnetScreenWrite(const char *text, size_t length)
{
    // A quick check without the mutex; clientSendText checks again under it.
    if (shell().clientSock < 0 || !text)
        return;
    clientSendText(text, length, false);
}

void telnetQuit()
{
    // The client is closed before the listener, both under the shell lock, and then the terminal
    // window process is stopped.
    shellLock();
    clientClose(-1);
    closeListener();
    shellUnlock();
    HuxShellExit();
}

} // namespace platform

extern "C" {

BOOL32 HuxTelInit(u16 wPort)
{
    ShellState &s = shell();
    // Each init starts in only-localhost mode with the listener on the loopback address.
    s.configuredPort = wPort;
    s.onlyLocalhost = 1;
    s.listenAll = false;
    // The lock is created once, so repeated inits reuse it; if creation fails, init fails before
    // any listener is opened.
    if (!s.lock && !HuxSemBCreate(&s.lock))
        return 0;

    // The login is a setting: the environment overrides the stored values.
    const char *envUser = std::getenv("HUX_TELNET_USER");
    const char *envPassword = std::getenv("HUX_TELNET_PASSWORD");
    if (envUser || envPassword)
    {
        char user[kCredentialBytes];
        char password[kCredentialBytes];
        {
            std::lock_guard<std::mutex> g(s.settingsMutex);
            // A snapshot under settingsMutex, so a variable that is not set in the environment
            // keeps its stored value.
            std::memcpy(user, s.user, sizeof user);
            std::memcpy(password, s.password, sizeof password);
        }
        HuxTelAuthor(envUser ? envUser : user, envPassword ? envPassword : password);
    }

    // Log screen output is mirrored to the telnet client from here on.
    platform::logSetScreenHook(&platform::telnetScreenWrite);
    shellLock();
    // telListen expects the shell lock to be held.
    int sock = telListen();
    shellUnlock();
    return sock >= 0 ? 1 : 0;
}

void *HuxTeleDaemon(void *)
{
    ShellState &s = shell();
    ClientSession cs;
    while (!HuxIsQuitting())
    {
        shellLock();
        // Both sockets are read together under the shell lock, which telListen and the mode
        // changes also hold while they replace them.
        SOCKHANDLE socks[2] = {s.listenSock, s.clientSock};
        shellUnlock();
        if (socks[1] != cs.sock)
        {
            // A new (or no) client: start its byte handling afresh.
            cs = ClientSession{};
            cs.sock = socks[1];
        }
        bool ready[2] = {false, false};
        // With no listener and no client there is nothing to wait on, so the task sleeps instead.
        if (socks[0] < 0 && socks[1] < 0)
        {
            HuxTaskDelay(kWaitMs);
            continue;
        }
        int n = shellWaitReadable(socks, ready, 2, kWaitMs);
        if (n < 0)
        {
            std::printf("TeleDaemon : Telnet Server Select Error %d!!! \r\n", shellLastError());
            std::fflush(stdout);
            HuxTaskDelay(kWaitMs);
            continue;
        }
        // A time-out just starts the next round, which takes a fresh snapshot.
        if (n == 0)
            continue;
        // A pending connection goes first; client data waits for the next round.
        if (ready[0])
        {
            acceptClient(socks[0]);
            // A new client may get the number of the one before it: its byte
            // handling starts afresh all the same.
            cs = ClientSession{};
            // The socket is read again after acceptClient, since it may have replaced the client
            // or refused the newcomer.
            cs.sock = s.clientSock;
        }
        else if (ready[1] && s.clientSock == cs.sock)
            serveClient(cs);
    }
    // On quit, the task closes both sockets and removes itself from the task registry.
    shellLock();
    clientClose(-1);
    closeListener();
    shellUnlock();
    platform::taskRegistry().Unregister(HuxTaskSelfID());
    return nullptr;
}

BOOL32 HuxSetTeleMode(u8 byMode)
{
    // The flag without the init lock: the shell task itself may run this
    // command while HuxQuit holds that lock and waits for the task.
    if (!HuxIsInitdNoLock())
        return 0;
    ShellState &s = shell();
    // Mode 0 closes the shell, 1 allows only localhost, and 2 allows any host.
    if (byMode > 2)
    {
        shellScreenf("Unknow mode :%u\n", byMode);
        return 0;
    }
    BOOL32 ok = 1;
    shellLock();
    if (byMode == 0)
    {
        clientClose(-1);
        closeListener();
    }
    else
    {
        bool wantAll = byMode == 2;
        // Going from any-host back to localhost drops the current client, which may be remote.
        if (byMode == 1 && !s.onlyLocalhost)
            clientClose(-1);
        s.onlyLocalhost = byMode == 1 ? 1 : 0;
        // Opening the shell to other hosts needs a listener on all addresses;
        // going back to only-localhost keeps the listener and refuses others.
        if (wantAll && !s.listenAll)
        {
            s.listenAll = true;
            closeListener();
        }
        // A listener closed by mode 0 or by the switch to all addresses is reopened here. A
        // failure to bind makes the result 0.
        if (s.listenSock < 0 && telListen() < 0)
            ok = 0;
    }
    shellUnlock();
    return ok;
}

BOOL32 TelePrint(const char *szText)
{
    // Without a client nothing is converted or sent, and the result is 0.
    if (!szText || shell().clientSock < 0)
        return 0;
    std::string out = platform::toOutputCodeset(szText, std::strlen(szText));
    return clientSendText(out.data(), out.size(), true) ? 1 : 0;
}

void HuxShellStart(void)
{
    ShellState &s = shell();
    char port[16];
    // If no listener is bound, boundPort is 0 and the terminal is pointed at port 0.
    std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(s.boundPort.load()));
    int err = 0;
    long pid = -1;
    // The generic terminal launcher is tried first and xterm second, each running telnet to this
    // program's port.
    if (shellHaveDisplay())
    {
        const char *argv[] = {"x-terminal-emulator", "-e", "telnet", "localhost", port, nullptr};
        pid = shellSpawn(argv, &err);
    }
    else
    {
        // Without a display no terminal is started, and err reports ENOENT.
        err = ENOENT; // no display for a terminal window
    }
    if (pid < 0)
    {
        HuxLog(1, "Hux: create process for shell failed %u.try sysnative \n", static_cast<unsigned>(err));
        std::printf("Hux: create process for shell failed %u.try sysnative \n", static_cast<unsigned>(err));
        if (shellHaveDisplay())
        {
            const char *argv[] = {"xterm", "-e", "telnet", "localhost", port, nullptr};
            pid = shellSpawn(argv, &err);
        }
    }
    if (pid < 0)
    {
        HuxLog(1, "Hux: create process for shell failed %u. \n", static_cast<unsigned>(err));
        std::printf("Hux: create process for shell failed %u.\n", static_cast<unsigned>(err));
        std::fflush(stdout);
        return;
    }
    // Only a successful spawn is recorded, for HuxShellExit to stop.
    std::lock_guard<std::mutex> g(s.settingsMutex);
    s.shellPid = pid;
}

void HuxShellExit(void)
{
    ShellState &s = shell();
    long pid;
    {
        std::lock_guard<std::mutex> g(s.settingsMutex);
        // The pid is taken and cleared together, so a second exit finds -1 and stops nothing.
        pid = s.shellPid;
        s.shellPid = -1;
    }
    shellProcessStop(pid);
}

void *TeleSockEcho(void *pParam)
{
    ClientSession cs;
    // The parameter carries a socket number, not a pointer.
    cs.sock = static_cast<int>(reinterpret_cast<intptr_t>(pParam));
    while (!HuxIsQuitting() && cs.sock >= 0)
    {
        bool ready = false;
        int n = shellWaitReadable(&cs.sock, &ready, 1, kWaitMs);
        // Time-outs and wait errors both just wait again.
        if (n <= 0)
            continue;
        uint8_t byte = 0;
        long got = shellRecv(cs.sock, &byte, 1);
        // End of stream or a receive error ends the task.
        if (got <= 0)
            break;
        uint8_t c = telnetFilterByte(cs.filter, byte, nullptr);
        switch (lineFeedChar(cs.line, c))
        {
        // Typed characters are echoed to the log rather than to the socket. Screen-log keys fall
        // to the default case and are ignored.
        case LineAction::Echo:
            if (c && shell().loginState != kLoginPassword)
                HuxLogTeleCmdEcho(reinterpret_cast<const char *>(&c), 1);
            break;
        case LineAction::EchoAndRun:
            if (c && shell().loginState != kLoginPassword)
                HuxLogTeleCmdEcho(reinterpret_cast<const char *>(&c), 1);
            HuxPrintf(1, 0, "\n");
            runLine(cs);
            break;
        case LineAction::Erase:
            if (shell().loginState != kLoginPassword)
                HuxLogTeleCmdEcho("\b \b", 3);
            break;
        case LineAction::Enter:
            HuxLogTeleCmdEcho("\r\n", 2);
            runLine(cs);
            break;
        default:
            break;
        }
    }
    platform::taskRegistry().Unregister(HuxTaskSelfID());
    return nullptr;
}

} // extern "C"
