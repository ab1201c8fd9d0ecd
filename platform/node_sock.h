#pragma once
// The socket calls the node code needs beyond the OS layer's wrappers: listening,
// connecting with a time-out, options, accepting, addresses and a wait over many
// sockets. The contract is host-neutral; node_sock_posix.cpp carries it on Linux.
// Addresses are IPv4 in network order, ports in host order.

#include <vector>

#include "hux_types.h"

namespace platform::detail {

// Stage at which making a listening socket failed.
enum class ListenFail { None, Socket, Bind, Listen };

// A listening TCP socket bound to bindIp:port (bindIp 0: every local address). -1 on
// failure with the stage in *fail.
int tcpListen(u32 bindIp, u16 port, bool reuseAddr, int backlog, ListenFail* fail);

// 127.0.0.1 in network order.
u32 loopbackIp();

// A new TCP/IPv4 stream socket, or -1.
int tcpSocket();

enum class ConnectFail { None, Refused, NonBlock, TimedOut, ErrQuery, SockError };
// Connects s to ip:port within timeoutMs (0: no limit), in non-blocking mode, and puts
// the socket back into blocking mode. *sockErr receives the host error of a failure.
ConnectFail tcpConnect(int s, u32 ip, u16 port, u32 timeoutMs, int* sockErr);

// Node socket options; each returns 0 or the host error.
int sockSetNoDelay(int s);
int sockSetSendBuf(int s, int bytes);
int sockSetRecvBuf(int s, int bytes);
int sockSetKeepAlive(int s);

// Puts a socket into non-blocking mode; false on failure.
bool sockSetNonBlocking(int s);

// Accepts one connection; the socket or -1 (with *err), the peer address in *peerIp.
int tcpAccept(int listenSock, u32* peerIp, int* err);

// Ends both directions so that a thread blocked on the socket wakes; the descriptor
// stays open (closing it is left to its one owner).
void sockShutdown(int s);
void sockCloseFd(int s);

// Local / peer address of a connected socket; false when the query fails.
bool sockLocalAddr(int s, u32* ip, u16* port);
bool sockPeerAddr(int s, u32* ip, u16* port);

// One receive call: bytes read, 0 when the peer closed, -1 on error (*err set).
long sockRecvOnce(int s, void* buf, size_t len, int* err);
// One send that never blocks; bytes sent or -1.
long sockSendNoWait(int s, const void* buf, size_t len);
// Sends every byte (blocking socket); false on failure with *err set. Used by the
// dispatch task for batches, where the OS layer's HuxSockSend would log per call.
bool sockSendAll(int s, const void* buf, size_t len, int* err);

// The host error of the last failed socket call.
int sockLastError();
// Whether an error means a signal interrupted the call.
bool sockErrorIsSignal(int err);
// Whether an error means "interrupted, try again".
bool sockErrorIsInterrupt(int err);

// A set of sockets waited on for readability.
class WaitSet
{
public:
    void clear();
    void add(int s);
    size_t size() const;
    // Waits until at least one socket is readable (or hung up); timeoutMs < 0: no
    // limit. The number of ready sockets, 0 on time-out, -1 on error.
    int wait(int timeoutMs);
    // After wait: whether socket i (in add order) is ready.
    bool ready(size_t i) const;
    int socketAt(size_t i) const;

private:
    struct Entry
    {
        int fd;
        short events;
        short revents;
    };
    std::vector<Entry> m_entries;
};

// Raises the soft open-file limit to the hard limit (benchmarks with many nodes).
void raiseOpenFileLimit();

}  // namespace platform::detail
