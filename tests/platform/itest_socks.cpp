// The SOCKS5 client against a real proxy (microsocks on loopback) and against
// a scripted proxy thread that answers in pieces or with odd choices. The
// platform runs in this process; a node made through the proxy carries
// platform messages to this process's own listening node.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hux.h"
#include "test_support_screen.h"

// Passed to posix_spawnp so that each proxy starts with this process's environment.
extern char **environ;

namespace
{

using Clock = std::chrono::steady_clock;

// Ports of this program: 22200 ... 22299. Each test names its own, because
// ctest runs every test in a process of its own, two at a time.
constexpr u16 kPort = 22200;

using testsupport::canConnect;
using testsupport::clearScreen;
using testsupport::screenShows;

// Brings the platform up once per process, with this test's telnet port.
void ensurePlatform(u16 telnetPort)
{
    // The telnet port differs per test, while the two sizing arguments stay fixed for this
    // program.
    testsupport::ensurePlatform(telnetPort, 32, 128);
}

// microsocks on 127.0.0.1, with user name and password when given.
class Microsocks
{
public:
    // Spawns microsocks through PATH and leaves m_pid at -1 if that fails. It then waits up to 100
    // × 20 ms = 2 s for the port to accept connections.
    Microsocks(u16 port, const char *user = nullptr, const char *password = nullptr)
    {
        std::vector<std::string> args = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
        if (user)
        {
            // A password must be given whenever a user name is.
            args.insert(args.end(), {"-u", user, "-P", password});
        }
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "microsocks", nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        // The wait ends at once when the spawn failed, because m_pid is then not positive.
        for (int i = 0; i < 100 && m_pid > 0 && !canConnect(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Microsocks()
    {
        // Only a started proxy is signalled and reaped.
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            int st = 0;
            waitpid(m_pid, &st, 0);
        }
    }
    bool running() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// The IP is stored in network order and the port as a plain number. The structure starts zeroed,
// so the strncpy calls with size − 1 always leave a terminating NUL.
TSock5ProxyInfo proxyInfo(u16 port, std::vector<u8> methods, const char *user = "", const char *password = "")
{
    TSock5ProxyInfo info{};
    info.dwProxyIp = htonl(INADDR_LOOPBACK);
    info.wProxyPort = port;
    info.byAuthMethodNum = static_cast<u8>(methods.size());
    for (size_t i = 0; i < methods.size(); ++i)
        info.abyAuthMethod[i] = methods[i];
    std::strncpy(info.szUserName, user, sizeof info.szUserName - 1);
    std::strncpy(info.szPassword, password, sizeof info.szPassword - 1);
    return info;
}

TEST(Socks5Proxy, AuthenticationOutcomesAgainstMicrosocks)
{
    ensurePlatform(kPort + 90);
    Microsocks open(kPort + 1);
    Microsocks guarded(kPort + 2, "alice", "wonder");
    ASSERT_TRUE(open.running() && guarded.running());
    struct Case
    {
        const char *name;
        TSock5ProxyInfo info;
        bool ok;
        const char *line; // expected screen line on failure
    } cases[] = {
        {"no authentication", proxyInfo(kPort + 1, {0}), true, nullptr},
        {"both offered, proxy picks none", proxyInfo(kPort + 1, {0, 2}, "alice", "x"), true, nullptr},
        {"user name and password", proxyInfo(kPort + 2, {0, 2}, "alice", "wonder"), true, nullptr},
        {"wrong password", proxyInfo(kPort + 2, {2}, "alice", "nope"), false,
         "Hux: HuxConnectToSock5Proxy() detailed authenticate UserName or Password incorrect!"},
        {"method not offered", proxyInfo(kPort + 2, {0}), false,
         "Hux: HuxConnectToSock5Proxy() authenticate be denied!"},
        {"no methods", proxyInfo(kPort + 1, {}), false,
         "Hux: HuxConnectToSock5Proxy() authenticate method Num incorrect!"},
        {"nothing listening", proxyInfo(kPort + 3, {0}), false, "Hux: HuxConnectToSock5Proxy() connecting failed!"},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        clearScreen();
        // A handle of 0 or more means the proxy accepted the negotiation within 2000 ms.
        SOCKHANDLE s = HuxConnectToSock5Proxy(&c.info, 2000, nullptr);
        EXPECT_EQ(s >= 0, c.ok);
        if (c.line) {
            EXPECT_TRUE(screenShows(c.line));
        }
        if (s >= 0) {
            // A real handle disconnects with 1, while -1 gives 0 below.
            EXPECT_EQ(HuxDisConnectFromSock5Proxy(s), 1);
        }
    }
    EXPECT_EQ(HuxDisConnectFromSock5Proxy(-1), 0);
    EXPECT_EQ(HuxConnectToSock5Proxy(nullptr, 100, nullptr), -1);

    // A 65-character user name is refused before any socket is made: with no
    // proxy behind the port there is no "connecting failed" line.
    TSock5ProxyInfo longUser = proxyInfo(kPort + 3, {2});
    // The 65 bytes of 'u' replace whatever name proxyInfo put there.
    std::memset(longUser.szUserName, 'u', 65);
    clearScreen();
    EXPECT_EQ(HuxConnectToSock5Proxy(&longUser, 100, nullptr), -1);
    EXPECT_TRUE(screenShows("Hux: HuxConnectToSock5Proxy() UserName or Password length incorrect!"));
    // This waits 300 ms to make sure the line does not appear.
    EXPECT_FALSE(screenShows("connecting failed", 300));
}

TEST(Socks5Proxy, RefusedConnectGivesNoNode)
{
    ensurePlatform(kPort + 91);
    Microsocks open(kPort + 10);
    ASSERT_TRUE(open.running());
    TSock5ProxyInfo info = proxyInfo(kPort + 10, {0});
    clearScreen();
    // Nothing listens on kPort + 11: the proxy answers CONNECT with a failure code.
    EXPECT_EQ(HuxConnectTcpNodeThroughSock5Proxy(&info, htonl(INADDR_LOOPBACK), kPort + 11, 10, 3, 2000, nullptr,
                                                 nullptr),
              0u);
    EXPECT_TRUE(screenShows("Hux: HuxConnectTcpNodeThroughSock5Proxy() connect failed!"));
    // A null proxy description gives node 0.
    EXPECT_EQ(HuxConnectTcpNodeThroughSock5Proxy(nullptr, 0, 0, 0, 0, 0, nullptr, nullptr), 0u);
}

// Receiver (app 130) answers event 7001 with 7002 and the same body; the
// sender (app 131) counts the answers.
std::atomic<int> g_requests{0};
// The counters and the body are written in InstanceEntry and read by the test thread in its wait
// loop.
std::atomic<int> g_answers{0};
std::mutex g_bodyMutex;
std::string g_lastBody;

class EchoInst : public CInstance
{
public:
    void InstanceEntry(CMessage *pMsg) override
    {
        if (pMsg->event == 7001)
        {
            {
                std::lock_guard<std::mutex> g(g_bodyMutex);
                // Copies exactly length bytes, because the content carries no terminator.
                g_lastBody.assign(reinterpret_cast<const char *>(pMsg->content), pMsg->length);
            }
            ++g_requests;
            // The answer goes back to the sender's instance and node with the same body.
            post(pMsg->srcid, 7002, pMsg->content, pMsg->length, pMsg->srcnode);
        }
        else if (pMsg->event == 7002)
        {
            ++g_answers;
        }
    }
};

TEST(Socks5Proxy, NodeThroughProxyCarriesPlatformMessages)
{
    ensurePlatform(kPort + 92);
    // Static, so that both applications live on with the platform for the rest of the process.
    static CHuxApp<EchoInst, 1> receiver;
    static CHuxApp<EchoInst, 1> sender;
    ASSERT_EQ(receiver.CreateApp("SocksRecv", 130), 0);
    ASSERT_EQ(sender.CreateApp("SocksSend", 131), 0);
    const u16 nodePort = kPort + 20;
    // The proxy connects to this listening node in the same process, so the messages loop back
    // through microsocks.
    ASSERT_GE(HuxCreateTcpNode(0, nodePort, 1), 0);
    Microsocks proxy(kPort + 21, "bob", "builder");
    ASSERT_TRUE(proxy.running());

    TSock5ProxyInfo info = proxyInfo(kPort + 21, {2}, "bob", "builder");
    u32 localIp = 0;
    // localIp receives the local address of the proxied connection, checked below as loopback.
    u32 node = HuxConnectTcpNodeThroughSock5Proxy(&info, htonl(INADDR_LOOPBACK), nodePort, 10, 3, 2000, &localIp,
                                                  nullptr);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(HuxIsValidTcpNode(node), 1);
    EXPECT_EQ(localIp, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(HuxNodeIpGet(node), 0u) << "a proxied node records peer address 0";

    const std::string body = "through the proxy";
    // The message is sent from instance 1 of app 131 to instance 1 of app 130 over the proxied
    // node. Receiving 7002 back proves that both directions work.
    ASSERT_EQ(HuxPost(MAKEIID(130, 1), 7001, body.data(), static_cast<u16>(body.size()), node, MAKEIID(131, 1), 0,
                      0),
              0);
    // Polls every 20 ms for up to 5 s until the answer has been counted.
    auto end = Clock::now() + std::chrono::seconds(5);
    while (g_answers < 1 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_requests.load(), 1);
    EXPECT_EQ(g_answers.load(), 1);
    std::lock_guard<std::mutex> g(g_bodyMutex);
    EXPECT_EQ(g_lastBody, body);
}

// A scripted proxy: one connection, reads what the client sends and answers
// with the script's bytes, each write separated by a pause.
class ScriptedProxy
{
public:
    using Script = std::function<void(int fd)>;
    // Listens on loopback, and a thread waits up to 5 s for one connection. It runs the script on
    // that connection, then reads until the client closes or stays silent for 3 s.
    ScriptedProxy(u16 port, Script script)
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(m_listen, 4);
        m_thread = std::thread([this, script] {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0)
                return;
            int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            script(fd);
            // Keep the connection until the client is done with it.
            char b[64];
            pollfd q{fd, POLLIN, 0};
            while (poll(&q, 1, 3000) > 0 && recv(fd, b, sizeof b, 0) > 0)
            {
            }
            close(fd);
        });
    }
    // The thread is joined before the listening socket is closed, because the thread polls and
    // accepts on it.
    ~ScriptedProxy()
    {
        m_thread.join();
        close(m_listen);
    }

    // Returns fewer than n bytes if the peer closes or recv fails.
    static std::vector<u8> readN(int fd, size_t n)
    {
        std::vector<u8> out(n);
        size_t got = 0;
        while (got < n)
        {
            ssize_t r = recv(fd, out.data() + got, n - got, 0);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }
    // Pauses 40 ms after each piece, so that each write is sent separately from the next.
    static void writeSlowly(int fd, const std::vector<std::vector<u8>> &pieces)
    {
        for (const auto &p : pieces)
        {
            send(fd, p.data(), p.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

private:
    int m_listen = -1;
    std::thread m_thread;
};

TEST(Socks5Proxy, RepliesInPiecesAreReadToTheirEndAndNoFurther)
{
    ensurePlatform(kPort + 93);
    std::vector<u8> greeting, auth, request;
    ScriptedProxy proxy(kPort + 30, [&](int fd) {
        // 4 bytes is 2 plus the two methods offered below.
        greeting = ScriptedProxy::readN(fd, 4);
        // The method answer comes one byte per write, and it picks 2, which asks for the user name
        // and password.
        ScriptedProxy::writeSlowly(fd, {{5}, {2}});
        // 3 + 3 + 4 is three fixed bytes plus the lengths of "usr" and "pass".
        auth = ScriptedProxy::readN(fd, 3 + 3 + 4);
        ScriptedProxy::writeSlowly(fd, {{1}, {0}});
        // 10 bytes carry an IPv4 address and a port.
        request = ScriptedProxy::readN(fd, 10);
        // The reply in three pieces, the last one followed at once by data of
        // the stream that comes after the reply.
        ScriptedProxy::writeSlowly(fd, {{5, 0}, {0, 1, 10, 1, 2}, {3, 0x12, 0x34, 'X', 'Y', 'Z'}});
    });
    TSock5ProxyInfo info = proxyInfo(kPort + 30, {0, 2}, "usr", "pass");
    SOCKHANDLE s = HuxConnectToSock5Proxy(&info, 2000, nullptr);
    ASSERT_GE(s, 0);
    u32 relayIp = 0;
    u16 relayPort = 0;
    // The relay address is read from the bytes 10,1,2,3 and the port from 0x12,0x34.
    ASSERT_EQ(HuxUdpAssociateThroughSock5Proxy(s, htonl(INADDR_LOOPBACK), 5353, &relayIp, &relayPort, 2000), 1);
    EXPECT_EQ(relayIp, inet_addr("10.1.2.3"));
    EXPECT_EQ(relayPort, 0x1234);
    EXPECT_EQ(greeting, (std::vector<u8>{5, 2, 0, 2}));
    EXPECT_EQ(auth, (std::vector<u8>{1, 3, 'u', 's', 'r', 4, 'p', 'a', 's', 's'}));
    // 0x14,0xE9 is 5353 (0x14E9) in network order.
    EXPECT_EQ(request, (std::vector<u8>{5, 3, 0, 1, 127, 0, 0, 1, 0x14, 0xE9}));
    // What followed the reply is still in the socket for its next reader.
    char rest[3] = {};
    // MSG_WAITALL waits until all three bytes are there.
    ASSERT_EQ(recv(s, rest, sizeof rest, MSG_WAITALL), 3);
    EXPECT_EQ(std::string(rest, 3), "XYZ");
    HuxDisConnectFromSock5Proxy(s);
}

TEST(Socks5Proxy, OddProxyAnswersFail)
{
    ensurePlatform(kPort + 94);
    struct Case
    {
        const char *name;
        std::vector<u8> offered;
        std::vector<std::vector<u8>> methodReply;
        int timeoutMs;
        const char *line;
    } cases[] = {
        {"picks a method not offered", {0}, {{5, 2}}, 2000, "Hux: HuxConnectToSock5Proxy() authenticate be denied!"},
        {"rejects every method", {0, 2}, {{5, 0xFF}}, 2000, "Hux: HuxConnectToSock5Proxy() authenticate be denied!"},
        {"wrong version", {0}, {{4, 0}}, 2000, "Hux: HuxConnectToSock5Proxy() authenticate reply message unknown!"},
        {"half a reply, then silence", {0}, {{5}}, 300,
         "Hux: HuxConnectToSock5Proxy() recv authenticate reply failed! nRet =0"},
    };
    // Each case uses its own port, 22240 to 22243.
    u16 port = kPort + 40;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        clearScreen();
        {
            const size_t greetingBytes = 2 + c.offered.size();
            const auto reply = c.methodReply;
            // The lambda captures copies of the byte count and the reply it writes back.
            ScriptedProxy proxy(port, [greetingBytes, reply](int fd) {
                ScriptedProxy::readN(fd, greetingBytes);
                ScriptedProxy::writeSlowly(fd, reply);
            });
            TSock5ProxyInfo info = proxyInfo(port, c.offered, "u", "p");
            EXPECT_EQ(HuxConnectToSock5Proxy(&info, static_cast<u32>(c.timeoutMs), nullptr), -1);
            EXPECT_TRUE(screenShows(c.line));
        }
        ++port;
    }
}

// Dante on 127.0.0.1 without authentication, configured in a temporary folder.
class Dante
{
public:
    // Writes a configuration into a new temporary folder and starts danted in the foreground. It
    // waits up to 150 × 20 ms = 3 s, and up() is true only if the port then accepts connections.
    explicit Dante(u16 port)
    {
        char tmpl[] = "/tmp/shelldanteXXXXXX";
        m_dir = mkdtemp(tmpl);
        m_conf = m_dir + "/danted.conf";
        FILE *f = std::fopen(m_conf.c_str(), "w");
        // If the configuration cannot be written, nothing is spawned and up() stays false.
        if (!f)
            return;
        std::fprintf(f, "logoutput: %s/danted.log\n", m_dir.c_str());
        std::fprintf(f, "internal: 127.0.0.1 port = %u\nexternal: 127.0.0.1\n", static_cast<unsigned>(port));
        std::fprintf(f, "clientmethod: none\nsocksmethod: none\n");
        // User entries are written only when the test runs as root.
        if (geteuid() == 0)
            std::fprintf(f, "user.privileged: root\nuser.unprivileged: nobody\n");
        std::fprintf(f, "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n");
        std::fprintf(f, "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect udpassociate udpreply }\n");
        std::fclose(f);
        std::string pidFile = m_dir + "/danted.pid";
        std::vector<std::string> args = {"danted", "-f", m_conf, "-N", "1", "-p", pidFile};
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "danted", nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        for (int i = 0; i < 150 && m_pid > 0 && !canConnect(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_up = m_pid > 0 && canConnect(port);
    }
    ~Dante()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            int st = 0;
            waitpid(m_pid, &st, 0);
        }
        // Removes the folder with its configuration, log and pid file, and ignores the command's
        // result.
        std::string cmd = "rm -rf '" + m_dir + "'";
        if (std::system(cmd.c_str()) != 0)
        {
        }
    }
    bool up() const { return m_up; }

private:
    pid_t m_pid = -1;
    bool m_up = false;
    std::string m_dir;
    std::string m_conf;
};

TEST(Socks5Proxy, UdpAssociateWithARealProxy)
{
    ensurePlatform(kPort + 95);
    Dante dante(kPort + 60);
    // Without danted the UDP case is skipped rather than failed.
    if (!dante.up())
        GTEST_SKIP() << "danted could not be started here";
    TSock5ProxyInfo info = proxyInfo(kPort + 60, {0});
    SOCKHANDLE s = HuxConnectToSock5Proxy(&info, 2000, nullptr);
    ASSERT_GE(s, 0);
    u32 relayIp = 0;
    u16 relayPort = 0;
    EXPECT_EQ(HuxUdpAssociateThroughSock5Proxy(s, htonl(INADDR_LOOPBACK), 5353, &relayIp, &relayPort, 2000), 1);
    // The relay must be on loopback with a real port.
    EXPECT_EQ(relayIp, htonl(INADDR_LOOPBACK));
    EXPECT_NE(relayPort, 0);
    EXPECT_EQ(HuxDisConnectFromSock5Proxy(s), 1);

    // microsocks carries CONNECT only: its refusal is the "udp associate failed" line.
    Microsocks tcpOnly(kPort + 61);
    ASSERT_TRUE(tcpOnly.running());
    info = proxyInfo(kPort + 61, {0});
    s = HuxConnectToSock5Proxy(&info, 2000, nullptr);
    ASSERT_GE(s, 0);
    clearScreen();
    EXPECT_EQ(HuxUdpAssociateThroughSock5Proxy(s, htonl(INADDR_LOOPBACK), 5353, &relayIp, &relayPort, 2000), 0);
    EXPECT_TRUE(screenShows("Hux: HuxUdpAssociateThroughSock5Proxy() udp associate failed!"));
    EXPECT_EQ(HuxDisConnectFromSock5Proxy(s), 1);
    // A -1 handle gives 0 before anything is sent.
    EXPECT_EQ(HuxUdpAssociateThroughSock5Proxy(-1, 0, 0, nullptr, nullptr, 100), 0);
}

} // namespace
