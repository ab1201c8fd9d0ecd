// Host information and serial-port wrappers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os_layer.h"
#include "os_print.h"
#include "test_support_report.h"

namespace {

using testsupport::ReportCapture;

// Host times handed to the CPU computation, in 100-ns units.
struct FakeTimes
{
    // Running totals the fake reader reports; ok false makes the read fail.
    double idle, kernel, user;
    bool ok;
};
FakeTimes g_times;

// Matches the reader signature cpuIdleStep takes, so each step reads whatever g_times holds at
// that moment.
bool readFake(double *idle, double *kernel, double *user)
{
    *idle = g_times.idle;
    *kernel = g_times.kernel;
    *user = g_times.user;
    return g_times.ok;
}

TEST(OsHostInfo, CpuIdleFromTimeDifferences)
{
    // Collects the report lines the steps print so their text can be checked at the end.
    ReportCapture capture;
    platform::CpuIdleState state;
    u8 idle = 0;
    // The first reading, at tick 10000, only sets the baseline for later differences.
    g_times = {1000, 2000, 1000, true};
    ASSERT_TRUE(platform::cpuIdleStep(state, 10000, readFake, &idle));
    EXPECT_EQ(idle, platform::kCpuIdleInitialPercent); // first call: nothing measured yet
    EXPECT_FALSE(state.valueKnown);

    // 2,999 ms later counts as a short interval: the previous result, no reading.
    g_times = {0, 0, 0, false};
    // 12999 - 10000 = 2999 ms, under 3 s, so the reader is not consulted and these zeroed, failing
    // times have no effect.
    ASSERT_TRUE(platform::cpuIdleStep(state, 12999, readFake, &idle));
    EXPECT_EQ(idle, platform::kCpuIdleInitialPercent);
    EXPECT_EQ(state.shortIntervals, 1u);

    // 3 s later: idle 450 of kernel+user 1000 -> 45 %.
    g_times = {1450, 2600, 1400, true};
    // Differences from the baseline: idle 450, kernel 600, user 400. Kernel time includes idle, so
    // kernel+user = 1000 and 450 / 1000 gives 45 %.
    ASSERT_TRUE(platform::cpuIdleStep(state, 13000, readFake, &idle));
    EXPECT_EQ(idle, 45);
    EXPECT_TRUE(state.valueKnown);

    // Rounds half up: 2 / 3 of 100 = 66.67 -> 67.
    g_times = {1650, 2800, 1500, true};
    // Differences from the previous reading: idle 200, kernel 200, user 100, so kernel+user = 300.
    ASSERT_TRUE(platform::cpuIdleStep(state, 20000, readFake, &idle));
    EXPECT_EQ(idle, 67);

    g_times.ok = false;
    EXPECT_FALSE(platform::cpuIdleStep(state, 30000, readFake, &idle));
    // Five calls: one short interval, one failed read and three successes, the first one included.
    // maxIdle 100 comes from the initial percent of that first call.
    EXPECT_EQ(state.calls, 5u);
    EXPECT_EQ(state.successes, 3u);
    EXPECT_EQ(state.failures, 1u);
    EXPECT_EQ(state.minIdle, 45u);
    EXPECT_EQ(state.maxIdle, 100u);

    auto lines = capture.lines();
    // One line per call; the 67 % line at index 3 is not checked.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "HuxGetCpuInfo Idle Cpu percent : 100!\n");
    EXPECT_EQ(lines[1], "HuxGetCpuInfo in short time interval , reserved IdleCpu percent : 100!\n");
    EXPECT_EQ(lines[2], "HuxGetCpuInfo Idle Cpu percent : 45!\n");
    EXPECT_EQ(lines[4], "HuxGetCpuInfo GetSystemTimes fail\n");
}

TEST(OsHostInfo, CpuQueryOnThisHostAndItsCounters)
{
    double idle = 0, kernel = 0, user = 0;
    // Reads the real host counters instead of the fake ones.
    ASSERT_TRUE(platform::readHostCpuTimes(&idle, &kernel, &user));
    EXPECT_GT(kernel, idle); // kernel time includes idle time here too
    // A null output is refused and, going by the counters checked below, is not counted as a call.
    EXPECT_FALSE(HuxGetCpuInfo(nullptr));
    u8 pct = 0;
    EXPECT_TRUE(HuxGetCpuInfo(&pct));
    // Follows the first call within 3 s, so it counts as a short interval, not a success.
    EXPECT_TRUE(HuxGetCpuInfo(&pct)); // short interval
    ReportCapture capture;
    HuxCpuShow();
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 6u); // no interval measured yet: no "Last Idle" line
    EXPECT_EQ(lines[0], "g_dwHuxGetCpuNum : 2\n");
    EXPECT_EQ(lines[1], "g_dwHuxGetCpuSuccessNum : 1\n");
    EXPECT_EQ(lines[2], "g_dwHuxGetCpuFailedNum : 0\n");
    EXPECT_EQ(lines[3], "g_dwHuxGetCpuReturnLittleInterval : 1\n");
}

