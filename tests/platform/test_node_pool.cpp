// Start-up arguments and restart, the loopback pair, the node table (round-robin ids, a
// full table), disconnect receivers, the listening node and HuxNodeShow.
#include <cstdio>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "app_table.h"
#include "hux.h"
#include "node_pool.h"

namespace {

constexpr u32 kNodes = 4;
constexpr u32 kLoopback = 0x0100007F;

bool portFree(u16 port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    close(s);
    return ok;
}

u16 freePort()
{
    static u32 next = (u32(getpid()) * 53) % 1000;
    for (int i = 0; i < 1000; ++i) {
        u16 port = u16(21000 + (next++ % 1000));
        if (portFree(port)) {
            return port;
        }
    }
    return 0;
}

// A plain listening socket on loopback whose connections are never accepted: the
// kernel completes them, which is all HuxConnectTcpNode needs.
struct RawListener
{
    int sock = -1;
    u16 port = 0;
    RawListener()
    {
        sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(sock, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        listen(sock, 64);
        socklen_t len = sizeof(sa);
        getsockname(sock, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~RawListener() { close(sock); }
};

std::mutex g_screenLock;
std::string g_screen;

void captureScreen(const char* text, size_t length)
{
    std::lock_guard<std::mutex> lock(g_screenLock);
    g_screen.append(text, length);
}

class NodePoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::logSetConsoleEnabled(false);
        ASSERT_EQ(HuxInit(0, freePort(), nullptr, kNodes, 64), 1);
    }
    void TearDown() override { HuxQuit(); }
};

}  // namespace

TEST(NodeInit, ArgumentsRestartAndSecondInit)
{
    platform::logSetConsoleEnabled(false);
    u16 port = freePort();
    struct
    {
        const char* name;
        u32 nodes;
        u32 queue;
        size_t moduleChars;
    } refused[] = {
        {"no nodes", 0, 10, 0},
        {"too many nodes", 10241, 10, 0},
        {"no queue", kNodes, 0, 0},
        {"queue too long", kNodes, 10241, 0},
        {"module name of 257", kNodes, 10, 257},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::string module(c.moduleChars, 'm');
        EXPECT_EQ(HuxInit(0, port, c.moduleChars ? module.c_str() : nullptr, c.nodes, c.queue), 0);
        EXPECT_EQ(IsHuxInitd(), 0);
    }
    std::string longest(256, 'm');
    ASSERT_EQ(HuxInit(0, port, longest.c_str(), kNodes, 10), 1);
    EXPECT_EQ(IsHuxInitd(), 1);
    EXPECT_EQ(std::string(HuxModuleName()), longest);
    EXPECT_EQ(HuxInit(0, port, nullptr, kNodes, 10), 0);
    HuxQuit();
    EXPECT_EQ(IsHuxInitd(), 0);
    HuxQuit();
    ASSERT_EQ(HuxInit(0, freePort(), nullptr, kNodes, 10), 1);
    EXPECT_EQ(NodePool().nodeCount(), kNodes);
    HuxQuit();
}

// Taken ports are skipped: the pair listens on the first free port from 20010 on.
TEST(NodeInit, LoopbackPairSkipsTakenPorts)
{
    platform::logSetConsoleEnabled(false);
    std::vector<int> held;
    u16 first = 20010;
    while (!portFree(first)) {
        ++first;
    }
    for (u16 p = first; p < first + 3; ++p) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(p);
        if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0) {
            listen(s, 1);
        }
        held.push_back(s);
    }
    u16 expected = u16(first + 3);
    while (!portFree(expected)) {
        ++expected;
    }
    ASSERT_EQ(HuxInit(0, freePort(), nullptr, kNodes, 10), 1);
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    ASSERT_EQ(getsockname(NodePool().localOutSock, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    // Other tests' platforms take and free ports of the same range meanwhile, so only the
    // rule itself is checked: a held port is skipped and the pair stays in its range.
    const u16 got = ntohs(sa.sin_port);
    EXPECT_TRUE(got < first || got >= first + 3) << got << " is one of the held ports";
    EXPECT_GE(got, 20010);
    EXPECT_LT(got, 20200);
    if (got != expected) {
        std::printf("loopback pair on %u (expected %u when nothing else runs)\n", unsigned(got), unsigned(expected));
    }
    EXPECT_EQ(sa.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    HuxQuit();
    EXPECT_EQ(NodePool().localOutSock, -1);
    for (int s : held) {
        close(s);
    }
}

TEST_F(NodePoolTest, RoundRobinIdsAndFullTable)
{
    RawListener peer;
    // The last id given survives a restart; the ids go round from it.
    u32 last = NodePool().m_lastId;
    for (u32 i = 0; i < kNodes; ++i) {
        EXPECT_EQ(HuxConnectTcpNode(kLoopback, peer.port, 10, 3, 2000, nullptr), (last + i) % kNodes + 1);
    }
    // Renumber so that the checks below start from a table where id 4 was given last.
    for (u32 id = 1; id <= kNodes; ++id) {
        HuxDisconnectTcpNode(id);
    }
    NodePool().m_lastId = 0;
    for (u32 i = 0; i < kNodes; ++i) {
        ASSERT_EQ(HuxConnectTcpNode(kLoopback, peer.port, 10, 3, 2000, nullptr), i + 1);
    }
    EXPECT_EQ(HuxConnectTcpNode(kLoopback, peer.port, 10, 3, 2000, nullptr), 0u);
    EXPECT_EQ(HuxIsValidTcpNode(0), 0);
    EXPECT_EQ(HuxIsValidTcpNode(kNodes + 1), 0);
    // Ids go round from the last one given.
    EXPECT_EQ(HuxDisconnectTcpNode(2), 1);
    EXPECT_EQ(HuxDisconnectTcpNode(4), 1);
    EXPECT_EQ(HuxConnectTcpNode(kLoopback, peer.port, 10, 3, 2000, nullptr), 2u);
    EXPECT_EQ(HuxConnectTcpNode(kLoopback, peer.port, 10, 3, 2000, nullptr), 4u);
    EXPECT_EQ(HuxNodeIpGet(4), kLoopback);
    EXPECT_EQ(HuxDisconnectTcpNode(4), 1);
    EXPECT_EQ(HuxNodeIpGet(4), 0u);
    EXPECT_EQ(HuxNodeLastIpGet(4), kLoopback);
    EXPECT_EQ(HuxNodeLocalIpGet(4), 0u);
    EXPECT_EQ(HuxNodeLocalIpGet(1), kLoopback);
    TNodeAddr addr;
    ASSERT_EQ(HuxGetNodeAddr(1, &addr), 1);
    EXPECT_EQ(addr.wPeerPort, peer.port);
    EXPECT_EQ(HuxGetNodeAddr(4, &addr), 0);
    // Heartbeat settings and the check flag of an existing node only.
    EXPECT_EQ(HuxSetHBParam(1, 5, 2), 1);
    EXPECT_EQ(HuxSetHBParam(4, 5, 2), 0);
    EXPECT_EQ(HuxIsNodeCheckEnable(1), 1);
    EXPECT_EQ(HuxDisableNodeCheck(1), 1);
    EXPECT_EQ(HuxIsNodeCheckEnable(1), 0);
    EXPECT_EQ(HuxEnableNodeCheck(1), 1);
    EXPECT_EQ(HuxIsNodeCheckEnable(kNodes + 1), 0);
    // A post to a node that is not connected fails and is counted.
    u32 before = dwGloFailPostNode;
    EXPECT_EQ(HuxPost(0x00C80001, 1000, "x", 1, 4, 0, 0, 0), 1);
    EXPECT_EQ(dwGloFailPostNode, before + 1);
}

TEST_F(NodePoolTest, DisconnectReceivers)
{
    RawListener peer;
    u32 node = HuxConnectTcpNode(kLoopback, peer.port, 10, 3, 2000, nullptr);
    ASSERT_NE(node, 0u);
    struct
    {
        const char* name;
        u32 node;
        u16 app;
    } bad[] = {
        {"node 0", 0, 200}, {"node beyond", kNodes + 1, 200}, {"app 0", node, 0}, {"app 513", node, 513}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HuxNodeDiscCBReg(c.node, c.app, 1), 8);
        EXPECT_EQ(HuxNodeDiscCBRegQ(c.node, c.app, 1), 8);
    }
    for (u16 i = 1; i <= 31; ++i) {
        ASSERT_EQ(HuxNodeDiscCBRegQ(node, 200, i), 0) << i;
    }
    EXPECT_EQ(HuxNodeDiscCBRegQ(node, 200, 32), 1);
    EXPECT_EQ(HuxNodeDiscCBRegQ(node, 200, 5), 1);
    // Reg replaces the list with one entry.
    EXPECT_EQ(HuxNodeDiscCBReg(node, 201, 1), 0);
    {
        CNodePool& pool = NodePool();
        std::lock_guard<std::mutex> lock(pool.m_lock);
        EXPECT_EQ(pool.rec(node).cbNum, 1);
        EXPECT_EQ(pool.rec(node).cbApp[0], 201);
    }
    EXPECT_EQ(HuxNodeDiscCBRegQ(node, 200, 5), 0);
    // A node not in use: 7 at once.
    EXPECT_EQ(HuxNodeDiscCBReg(3, 200, 1), 7);
    EXPECT_EQ(HuxNodeDiscCBRegQ(3, 200, 1), 7);
}

TEST_F(NodePoolTest, ListeningNodeOnlyOnce)
{
    u16 port = freePort();
    int s = HuxCreateTcpNode(0, port, 1);
    ASSERT_GE(s, 0);
    EXPECT_EQ(HuxCreateTcpNode(0, freePort(), 1), -1);
    EXPECT_EQ(NodePool().m_listenPort, port);
    // A platform peer connecting to it becomes a node with the accept defaults.
    u32 out = HuxConnectTcpNode(kLoopback, port, 10, 3, 2000, nullptr);
    ASSERT_NE(out, 0u);
    u32 accepted = 0;
    for (int i = 0; i < 300 && accepted == 0; ++i) {
        for (u32 id = 1; id <= kNodes; ++id) {
            if (id != out && HuxIsValidTcpNode(id)) {
                accepted = id;
            }
        }
        usleep(10000);
    }
    ASSERT_NE(accepted, 0u);
    CNodePool& pool = NodePool();
    std::lock_guard<std::mutex> lock(pool.m_lock);
    EXPECT_EQ(pool.rec(accepted).discTime, 10);
    EXPECT_EQ(pool.rec(accepted).discHBs, 3);
}

TEST_F(NodePoolTest, HuxSendWithoutReplyTimesOut)
{
    RawListener peer;
    u32 node = HuxConnectTcpNode(kLoopback, peer.port, 10, 3, 2000, nullptr);
    ASSERT_NE(node, 0u);
    char buf[8];
    u16 len = 0;
    // No application 200 here: the post fails.
    EXPECT_EQ(HuxSend(0x00C80001, 1000, "x", 1, 0, 0, 0, buf, sizeof(buf), &len, 0), 1);
    // The raw peer never answers: time-out 0 gives 3 at once, 100 after a while. A
    // reply stored before the request is stale: it is cleared, not taken.
    HuxGlobalReplyStore("abc", 3);
    EXPECT_EQ(HuxSend(0x00C80001, 1000, "x", 1, node, 0, 0, buf, sizeof(buf), &len, 0), 3);
    HuxGlobalReplyStore("abc", 3);
    EXPECT_EQ(HuxSend(0x00C80001, 1000, "x", 1, node, 0, 0, buf, sizeof(buf), &len, 100), 3);
}

TEST_F(NodePoolTest, NodeShowListsNodesAndReceivers)
{
    RawListener peer;
    u32 node = HuxConnectTcpNode(kLoopback, peer.port, 10, 3, 2000, nullptr);
    ASSERT_NE(node, 0u);
    ASSERT_EQ(HuxNodeDiscCBRegQ(node, 200, 7), 0);
    platform::logSetScreenHook(&captureScreen);
    HuxNodeShow();
    HuxDispatchShow();
    platform::logFlush(2000);
    platform::logSetScreenHook(nullptr);
    std::lock_guard<std::mutex> lock(g_screenLock);
    std::string nodeLine = "node=" + std::to_string(node) + ",sock=";
    for (const char* want :
         {"print CNodePool info:\n", nodeLine.c_str(), "msg compression=FALSE,", "peerAddr(127.0.0.1@",
          "discTime=10,discHBs=3\n", "Disconnect inform apps: 200,7 \n", "Total node num listed is 1\n",
          "print CDispatchPool state:\n", "maxMsgWaiting "}) {
        EXPECT_NE(g_screen.find(want), std::string::npos) << want << " not in:\n" << g_screen;
    }
}

// Message traces: posting with the global trace flag, sending and receiving on links.
TEST_F(NodePoolTest, TracesOfPostSendAndReceive)
{
    u16 port = freePort();
    ASSERT_GE(HuxCreateTcpNode(0, port, 1), 0);
    {
        std::lock_guard<std::mutex> lock(g_screenLock);
        g_screen.clear();
    }
    platform::logSetScreenHook(&captureScreen);
    HuxSetScrnTrcFlag(0, 0x0002);
    HuxSendTrcOn();
    HuxRcvTrcOn();
    u32 node = HuxConnectTcpNode(kLoopback, port, 10, 3, 2000, nullptr);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(HuxPost(MAKEIID(NODE_MAN_APP_ID, 1), 4321, "abc", 3, node, 0, 0, 0), 0);
    usleep(300000);
    HuxSendTrcOff();
    HuxRcvTrcOff();
    HuxSetScrnTrcFlag(0, 0);
    platform::logFlush(2000);
    platform::logSetScreenHook(nullptr);
    std::lock_guard<std::mutex> lock(g_screenLock);
    std::string sent = "Hux : Start Send a massage to node " + std::to_string(node) + "\r\n";
    for (const std::string& want :
         {std::string("message post app:  = 0\n"), sent, std::string("\nHux: message send to node "),
          std::string("Hux : End Send a massage to node "), std::string("\nHux: message received from node "),
          std::string("eventid=4321")}) {
        EXPECT_NE(g_screen.find(want), std::string::npos) << want;
    }
}
