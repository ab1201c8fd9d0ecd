// Two processes on loopback: this test process and node_peer, each running the platform,
// talk over nodes; raw sockets in the test play peers written from the wire format alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app_table.h"
#include "hux.h"
#include "node_pool.h"

extern char** environ;

namespace {

constexpr u16 kCollectorApp = 201;
constexpr u16 kSlowApp = 202;
constexpr u16 kPeerApp = 200;
constexpr u32 kLoopback = 0x0100007F;  // 127.0.0.1 in network order on this host

// ---- ports from this area's range ----

bool portFree(u16 port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    close(s);
    return ok;
}

// A port of 21000-21999 that is free now; each call moves on, and parallel test
// processes start at different offsets.
u16 freePort()
{
    static u32 next = (u32(getpid()) * 37) % 1000;
    for (int i = 0; i < 1000; ++i) {
        u16 port = u16(21000 + (next++ % 1000));
        if (portFree(port)) {
            return port;
        }
    }
    return 0;
}

// ---- what the test's applications received ----

struct Received
{
    u32 insId;
    u16 event;
    u16 type;
    u32 srcnode;
    u32 srcid;
    std::vector<u8> body;
};

class Inbox
{
public:
    void push(Received r)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_items.push_back(std::move(r));
        m_cv.notify_all();
    }
    // Waits until a message passing the filter arrived; removes and returns it.
    bool waitFor(const std::function<bool(const Received&)>& want, Received* out, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (auto it = m_items.begin(); it != m_items.end(); ++it) {
                if (want(*it)) {
                    if (out != nullptr) {
                        *out = *it;
                    }
                    m_items.erase(it);
                    return true;
                }
            }
            if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
                return false;
            }
        }
    }
    size_t count(u16 event)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        size_t n = 0;
        for (auto& r : m_items) {
            n += r.event == event;
        }
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_items.clear();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Received> m_items;
};

Inbox g_inbox;

class CollectorInst : public CInstance
{
public:
    void InstanceEntry(CMessage* msg) override
    {
        Received r{GetInsID(), msg->event, msg->type, msg->srcnode, msg->srcid, {}};
        if (msg->length != 0) {
            r.body.assign(msg->content, msg->content + msg->length);
        }
        g_inbox.push(std::move(r));
    }
};

// Holds its first message until released, so that its small mailbox fills up.
std::mutex g_slowLock;
std::condition_variable g_slowCv;
bool g_slowRelease = false;
u32 g_slowHandled = 0;

class SlowInst : public CInstance
{
public:
    void InstanceEntry(CMessage*) override
    {
        std::unique_lock<std::mutex> lock(g_slowLock);
        g_slowCv.wait(lock, [] { return g_slowRelease; });
        ++g_slowHandled;
    }
};

CHuxApp<CollectorInst, 4> g_collector;
CHuxApp<SlowInst, 1> g_slow;

