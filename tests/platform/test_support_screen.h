#pragma once
// The platform brought up inside the test program, with its screen lines captured
// instead of printed, and small waits on what it shows.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "hux.h"

namespace testsupport
{

inline std::mutex g_screenMutex;
inline std::string g_screen;

inline void captureScreen(const char *text, size_t length)
{
    std::lock_guard<std::mutex> g(g_screenMutex);
    g_screen.append(text, length);
}

// Brings the platform up once per process, with this test's telnet port.
inline void ensurePlatform(u16 telnetPort, u32 nodeNum, u32 dispatchQueSize)
{
    static bool up = false;
    if (up)
        return;
    ASSERT_EQ(HuxInit(0, telnetPort, nullptr, nodeNum, dispatchQueSize), 1);
    platform::logSetConsoleEnabled(false);
    platform::logSetScreenHook(&captureScreen);
    up = true;
}

// Takes the platform down before the process ends, so no platform task is
// still waiting on an object that static destruction removes.
class PlatformEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (IsHuxInitd())
            HuxQuit();
    }
};
inline const auto *const g_platformEnv = ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

inline bool screenShows(const std::string &what, int timeoutMs = 3000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do
    {
        {
            std::lock_guard<std::mutex> g(g_screenMutex);
            if (g_screen.find(what) != std::string::npos)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Forgets what was shown so far, once the queued lines are out.
inline void clearScreen()
{
    platform::logFlush(500);
    std::lock_guard<std::mutex> g(g_screenMutex);
    g_screen.clear();
}

inline bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// True when something accepts a TCP connection on the loopback port.
inline bool canConnect(u16 port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

} // namespace testsupport
