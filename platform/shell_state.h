#pragma once
// State shared by the shell's units (shell_daemon.cpp: sockets, the daemon
// task and client output; shell_cmd.cpp: login, commands, module registry).
// Not part of the public header.
#include <atomic>
#include <mutex>

#include "hux_types.h"
#include "telnet_line.h"

namespace platform::detail
{

// Fixed sizes of the shell's settings, terminating zero included.
constexpr size_t kCredentialBytes = 20; // user name and password: at most 19 characters
constexpr size_t kPromptBytes = 22;     // at most 21 characters
constexpr int kModuleSlots = 20;
// First and last port tried when the configured one cannot be opened.
constexpr u16 kFirstShellPort = 2500;
constexpr u16 kLastShellPort = 7999;

struct ShellState
{
    // Guarded by the shell lock (a binary semaphore of the OS layer).
    SEMHANDLE lock = nullptr;
    u16 configuredPort = 0;
    std::atomic<u16> boundPort{0};
    std::atomic<int> listenSock{-1};
    bool listenAll = false; // listener bound to all addresses (mode 2) instead of 127.0.0.1
    std::atomic<int> onlyLocalhost{0};

    // Every write to the client and every change of the client socket happens
    // under this mutex, so the log task never writes to a socket being closed.
    std::mutex clientMutex;
    std::atomic<int> clientSock{-1};

    std::atomic<u32> loginState{kLoginUser};
    bool userMatched = false;

    std::mutex settingsMutex; // credentials, prompt, module table
    char user[kCredentialBytes] = {};
    char password[kCredentialBytes] = {};
    char prompt[kPromptBytes] = {};
    void *modules[kModuleSlots] = {};

    long shellPid = -1;
};

ShellState &shell();

// Shell lock around the socket pair; no-ops before HuxTelInit made the lock.
void shellLock();
void shellUnlock();

// Raw bytes to the client under the client mutex (nothing when none). Each
// piece gets up to three attempts 50 ms apart after would-block. When
// reportErrors is set, another failure prints "Hux: SockSend error : %d\n".
bool clientSendRaw(const char *data, size_t length, bool reportErrors);
// Text to the client with each line feed sent as "\n\r".
bool clientSendText(const char *text, size_t length, bool reportErrors);
// Closes the client socket if it is still `expected` (-1: whatever it is).
void clientClose(int expected);

// Screen text of the shell: HuxPrintf once the platform is up, the log's
// screen writer before (HuxTelInit runs inside HuxInit).
void shellScreenf(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform::detail
