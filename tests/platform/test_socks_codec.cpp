// SOCKS5 encoders and the incremental reply decoders.

#include "socks5_codec.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

using namespace platform::detail;

namespace
{

using Bytes = std::vector<uint8_t>;

TEST(SocksCodec, Greeting)
{
    TSock5ProxyInfo info{};
    info.byAuthMethodNum = 2;
    info.abyAuthMethod[0] = 0;
    info.abyAuthMethod[1] = 2;
    uint8_t out[300];
    // Two methods give two header bytes (version 5 and the count 2) plus one byte per method, so
    // the message is 4 bytes.
    ASSERT_EQ(socksEncodeGreeting(info, out, sizeof out), 4u);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{5, 2, 0, 2}));
    // A buffer one byte short of the 4 needed makes the encoder return 0 instead of writing part
    // of the message.
    EXPECT_EQ(socksEncodeGreeting(info, out, 3), 0u);
    info.byAuthMethodNum = 0;
    // A greeting that offers no methods is refused with 0.
    EXPECT_EQ(socksEncodeGreeting(info, out, sizeof out), 0u);
    info.byAuthMethodNum = 255;
    // The largest count, 255, needs 2 + 255 = 257 bytes, which the 300-byte buffer holds; the
    // method slots the test did not set are zero from the value-initialised info.
    EXPECT_EQ(socksEncodeGreeting(info, out, sizeof out), 257u);
}

TEST(SocksCodec, UserPassRequest)
{
    uint8_t out[kMaxSocksMessage];
    // The layout is version 1, user length, user, password length, password, so "bob" and "pw"
    // take 1 + 1 + 3 + 1 + 2 = 8 bytes.
    ASSERT_EQ(socksEncodeUserPass("bob", "pw", out, sizeof out), 8u);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{1, 3, 'b', 'o', 'b', 2, 'p', 'w'}));
    std::string u64(64, 'u'), u65(65, 'u');
    // 64 characters in each field is still accepted: 3 fixed bytes plus 64 + 64 = 131.
    EXPECT_EQ(socksEncodeUserPass(u64.c_str(), u64.c_str(), out, sizeof out), 3u + 128u);
    // 65 characters in either field make the encoder return 0.
    EXPECT_EQ(socksEncodeUserPass(u65.c_str(), "pw", out, sizeof out), 0u);
    EXPECT_EQ(socksEncodeUserPass("bob", u65.c_str(), out, sizeof out), 0u);
    // Null user and password encode as empty fields, which leaves only the 3 fixed bytes.
    EXPECT_EQ(socksEncodeUserPass(nullptr, nullptr, out, sizeof out), 3u);
}

TEST(SocksCodec, Requests)
{
    uint8_t out[10];
    uint32_t addr = inet_addr("127.0.0.1");
    // The request is version, command, reserved 0, address type 1, four address bytes as inet_addr
    // stored them, and the port in network order, so 0x1234 becomes 0x12, 0x34; the buffer is
    // exactly the 10 bytes needed.
    ASSERT_EQ(socksEncodeRequest(kCmdConnect, addr, 0x1234, out, sizeof out), 10u);
    EXPECT_EQ(Bytes(out, out + 10), (Bytes{5, 1, 0, 1, 127, 0, 0, 1, 0x12, 0x34}));
    ASSERT_EQ(socksEncodeRequest(kCmdUdpAssociate, 0, 53, out, sizeof out), 10u);
    // The second byte carries the command, and UDP associate shows up there as 3.
    EXPECT_EQ(out[1], 3);
    // Nine bytes are one short of a full request, so nothing is encoded.
    EXPECT_EQ(socksEncodeRequest(kCmdConnect, addr, 1, out, 9), 0u);
}

// One decoder input: a label for SCOPED_TRACE, the bytes received so far, the expected verdict
// and, for NeedMore only, how many bytes are still missing.
struct ReplyCase
{
    const char *name;
    Bytes in;
    ReplyStatus status;
    size_t missing;
};

