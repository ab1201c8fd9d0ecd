#pragma once
// A peer program of the tests (built into <build>/tests/) run in a temp folder of its
// own: its stdin is a pipe kept open, its stdout goes to a file the test reads.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace testsupport
{

inline std::string binaryDir()
{
    const char *d = std::getenv("PYX_BINARY_DIR");
    return d ? d : ".";
}

class PeerProcess
{
public:
    // Runs `<build>/tests/<program> <port> <args...>`. The test's own settings in env come
    // first (the first entry of a name is the one read); output is UTF-8 and no telnet
    // setting of the caller's environment leaks in.
    PeerProcess(const std::string &program, int port, const std::vector<std::string> &args,
                const std::vector<std::string> &env)
    {
        char tmpl[] = "/tmp/huxpeerXXXXXX";
        if (!mkdtemp(tmpl))
            return;
        m_dir = tmpl;
        m_out = m_dir + "/stdout.txt";
        int in[2];
        if (pipe(in) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addopen(&fa, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&fa, m_dir.c_str());
        std::string exe = binaryDir() + "/tests/" + program;
        std::vector<std::string> argStore = {exe, std::to_string(port)};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore = env;
        envStore.emplace_back("HUX_OUTPUT_CODESET=UTF-8");
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "HUX_TELNET_", 11) != 0 && std::strncmp(*e, "HUX_OUTPUT_CODESET", 18) != 0)
                envStore.emplace_back(*e);
        std::vector<char *> envp;
        for (auto &e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        m_stdin = in[1];
    }

    // Kills the program if it still runs and removes its folder.
    ~PeerProcess()
    {
        closeStdin();
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            int st = 0;
            waitpid(m_pid, &st, 0);
        }
        if (!m_dir.empty())
        {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
        }
    }
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    void closeStdin()
    {
        if (m_stdin >= 0)
            close(m_stdin);
        m_stdin = -1;
    }

    // Waits up to the time for the program to end by itself; true when it did.
    bool waitExit(int timeoutMs)
    {
        if (m_pid <= 0)
            return true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int st = 0;
        for (;;)
        {
            if (waitpid(m_pid, &st, WNOHANG) != 0)
            {
                m_pid = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Waits for the whole "READY ..." line and returns the console so far (empty on time-out).
    std::string waitReadyLine(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end)
        {
            const std::string out = console();
            const auto p = out.find("READY ");
            if (p != std::string::npos && out.find('\n', p) != std::string::npos)
                return out;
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
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::string m_dir;
    std::string m_out;
};

} // namespace testsupport
