// In-process parts of the shell: the self-test applications started by
// HuxAgentStart, the module registry, the telnet modes and the settings.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "hux.h"
#include "test_support_screen.h"

namespace
{

using Clock = std::chrono::steady_clock;

// Ports of this program: 22400 ... 22499, one set per test (ctest runs each
// test in its own process).
constexpr u16 kPort = 22400;

using testsupport::screenShows;
using testsupport::waitUntil;

// Fixes the two sizing arguments for every test here, so that only the telnet port differs between
// tests.
void ensurePlatform(u16 telnetPort)
{
    testsupport::ensurePlatform(telnetPort, 16, 64);
}

TEST(ShellAgent, TestClientExchangesAMessageWithTheTestServer)
{
    ensurePlatform(kPort + 1);
    // 0 is the success result. The wait that follows lasts until the test client has had one reply
    // from the test server.
    ASSERT_EQ(HuxAgentStart(kPort + 2), 0);
    ASSERT_TRUE(waitUntil([] { return platform::agentRepliesReceived() >= 1; }));
    // The client's node must be nonzero and known to the platform as a valid TCP node.
    EXPECT_NE(platform::agentClientNode(), 0u);
    EXPECT_EQ(HuxIsValidTcpNode(platform::agentClientNode()), 1);
    // A second start reuses the applications and the listening node.
    ASSERT_EQ(HuxAgentStart(kPort + 2), 0);
    ASSERT_TRUE(waitUntil([] { return platform::agentRepliesReceived() >= 2; }));
    // After two starts both counters stand at 2. HuxAgentShow returns the count and prints the
    // line below.
    EXPECT_EQ(HuxAgentShow(), 2);
    EXPECT_TRUE(screenShows("agent: requests served 2, replies received 2"));
    // HuxCmdFuncEnable asks for port 20000, but the process already listens:
    // its test client goes to the existing listener.
    EXPECT_EQ(HuxCmdFuncEnable(), 0);
    EXPECT_TRUE(screenShows("Hux: Node ID 0 invalid."));
    EXPECT_TRUE(waitUntil([] { return platform::agentRepliesReceived() >= 3; }));
    EXPECT_TRUE(screenShows("Hux version:"));
}

TEST(ShellAgent, ModuleRegistry)
{
    ensurePlatform(kPort + 10);
    // A library that this process has not loaded gives 0 and a lookup error line.
    EXPECT_EQ(HuxRegistModule("libnot-loaded-here.so"), 0);
    EXPECT_TRUE(screenShows("[GetModuleHandle] return NULL,error :"));
    EXPECT_EQ(HuxRegistModule("libc.so.6"), 1);
    EXPECT_EQ(HuxUnRegistModule("libc.so.6"), 1);
    // The single registration was removed by the previous call, so a second removal finds nothing.
    EXPECT_EQ(HuxUnRegistModule("libc.so.6"), 0);
    EXPECT_TRUE(screenShows("[hux]cann't find module :libc.so.6,Maby you didn't regist this mode this time before"));
    // Twenty slots, then the table is full.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(HuxRegistModule("libc.so.6"), 1);
    // The 21st registration fails, and the message reports index 20.
    EXPECT_EQ(HuxRegistModule("libc.so.6"), 0);
    EXPECT_TRUE(screenShows("ahRegModule attr is full ,i :20"));
    // Each removal takes out one of the twenty identical entries, leaving the table empty again.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(HuxUnRegistModule("libc.so.6"), 1);
}

TEST(ShellAgent, TelnetModesAndSettings)
{
    ensurePlatform(kPort + 20);
    // The platform is already up, so its telnet port is known before any mode change.
    const u16 telnetPort = platform::telnetBoundPort();
    ASSERT_GE(telnetPort, kPort);
    // An unknown mode returns 0 and prints a message. Mode 0 closes the listening socket, and mode
    // 1 listens again on the same port.
    EXPECT_EQ(HuxSetTeleMode(7), 0);
    EXPECT_TRUE(screenShows("Unknow mode :7"));
    EXPECT_EQ(HuxSetTeleMode(0), 1);
    EXPECT_EQ(platform::telnetListenSock(), -1);
    EXPECT_FALSE(testsupport::canConnect(telnetPort));
    EXPECT_EQ(HuxSetTeleMode(1), 1);
    EXPECT_GE(platform::telnetListenSock(), 0);
    EXPECT_EQ(platform::telnetBoundPort(), telnetPort);

    // A null prompt is refused, and so is a 22-character one, while 21 characters are accepted.
    EXPECT_EQ(HuxSetPrompt(nullptr), 0);
    EXPECT_EQ(HuxSetPrompt(std::string(22, 'p').c_str()), 0);
    EXPECT_EQ(HuxSetPrompt(std::string(21, 'p').c_str()), 1);

    // Login steps without a client: the state machine alone.
    HuxTelAuthor("op", "pw");
    // These two too-long calls leave "op"/"pw" in place, as the steps below depend on.
    HuxTelAuthor(std::string(20, 'u').c_str(), "x");
    EXPECT_TRUE(screenShows("Hux: telnet username is too long!"));
    HuxTelAuthor("x", std::string(20, 'p').c_str());
    EXPECT_TRUE(screenShows("Hux: telnet password is too long!"));
    // A name always moves to state 2, and the password then decides between 1 and 3. An unknown
    // name such as "nobody" is only refused once its password is given.
    struct Step
    {
        const char *text;
        int state;
    } steps[] = {
        {"op", 2}, {"bad", 1}, {"nobody", 2}, {"pw", 1}, {"op", 2}, {"pw", 3},
    };
    for (const auto &s : steps)
    {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(CheckAuthorization(s.text, static_cast<u32>(std::strlen(s.text))), s.state);
    }
    char bye[] = "bye";
    // After "bye" the state machine is back at the name step, so 19 characters move to 2 and an
    // empty password drops back to 1.
    RunCmd(bye);
    EXPECT_EQ(CheckAuthorization(std::string(19, 'x').c_str(), 19), 2);
    EXPECT_EQ(CheckAuthorization("", 0), 1);
    // Leading digits are read and the rest is ignored: "12abc" gives 12.
    EXPECT_EQ(WordParse("12abc"), 12);

    // Without a display there is no terminal window to open.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    HuxShellStart();
    // Both failure lines are expected, the first ending in "try sysnative".
    EXPECT_TRUE(screenShows("Hux: create process for shell failed 2.try sysnative"));
    EXPECT_TRUE(screenShows("Hux: create process for shell failed 2. "));
    HuxShellExit();
    // With no telnet client connected, printing returns 0.
    EXPECT_EQ(TelePrint("no client"), 0);
}

TEST(ShellAgent, SockEchoThreadRunsCommandsOfAConnectedSocket)
{
    ensurePlatform(kPort + 30);
    // With empty credentials, up to three calls step the machine through to state 3 from wherever
    // the earlier tests left it.
    HuxTelAuthor("", "");
    for (int i = 0; i < 3 && CheckAuthorization("", 0) != 3; ++i)
    {
    }
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // The descriptor travels in TeleSockEcho's pointer-sized argument.
    std::thread echo([fd = sv[0]] { TeleSockEcho(reinterpret_cast<void *>(static_cast<intptr_t>(fd))); });
    // The literal is split after "\x01" because a hex escape would otherwise take in the following
    // 'e'.
    const char line[] = "\xff\xfb\x01" "echonosuchcmd 1\r\n";
    ASSERT_EQ(write(sv[1], line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    EXPECT_TRUE(screenShows("function 'echonosuchcmd' doesn't exist!"));
    // The test's end is closed before join, and join then blocks until TeleSockEcho returns.
    close(sv[1]);
    echo.join();
    close(sv[0]);
}

TEST(ShellAgent, ShellComesBackAfterQuitAndInit)
{
    ensurePlatform(kPort + 40);
    // HuxQuit closes the telnet listener. The later HuxInit must bring it back on a new port.
    HuxQuit();
    EXPECT_EQ(platform::telnetListenSock(), -1);
    ASSERT_EQ(HuxInit(0, kPort + 41, nullptr, 16, 64), 1);
    // Console logging is turned off again after this HuxInit.
    platform::logSetConsoleEnabled(false);
    EXPECT_EQ(platform::telnetBoundPort(), kPort + 41);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort + 41);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    std::string got;
    auto end = Clock::now() + std::chrono::seconds(5);
    // Non-blocking reads, with a 20 ms sleep whenever nothing has arrived, for at most 5 seconds.
    while (got.find("Username:") == std::string::npos && Clock::now() < end)
    {
        char buf[512];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(got.find("Username:"), std::string::npos);
    close(fd);
    // The self-test applications can be made again after a restart.
    const u32 before = platform::agentRepliesReceived();
    ASSERT_EQ(HuxAgentStart(kPort + 42), 0);
    EXPECT_TRUE(waitUntil([before] { return platform::agentRepliesReceived() > before; }));
}

} // namespace