bool waitUntil(const std::function<bool()>& cond, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Blocks handed out by the platform pool, for leak checks.
u32 blocksInUse()
{
    TMemPool& pool = platform::platformPool();
    u32 n = 0;
    for (TMemStack* s : pool.aptStack) {
        if (s != nullptr) {
            // The stack's own lock (a spin flag), so the counts are read consistently.
            u32 expected = 0;
            while (!s->m_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
                expected = 0;
            }
            n += s->m_dwdStackTotalBlkNum - s->m_dwStackAvailbleBlkNum;
            s->m_lock.store(0, std::memory_order_release);
        }
    }
    return n;
}

// ---- the peer process ----

class PeerProcess
{
public:
    // Starts node_peer listening on a port of the range; false when it did not come up.
    bool start()
    {
        m_listenPort = freePort();
        u16 telnet = freePort();
        int ready[2];
        int input[2];
        if (pipe(ready) != 0 || pipe(input) != 0) {
            return false;
        }
        std::string listen = std::to_string(m_listenPort);
        std::string tel = std::to_string(telnet);
        std::string fd = std::to_string(ready[1]);
        const char* argv[] = {NODE_PEER_PATH, "--telnet",   tel.c_str(), "--listen",
                              listen.c_str(), "--ready-fd", fd.c_str(),  nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, input[0], 0);
        posix_spawn_file_actions_addclose(&fa, input[1]);
        posix_spawn_file_actions_addclose(&fa, ready[0]);
        int rc = posix_spawn(&m_pid, NODE_PEER_PATH, &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(input[0]);
        close(ready[1]);
        m_stdin = input[1];
        if (rc != 0) {
            close(ready[0]);
            return false;
        }
        pollfd p{ready[0], POLLIN, 0};
        char line[64] = {};
        bool ok = poll(&p, 1, 15000) == 1 && read(ready[0], line, sizeof(line) - 1) > 0 &&
                  strncmp(line, "READY", 5) == 0;
        close(ready[0]);
        return ok;
    }
    // Ends the peer: closing its input makes it quit the platform and exit.
    int stop()
    {
        if (m_stdin >= 0) {
            close(m_stdin);
            m_stdin = -1;
        }
        if (m_pid <= 0) {
            return -1;
        }
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = 0;
        return -1;
    }
    ~PeerProcess() { stop(); }
    u16 port() const { return m_listenPort; }

private:
    pid_t m_pid = 0;
    int m_stdin = -1;
    u16 m_listenPort = 0;
};

// ---- a raw peer written from the wire format alone ----

std::vector<u8> wireHead(u32 dstid, u32 srcid, u16 type, u16 event, u16 length)
{
    std::vector<u8> h(39, 0);
    auto put32 = [&](size_t at, u32 v) {
        h[at] = u8(v >> 24);
        h[at + 1] = u8(v >> 16);
        h[at + 2] = u8(v >> 8);
        h[at + 3] = u8(v);
    };
    put32(8, dstid);
    put32(12, srcid);
    h[16] = u8(type >> 8);
    h[17] = u8(type);
    h[18] = u8(event >> 8);
    h[19] = u8(event);
    h[20] = u8(length >> 8);
    h[21] = u8(length);
    return h;
}

struct WireMsg
{
    u32 dstid;
    u32 srcid;
    u16 type;
    u16 event;
    std::vector<u8> body;
};

class RawPeer
{
public:
    bool connectTo(u16 port)
    {
        m_sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(m_sock, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    }
    bool sendBytes(const std::vector<u8>& bytes)
    {
        return send(m_sock, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    bool sendMsg(u32 dstid, u16 event, const std::vector<u8>& body)
    {
        std::vector<u8> bytes = wireHead(dstid, 0x00C90001, 0, event, u16(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        return sendBytes(bytes);
    }
    bool readExact(u8* out, size_t n, int timeoutMs)
    {
        size_t got = 0;
        while (got < n) {
            pollfd p{m_sock, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) != 1) {
                return false;
            }
            ssize_t r = recv(m_sock, out + got, n - got, 0);
            if (r <= 0) {
                return false;
            }
            got += size_t(r);
        }
        return true;
    }
    bool readMsg(WireMsg* m, int timeoutMs)
    {
        u8 h[39];
        if (!readExact(h, 39, timeoutMs)) {
            return false;
        }
        m->dstid = u32(h[8]) << 24 | u32(h[9]) << 16 | u32(h[10]) << 8 | h[11];
        m->srcid = u32(h[12]) << 24 | u32(h[13]) << 16 | u32(h[14]) << 8 | h[15];
        m->type = u16(h[16] << 8 | h[17]);
        m->event = u16(h[18] << 8 | h[19]);
        u16 len = u16(h[20] << 8 | h[21]);
        m->body.resize(len);
        return len == 0 || readExact(m->body.data(), len, timeoutMs);
    }
    void closeNow()
    {
        if (m_sock >= 0) {
            close(m_sock);
            m_sock = -1;
        }
    }
    ~RawPeer() { closeNow(); }

private:
    int m_sock = -1;
};

// ---- fixture: the platform of this process ----

class NodeLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::logSetConsoleEnabled(getenv("NODE_TEST_VERBOSE") != nullptr);
        g_inbox.clear();
        ASSERT_EQ(HuxInit(0, freePort(), "itest_node", 32, 1024), 1);
        ASSERT_EQ(g_collector.CreateApp("Collector", kCollectorApp, 100, 30000), 0);
    }
    void TearDown() override { HuxQuit(); }

    // Listens for raw peers; the port.
    u16 listen()
    {
        u16 port = freePort();
        EXPECT_GE(HuxCreateTcpNode(0, port, 1), 0);
        return port;
    }
    // The node of the newest accepted link.
    u32 waitAccepted()
    {
        u32 node = 0;
        waitUntil(
            [&] {
                for (u32 id = 1; id <= 32; ++id) {
                    if (HuxIsValidTcpNode(id)) {
                        node = id;
                        return true;
                    }
                }
                return false;
            },
            3000);
        return node;
    }
    bool compressionOn(u32 node)
    {
        CNodePool& pool = NodePool();
        std::lock_guard<std::mutex> lock(pool.m_lock);
        return pool.rec(node).inUse && pool.rec(node).compress == 1;
    }
};

Received expectMsg(u16 event, int timeoutMs = 3000)
{
    Received r{};
    EXPECT_TRUE(g_inbox.waitFor([&](const Received& m) { return m.event == event; }, &r, timeoutMs))
        << "no event " << event;
    return r;
}

// ---- two processes ----

TEST_F(NodeLink, MessagesTravelBothWays)
{
    PeerProcess peer;
    ASSERT_TRUE(peer.start());
    u32 node = HuxConnectTcpNode(kLoopback, peer.port(), 10, 3, 2000, nullptr);
    ASSERT_NE(node, 0u);
    std::vector<u8> body(128);
    for (size_t i = 0; i < body.size(); ++i) {
        body[i] = u8(i * 13);
    }
    for (u16 k = 0; k < 50; ++k) {
        body[0] = u8(k);
        ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1000, body.data(), u16(body.size()), node,
                          MAKEIID(kCollectorApp, 2), 0, 2000),
                  0);
    }
    for (u16 k = 0; k < 50; ++k) {
        Received r = expectMsg(1001);
        body[0] = u8(k);
        EXPECT_EQ(r.body, body) << "message " << k << " changed or out of order";
        EXPECT_EQ(r.srcnode, node);
        EXPECT_EQ(r.insId, 2u);
        EXPECT_EQ(r.srcid, MAKEIID(kPeerApp, 1));
    }
    // A node that does not exist refuses at once and is counted.
    u32 before = dwGloFailPostNode;
    EXPECT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1000, "x", 1, 31, 0, 0, 0), 1);
    EXPECT_EQ(dwGloFailPostNode, before + 1);
    // Alias addressing does not cross a link.
    EXPECT_EQ(HuxPostMsgAlias(reinterpret_cast<const u8*>("abc"), 3, kPeerApp, 1000, nullptr, 0, node, 0, 0,
                              1, TYPE_POST, 0),
              1);
}

