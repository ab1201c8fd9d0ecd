#pragma once
// Host services of the debug shell and the SOCKS5 client that the OS layer's
// socket wrappers do not cover: listening, accepting and waiting on sockets,
// connecting with a time-out, symbol lookup by name and the local telnet
// window. The POSIX carriers are in shell_os_posix.cpp; nothing else of these
// units includes a system header.
#include "hux_types.h"

namespace platform::detail
{

// A listening TCP socket on addrNet (network order; 0 = all addresses) and
// port, address reuse on, backlog 15; -1 on failure.
SOCKHANDLE shellTcpListen(u32 addrNet, u16 port);
// Accepts one connection; -1 on failure. *peerNet gets the peer's IPv4 address.
SOCKHANDLE shellTcpAccept(SOCKHANDLE listenSock, u32 *peerNet);

// Waits until one of the sockets (-1 entries are skipped) is readable.
// timeoutMs < 0 waits without limit. Returns the number ready (ready[i] set),
// 0 on time-out, -1 on error (shellLastError tells which).
int shellWaitReadable(const SOCKHANDLE *socks, bool *ready, int count, int timeoutMs);
// The same for one socket and writability.
int shellWaitWritable(SOCKHANDLE sock, int timeoutMs);

// One send without blocking: bytes sent, or -1 (shellLastError).
long shellSendNoWait(SOCKHANDLE sock, const void *data, size_t length);
// One receive: bytes, 0 when the peer closed, -1 on error.
long shellRecv(SOCKHANDLE sock, void *buf, size_t length);
int shellLastError();
bool shellErrorIsWouldBlock(int err);
bool shellErrorIsReset(int err);

SOCKHANDLE shellTcpSocket();
BOOL32 shellSetNonBlocking(SOCKHANDLE sock, bool on);
// Starts a connect: 1 connected, 0 in progress, -1 failed.
int shellConnectStart(SOCKHANDLE sock, u32 addrNet, u16 port);
// The pending error of a socket (0 none), -1 when it cannot be read.
int shellSocketError(SOCKHANDLE sock);
// TCP_NODELAY, 262,144-byte buffers and keep-alive, unchecked.
void shellSetLinkOptions(SOCKHANDLE sock);
// Local IPv4 address of a socket (network order), 0 when unknown.
u32 shellLocalAddr(SOCKHANDLE sock);
void shellCloseSocket(SOCKHANDLE sock);

// Exported function lookup. A null module searches the program and every
// library it loaded.
void *shellFindSymbol(void *module, const char *name);
// True when the address is the start of a function symbol of a loaded module
// (a data symbol found by name must never be called).
bool shellIsFunction(void *address);
// Handle of an already loaded module by name (never loads one); null if absent.
// Release with shellReleaseModule.
void *shellLoadedModule(const char *name);
void shellReleaseModule(void *module);
const char *shellLoaderError();

// The running program's path into buf; false when unavailable.
bool shellProgramPath(char *buf, size_t cap);

// Starts `program args...` (argv null-terminated) detached from the shell; the
// process id or -1 (errno in *err).
long shellSpawn(const char *const *argv, int *err);
bool shellProcessRunning(long pid);
void shellProcessStop(long pid);
// True when a graphical display is available for a terminal window.
bool shellHaveDisplay();

} // namespace platform::detail