TEST(OsHostInfo, DiskInfoOfTheRootVolume)
{
    THuxDiskInfo info{};
    ASSERT_TRUE(HuxGetDiskInfo("/", &info));
    EXPECT_GT(info.dwTotalSize, 0u);
    // The used size is derived from total and free.
    EXPECT_EQ(info.dwUsedSize, info.dwTotalSize - info.dwFreeSize);
    EXPECT_FALSE(HuxGetDiskInfo(nullptr, &info));
    EXPECT_FALSE(HuxGetDiskInfo("", &info));
    EXPECT_FALSE(HuxGetDiskInfo("/", nullptr));
    // 256 characters is one over the accepted length; 255 slashes still name the root volume and
    // succeed.
    std::string longPath(256, '/');
    EXPECT_FALSE(HuxGetDiskInfo(longPath.c_str(), &info));
    std::string okPath(255, '/');
    EXPECT_TRUE(HuxGetDiskInfo(okPath.c_str(), &info));
    EXPECT_FALSE(HuxGetDiskInfo("/no/such/folder/anywhere", &info));
}

TEST(OsHostInfo, AddressesAndLocalHost)
{
    u32 addrs[16];
    EXPECT_EQ(HuxAddrListGet(nullptr, 16), 0);
    EXPECT_EQ(HuxAddrListGet(addrs, 0), 0);
    // Loopback addresses are left out of the list, yet every listed address counts as the local
    // host.
    u16 n = HuxAddrListGet(addrs, 16);
    for (u16 i = 0; i < n; ++i) {
        EXPECT_TRUE(HuxIsLocalHost(addrs[i]));
        EXPECT_NE(ntohl(addrs[i]) >> 24, 127u);
    }
    if (n > 1) {
        // The count returned is capped by the capacity passed in.
        EXPECT_EQ(HuxAddrListGet(addrs, 1), 1);
    }
    EXPECT_TRUE(HuxIsLocalHost(htonl(INADDR_LOOPBACK)));
    EXPECT_FALSE(HuxIsLocalHost(inet_addr("192.0.2.77"))); // documentation range
}

TEST(OsHostInfo, QueriesThisHostDoesNotProvide)
{
    THuxEthernetAdapterInfoAll all;
    // Preset to a nonzero value so the test sees the failing call set the count to 0.
    all.dwAdapterNum = 9;
    EXPECT_FALSE(HuxGetEthernetAdapterInfoAll(&all));
    EXPECT_EQ(all.dwAdapterNum, 0u);
    EXPECT_FALSE(HuxGetEthernetAdapterInfoAll(nullptr));
    EXPECT_FALSE(HuxGetEthernetAdapterInfo(nullptr));
    EXPECT_EQ(HuxGetMemInfo(nullptr), 0u);
    EXPECT_EQ(HuxGetMemInfoEx(nullptr), 0u);
    EXPECT_EQ(HuxGetLocalID(), 0u);
}

// ---- serial ----

// A pseudo-terminal stands in for a port: the wrappers work on any terminal handle.
struct Pty
{
    int master = -1;
    int slave = -1;
    Pty()
    {
        // Opens a pseudo-terminal pair. Bytes written to the master arrive on the slave, which the
        // serial wrappers use as a port.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
        struct termios raw;
        tcgetattr(slave, &raw);
        // Raw mode hands written bytes to the reader unchanged, without echo and without waiting
        // for a line end.
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }
    ~Pty()
    {
        close(slave);
        close(master);
    }
};

TEST(OsSerial, MissingPortGivesTheInvalidHandle)
{
    // No device answers to port number 250 here.
    EXPECT_EQ(HuxSerialOpen(250), INVALID_SERIALHANDLE);
    EXPECT_FALSE(HuxSerialClose(INVALID_SERIALHANDLE));
}

