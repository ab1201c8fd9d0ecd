// The log queue and task without the rest of the platform: plain lines and their exact
// texts, level filtering, screen stop and echo, lines from several threads, the drop rule
// of a full queue, the module table and the show functions.
#include "codeset.h"
#include "log.h"
#include "log_internal.h"
#include "mem_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Everything the log task hands to the screen hook.
struct Screen
{
    // Guards text, hold and holding, which the log task and the test thread share.
    std::mutex mutex;
    std::condition_variable cv;
    std::string text;
    // While set, the hook waits: the log task stalls on the line it holds.
    bool hold = false;
    // Set by the hook while it is blocked on hold, so the test knows the log task has stalled.
    bool holding = false;
};
Screen g_screen;

void screenHook(const char *text, size_t length)
{
    std::unique_lock<std::mutex> lock(g_screen.mutex);
    g_screen.text.append(text, length);
    // holding mirrors hold for the line just taken; with hold false the wait below returns at
    // once.
    g_screen.holding = g_screen.hold;
    g_screen.cv.notify_all();
    g_screen.cv.wait(lock, [] { return !g_screen.hold; });
    g_screen.holding = false;
}

std::string takeScreen()
{
    // The flush waits up to 5 s for queued lines to reach the hook; on timeout the test fails but
    // whatever arrived is still returned.
    EXPECT_TRUE(platform::logFlush(5000));
    std::lock_guard<std::mutex> lock(g_screen.mutex);
    std::string s;
    s.swap(g_screen.text);
    return s;
}

class LogEnv : public ::testing::Environment
{
public:
    // Runs once for the whole program: the pool and log system start, and console output is turned
    // off so lines reach only the hook.
    void SetUp() override
    {
        ASSERT_TRUE(platform::memPlatformPoolInit());
        ASSERT_TRUE(LogSysInit());
        platform::logSetConsoleEnabled(false);
        platform::logSetScreenHook(screenHook);
    }
    void TearDown() override
    {
        // The log task stops and is flushed while the hook is still set, so remaining lines still
        // reach it.
        platform::logQuit();
        platform::logFlush(5000);
        platform::logSetScreenHook(nullptr);
    }
};
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new LogEnv);

// Restores the global levels and screen switch after each test.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Discards anything earlier tests left in the screen text.
        takeScreen();
    }
    void TearDown() override
    {
        // Application 0 means the global levels; file and screen go back to 20, the starting
        // values the tests assume.
        HuxSetLogLevel(0, 20, 20);
        HuxResumeScrnLog();
        takeScreen();
    }
};

} // namespace

TEST_F(LogTest, LevelsFilterPlainLines)
{
    const struct
    {
        const char *name;
        u8 fileLevel, scrnLevel, lineLevel;
        bool shown;
    } cases[] = {
        {"start levels, 20", 20, 20, 20, true},
        {"start levels, 21", 20, 20, 21, false},
        {"error always", 20, 20, 1, true},
        {"detail 255", 20, 20, 255, false},
        {"screen level 5, line 5", 20, 5, 5, true},
        {"screen level 5, line 6", 20, 5, 6, false},
    };
    // A line shows when its level is at or below the screen level, and only shown lines raise the
    // screen counter. The last case leaves the global file level at 20.
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        HuxSetLogLevel(0, c.fileLevel, c.scrnLevel);
        const u32 before = HuxScrnLogNum();
        HuxLog(c.lineLevel, "Hux: level %d line\n", c.lineLevel);
        EXPECT_EQ(takeScreen(), c.shown ? "Hux: level " + std::to_string(c.lineLevel) + " line\n" : "");
        EXPECT_EQ(HuxScrnLogNum() - before, c.shown ? 1u : 0u);
    }
    EXPECT_EQ(platform::logGlobalFileLevel(), 20);
}