TEST(SocksCodec, MethodAndAuthReplies)
{
    // The method reply is exactly two bytes, version 5 then the chosen method, and 0xFF means
    // refused; missing counts down from 2, a wrong first byte is Bad before the second byte
    // arrives, and a third byte makes the reply Bad.
    const ReplyCase method[] = {
        {"empty", {}, ReplyStatus::NeedMore, 2},
        {"half", {5}, ReplyStatus::NeedMore, 1},
        {"none", {5, 0}, ReplyStatus::Ok, 0},
        {"userpass", {5, 2}, ReplyStatus::Ok, 0},
        {"rejected", {5, 0xFF}, ReplyStatus::Denied, 0},
        {"wrong version", {4}, ReplyStatus::Bad, 0},
        {"too long", {5, 0, 0}, ReplyStatus::Bad, 0},
    };
    for (const auto &c : method)
    {
        SCOPED_TRACE(c.name);
        size_t missing = 0;
        // m starts at a marker value, so an Ok case proves that the decoder wrote the chosen
        // method.
        uint8_t m = 0x77;
        EXPECT_EQ(socksDecodeMethodReply(c.in.data(), c.in.size(), &missing, &m), c.status);
        if (c.status == ReplyStatus::NeedMore) {
            EXPECT_EQ(missing, c.missing);
        }
        if (c.status == ReplyStatus::Ok) {
            EXPECT_EQ(m, c.in[1]);
        }
    }
    // The auth reply is version 1 followed by a status where 0 is success and a nonzero value is a
    // refusal; a first byte of 5 here is Bad.
    const ReplyCase auth[] = {
        {"empty", {}, ReplyStatus::NeedMore, 2},
        {"ok", {1, 0}, ReplyStatus::Ok, 0},
        {"refused", {1, 1}, ReplyStatus::Denied, 0},
        {"wrong version", {5, 0}, ReplyStatus::Bad, 0},
    };
    for (const auto &c : auth)
    {
        SCOPED_TRACE(c.name);
        size_t missing = 0;
        EXPECT_EQ(socksDecodeAuthReply(c.in.data(), c.in.size(), &missing), c.status);
        if (c.status == ReplyStatus::NeedMore) {
            EXPECT_EQ(missing, c.missing);
        }
    }
}

TEST(SocksCodec, RequestReplyPiecesAndVerdicts)
{
    // An IPv4 reply needs 10 bytes: after 1 byte, 9 are missing, and after the 4-byte header, 6
    // remain (four address and two port bytes). A nonzero reply code is Denied as soon as the
    // second byte arrives. Address types 4 and 3, a nonzero reserved byte and any extra byte are
    // all Bad.
    const ReplyCase cases[] = {
        {"first byte", {5}, ReplyStatus::NeedMore, 9},
        {"header only", {5, 0, 0, 1}, ReplyStatus::NeedMore, 6},
        {"refused early", {5, 5}, ReplyStatus::Denied, 0},
        {"ipv6 layout", {5, 0, 0, 4}, ReplyStatus::Bad, 0},
        {"domain layout", {5, 0, 0, 3}, ReplyStatus::Bad, 0},
        {"reserved set", {5, 0, 1}, ReplyStatus::Bad, 0},
        {"complete", {5, 0, 0, 1, 10, 0, 0, 2, 0x1F, 0x90}, ReplyStatus::Ok, 0},
        {"too long", {5, 0, 0, 1, 10, 0, 0, 2, 0x1F, 0x90, 0}, ReplyStatus::Bad, 0},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        size_t missing = 0;
        uint32_t addr = 0;
        uint16_t port = 0;
        EXPECT_EQ(socksDecodeRequestReply(c.in.data(), c.in.size(), &missing, &addr, &port), c.status);
        if (c.status == ReplyStatus::NeedMore) {
            EXPECT_EQ(missing, c.missing);
        }
        if (c.status == ReplyStatus::Ok)
        {
            // The address is compared in network order as inet_addr gives it, while port bytes
            // 0x1F, 0x90 come out as 0x1F90 = 8080 in host order.
            EXPECT_EQ(addr, inet_addr("10.0.0.2"));
            EXPECT_EQ(port, 8080);
        }
    }
}

} // namespace
