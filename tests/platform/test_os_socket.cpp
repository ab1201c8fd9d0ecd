// Socket wrappers on real loopback TCP connections.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os_layer.h"
#include "os_print.h"
#include "test_support_report.h"

namespace {

using testsupport::ReportCapture;

// A connected loopback pair: a is the client end, b the accepted end.
struct Pair
{
    // -1 marks an end that is closed or was never opened; the destructor closes only descriptors
    // that are not negative.
    int a = -1;
    int b = -1;
    Pair()
    {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, and getsockname reads it back into addr before
        // the connect.
        addr.sin_port = 0;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        socklen_t len = sizeof(addr);
        getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        a = socket(AF_INET, SOCK_STREAM, 0);
        // Connecting before accept works because the kernel completes the loopback handshake into
        // the listen backlog of 1.
        EXPECT_EQ(connect(a, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        b = accept(listener, nullptr, nullptr);
        // Once one connection is accepted the listener is no longer needed; a and b stay
        // connected.
        close(listener);
    }
    ~Pair()
    {
        if (a >= 0) {
            close(a);
        }
        if (b >= 0) {
            close(b);
        }
    }
    void closeB()
    {
        // Closing the accepted end makes a see an orderly shutdown from its peer.
        close(b);
        b = -1;
    }
};

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void shrinkBuffers(const Pair &p)
{
    // Small buffers make a sender fill them quickly, though the kernel may adjust the 4096 bytes
    // asked for.
    int small = 4096;
    setsockopt(p.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    setsockopt(p.b, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
}

std::vector<u8> pattern(size_t n)
{
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i) {
        // Byte i is (i * 31 + 7) mod 256, so the pattern repeats every 256 bytes and most lost or
        // shifted bytes show up in the comparison.
        v[i] = static_cast<u8>(i * 31 + 7);
    }
    return v;
}

std::vector<u8> receiveAll(int fd, size_t n)
{
    std::vector<u8> got;
    got.reserve(n);
    u8 buf[65536];
    while (got.size() < n) {
        u32 len = 0;
        // The loop stops early when SockRecv fails, for example on peer close, so the result can
        // be shorter than n.
        if (!SockRecv(fd, buf, sizeof(buf), &len)) {
            break;
        }
        got.insert(got.end(), buf, buf + len);
    }
    return got;
}

TEST(OsSocket, InitAndCleanupAlwaysSucceed)
{
    // Repeated init and a cleanup all report success.
    EXPECT_TRUE(SockInit());
    EXPECT_TRUE(SockInit());
    EXPECT_TRUE(SockCleanup());
}

TEST(OsSocket, InvalidArgumentsFail)
{
    u8 buf[4] = {};
    EXPECT_FALSE(SockClose(INVALID_SOCKET));
    EXPECT_FALSE(SockSend(INVALID_SOCKET, buf, 4));
    // Descriptor 0 is valid, but a null buffer still fails.
    EXPECT_FALSE(SockSend(0, nullptr, 4));
    EXPECT_FALSE(HuxSockSend(INVALID_SOCKET, buf, 4));
    EXPECT_FALSE(HuxSockSend(0, nullptr, 4));
    u32 got = 9;
    EXPECT_TRUE(SockRecv(INVALID_SOCKET, buf, 0, &got)); // zero length: 1 at once
    EXPECT_EQ(got, 0u);
}

TEST(OsSocket, LargeTransferArrivesWhole)
{
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "SockSend" : "HuxSockSend");
        Pair p;
        auto data = pattern(1 << 20);
        std::vector<u8> got;
        // The reader runs at the same time because 1 MiB is larger than the loopback buffers, so
        // the sender blocks until data is drained.
        std::thread reader([&] { got = receiveAll(p.b, data.size()); });
        BOOL32 ok = which == 0 ? SockSend(p.a, data.data(), static_cast<u32>(data.size()))
                               : HuxSockSend(p.a, data.data(), static_cast<u32>(data.size()));
        EXPECT_TRUE(ok);
        reader.join();
        EXPECT_EQ(got, data);
    }
}

TEST(OsSocket, ReceiveFromClosedPeerFailsWithTheLine)
{
    ReportCapture capture;
    Pair p;
    p.closeB();
    u8 buf[16];
    u32 got = 5;
    // The peer's close reads as end of stream, which SockRecv treats as failure: got goes from 5
    // to 0 and one line with errno 0 is reported.
    EXPECT_FALSE(SockRecv(p.a, buf, sizeof(buf), &got));
    EXPECT_EQ(got, 0u);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Hux: sock receive error, errno 0\n");
}

TEST(OsSocket, SendToClosedPeerFailsWithoutSignal)
{
    ReportCapture capture;
    Pair p;
    p.closeB();
    auto data = pattern(1 << 20);
    // The process has to survive writing to a closed peer, so no SIGPIPE may end it; each function
    // reports its own line, and only prefixes are checked because the errno varies.
    EXPECT_FALSE(SockSend(p.a, data.data(), static_cast<u32>(data.size())));
    EXPECT_FALSE(HuxSockSend(p.a, data.data(), static_cast<u32>(data.size())));
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Hux: SockSend error : ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("Hux: sock send error, errno ", 0), 0u);
}

TEST(OsSocket, SockSendGivesUpAfterThreeRefusedAttempts)
{
    ReportCapture capture;
    Pair p;
    // With small buffers, a non-blocking sender and nobody reading, every attempt ends in EAGAIN.
    shrinkBuffers(p);
    setNonBlocking(p.a);
    auto data = pattern(4 << 20); // far beyond both buffers, nobody reads
    u32 start = HuxTickGet();
    // SockSend tries three times with pauses in between, then gives up and reports one line naming
    // EAGAIN.
    EXPECT_FALSE(SockSend(p.a, data.data(), static_cast<u32>(data.size())));
    u32 took = HuxTickGet() - start;
    EXPECT_GE(took, 95u); // two 50 ms pauses
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Hux: SockSend error : " + std::to_string(EAGAIN) + "\n");
}

TEST(OsSocket, HuxSockSendWaitsForRoomOnANonBlockingSocket)
{
    Pair p;
    setNonBlocking(p.a);
    auto data = pattern(16 << 20); // beyond the loopback buffers
    std::vector<u8> got;
    std::thread reader([&] {
        HuxTaskDelay(100); // let the sender meet a full buffer first
        got = receiveAll(p.b, data.size());
    });
    // Unlike SockSend, HuxSockSend keeps waiting for buffer room on EAGAIN and returns only after
    // all 16 MiB are written.
    EXPECT_TRUE(HuxSockSend(p.a, data.data(), static_cast<u32>(data.size())));
    reader.join();
    EXPECT_EQ(got, data);
}

TEST(OsSocket, CloseReleasesTheSocket)
{
    Pair p;
    EXPECT_TRUE(SockClose(p.a));
    // A second close of the same descriptor fails; a is then set to -1 so the destructor does not
    // close a number the system may have reused.
    EXPECT_FALSE(SockClose(p.a));
    p.a = -1;
}

TEST(OsSocket, SlowReceiveRaisesTheMaximumReceiveTime)
{
    Pair p;
    std::thread writer([&] {
        HuxTaskDelay(40);
        u8 one = 1;
        SockSend(p.b, &one, 1);
    });
    u8 buf[4];
    u32 got = 0;
    EXPECT_TRUE(SockRecv(p.a, buf, sizeof(buf), &got));
    writer.join();
    EXPECT_EQ(got, 1u);
    // The recorded maximum only has to reach 30 ms after a receive that waited about 40 ms; the
    // margin allows for timer rounding.
    EXPECT_GE(platform::sockMaxRecvTimeMs(), 30u);
}

} // namespace