TEST(OsSerial, InvalidHandlesAndRecordsAreRefused)
{
    u8 buf[4];
    // n starts at 7 to show that a failed read sets the count to 0.
    u32 n = 7;
    struct termios tio;
    THuxCommTimeouts to{};
    EXPECT_FALSE(HuxSerialRead(INVALID_SERIALHANDLE, buf, 4, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(HuxSerialWrite(INVALID_SERIALHANDLE, buf, 4, &n));
    EXPECT_FALSE(HuxGetCommState(INVALID_SERIALHANDLE, &tio));
    EXPECT_FALSE(HuxSetCommState(INVALID_SERIALHANDLE, &tio));
    EXPECT_FALSE(HuxGetCommTimeouts(INVALID_SERIALHANDLE, &to));
    EXPECT_FALSE(HuxSetCommTimeouts(INVALID_SERIALHANDLE, &to));
    EXPECT_FALSE(HuxEscapeCommFunction(INVALID_SERIALHANDLE, HUX_COMM_SETDTR));
    EXPECT_FALSE(HuxPurgeComm(INVALID_SERIALHANDLE, HUX_PURGE_RXCLEAR));
    EXPECT_FALSE(HuxClearCommError(INVALID_SERIALHANDLE, nullptr, nullptr));
    Pty pty;
    EXPECT_FALSE(HuxSerialRead(pty.slave, nullptr, 4, &n));
    EXPECT_FALSE(HuxSerialRead(pty.slave, buf, 0, &n));
    EXPECT_FALSE(HuxGetCommState(pty.slave, nullptr));
    EXPECT_FALSE(HuxSetCommTimeouts(pty.slave, nullptr));
}

TEST(OsSerial, WriteReadAndQueues)
{
    Pty pty;
    const char text[] = "hello";
    u32 n = 0;
    ASSERT_TRUE(HuxSerialWrite(pty.master, text, 5, &n));
    EXPECT_EQ(n, 5u);
    // Gives the pseudo-terminal time to move the bytes into the slave's input queue before the
    // queue is measured.
    HuxTaskDelay(20);
    THuxComStat stat{};
    // Preset to 9 to show that the call writes 0 when no errors are pending.
    u32 errors = 9;
    ASSERT_TRUE(HuxClearCommError(pty.slave, &errors, &stat));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(stat.cbInQue, 5u);
    char buf[16] = {};
    ASSERT_TRUE(HuxSerialRead(pty.slave, buf, sizeof(buf), &n));
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(buf, "hello");

    ASSERT_TRUE(HuxSerialWrite(pty.master, text, 5, &n));
    HuxTaskDelay(20);
    EXPECT_TRUE(HuxPurgeComm(pty.slave, HUX_PURGE_RXCLEAR));
    ASSERT_TRUE(HuxClearCommError(pty.slave, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    // A purge mask of 0 clears nothing and still succeeds.
    EXPECT_TRUE(HuxPurgeComm(pty.slave, 0));
}

TEST(OsSerial, StateAndTimeoutsRoundTrip)
{
    Pty pty;
    struct termios tio;
    ASSERT_TRUE(HuxGetCommState(pty.slave, &tio));
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    ASSERT_TRUE(HuxSetCommState(pty.slave, &tio));
    struct termios back;
    ASSERT_TRUE(HuxGetCommState(pty.slave, &back));
    EXPECT_EQ(cfgetispeed(&back), static_cast<speed_t>(B9600));

    THuxCommTimeouts to{};
    to.ReadTotalTimeoutConstant = 250;
    ASSERT_TRUE(HuxSetCommTimeouts(pty.slave, &to));
    THuxCommTimeouts got{};
    ASSERT_TRUE(HuxGetCommTimeouts(pty.slave, &got));
    // 250 ms is stored as 3 tenths of a second and read back as 300 ms.
    EXPECT_EQ(got.ReadTotalTimeoutConstant, 300u); // tenths of a second, rounded up
    // A read with nothing waiting returns after the time-out with no bytes.
    char buf[4];
    u32 n = 9;
    u32 start = HuxTickGet();
    ASSERT_TRUE(HuxSerialRead(pty.slave, buf, sizeof(buf), &n));
    EXPECT_EQ(n, 0u);
    // The empty read returned only after waiting out the time-out.
    EXPECT_GE(HuxTickGet() - start, 250u);

    to.ReadTotalTimeoutConstant = 100000;
    ASSERT_TRUE(HuxSetCommTimeouts(pty.slave, &to));
    ASSERT_TRUE(HuxGetCommTimeouts(pty.slave, &got));
    // 100000 ms is capped at 255 tenths and read back as 25500 ms.
    EXPECT_EQ(got.ReadTotalTimeoutConstant, 25500u);
}

TEST(OsSerial, ModemLinesAndBreak)
{
    Pty pty;
    // A pseudo-terminal has no modem lines; the calls must fail cleanly, not crash.
    HuxEscapeCommFunction(pty.slave, HUX_COMM_SETDTR);
    HuxEscapeCommFunction(pty.slave, HUX_COMM_CLRRTS);
    // A function code outside the known HUX_COMM_ values is refused.
    EXPECT_FALSE(HuxEscapeCommFunction(pty.slave, 77));
    // Setting and clearing a break succeed on a pseudo-terminal, unlike the modem-line calls.
    EXPECT_TRUE(HuxEscapeCommFunction(pty.slave, HUX_COMM_SETBREAK));
    EXPECT_TRUE(HuxEscapeCommFunction(pty.slave, HUX_COMM_CLRBREAK));
}

} // namespace