TEST_F(NodeLink, HuxSendAcrossNodesAndStaleReplyCleared)
{
    PeerProcess peer;
    ASSERT_TRUE(peer.start());
    u32 node = HuxConnectTcpNode(kLoopback, peer.port(), 10, 3, 2000, nullptr);
    ASSERT_NE(node, 0u);
    char reply[64] = {};
    u16 len = 0;
    ASSERT_EQ(HuxSend(MAKEIID(kPeerApp, 1), 1002, "ping-1", 6, node, 0, 0, reply, sizeof(reply), &len, 3000),
              0);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::string(reply, len), "ping-1");
    // A reply that shrinks travels compressed and comes back restored.
    ASSERT_TRUE(waitUntil([&] { return compressionOn(node); }, 3000));
    std::vector<u8> zeros(2000, 0);
    std::vector<u8> big(4000, 1);
    ASSERT_EQ(
        HuxSend(MAKEIID(kPeerApp, 1), 1002, zeros.data(), 2000, node, 0, 0, big.data(), 4000, &len, 3000), 0);
    EXPECT_EQ(len, 2000);
    EXPECT_EQ(std::vector<u8>(big.begin(), big.begin() + 2000), zeros);
    // A reply larger than the buffer gives 4.
    char small[2];
    EXPECT_EQ(HuxSend(MAKEIID(kPeerApp, 1), 1002, "ping-2", 6, node, 0, 0, small, sizeof(small), &len, 3000),
              4);
    EXPECT_EQ(len, 6);
    // The peer answers 1011 only after 300 ms: the request times out, its late reply
    // lands in the slot, and the next request must not take it for its own.
    EXPECT_EQ(HuxSend(MAKEIID(kPeerApp, 1), 1011, "late", 4, node, 0, 0, reply, sizeof(reply), &len, 100), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    memset(reply, 0, sizeof(reply));
    ASSERT_EQ(HuxSend(MAKEIID(kPeerApp, 1), 1002, "fresh", 5, node, 0, 0, reply, sizeof(reply), &len, 3000),
              0);
    EXPECT_EQ(std::string(reply, len), "fresh");
}

