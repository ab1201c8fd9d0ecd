// The telnet debug shell against real clients: a process that ran HuxInit
// with a telnet port (hux_shell_peer), a socket client that speaks telnet the
// way a terminal client does, and Debian's telnet program on a pseudo-terminal.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support_peer.h"
#include "test_support_telnet.h"

namespace
{

using Clock = std::chrono::steady_clock;

// Ports of this program: 22000 + a per-test offset below 100.
constexpr int kBasePort = 22000;

// One hux_shell_peer process; ends when destroyed.
class Peer : public testsupport::PeerProcess
{
public:
    // Hands the fixed program name "hux_shell_peer" and the arguments to PeerProcess, and keeps
    // the requested port so clients can be pointed at it without reading it back from the READY
    // line.
    Peer(int port, std::vector<std::string> args, std::vector<std::string> env = {})
        : PeerProcess("hux_shell_peer", port, args, env), m_port(port)
    {
    }

    // Waits for the READY line; the bound port, or 0.
    int waitReady(int timeoutMs = 10000)
    {
        // An empty string means no READY line came within timeoutMs, and that gives 0. Otherwise
        // the number is read from just past the six characters of "READY ", so "READY 22001" gives
        // 22001. Each test compares this with the port it asked for.
        const std::string out = waitReadyLine(timeoutMs);
        return out.empty() ? 0 : std::atoi(out.c_str() + out.find("READY ") + 6);
    }

    int port() const { return m_port; }

private:
    // This is the port passed to the constructor, not the one parsed by waitReady.
    int m_port;
};

using Client = testsupport::TelnetClient;

// Builds the exact line that shelltestargs prints. resize pads the values with zeros, or cuts
// them, to ten. So {3} becomes "args=3,0,0,0,0,0,0,0,0,0". v is taken by value, so the caller's
// vector is left as it was.
std::string argsLine(std::vector<long> v)
{
    v.resize(10, 0);
    std::string s = "args=";
    for (size_t i = 0; i < v.size(); ++i)
        s += (i ? "," : "") + std::to_string(v[i]);
    return s;
}

TEST(TelnetShell, DefaultLoginIsTwoEmptyLinesAndPromptIsTheProgramName)
{
    // No arguments are given, so neither a user nor a password is configured, and the prompt is
    // left at its default.
    Peer peer(kBasePort + 1, {});
    ASSERT_EQ(peer.waitReady(), kBasePort + 1);
    Client c(peer.port());
    ASSERT_TRUE(c.connected());
    // The checks go in order: the banner, then the welcome line with its "\n\r" ending, then the
    // login.
    ASSERT_TRUE(c.waitFor("*===="));
    ASSERT_TRUE(c.waitFor("欢迎使用翎川 Telnet 服务器。\n\r"));
    // Both answers are empty, and the expected prompt is the program name followed by "->".
    ASSERT_TRUE(c.login("", "", "hux_shell_peer->"));
}

TEST(TelnetShell, WelcomeLineLeavesInGbkByDefault)
{
    // The peer is started with HUX_OUTPUT_CODESET=GBK in its environment, so the welcome line must
    // arrive as GBK bytes, not UTF-8.
    Peer peer(kBasePort + 18, {}, {"HUX_OUTPUT_CODESET=GBK"});
    ASSERT_EQ(peer.waitReady(), kBasePort + 18);
    Client c(peer.port());
    // "欢迎使用" in GBK.
    ASSERT_TRUE(c.waitFor("\xbb\xb6\xd3\xad\xca\xb9\xd3\xc3"));
    // The login question after the welcome line is still plain ASCII.
    ASSERT_TRUE(c.waitFor("Username:"));
}

TEST(TelnetShell, ConfiguredLoginRefusesWrongPasswordAndEmptyDefaults)
{
    // Each case sets the same credentials, admin and s3cret, in a different way. The third case
    // sets other ones on the command line and must still accept only those from the environment.
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> env;
    } cases[] = {
        {"HuxTelAuthor", {"--author", "admin", "s3cret"}, {}},
        {"environment", {}, {"HUX_TELNET_USER=admin", "HUX_TELNET_PASSWORD=s3cret"}},
        {"environment overrides HuxTelAuthor", {"--author", "other", "x"},
         {"HUX_TELNET_USER=admin", "HUX_TELNET_PASSWORD=s3cret"}},
    };
    // Every case starts its own peer on the next port, 22002 to 22004, and that peer ends when the
    // loop body ends.
    int port = kBasePort + 2;
    for (const auto &cs : cases)
    {
        SCOPED_TRACE(cs.name);
        Peer peer(port, cs.args, cs.env);
        ASSERT_EQ(peer.waitReady(), port);
        // The increment comes after the ready check, so the ASSERT compares against this case's
        // port.
        ++port;
        Client c(peer.port());
        ASSERT_TRUE(c.waitFor("Username:"));
        // With credentials configured, an empty user name followed by an empty password must lead
        // back to "Username:", not to the prompt.
        c.type("\r\n");
        ASSERT_TRUE(c.waitFor("Password:"));
        c.type("\r\n");
        ASSERT_TRUE(c.waitFor("Username:")) << "empty defaults must not log in";
        c.type("admin\r\n");
        ASSERT_TRUE(c.waitFor("Password:"));
        c.type("wrong\r\n");
        ASSERT_TRUE(c.waitFor("Username:")) << "wrong password";
        c.type("admin\r\n");
        ASSERT_TRUE(c.waitFor("Password:"));
        // A mistyped password is corrected with backspace, without any echo.
        c.type("s3cretX\b\r\n");
        ASSERT_TRUE(c.waitFor("hux_shell_peer->"));
        // The output that led up to the prompt must not echo the backspace back.
        EXPECT_EQ(c.lastSpan().find('\b'), std::string::npos);
        EXPECT_EQ(c.all().find("s3cret"), std::string::npos) << "the password is never echoed";
        EXPECT_EQ(c.all().find("wrong"), std::string::npos);
        EXPECT_NE(c.all().find("admin"), std::string::npos) << "the user name is echoed";
        // The password must not appear in the peer's own console output either.
        EXPECT_EQ(peer.console().find("s3cret"), std::string::npos);
    }
}