TEST_F(LogTest, TextLengthLimitsAndFailureLines)
{
    const std::string max(5999, 'x');
    const std::string over(6000, 'y');

    // The console is on only while stdout is captured, so the refusal messages printed there can
    // be checked.
    testing::internal::CaptureStdout();
    platform::logSetConsoleEnabled(true);
    HuxLog(1, "%s", max.c_str());
    HuxLog(1, "%s", over.c_str());
    HuxTrcPrintf(1, 0, "%s", over.c_str());
    HuxDumpPrintf(1, 0, "%s", over.c_str());
    // An empty result counts as a failed format and is reported, not queued.
    HuxLog(1, "%s", "");
    std::string screen = takeScreen();
    platform::logSetConsoleEnabled(false);
    std::string console = testing::internal::GetCapturedStdout();

    // The 5,999 characters arrive whole, once; the console also shows the screen lines.
    EXPECT_EQ(screen, max);
    EXPECT_NE(console.find("Hux: msg's length is over MAX_LOG_MSG_LEN in HuxLog().\n"), std::string::npos);
    EXPECT_NE(console.find("Hux: msg's length is over MAX_LOG_MSG_LEN in HuxTrcPrintf().\n"), std::string::npos);
    EXPECT_NE(console.find("Hux: msg's length is over MAX_LOG_MSG_LEN in HuxDumpPrintf().\n"), std::string::npos);
    EXPECT_NE(console.find("Hux: _vsnprintf() failed in HuxLog().\n"), std::string::npos);
    EXPECT_EQ(console.find('y'), std::string::npos) << "over-long text must not be printed";

    // The raw queue takes exactly 6,000 bytes and refuses 6,001.
    EXPECT_EQ(HuxLogQueWrite(0, 1, 0, over.c_str(), 6000), 1);
    std::string big(6001, 'z');
    // 6001 bytes are refused, so only the accepted 6000 reach the screen.
    EXPECT_EQ(HuxLogQueWrite(0, 1, 0, big.c_str(), 6001), 0);
    EXPECT_EQ(takeScreen(), over);
}

TEST_F(LogTest, StoppedScreenStillShowsTheShellEcho)
{
    // Stopping the screen hides HuxLog and HuxTrcPrintf lines, yet the shell echo still shows, and
    // all three still count as screen lines.
    HuxStopScrnLog();
    const u32 before = HuxScrnLogNum();
    HuxLog(1, "hidden\n");
    HuxLogTeleCmdEcho("typed", 5);
    HuxTrcPrintf(1, 0, "hidden too\n");
    EXPECT_EQ(takeScreen(), "typed");
    EXPECT_EQ(HuxScrnLogNum() - before, 3u) << "stopped lines still count";
    HuxResumeScrnLog();
    HuxLog(1, "back\n");
    EXPECT_EQ(takeScreen(), "back\n");
}

TEST_F(LogTest, LinesOfSeveralThreadsAllArriveInOrderPerThread)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 400; // 1,600 in all: below the drop threshold whatever the timing
    const auto before = platform::logCounters();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
            {
                HuxLog(1, "T%d-%d\n", t, i);
            }
        });
    }
    for (auto &th : threads)
    {
        th.join();
    }
    std::istringstream in(takeScreen());
    // next holds each thread's expected line number; threads may interleave, but each must keep
    // its own order.
    std::map<int, int> next;
    std::string line;
    int total = 0;
    while (std::getline(in, line))
    {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "T%d-%d", &t, &i), 2) << line;
        EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
        next[t] = i + 1;
        ++total;
    }
    EXPECT_EQ(total, kThreads * kLines);
    const auto after = platform::logCounters();
    // No line was dropped, income rose by exactly 1600, and after the flush every line was
    // processed.
    EXPECT_EQ(after.msgDropped, before.msgDropped);
    EXPECT_EQ(after.msgIncome - before.msgIncome, static_cast<u32>(kThreads * kLines));
    EXPECT_EQ(after.msgProcessed, after.msgIncome);
}

TEST_F(LogTest, FullQueueDropsAndCounts)
{
    // Stall the log task on one line, then fill the queue behind it.
    {
        std::lock_guard<std::mutex> lock(g_screen.mutex);
        g_screen.hold = true;
    }
    // The task takes this line and stalls inside the hook with it counted as processed, so the
    // queue behind it can only grow.
    HuxLog(1, "first\n");
    {
        std::unique_lock<std::mutex> lock(g_screen.mutex);
        ASSERT_TRUE(g_screen.cv.wait_for(lock, std::chrono::seconds(5), [] { return g_screen.holding; }));
    }
    const auto base = platform::logCounters();
    ASSERT_EQ(base.msgIncome, base.msgProcessed) << "only the held line was taken";
    // 1,998 lines may wait: income - processed + 50 stays below 2,048 for each of them.
    for (int i = 0; i < 1998; ++i)
    {
        HuxLog(1, "w%d\n", i);
    }
    auto mid = platform::logCounters();
    EXPECT_EQ(mid.msgDropped, base.msgDropped);
    EXPECT_EQ(mid.msgIncome - mid.msgProcessed, 1998u);
    // Now 1998 lines wait and 1998 + 50 = 2048 is not below 2048, so both lines are dropped; drops
    // do not raise msgIncome.
    HuxLog(1, "dropped\n");
    HuxLog(1, "dropped too\n");
    auto full = platform::logCounters();
    EXPECT_EQ(full.msgDropped, base.msgDropped + 2);
    EXPECT_EQ(full.msgIncome, mid.msgIncome);
    {
        std::lock_guard<std::mutex> lock(g_screen.mutex);
        // hold is cleared under the lock, then the hook is woken so the task resumes and empties
        // the queue.
        g_screen.hold = false;
    }
    g_screen.cv.notify_all();
    std::string screen = takeScreen();
    EXPECT_EQ(screen.find("dropped"), std::string::npos);
    EXPECT_NE(screen.find("w1997\n"), std::string::npos);
    // Room again once the task has caught up.
    HuxLog(1, "after\n");
    EXPECT_EQ(takeScreen(), "after\n");
}