TEST_F(NodeLink, CompressionNegotiatedBodyArrivesIntact)
{
    PeerProcess peer;
    ASSERT_TRUE(peer.start());
    u32 node = HuxConnectTcpNode(kLoopback, peer.port(), 10, 3, 2000, nullptr);
    ASSERT_NE(node, 0u);
    ASSERT_TRUE(waitUntil([&] { return compressionOn(node); }, 3000));
    std::vector<u8> zeros(10000, 0);
    ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1007, zeros.data(), 10000, node, MAKEIID(kCollectorApp, 1), 0, 0),
              0);
    Received r = expectMsg(1008);
    ASSERT_EQ(r.body.size(), 12u);
    u32 summary[3];
    memcpy(summary, r.body.data(), sizeof(summary));
    EXPECT_EQ(summary[0], 10000u);
    EXPECT_EQ(summary[1], 0u);
    EXPECT_EQ(summary[2], 1u);
}

// The peer stops answering heartbeats: with discTime 1 and discHBs 2 the link goes at
// the third step, and every registered receiver hears of it.
TEST_F(NodeLink, SilentPeerRemovedByHeartbeat)
{
    PeerProcess peer;
    ASSERT_TRUE(peer.start());
    u32 node = HuxConnectTcpNode(kLoopback, peer.port(), 1, 2, 2000, nullptr);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(HuxNodeDiscCBRegQ(node, kCollectorApp, 1), 0);
    EXPECT_EQ(HuxNodeDiscCBRegQ(node, kCollectorApp, 3), 0);
    EXPECT_EQ(HuxNodeDiscCBRegQ(node, kCollectorApp, 3), 1);
    // Answered heartbeats keep the link for several periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    ASSERT_EQ(HuxIsValidTcpNode(node), 1);
    u16 echoBefore = NodePool().m_discByEcho;
    ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1005, nullptr, 0, node, 0, 0, 0), 0);
    Received a = expectMsg(HUX_DISCONNECT, 6000);
    Received b = expectMsg(HUX_DISCONNECT, 1000);
    EXPECT_NE(a.insId, b.insId);
    ASSERT_EQ(a.body.size(), 4u);
    u32 bodyNode;
    memcpy(&bodyNode, a.body.data(), 4);
    EXPECT_EQ(bodyNode, node);
    EXPECT_TRUE(waitUntil([&] { return HuxIsValidTcpNode(node) == 0; }, 2000));
    EXPECT_EQ(NodePool().m_discByEcho, echoBefore + 1);
}