TEST(TelnetShell, LongUserNameStaysAtUserName)
{
    Peer peer(kBasePort + 10, {});
    ASSERT_EQ(peer.waitReady(), kBasePort + 10);
    Client c(peer.port());
    ASSERT_TRUE(c.waitFor("Username:"));
    // Twenty characters is one too many. The message reports the length, and the login stays at
    // the user name step.
    c.type(std::string(20, 'u') + "\r\n");
    ASSERT_TRUE(c.waitFor("Hux:CMD NAME is too long! dwCmdlen=20"));
    ASSERT_TRUE(c.waitFor("Username:"));
}

TEST(TelnetShell, CommandArgumentsReachTheFunction)
{
    // --prompt dbg makes the prompt "dbg->" after login.
    Peer peer(kBasePort + 11, {"--prompt", "dbg"});
    ASSERT_EQ(peer.waitReady(), kBasePort + 11);
    Client c(peer.port());
    ASSERT_TRUE(c.login("", "", "dbg->"));
    // Each line is typed after the prompt and its output is compared. Arguments may be given in
    // parentheses or after spaces. 'A' counts as 65. "12abc" is read as 12. "0x10" is read as 0.
    // Values past the tenth are dropped. Leading blanks and semicolons are skipped. A quoted
    // string arrives whole. A two-character literal or an unclosed quote is an input error.
    struct Case
    {
        const char *line;
        std::string expect;
    } cases[] = {
        {"shelltestargs(3)", argsLine({3})},
        {"shelltestargs 3", argsLine({3})},
        {"shelltestargs 'A', -5, 12abc, 0x10", argsLine({65, -5, 12, 0})},
        {"shelltestargs 1 2 3 4 5 6 7 8 9 10 11", argsLine({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"  ;;shelltestargs", argsLine({})},
        {"shellteststr \"two words\"", "str=[two words]"},
        {"shellteststr abc", "str=[abc]"},
        {"shelltestargs 'AB'", "input error."},
        {"shelltestargs \"open", "input error."},
        {"nosuchcommand 1", "function 'nosuchcommand' doesn't exist!"},
        {"shelltestdata", "function 'shelltestdata' doesn't exist!"},
    };
    for (const auto &cs : cases)
    {
        SCOPED_TRACE(cs.line);
        c.type(std::string(cs.line) + "\r\n");
        EXPECT_TRUE(c.waitFor(cs.expect));
        // Waiting for the prompt after each line keeps one case's output from matching the next
        // case.
        EXPECT_TRUE(c.waitFor("dbg->"));
    }
    // After a call the shell reports a value line, and for shelltestargs that line reads value=42.
    c.type("shelltestargs 1\r\n");
    ASSERT_TRUE(c.waitFor("value=42"));
}

TEST(TelnetShell, PlatformDebugFunctionsPrintToTheClient)
{
    Peer peer(kBasePort + 12, {});
    ASSERT_EQ(peer.waitReady(), kBasePort + 12);
    Client c(peer.port());
    ASSERT_TRUE(c.login("", ""));
    // Both forms reach the same call with the application number 122 (the node
    // manager, whose timer history changes between the two listings).
    for (const char *line : {"HuxInstShow(122)\r\n", "HuxInstShow 122\r\n"})
    {
        SCOPED_TRACE(line);
        c.type(line);
        // The value line closes the output of the call, so lastSpan then holds the whole listing
        // for the two checks below.
        ASSERT_TRUE(c.waitFor("value="));
        EXPECT_NE(c.lastSpan().find("application: HuxNodeMan"), std::string::npos);
        EXPECT_NE(c.lastSpan().find("App is: 122, instance: 1"), std::string::npos);
        ASSERT_TRUE(c.waitFor("->"));
    }
    // HuxNodeShow must report the telnet port this peer was started with, kBasePort + 12 = 22012.
    struct Case
    {
        const char *cmd;
        const char *expect;
    } cases[] = {
        {"HuxNodeShow", "telnetserver Port = 22012"},
        {"HuxAppShow", "HuxNodeMan"},
        {"HuxLogShow", "msgIncome="},
        {"huxshowlogconf", "log level enum"},
        {"HuxMemShow", "value="},
        {"HuxTimerShow", "value="},
        {"HuxInstShowAll", "HuxNodeMan"},
        {"HuxDispatchShow", "value="},
        {"huxhelp", "HuxInstShow AppId : show information about all instances in specified app"},
    };
    // Every command is followed by a wait for the prompt, so each expected text is searched for
    // only in that command's own output.
    for (const auto &cs : cases)
    {
        SCOPED_TRACE(cs.cmd);
        c.type(std::string(cs.cmd) + "\r\n");
        EXPECT_TRUE(c.waitFor(cs.expect));
        EXPECT_TRUE(c.waitFor("->"));
    }
}

TEST(TelnetShell, LineEditingAndScreenControls)
{
    Peer peer(kBasePort + 13, {});
    ASSERT_EQ(peer.waitReady(), kBasePort + 13);
    Client c(peer.port());
    ASSERT_TRUE(c.login("", ""));
    // Backspace removes the typed mistake and is answered with back-blank-back.
    c.type("shelltestargx\bs 7\r\n");
    ASSERT_TRUE(c.waitFor("\b \b"));
    ASSERT_TRUE(c.waitFor(argsLine({7})));
    ASSERT_TRUE(c.waitFor("->"));
    // The 101st character is echoed and runs the 100 before it without being
    // stored; the shell keeps 99 of them.
    c.type(std::string(100, 'a') + "b");
    ASSERT_TRUE(c.waitFor("b"));
    // Of the 100 stored "a" characters, 99 make up the function name in the message.
    ASSERT_TRUE(c.waitFor("function '" + std::string(99, 'a') + "' doesn't exist!"));
    ASSERT_TRUE(c.waitFor("->"));
    // An empty line afterwards gives only a new prompt. This shows nothing of the overflowed line
    // was left waiting to run.
    c.type("\r\n");
    ASSERT_TRUE(c.waitFor("->"));
    EXPECT_EQ(c.lastSpan().find("doesn't exist"), std::string::npos);
    // Ctrl-S pauses the screen log, and the next send, Ctrl-R, resumes it.
    c.send("\x13");
    ASSERT_TRUE(c.waitFor("Screen log disabled temporarily. Use ^R to resume it if necessary."));
    c.send("\x12");
    ASSERT_TRUE(c.waitFor("Screen log resumed again."));
    // Telnet commands are swallowed; they hold their place in the line as NULs,
    // which are skipped in front of a command and end it inside one.
    static const char kNegotiated[] = "\xff\xfb\x01\xff\xfa\x18\x00xterm\xff\xf0shelltestargs 9\r\n";
    // The array holds a NUL byte, so the length is given explicitly. A plain C-string constructor
    // would stop at that NUL.
    c.send(std::string(kNegotiated, sizeof kNegotiated - 1));
    ASSERT_TRUE(c.waitFor(argsLine({9})));
    ASSERT_TRUE(c.waitFor("->"));
    // The sequence inside the name ends the name there, so only "shell" is looked up.
    c.send(std::string("shell\xff\xfb\x01testargs 9\r\n"));
    ASSERT_TRUE(c.waitFor("function 'shell' doesn't exist!"));
}

TEST(TelnetShell, ByeClosesAndASecondClientReplacesTheFirst)
{
    Peer peer(kBasePort + 14, {});
    ASSERT_EQ(peer.waitReady(), kBasePort + 14);
    {
        Client c(peer.port());
        ASSERT_TRUE(c.login("", ""));
        c.type("bye\r\n");
        ASSERT_TRUE(c.waitFor("bye......"));
        EXPECT_TRUE(c.waitClosed());
    }
    Client first(peer.port());
    ASSERT_TRUE(first.login("", ""));
    // Opening a second connection is enough to push out the first, which was already logged in.
    Client second(peer.port());
    ASSERT_TRUE(first.waitFor("another telnet client log in"));
    EXPECT_TRUE(first.waitClosed());
    // The new client starts from the login, whatever the first had reached.
    ASSERT_TRUE(second.waitFor("Username:"));
    // Nothing of the first client's session shows up for the new one before its own login.
    EXPECT_EQ(second.all().find("->"), std::string::npos);
    second.type("\r\n");
    ASSERT_TRUE(second.waitFor("Password:"));
    second.type("\r\n");
    ASSERT_TRUE(second.waitFor("->"));
}

TEST(TelnetShell, OtherAddressesAreRefusedWhileOnlyLocalhostIsOn)
{
    // With --open-all the listener accepts 127.0.0.2. This leaves the shell's own localhost check
    // as the only thing that can refuse it.
    Peer peer(kBasePort + 15, {"--open-all"});
    ASSERT_EQ(peer.waitReady(), kBasePort + 15);
    Client local(peer.port());
    ASSERT_TRUE(local.login("", ""));
    Client other(peer.port(), "127.0.0.2");
    ASSERT_TRUE(other.connected());
    // This message ends with "\n" alone, unlike the welcome line's "\n\r".
    ASSERT_TRUE(other.waitFor("only localhost can telnet,closed by telnetSvr\n"));
    EXPECT_TRUE(other.waitClosed());
    // The logged-in client is not disturbed.
    local.type("shelltestargs 5\r\n");
    ASSERT_TRUE(local.waitFor(argsLine({5})));
}

TEST(TelnetShell, ListenerIsLoopbackOnlyByDefault)
{
    Peer peer(kBasePort + 16, {});
    ASSERT_EQ(peer.waitReady(), kBasePort + 16);
    // 127.0.0.2 reaches a listener bound to all addresses, but not one bound
    // to 127.0.0.1.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kBasePort + 16);
    a.sin_addr.s_addr = inet_addr("127.0.0.2");
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    close(fd);
}

// Debian's telnet program on a pseudo-terminal, typed into like a user would.
TEST(TelnetShell, RealTelnetClientLogsInAndRunsACommand)
{
    // The test is skipped, not failed, on machines without the client at this path.
    if (access("/usr/bin/telnet", X_OK) != 0)
        GTEST_SKIP() << "no telnet client installed";
    Peer peer(kBasePort + 17, {"--author", "op", "pw9"});
    ASSERT_EQ(peer.waitReady(), kBasePort + 17);
    int master = -1;
    // forkpty gives the child a terminal as its standard streams. The test reads and writes that
    // terminal through master.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        std::string port = std::to_string(kBasePort + 17);
        // On success the child becomes the telnet program. _exit(127) ends a child whose exec
        // failed, without running the parent's exit handlers.
        execl("/usr/bin/telnet", "telnet", "127.0.0.1", port.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string text;
    // Gathers everything the terminal shows into text until the wanted string appears. It polls in
    // 100 ms steps for up to 8 seconds, and returns false on end of file or a read error.
    auto waitFor = [&](const std::string &what) {
        auto end = Clock::now() + std::chrono::seconds(8);
        while (Clock::now() < end)
        {
            if (text.find(what) != std::string::npos)
                return true;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) > 0)
            {
                char buf[1024];
                ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0)
                    return false;
                text.append(buf, static_cast<size_t>(n));
            }
        }
        return false;
    };
    // Writes one byte at a time with a 5 ms pause after each, the way a user would type.
    auto typeSlowly = [&](const std::string &s) {
        for (char ch : s)
        {
            ASSERT_EQ(write(master, &ch, 1), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    EXPECT_TRUE(waitFor("Username:"));
    // "\r" is what a terminal's Enter key sends.
    typeSlowly("op\r");
    EXPECT_TRUE(waitFor("Password:"));
    typeSlowly("pw9\r");
    EXPECT_TRUE(waitFor("hux_shell_peer->"));
    typeSlowly("shelltestargs 'Z' 77\r");
    // 'Z' counts as 90, followed by 77, and the other eight values are zero.
    EXPECT_TRUE(waitFor(argsLine({90, 77})));
    // text includes everything the terminal echoed, so this also covers echo by the local telnet
    // program.
    EXPECT_EQ(text.find("pw9"), std::string::npos) << "the password is never echoed";
    typeSlowly("bye\r");
    EXPECT_TRUE(waitFor("bye......"));
    EXPECT_TRUE(waitFor("Connection closed"));
    // The client may still be running, so it is killed and then reaped with waitpid before the
    // master side is closed.
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    close(master);
}

} // namespace
