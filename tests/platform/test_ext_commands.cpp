// Extension debug commands called directly: command history (a, u, d), trace filters,
// help and version texts, and the handler time monitor.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ext_commands_detail.h"
#include "ext_log_detail.h"
#include "hux.h"
#include "hux_ext.h"

using namespace platformext::detail;

namespace
{

// Gathers only lines the observer marks as shown on screen into one string; hidden lines are
// ignored.
class ScreenCapture
{
public:
    ScreenCapture()
    {
        setScreenObserver([this](bool screen, const std::string& line) {
            if (screen)
            {
                m_text += line;
            }
        });
    }
    // The observer lambda holds this, so it is removed before the object goes away.
    ~ScreenCapture() { setScreenObserver(nullptr); }
    std::string take()
    {
        std::string t;
        // Swapping hands back everything gathered so far and leaves the buffer empty for the next
        // check.
        t.swap(m_text);
        return t;
    }

private:
    std::string m_text;
};

class CommandTest : public ::testing::Test
{
protected:
    // Each test starts with no history entries and default trace settings, since the commands
    // change both.
    void SetUp() override
    {
        historyClear();
        resetSettings();
    }
    void TearDown() override { resetSettings(); }
};

// The smallest CTask the tests can build; it lets a test read back the task number a new task
// receives.
class SimpleTask : public CTask
{
public:
    explicit SimpleTask(CInstExt* pInst) : CTask(pInst) {}
    const char* GetTaskType() override { return "SimpleTask"; }
    const char* GetStateName(u32) override { return "IDLE"; }
    u32 ReservedProc(void*) override { return 0; }
};

}  // namespace

TEST_F(CommandTest, EmptyHistoryShowsNoCmd)
{
    ScreenCapture cap;
    // With no entries a() lists nothing and returns 0, while u() and d() each print "no cmd".
    EXPECT_EQ(a(), 0);
    EXPECT_EQ(cap.take(), "");
    u();
    EXPECT_EQ(cap.take(), "no cmd\n");
    d();
    EXPECT_EQ(cap.take(), "no cmd\n");
}

TEST_F(CommandTest, UpAndDownWalkTheHistory)
{
    // These run before the capture starts, so only their history entries matter here, listed
    // oldest first.
    HuxExtVer();
    HuxTraceTask(0);
    HuxShowLogQue();
    ScreenCapture cap;
    a();
    EXPECT_EQ(cap.take(), "HuxExtVer\nHuxTraceTask\nHuxShowLogQue\n");
    // u() prints the entry at the cursor and then moves back, stopping at 0; d() moves forward
    // first and then prints, stopping at the last entry. Traced: from cursor 2, u() prints
    // HuxShowLogQue and goes to 1, then prints at 1 and 0, then at 0 twice; d() goes to 1 and 2,
    // then stays at 2.
    const struct
    {
        int (*cmd)();
        const char* shown;
        size_t cursorAfter;
    } steps[] = {
        {u, "HuxShowLogQue\n", 1}, {u, "HuxTraceTask\n", 0}, {u, "HuxExtVer\n", 0}, {u, "HuxExtVer\n", 0},
        {d, "HuxTraceTask\n", 1},  {d, "HuxShowLogQue\n", 2}, {d, "HuxShowLogQue\n", 2},
    };
    int i = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(i++);
        s.cmd();
        EXPECT_EQ(cap.take(), s.shown);
        EXPECT_EQ(historyCursor(), s.cursorAfter);
    }
    // The history commands themselves are not recorded.
    EXPECT_EQ(historyEntries().size(), 3u);
}

TEST_F(CommandTest, FullHistoryDropsTheTwentyMostRecentEntries)
{
    // Fifty records fill the history; the 51st call keeps c0..c29, drops the 20 newest c30..c49,
    // appends "next" at index 30 and moves the cursor there.
    for (int i = 0; i < 50; ++i)
    {
        HuxExtCmdRecord(("c" + std::to_string(i)).c_str());
    }
    ASSERT_EQ(historyEntries().size(), 50u);
    HuxExtCmdRecord("next");
    const std::vector<std::string> h = historyEntries();
    ASSERT_EQ(h.size(), 31u);
    EXPECT_EQ(h[29], "c29");
    EXPECT_EQ(h[30], "next");
    EXPECT_EQ(historyCursor(), 30u);
}