TEST_F(NodeLink, PeerDeathAndLocalCloseReachEveryReceiver)
{
    PeerProcess peer;
    ASSERT_TRUE(peer.start());
    u32 first = HuxConnectTcpNode(kLoopback, peer.port(), 10, 3, 2000, nullptr);
    u32 second = HuxConnectTcpNode(kLoopback, peer.port(), 10, 3, 2000, nullptr);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(HuxNodeDiscCBReg(first, kCollectorApp, 1), 0);
    EXPECT_EQ(HuxNodeDiscCBRegQ(first, kCollectorApp, 2), 0);
    EXPECT_EQ(HuxNodeDiscCBReg(second, kCollectorApp, 4), 0);
    // Closing a link here tells its receiver.
    EXPECT_EQ(HuxDisconnectTcpNode(first), 1);
    Received r1 = expectMsg(HUX_DISCONNECT);
    Received r2 = expectMsg(HUX_DISCONNECT);
    EXPECT_EQ(r1.insId + r2.insId, 3u);
    EXPECT_EQ(HuxDisconnectTcpNode(first), 0);
    // A node not in use answers a registration at once with 7.
    EXPECT_EQ(HuxNodeDiscCBReg(first, kCollectorApp, 3), 7);
    expectMsg(HUX_DISCONNECT);
    // The peer dies without a word: the read fails and the receiver hears of it.
    ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1006, nullptr, 0, second, 0, 0, 0), 0);
    Received r3 = expectMsg(HUX_DISCONNECT);
    EXPECT_EQ(r3.insId, 4u);
    // Receivers hear of it before the record is cleared.
    EXPECT_TRUE(waitUntil([&] { return HuxIsValidTcpNode(second) == 0; }, 2000));
    peer.stop();
}

// Asks the peer (event 1003) to post `count` messages of `bytes` bytes each to dst.
int askPeerToFlood(u32 node, u32 dst, u32 count, u16 bytes)
{
    u8 flood[6];
    memcpy(flood, &count, 4);
    memcpy(flood + 4, &bytes, 2);
    return HuxPost(MAKEIID(kPeerApp, 1), 1003, flood, 6, node, dst, 0, 0);
}

// The slow application's mailbox holds 4: a flood from the peer is dropped and counted
// beyond that, while the post daemon goes on serving other applications.
TEST_F(NodeLink, FullMailboxDropsAreCounted)
{
    g_slowRelease = false;
    g_slowHandled = 0;
    ASSERT_EQ(g_slow.CreateApp("Slow", kSlowApp, 100, 4), 0);
    PeerProcess peer;
    ASSERT_TRUE(peer.start());
    u32 node = HuxConnectTcpNode(kLoopback, peer.port(), 10, 3, 2000, nullptr);
    ASSERT_NE(node, 0u);
    ASSERT_EQ(askPeerToFlood(node, MAKEIID(kSlowApp, 1), 200, 16), 0);
    ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1000, "after", 5, node, MAKEIID(kCollectorApp, 1), 0, 0), 0);
    Received r = expectMsg(1001, 5000);
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "after");
    CApp* slow = AppTableGet(kSlowApp);
    ASSERT_NE(slow, nullptr);
    EXPECT_TRUE(waitUntil([&] { return slow->msgdropped >= 190; }, 3000)) << slow->msgdropped;
    {
        std::lock_guard<std::mutex> lock(g_slowLock);
        g_slowRelease = true;
    }
    g_slowCv.notify_all();
    EXPECT_TRUE(waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(g_slowLock);
            return g_slowHandled + slow->msgdropped == 200;
        },
        3000));
}

TEST_F(NodeLink, QuitWithTrafficInFlightThenStartAgain)
{
    PeerProcess peer;
    ASSERT_TRUE(peer.start());
    u32 node = HuxConnectTcpNode(kLoopback, peer.port(), 10, 3, 2000, nullptr);
    ASSERT_NE(node, 0u);
    ASSERT_EQ(askPeerToFlood(node, MAKEIID(kCollectorApp, 1), 20000, 128), 0);
    std::vector<u8> body(128, 7);
    for (int i = 0; i < 3000; ++i) {
        HuxPost(MAKEIID(kPeerApp, 2), 999, body.data(), 128, node, 0, 0, 0);
    }
    ASSERT_TRUE(waitUntil([] { return g_inbox.count(1004) > 10; }, 3000));
    HuxQuit();
    EXPECT_EQ(IsHuxInitd(), 0);
    g_inbox.clear();
    // The platform comes up again and links work as before.
    ASSERT_EQ(HuxInit(0, freePort(), "itest_node", 32, 1024), 1);
    ASSERT_EQ(g_collector.CreateApp("Collector", kCollectorApp, 100, 30000), 0);
    u32 again = HuxConnectTcpNode(kLoopback, peer.port(), 10, 3, 2000, nullptr);
    ASSERT_NE(again, 0u);
    ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1000, "back", 4, again, MAKEIID(kCollectorApp, 1), 0, 0), 0);
    Received r = expectMsg(1001, 5000);
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "back");
}

