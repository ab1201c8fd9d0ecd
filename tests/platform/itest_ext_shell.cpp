// The extension's debug commands typed into a real telnet session: a process running the
// platform and the extension (hux_ext_peer) and a socket client that speaks telnet.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support_telnet.h"

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;

// Ports of this program: 23100 + a per-test offset below 50.
constexpr int kBasePort = 23100;

std::string binaryDir()
{
    const char* d = std::getenv("PYX_BINARY_DIR");
    return d != nullptr ? d : ".";
}

// One hux_ext_peer process in its own temp folder; ends when destroyed.
class Peer
{
public:
    explicit Peer(int port)
    {
        char tmpl[] = "/tmp/extpeerXXXXXX";
        m_dir = mkdtemp(tmpl);
        m_out = m_dir + "/stdout.txt";
        int in[2];
        if (pipe(in) != 0)
        {
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addopen(&fa, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&fa, m_dir.c_str());
        std::string exe = binaryDir() + "/tests/hux_ext_peer";
        std::string portArg = std::to_string(port);
        char* argv[] = {exe.data(), portArg.data(), nullptr};
        std::vector<std::string> envStore = {"HUX_OUTPUT_CODESET=UTF-8"};
        for (char** e = environ; *e != nullptr; ++e)
        {
            if (std::strncmp(*e, "HUX_TELNET_", 11) != 0 && std::strncmp(*e, "HUX_OUTPUT_CODESET", 18) != 0)
            {
                envStore.emplace_back(*e);
            }
        }
        std::vector<char*> envp;
        for (auto& e : envStore)
        {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, exe.c_str(), &fa, nullptr, argv, envp.data()) != 0)
        {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        m_stdin = in[1];
    }

    ~Peer()
    {
        if (m_stdin >= 0)
        {
            close(m_stdin);
        }
        if (m_pid > 0)
        {
            // Closing stdin lets it quit through HuxExtQuit; kill it if it hangs.
            const auto end = Clock::now() + std::chrono::seconds(6);
            int st = 0;
            while (Clock::now() < end && waitpid(m_pid, &st, WNOHANG) == 0)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (waitpid(m_pid, &st, WNOHANG) == 0)
            {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &st, 0);
            }
        }
        removeTree(m_dir);
    }

    // Waits for the READY line and returns the console so far (empty on time-out).
    std::string waitReady(int timeoutMs = 10000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end)
        {
            const std::string out = console();
            const auto p = out.find("READY ");
            if (p != std::string::npos && out.find('\n', p) != std::string::npos)
            {
                return out;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::string();
    }

    std::string console() const
    {
        std::ifstream f(m_out);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

private:
    static void removeTree(const std::string& dir)
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    pid_t m_pid = -1;
    int m_stdin = -1;
    std::string m_dir;
    std::string m_out;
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