TEST_F(LogTest, ChineseTextLeavesAsOutputCodeset)
{
    HuxLog(1, "提示\n");
    // The hook receives text converted by toOutputCodeset, not the source bytes.
    EXPECT_EQ(takeScreen(), platform::toOutputCodeset("提示\n", std::strlen("提示\n")));
}

TEST_F(LogTest, ModuleTableAndLevelNames)
{
    // Modules 0 to 3 come preset at level 3 with names; an unknown module reads as level 8 and
    // "null".
    const struct
    {
        u32 module;
        u8 level;
        const char *name;
    } defaults[] = {{0, 3, "HUX"}, {1, 3, "HUXEXT"}, {2, 3, "HUXPROT"}, {3, 3, "HUXSIP"}, {7, 8, "null"}};
    for (const auto &d : defaults)
    {
        SCOPED_TRACE(d.module);
        EXPECT_EQ(HuxGetModuleLogLevel(d.module), d.level);
        EXPECT_STREQ(HuxGetLogStrModule(d.module), d.name);
    }
    // Level names are checked exactly as stored; 10 is beyond the table.
    const char *const names[] = {"NOlOG",    "ERROR",      "WARNING", "CRITICAL",    "EVENT",
                                 "PROGRESS", "FREQ_EVENT", "TIMER",   "TRIVAL_VALL", "ALL"};
    for (u8 i = 0; i < 10; ++i)
    {
        EXPECT_STREQ(HuxGetStrLogLevel(i), names[i]);
    }
    EXPECT_STREQ(HuxGetStrLogLevel(10), "null");

    // An unknown module with no name is refused and keeps level 8; a name registers it, cut to 30
    // characters.
    EXPECT_EQ(HuxSetModuleLogLev(7, 4, nullptr), 0);
    EXPECT_EQ(HuxGetModuleLogLevel(7), 8);
    EXPECT_EQ(HuxSetModuleLogLev(7, 4, "A_VERY_LONG_MODULE_NAME_OF_MORE_THAN_30"), 1);
    EXPECT_EQ(HuxGetModuleLogLevel(7), 4);
    EXPECT_STREQ(HuxGetLogStrModule(7), "A_VERY_LONG_MODULE_NAME_OF_MOR");
    EXPECT_EQ(HuxSetModuleLogLev(7, 6, nullptr), 1) << "a known module keeps its name";
    EXPECT_EQ(HuxGetModuleLogLevel(7), 6);
    EXPECT_STREQ(HuxGetLogStrModule(7), "A_VERY_LONG_MODULE_NAME_OF_MOR");
}

TEST_F(LogTest, ShowFunctionsPrintTheirExactTexts)
{
    // File level 9 and screen level 7 appear in the show line; the counters are read after the
    // call and written into the expected text.
    HuxSetLogLevel(0, 9, 7);
    HuxLogShow();
    const auto c = platform::logCounters();
    char expected[1024];
    std::snprintf(expected, sizeof(expected),
                  "------------------------\n"
                  "msgIncome=%u, msgProcessed=%u, msgDropped=%u, maxMsgWaiting=2048, logFileOpen=0, "
                  "scrnLogEnable=1, longMsgTrcEnable=0, globalScrnLogLevel=7, globFileLogLevel=9, "
                  "scrnLogNum[%u], fileLogNum[%u], errLogNum[%u]\n",
                  c.msgIncome, c.msgProcessed, c.msgDropped, c.scrnLogNum, c.fileLogNum, c.errLogNum);
    EXPECT_EQ(takeScreen(), expected);

    // The configuration text is compared whole, padding included.
    huxshowlogconf();
    EXPECT_EQ(takeScreen(), "\n--------------------------------------------------------------------------------\n"
                            "global log print level        : ERROR\n"
                            "whether include time info     : 1  (0:not include, 1: include second level, 255: "
                            "include ms level)\n"
                            "whether include compiling info: 0  (0:no, other:yes)\n"
                            "whether include prefix info   : 0  (0:0, other:yes)\n"
                            "write run log level           : 5-PROGRESS\n"
                            "whether write error log       : 1  (0:no, other:yes)\n"
                            "log level enum                :\n"
                            "  0 -- NOlOG     \n"
                            "  1 -- ERROR     \n"
                            "  2 -- WARNING   \n"
                            "  3 -- CRITICAL  \n"
                            "  4 -- EVENT     \n"
                            "  5 -- PROGRESS  \n"
                            "  6 -- FREQ_EVENT\n"
                            "  7 -- TIMER     \n"
                            "  8 -- TRIVAL_VALL\n"
                            "  9 -- ALL       \n");

    huxver();
    const std::string ver = takeScreen();
    // Only the prefix is compared, since the compile time follows it.
    EXPECT_EQ(ver.rfind("Hux version: HUX.MSG_COMPRESS.64Bit.20160308  compile time: ", 0), 0u) << ver;
}

