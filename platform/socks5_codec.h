#pragma once
// SOCKS5 wire steps as pure functions over byte buffers: one encoder or
// decoder per step, so tests and the fuzz target need no socket.
//
// Replies are decoded incrementally: a decoder looks at the bytes received so
// far and says whether more are needed (and how many), or gives the verdict.
// The caller reads only the bytes still missing, so nothing that follows a
// reply on the stream (the node's message stream after CONNECT) is consumed.

#include <cstddef>
#include <cstdint>

#include "socks5.h"

namespace platform::detail
{

constexpr uint8_t kSocksVersion = 5;
constexpr uint8_t kSocksAuthVersion = 1;
constexpr uint8_t kMethodNone = 0;
constexpr uint8_t kMethodUserPass = 2;
constexpr uint8_t kMethodRejected = 0xFF;
constexpr uint8_t kCmdConnect = 1;
constexpr uint8_t kCmdUdpAssociate = 3;
constexpr size_t kMaxCredentialChars = 64;

// Largest encoded message: the user/password request (3 + 255 + 255 bytes).
constexpr size_t kMaxSocksMessage = 513;

enum class ReplyStatus
{
    NeedMore, // *missing more bytes are needed before a verdict
    Ok,
    Bad,      // malformed reply, wrong version or unknown layout
    Denied,   // method 0xFF or authentication failure or non-zero reply code
};

// Greeting: 0x05, method count, methods. Returns bytes written, 0 when the
// method count is 0 or the buffer is too small.
size_t socksEncodeGreeting(const TSock5ProxyInfo &info, uint8_t *out, size_t cap);

// Method reply: exactly 0x05, method. Ok sets *method to the chosen method,
// which the caller still checks against what it offered.
ReplyStatus socksDecodeMethodReply(const uint8_t *in, size_t len, size_t *missing, uint8_t *method);

// User/password request: 0x01, ulen, user, plen, password. 0 when either is
// longer than 64 characters or the buffer is too small.
size_t socksEncodeUserPass(const char *user, const char *password, uint8_t *out, size_t cap);

// User/password reply: exactly 0x01 0x00 is success.
ReplyStatus socksDecodeAuthReply(const uint8_t *in, size_t len, size_t *missing);

// CONNECT (cmd 1) or UDP ASSOCIATE (cmd 3) with an IPv4 address (network
// order) and port (host order): always 10 bytes; 0 when cap < 10.
size_t socksEncodeRequest(uint8_t cmd, uint32_t addrNet, uint16_t port, uint8_t *out, size_t cap);

// Reply to either request: 0x05, 0x00, 0x00, 0x01, address, port (10 bytes).
// A non-zero reply code is Denied as soon as it is seen; an address type other
// than IPv4 is Bad. Ok gives the bound address (network order) and port (host).
ReplyStatus socksDecodeRequestReply(const uint8_t *in, size_t len, size_t *missing, uint32_t *boundAddrNet,
                                    uint16_t *boundPort);

} // namespace platform::detail