// ---- raw peers ----

TEST_F(NodeLink, RawPeerSeesCompressionAnd547)
{
    u16 port = listen();
    RawPeer raw;
    ASSERT_TRUE(raw.connectTo(port));
    u32 node = waitAccepted();
    ASSERT_NE(node, 0u);
    // Before the exchange, bodies travel plain.
    std::vector<u8> zeros(10000, 0);
    ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1000, zeros.data(), 10000, node, 0, 0, 0), 0);
    WireMsg m;
    ASSERT_TRUE(raw.readMsg(&m, 3000));
    EXPECT_EQ(m.event, 1000);
    EXPECT_EQ(m.body.size(), 10000u);
    // Announce: the node manager answers with its own announcement.
    ASSERT_TRUE(raw.sendMsg(NODE_MAN_INST_GID, HUX_COMPRESS_SUPPORT, {}));
    ASSERT_TRUE(raw.readMsg(&m, 3000));
    EXPECT_EQ(m.event, HUX_COMPRESS_SUPPORT);
    EXPECT_EQ(m.dstid, u32(NODE_MAN_INST_GID));
    ASSERT_TRUE(compressionOn(node));
    ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1000, zeros.data(), 10000, node, 0, 0, 0), 0);
    ASSERT_TRUE(raw.readMsg(&m, 3000));
    ASSERT_EQ(m.event, HUX_COMPRESS_MSG);
    ASSERT_GT(m.body.size(), 4u);
    EXPECT_LT(m.body.size(), 200u);
    EXPECT_EQ(m.body[0] | m.body[1] << 8, 1000);
    EXPECT_EQ(m.body[2] | m.body[3] << 8, 10000);
    std::vector<u8> plain(10000, 1);
    uLongf plainLen = plain.size();
    ASSERT_EQ(uncompress(plain.data(), &plainLen, m.body.data() + 4, m.body.size() - 4), Z_OK);
    EXPECT_EQ(plainLen, 10000u);
    EXPECT_EQ(plain, zeros);
    // A heartbeat is never compressed; a 10-byte body that cannot shrink travels plain.
    ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1000, "0123456789", 10, node, 0, 0, 0), 0);
    ASSERT_TRUE(raw.readMsg(&m, 3000));
    EXPECT_EQ(m.event, 1000);
    EXPECT_EQ(m.body.size(), 10u);
    // After eight attempts in a row that did not shrink, the next body goes plain without
    // an attempt; the one after is tried again and compresses.
    std::mt19937 rng(3);
    for (int i = 0; i < 7; ++i) {
        std::vector<u8> noise(64);
        for (auto& b : noise) {
            b = u8(rng());
        }
        ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1000, noise.data(), 64, node, 0, 0, 0), 0);
        ASSERT_TRUE(raw.readMsg(&m, 3000));
        EXPECT_EQ(m.event, 1000);
    }
    ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1000, zeros.data(), 10000, node, 0, 0, 0), 0);
    ASSERT_TRUE(raw.readMsg(&m, 3000));
    EXPECT_EQ(m.event, 1000);
    EXPECT_EQ(m.body.size(), 10000u);
    ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), 1000, zeros.data(), 10000, node, 0, 0, 0), 0);
    ASSERT_TRUE(raw.readMsg(&m, 3000));
    EXPECT_EQ(m.event, HUX_COMPRESS_MSG);
}