TEST_F(CommandTest, TraceFilters)
{
    // HuxTraceInst stores (app << 16) | inst, so inst 3 and app 5 give 0x50003; a zero in either
    // argument stores 0. Each call also clears the task trace, preset to 99 here to prove it.
    const struct
    {
        u16 inst;
        u16 app;
        u32 traced;
    } cases[] = {{3, 5, (5u << 16) | 3}, {0, 5, 0}, {3, 0, 0}, {0xFFFC, 1, (1u << 16) | 0xFFFC}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.traced);
        settings().dwTraceTask = 99;
        HuxTraceInst(c.inst, c.app);
        EXPECT_EQ(settings().dwTraceInst, c.traced);
        EXPECT_EQ(settings().dwTraceTask, 0u);
    }
    // Task and instance tracing exclude each other: setting a task number clears the instance
    // filter.
    HuxTraceTask(1234);
    EXPECT_EQ(settings().dwTraceTask, 1234u);
    EXPECT_EQ(settings().dwTraceInst, 0u);

    // The next task to be registered gets exactly the traced number.
    auto inst = std::make_unique<CInstExt>();
    settings().dwTraceInst = 7;
    // HuxTraceNextTask clears the instance filter and stores the number the next constructed task
    // will take, checked by building one.
    HuxTraceNextTask();
    EXPECT_EQ(settings().dwTraceInst, 0u);
    const u32 traced = settings().dwTraceTask;
    auto* task = new SimpleTask(inst.get());
    EXPECT_EQ(task->GetTaskNO(), traced);
    delete task;
}

TEST_F(CommandTest, HelpAndVersionTexts)
{
    ScreenCapture cap;
    // Both commands print through the screen observer and are recorded under the names HuxExtVer
    // and HuxExtHelp.
    huxextver();
    EXPECT_EQ(cap.take(), "huxext 1.0 Compile Time: May  3 2017, 16:52:10\r\n");
    huxexthelp();
    const std::string help = cap.take();
    // Every help entry pads its signature to 60 columns before ": " (14 + 46, 43 + 17, 5 + 55);
    // the text begins with the huxexthelp entry and holds 28 line feeds.
    EXPECT_EQ(help.rfind("  huxexthelp()" + std::string(46, ' ') + ": huxext帮助命令\n", 0), 0u);
    EXPECT_NE(help.find("  HuxSetModLogLev(u8 byLogMod, u8 byLogLev)" + std::string(17, ' ') + ": 设置模块打印级别\n"),
              std::string::npos);
    EXPECT_NE(help.find("  a()" + std::string(55, ' ') + ": 显示缓存调试命令\n"), std::string::npos);
    size_t lines = 0;
    for (char ch : help)
    {
        lines += ch == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, 28u);
    const auto h = historyEntries();
    EXPECT_EQ(h, (std::vector<std::string>{"HuxExtVer", "HuxExtHelp"}));
}

TEST_F(CommandTest, TimeMonitorGradesTheUserHandler)
{
    // The handler advances a fake clock instead of taking real time.
    static u64 s_nowMs = 0;
    // s_nowMs is static so the captureless lambdas can reach it; each handled message advances it
    // by exactly m_nSleepMs, which makes the measured time exact.
    setWallClockForTest([] { return s_nowMs; });
    class SlowInst : public CInstExt
    {
    public:
        void NormalEntry(CMessage*) override { s_nowMs += static_cast<u64>(m_nSleepMs); }
        int m_nSleepMs = 0;
    };
    typedef CHuxApp<SlowInst, 1> SlowApp;
    auto app = std::make_unique<SlowApp>();
    auto* inst = static_cast<SlowInst*>(app->InstanceAt(1));
    inst->InitForApp(44, 1, 0);
    inst->SetApp(app.get());
    inst->SetLogLev(7);
    // Instance level 7 and extension level 7 let the monitor lines reach the screen.
    huxextlog(7);
    HuxSetTimeMonitor(1);
    // The grades are up to 10 ms normal, 11 to 30 ms fairly slow, and 31 ms or more seriously
    // slow; the cases sit on both sides of each edge.
    const struct
    {
        int sleepMs;
        const char* text;
    } cases[] = {{0, "]正常，需要[0(ms)]"},       {10, "]正常，需要[10(ms)]"},
                 {11, "]比较耗时，需要[11(ms)]"}, {30, "]比较耗时，需要[30(ms)]"},
                 {31, "]严重耗时，需要[31(ms)]"}};
    ScreenCapture cap;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sleepMs);
        inst->m_nSleepMs = c.sleepMs;
        CMessage msg{};
        msg.event = 4000;
        inst->InstanceEntry(&msg);
        EXPECT_NE(cap.take().find(std::string("处理Msg[-4000") + c.text), std::string::npos);
    }
    // With the monitor off, handling a message prints no timing line.
    HuxSetTimeMonitor(0);
    CMessage msg{};
    msg.event = 4000;
    inst->InstanceEntry(&msg);
    EXPECT_EQ(cap.take().find("处理Msg["), std::string::npos);
    // The real clock is restored so later tests are not driven by this one.
    setWallClockForTest(nullptr);
}
