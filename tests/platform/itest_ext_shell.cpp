// The extension's debug commands typed into a real telnet session: a process running the
// platform and the extension (hux_ext_peer) and a socket client that speaks telnet.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support_peer.h"
#include "test_support_telnet.h"

namespace
{

// Ports of this program: 23100 + a per-test offset below 50.
constexpr int kBasePort = 23100;

// One hux_ext_peer process in its own temp folder; ends when destroyed.
class Peer : public testsupport::PeerProcess
{
public:
    explicit Peer(int port) : PeerProcess("hux_ext_peer", port, {}, {}) {}
    ~Peer()
    {
        // Closing stdin lets it quit through HuxExtQuit; it is killed if it hangs.
        closeStdin();
        waitExit(6000);
    }

    // Waits for the READY line and returns the console so far (empty on time-out).
    std::string waitReady(int timeoutMs = 10000) { return waitReadyLine(timeoutMs); }
};

// The shell client with carriage returns left out, logging in with the empty defaults.
class Client : public testsupport::TelnetClient
{
public:
    explicit Client(int port) : TelnetClient(port) { dropCarriageReturns(); }
    bool login(const std::string& prompt) { return TelnetClient::login("", "", prompt); }
    // Types a command line and waits for its result line. The command's own screen
    // lines and "value=" travel through the platform's log queue in order; the prompt is
    // sent directly and may overtake them, so it is not waited for.
    bool run(const std::string& line)
    {
        type(line + "\r\n");
        return waitFor("value=") && waitFor("\n");
    }
};

std::vector<unsigned> taskNumbers(const std::string& console)
{
    std::vector<unsigned> out;
    const auto p = console.find("TASKS ");
    if (p == std::string::npos)
    {
        return out;
    }
    std::istringstream in(console.substr(p + 6));
    unsigned n = 0;
    while (out.size() < 3 && in >> n)
    {
        out.push_back(n);
    }
    return out;
}

}  // namespace

TEST(ExtShell, CommandsTypedInATelnetSessionReachTheInstancesAndTheHistory)
{
    const int port = kBasePort + 1;
    Peer peer(port);
    const std::string console = peer.waitReady();
    ASSERT_FALSE(console.empty());
    EXPECT_NE(console.find("hux has already init!!!"), std::string::npos);
    EXPECT_NE(console.find("huxext create write log file thread success!!!"), std::string::npos);
    const std::vector<unsigned> tasks = taskNumbers(console);
    ASSERT_EQ(tasks.size(), 3u);
    const std::string prompt = "hux_ext_peer->";

    Client c(port);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.login(prompt));

    ASSERT_TRUE(c.run("HuxExtVer"));
    EXPECT_NE(c.all().find("huxext 1.0 Compile Time: May  3 2017, 16:52:10"), std::string::npos);

    // Printing posts to the instance; its answer arrives on the screen asynchronously.
    c.type("HuxPrintTask(202, 1)\r\n");
    EXPECT_TRUE(c.waitFor("App[PeerApp-202], Inst[1], Task[PeerTask-" + std::to_string(tasks[1]) + "]"));

    c.type("HuxKillTask(" + std::to_string(tasks[0]) + ", 202, 0)\r\n");
    ASSERT_TRUE(c.waitFor("value=0"));
    c.type("HuxPrintOneTask(" + std::to_string(tasks[0]) + ", 202, 0)\r\n");
    EXPECT_TRUE(c.waitFor("不存在TaskNO[" + std::to_string(tasks[0]) + "]的事务"));
    c.type("HuxPrintOneTask(" + std::to_string(tasks[2]) + ", 202, 1)\r\n");
    EXPECT_TRUE(c.waitFor("Task[PeerTask-" + std::to_string(tasks[2]) + "], CreateTime["));

    c.type("HuxSetRunLogFileSize(2)\r\n");
    EXPECT_TRUE(c.waitFor("value=2048"));

    c.type("huxexthelp\r\n");
    EXPECT_TRUE(c.waitFor("  HuxTraceNextTask()" + std::string(60 - 20, ' ') + ": "));
    ASSERT_TRUE(c.waitFor("value=0"));

    // History: the recorded commands in order, then u walks back from the newest.
    c.type("a\r\n");
    for (const char* name :
         {"HuxExtVer\n", "HuxPrintTask\n", "HuxKillTask\n", "HuxPrintOneTask\n", "HuxPrintOneTask\n", "HuxExtHelp\n"})
    {
        ASSERT_TRUE(c.waitFor(name)) << name;
    }
    ASSERT_TRUE(c.waitFor("value=0"));
    const struct
    {
        const char* cmd;
        const char* shown;
    } steps[] = {{"u", "HuxExtHelp\n"}, {"u", "HuxPrintOneTask\n"}, {"d", "HuxPrintOneTask\n"}};
    for (const auto& st : steps)
    {
        SCOPED_TRACE(st.cmd);
        c.type(std::string(st.cmd) + "\r\n");
        EXPECT_TRUE(c.waitFor(st.shown));
        ASSERT_TRUE(c.waitFor("value=0"));
    }
}