TEST_F(LogTest, SwitchesAndTheirReaders)
{
    // Each switch is set and read back through its reader.
    HuxMsgDumpSet(1);
    EXPECT_EQ(IsHuxLogLongMsgPrintEnbl(), 1);
    HuxMsgDumpSet(0);
    EXPECT_EQ(IsHuxLogLongMsgPrintEnbl(), 0);
    HuxSendTrcOn();
    HuxRcvTrcOn();
    EXPECT_TRUE(platform::logSendTraceOn());
    EXPECT_TRUE(platform::logRcvTraceOn());
    HuxSendTrcOff();
    HuxRcvTrcOff();
    EXPECT_FALSE(platform::logSendTraceOn());
    EXPECT_FALSE(platform::logRcvTraceOn());
    HuxSetTrcFlag(0, 0x4, 0x2);
    EXPECT_EQ(platform::logGlobalFileTrcFlag(), 0x4);
    EXPECT_EQ(platform::logGlobalScrnTrcFlag(), 0x2);
    // All-on sets both trace flags to 7; all-off clears the screen flag.
    HuxTrcAllOn();
    EXPECT_EQ(platform::logGlobalFileTrcFlag(), 7);
    EXPECT_EQ(platform::logGlobalScrnTrcFlag(), 7);
    HuxTrcAllOff();
    EXPECT_EQ(platform::logGlobalScrnTrcFlag(), 0);
    EXPECT_EQ(HuxSetLogEventDataLength(100), 0);
    EXPECT_EQ(HuxLogFileNo(), 0u);
    // Application settings need an existing application; the refusal is logged.
    const struct
    {
        const char *name;
        void (*set)();
    } apps[] = {
        {"HuxSetLogLevel", [] { HuxSetLogLevel(300, 1, 1); }},
        {"HuxSetScrnLogLevel", [] { HuxSetScrnLogLevel(513, 1); }},
        {"HuxSetTrcFlag", [] { HuxSetTrcFlag(7, 1, 1); }},
    };
    for (const auto &a : apps)
    {
        a.set();
        const std::string got = takeScreen();
        EXPECT_EQ(got.rfind(std::string("Hux: ") + a.name + "() but app", 0), 0u) << got;
        EXPECT_NE(got.find("NOT exist.\n"), std::string::npos) << got;
    }
    EXPECT_EQ(platform::logGlobalScrnLevel(), 20) << "the global level is untouched";
    HuxSetLogCompileInfo(1);
    EXPECT_EQ(IsHuxPrintCI(), 1);
    HuxSetLogCompileInfo(0);
    // Files are never written before HuxOpenLogFile.
    const u32 files = HuxFileLogNum();
    HuxLog(1, "screen only\n");
    takeScreen();
    EXPECT_EQ(HuxFileLogNum(), files);
}

TEST_F(LogTest, PlatformNotInitialisedSilencesPrintfModuleLinesAndFiles)
{
    // The log task runs, but HuxInit never did: HuxLog is queued, the others are not.
    HuxPrintf(1, 1, "printf\n");
    HUX_LOG(MOD_HUX, HUX_LOG_ERROR, "module\n");
    // Both file openers return 0 while the platform is not initialised.
    EXPECT_EQ(HuxOpenLogFile(nullptr, 10, 10), 0);
    EXPECT_EQ(HuxOpenLogFileEx("x", nullptr, 10, 10), 0);
    HuxLog(1, "log\n");
    EXPECT_EQ(takeScreen(), "log\n");
}
