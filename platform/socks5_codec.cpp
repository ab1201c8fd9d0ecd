// SOCKS5 encoders and decoders (RFC 1928, RFC 1929).

#include "socks5_codec.h"

#include <cstring>

namespace platform::detail
{

namespace
{
// Like strnlen, but a null pointer counts as empty; the count stops at cap. Example: a
// 70-character name with cap 65 gives 65, which is over the limit.
size_t boundedLength(const char *s, size_t cap)
{
    if (!s)
        return 0;
    size_t n = 0;
    while (n < cap && s[n])
        ++n;
    return n;
}

// Only called with len below want, so the subtraction cannot underflow.
ReplyStatus needMore(size_t want, size_t len, size_t *missing)
{
    if (missing)
        *missing = want - len;
    return ReplyStatus::NeedMore;
}
} // namespace

// Example: methods {0, 2} give 05 02 00 02, and the function returns 4.
size_t socksEncodeGreeting(const TSock5ProxyInfo &info, uint8_t *out, size_t cap)
{
    const size_t count = info.byAuthMethodNum;
    if (count == 0 || !out || cap < 2 + count)
        return 0;
    out[0] = kSocksVersion;
    out[1] = static_cast<uint8_t>(count);
    std::memcpy(out + 2, info.abyAuthMethod, count);
    return 2 + count;
}

ReplyStatus socksDecodeMethodReply(const uint8_t *in, size_t len, size_t *missing, uint8_t *method)
{
    // The version is checked as soon as the first byte arrives, so a wrong byte fails without
    // waiting for the second one.
    if (len >= 1 && in[0] != kSocksVersion)
        return ReplyStatus::Bad;
    if (len < 2)
        return needMore(2, len, missing);
    // More than two bytes is never a valid method reply, since the caller reads only what is
    // missing.
    if (len > 2)
        return ReplyStatus::Bad;
    if (method)
        *method = in[1];
    // Only 0xFF is Denied; any other method is Ok, even one that was not offered.
    return in[1] == kMethodRejected ? ReplyStatus::Denied : ReplyStatus::Ok;
}

size_t socksEncodeUserPass(const char *user, const char *password, uint8_t *out, size_t cap)
{
    // One past the limit tells an over-long text from one of exactly 64 characters.
    const size_t ulen = boundedLength(user, kMaxCredentialChars + 1);
    const size_t plen = boundedLength(password, kMaxCredentialChars + 1);
    // Empty names and passwords are allowed and encode a zero length. The 64-and-64 case needs cap
    // 131.
    if (ulen > kMaxCredentialChars || plen > kMaxCredentialChars || !out || cap < 3 + ulen + plen)
        return 0;
    size_t n = 0;
    out[n++] = kSocksAuthVersion;
    out[n++] = static_cast<uint8_t>(ulen);
    if (ulen)
        std::memcpy(out + n, user, ulen);
    n += ulen;
    out[n++] = static_cast<uint8_t>(plen);
    if (plen)
        std::memcpy(out + n, password, plen);
    n += plen;
    return n;
}

ReplyStatus socksDecodeAuthReply(const uint8_t *in, size_t len, size_t *missing)
{
    if (len >= 1 && in[0] != kSocksAuthVersion)
        return ReplyStatus::Bad;
    if (len < 2)
        return needMore(2, len, missing);
    if (len > 2)
        return ReplyStatus::Bad;
    // Any nonzero status byte is Denied.
    return in[1] == 0 ? ReplyStatus::Ok : ReplyStatus::Denied;
}

size_t socksEncodeRequest(uint8_t cmd, uint32_t addrNet, uint16_t port, uint8_t *out, size_t cap)
{
    if (!out || cap < 10)
        return 0;
    out[0] = kSocksVersion;
    out[1] = cmd;
    out[2] = 0;
    // Reserved byte 0, then address type 1 for IPv4.
    out[3] = 1;
    std::memcpy(out + 4, &addrNet, 4); // already in network order
    // The port goes out big-endian: 1080 becomes 0x04 0x38.
    out[8] = static_cast<uint8_t>(port >> 8);
    out[9] = static_cast<uint8_t>(port & 0xFF);
    return 10;
}

ReplyStatus socksDecodeRequestReply(const uint8_t *in, size_t len, size_t *missing, uint32_t *boundAddrNet,
                                    uint16_t *boundPort)
{
    if (len >= 1 && in[0] != kSocksVersion)
        return ReplyStatus::Bad;
    // A refusal is final as soon as its code is known; a proxy may close
    // right after sending it.
    if (len >= 2 && in[1] != 0)
        return ReplyStatus::Denied;
    // The reserved byte must be 0, and the address type checked next must be 1.
    if (len >= 3 && in[2] != 0)
        return ReplyStatus::Bad;
    if (len >= 4 && in[3] != 1)
        return ReplyStatus::Bad;
    // Example: with 4 good bytes received, *missing is 6.
    if (len < 10)
        return needMore(10, len, missing);
    if (len > 10)
        return ReplyStatus::Bad;
    if (boundAddrNet)
        std::memcpy(boundAddrNet, in + 4, 4);
    if (boundPort)
        *boundPort = static_cast<uint16_t>((in[8] << 8) | in[9]);
    return ReplyStatus::Ok;
}

} // namespace platform::detail