TEST_F(NodeLink, RawHeaderSplitAndOverlongHeader)
{
    u16 port = listen();
    RawPeer raw;
    ASSERT_TRUE(raw.connectTo(port));
    u32 node = waitAccepted();
    ASSERT_NE(node, 0u);
    std::vector<u8> msg = wireHead(MAKEIID(kCollectorApp, 1), 0x00C90001, 0, 1500, 5);
    for (char c : std::string("split")) {
        msg.push_back(u8(c));
    }
    ASSERT_TRUE(raw.sendBytes(std::vector<u8>(msg.begin(), msg.begin() + 20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(raw.sendBytes(std::vector<u8>(msg.begin() + 20, msg.end())));
    Received r = expectMsg(1500);
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "split");
    EXPECT_EQ(r.srcnode, node);
    // 50,000 announced: the header is refused, the link stays, the next header counts.
    ASSERT_TRUE(raw.sendBytes(wireHead(MAKEIID(kCollectorApp, 1), 0, 0, 1501, 50000)));
    ASSERT_TRUE(raw.sendMsg(MAKEIID(kCollectorApp, 1), 1502, {'o', 'k'}));
    Received r2 = expectMsg(1502);
    EXPECT_EQ(std::string(r2.body.begin(), r2.body.end()), "ok");
    EXPECT_EQ(g_inbox.count(1501), 0u);
    EXPECT_EQ(HuxIsValidTcpNode(node), 1);
    // A message for an application that does not exist is dropped; the link stays.
    ASSERT_TRUE(raw.sendMsg(MAKEIID(300, 1), 1503, {1}));
    ASSERT_TRUE(raw.sendMsg(MAKEIID(kCollectorApp, 1), 1504, {}));
    expectMsg(1504);
    EXPECT_EQ(HuxIsValidTcpNode(node), 1);
}

// A peer that does not read fills the link: writes made by posters after a pause stop
// part-way, and whatever was not taken must still arrive whole and in order.
TEST_F(NodeLink, SlowRawReaderGetsEveryMessageInOrder)
{
    u16 port = listen();
    RawPeer raw;
    ASSERT_TRUE(raw.connectTo(port));
    u32 node = waitAccepted();
    ASSERT_NE(node, 0u);
    // More than the socket buffers of both ends hold together.
    const int count = 250;
    std::vector<u8> body(MAX_MSG_LEN);
    for (int i = 0; i < count; ++i) {
        for (size_t k = 0; k < body.size(); ++k) {
            body[k] = u8(i * 31 + k * 7);
        }
        ASSERT_EQ(HuxPost(MAKEIID(kPeerApp, 1), u16(2000 + i), body.data(), MAX_MSG_LEN, node, 0, 0, 0), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < count; ++i) {
        WireMsg m;
        ASSERT_TRUE(raw.readMsg(&m, 5000)) << i;
        ASSERT_EQ(m.event, u16(2000 + i));
        ASSERT_EQ(m.body.size(), size_t(MAX_MSG_LEN));
        for (size_t k = 0; k < m.body.size(); k += 997) {
            ASSERT_EQ(m.body[k], u8(i * 31 + k * 7)) << i << " " << k;
        }
    }
    EXPECT_EQ(HuxIsValidTcpNode(node), 1);
}

TEST_F(NodeLink, GarbageAndCloseMidBodyRemoveTheNodeWithoutLeaks)
{
    u16 port = listen();
    platform::logFlush(2000);
    u32 baseline = blocksInUse();
    std::mt19937 rng(7);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RawPeer raw;
        ASSERT_TRUE(raw.connectTo(port));
        u32 node = waitAccepted();
        ASSERT_NE(node, 0u);
        std::vector<u8> bytes;
        if (round == 0) {
            bytes.resize(5000);
            for (auto& b : bytes) {
                b = u8(rng());
            }
        } else {
            // A header announcing 1,000 bytes followed by only part of the body.
            bytes = wireHead(MAKEIID(kCollectorApp, 1), 0, 0, 1600, 1000);
            bytes.resize(bytes.size() + (round == 1 ? 400 : 0), 0x33);
        }
        ASSERT_TRUE(raw.sendBytes(bytes));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        raw.closeNow();
        EXPECT_TRUE(waitUntil([&] { return HuxIsValidTcpNode(node) == 0; }, 3000));
    }
    // Nothing the receive took is left behind once the links are gone. An application task
    // keeps the block of the last message it handled until its next one, so one block may
    // still be out; a leak per round would show as three or more.
    EXPECT_TRUE(waitUntil(
        [&] {
            platform::logFlush(500);
            return blocksInUse() <= baseline + 1;
        },
        3000))
        << blocksInUse() << " blocks out, " << baseline << " before";
}

}  // namespace
