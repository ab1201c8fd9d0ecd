// The task extension on a running platform: task timers through the platform's timer
// task, the poll tick, inner events posted by the debug commands, and HuxExtInit with
// its log task writing the files.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ext_log_detail.h"
#include "hux.h"

namespace fs = std::filesystem;
using namespace platformext::detail;

namespace
{

using Clock = std::chrono::steady_clock;

// Ports of this program: 23000 + a per-test offset below 50.
constexpr u16 kBasePort = 23000;
// Application id of the test application. runOn builds a destination as this id in the high 16
// bits and the instance number in the low 16 bits.
constexpr u16 kAppId = 201;
// User events of the test application.
constexpr u16 kEvRun = 1001;       // body: a function to run on the instance's task
// The test also uses kEvUserTimer + 1 (778), for a timer that is killed before it can fire.
constexpr u16 kEvUserTimer = 777;  // a task timer's user event

// Shared between the test thread and the application's task.
struct Shared
{
    // Guards both expiries and screen. cv is notified on every append to either one, so one waiter
    // can watch both.
    std::mutex m;
    std::condition_variable cv;
    // WorkInst::handle appends here for every message except kEvRun. The task number is 0 unless
    // the body is exactly 4 bytes.
    std::vector<std::pair<u16, u32>> expiries;   // user event, task number from the body
    // Collects only the lines the observer set in SetUp marks as screen lines. SetUp clears it for
    // each test.
    std::string screen;
};
Shared g_shared;

// A task that counts how often its instance's poll tick calls it. It has no message procedure.
class PollTask : public CTask
{
public:
    explicit PollTask(CInstExt* pInst) : CTask(pInst)
    {
        // State 1 gets no message procedure (nullptr) and OnPoll as its poll procedure.
        // NextState(1) puts the task there, so the poll tick reaches OnPoll.
        RegStateProc(1, CStateProc(nullptr, static_cast<PPollProc>(&PollTask::OnPoll)));
        NextState(1);
    }
    const char* GetTaskType() override { return "PollTask"; }
    const char* GetStateName(u32 s) override { return s == 1 ? "POLLING" : "IDLE"; }
    u32 ReservedProc(void*) override { return 0; }
    // Runs on the instance's task, while the test thread reads polls; that is why polls is atomic.
    u32 OnPoll()
    {
        ++polls;
        return 1;
    }
    std::atomic<int> polls{0};
};

// Both the normal and the daemon entry go through handle, so the tests need not know which one a
// message takes.
class WorkInst : public CInstExt
{
public:
    void NormalEntry(CMessage* pMsg) override { handle(pMsg); }
    void DaemonEntry(CMessage* pMsg) override { handle(pMsg); }

private:
    void handle(CMessage* pMsg)
    {
        // A kEvRun body is a pointer's bytes: the address of a std::function on runOn's stack.
        // That frame stays alive because runOn waits until the function has run. The length check
        // keeps other events with other bodies from being read as pointers.
        if (pMsg->event == kEvRun && pMsg->length == sizeof(void*))
        {
            std::function<void()>* fn = nullptr;
            memcpy(&fn, pMsg->content, sizeof fn);
            (*fn)();
            return;
        }
        // A task timer's expiry carries the task number as a 4-byte body. Any other length records
        // 0.
        u32 dwTaskNO = 0;
        if (pMsg->length == 4)
        {
            memcpy(&dwTaskNO, pMsg->content, 4);
        }
        std::lock_guard<std::mutex> lock(g_shared.m);
        g_shared.expiries.emplace_back(pMsg->event, dwTaskNO);
        g_shared.cv.notify_all();
    }
};

// Three instances; the tests use numbers 1 to 3.
typedef CHuxApp<WorkInst, 3> WorkApp;

// One platform and one extended application per test.
class ExtPlatform : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before HuxInit, replacing any value already in the environment (third argument 1).
        setenv("HUX_OUTPUT_CODESET", "UTF-8", 1);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The current test's index in this list picks its port. For example,
        // IdleInstanceDropsThePollTick is index 2, giving port 23002. A name not in the list keeps
        // 23040.
        static const char* const kTests[] = {
            "TaskTimerExpiryReachesTheUserWithItsEventAndTaskNumber",
            "PollTickPollsTasksOfABusyInstanceAndStopsWhenTheyAreGone", "IdleInstanceDropsThePollTick",
            "DebugCommandsPostInnerEvents", "ExtInitStartsTheLogTaskThatWritesTheFiles"};
        u16 port = kBasePort + 40;
        for (size_t i = 0; i < sizeof kTests / sizeof kTests[0]; ++i)
        {
            if (std::strcmp(kTests[i], info->name()) == 0)
            {
                port = static_cast<u16>(kBasePort + i);
            }
        }
        // Each test brings the platform up here and takes it down in TearDown.
        ASSERT_EQ(HuxInit(0, port, "itest_ext", 16, 256), 1);
        {
            std::lock_guard<std::mutex> lock(g_shared.m);
            g_shared.expiries.clear();
            g_shared.screen.clear();
        }
        // The observer gets a screen flag and a line. Only lines with the flag set are kept, and
        // each one wakes waitScreen.
        setScreenObserver([](bool screen, const std::string& line) {
            if (!screen)
            {
                return;
            }
            std::lock_guard<std::mutex> lock(g_shared.m);
            g_shared.screen += line;
            g_shared.cv.notify_all();
        });
        // The fixture owns the application object, created after HuxInit. CreateHuxApp starts its
        // task.
        m_app = std::make_unique<WorkApp>();
        ASSERT_TRUE(CreateHuxApp(m_app.get(), "ExtApp", kAppId, 100, 1000, 0));
        huxextlog(3);
    }
    void TearDown() override
    {
        // The observer is removed before the platform goes down.
        setScreenObserver(nullptr);
        HuxQuit();
        // The application task has ended with HUX_QUIT; the object (and its tasks) go now.
        m_app.reset();
    }

    // The cast holds because WorkApp builds its instances as WorkInst.
    WorkInst* inst(u16 wIns) { return static_cast<WorkInst*>(m_app->InstanceAt(wIns)); }

    // Runs fn on the instance's own task and waits for it.
    void runOn(u16 wIns, const std::function<void()>& fn)
    {
        // Locals of this frame, signalled from the application's task. They stay valid because
        // this frame waits for done.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::function<void()> wrapped = [&] {
            fn();
            std::lock_guard<std::mutex> lock(m);
            done = true;
            cv.notify_all();
        };
        // The message body is the value of p itself (sizeof p bytes), which is what handle checks
        // for and copies back.
        std::function<void()>* p = &wrapped;
        // For example, wIns 2 gives (201 << 16) | 2 = 0x00C90002.
        ASSERT_EQ(HuxPost((static_cast<u32>(kAppId) << 16) | wIns, kEvRun, &p, sizeof p, 0, INS_BY_ALIAS, 0, 0), 0);
        std::unique_lock<std::mutex> lock(m);
        // Waits at most 5 seconds.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; }));
    }

    // Searches the whole screen text gathered since SetUp, so a match may span several lines.
    // Returns false after ms milliseconds.
    bool waitScreen(const std::string& text, int ms = 3000)
    {
        std::unique_lock<std::mutex> lock(g_shared.m);
        return g_shared.cv.wait_for(lock, std::chrono::milliseconds(ms),
                                    [&] { return g_shared.screen.find(text) != std::string::npos; });
    }

    std::unique_ptr<WorkApp> m_app;
};

}  // namespace

TEST_F(ExtPlatform, TaskTimerExpiryReachesTheUserWithItsEventAndTaskNumber)
{
    PollTask* task = nullptr;
    bool setTwice = false;
    // On instance 1's task: the instance enters state 1, a task is made, and the same timer event
    // is set first for 2000 ms and then for 150 ms.
    runOn(1, [&] {
        inst(1)->NextState(1);
        task = new PollTask(inst(1));
        setTwice = task->SetTimer(kEvUserTimer, 2000) && task->SetTimer(kEvUserTimer, 150);
    });
    ASSERT_TRUE(setTwice);
    // The screen line expected when a timer event is set a second time.
    EXPECT_TRUE(waitScreen("已经存在，覆盖之前的定时器"));
    {
        std::unique_lock<std::mutex> lock(g_shared.m);
        // Only the 150 ms setting can have fired within 3 seconds. Its body carries the task's
        // number.
        ASSERT_TRUE(g_shared.cv.wait_for(lock, std::chrono::seconds(3), [] { return !g_shared.expiries.empty(); }));
        EXPECT_EQ(g_shared.expiries[0].first, kEvUserTimer);
        EXPECT_EQ(g_shared.expiries[0].second, task->GetTaskNO());
    }
    // Fires once: the second setting replaced the first, and the id is free again.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // 99 shows whether the lambda ran. The count is read on the instance's own task.
    u32 inUse = 99;
    runOn(1, [&] { inUse = inst(1)->GetTaskTimerManager()->InUseCount(); });
    EXPECT_EQ(inUse, 0u);
    {
        std::lock_guard<std::mutex> lock(g_shared.m);
        EXPECT_EQ(g_shared.expiries.size(), 1u);
    }
    // A killed task timer never arrives.
    bool killed = false;
    // Timer 778 is set for 200 ms and killed at once. 500 ms later, the one earlier expiry is
    // still the only one.
    runOn(1, [&] { killed = task->SetTimer(kEvUserTimer + 1, 200) && task->KillTimer(kEvUserTimer + 1); });
    EXPECT_TRUE(killed);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::lock_guard<std::mutex> lock(g_shared.m);
    EXPECT_EQ(g_shared.expiries.size(), 1u);
}

TEST_F(ExtPlatform, PollTickPollsTasksOfABusyInstanceAndStopsWhenTheyAreGone)
{
    std::vector<PollTask*> tasks;
    // Instance 2 enters state 1 and gets three poll tasks in the same run.
    runOn(2, [&] {
        inst(2)->NextState(1);
        for (int i = 0; i < 3; ++i)
        {
            tasks.push_back(new PollTask(inst(2)));
        }
    });
    // The first tick comes after one interval (1000 ms for three tasks).
    const auto end = Clock::now() + std::chrono::seconds(4);
    // Waits up to 4 seconds for the last task's second poll. With 1000 ms between ticks, this
    // takes about 2 seconds.
    while (Clock::now() < end && tasks[2]->polls.load() < 2)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto* t : tasks)
    {
        EXPECT_GE(t->polls.load(), 2);
    }
    bool running = false;
    // The flag is read before EmptyTask removes the tasks. A later run shows that the tick stopped
    // once no tasks were left.
    runOn(2, [&] {
        running = inst(2)->IsPollTimerRunning();
        inst(2)->EmptyTask();
    });
    EXPECT_TRUE(running);
    bool after = true;
    runOn(2, [&] { after = inst(2)->IsPollTimerRunning(); });
    EXPECT_FALSE(after);
}

TEST_F(ExtPlatform, IdleInstanceDropsThePollTick)
{
    PollTask* task = nullptr;
    runOn(3, [&] { task = new PollTask(inst(3)); });   // instance 3 stays in state 0
    // The tick still reaches instance 3 in state 0, which prints this line. OnPoll is never
    // called, so polls stays 0.
    EXPECT_TRUE(waitScreen("在IDLE状态收到事务轮询消息Msg[", 3000));
    EXPECT_EQ(task->polls.load(), 0);
}

TEST_F(ExtPlatform, DebugCommandsPostInnerEvents)
{
    std::vector<u32> numbers;
    runOn(1, [&] {
        // Instance 1 enters state 5 with two tasks. Their numbers are used by the debug commands
        // below.
        inst(1)->NextState(5);
        for (int i = 0; i < 2; ++i)
        {
            numbers.push_back((new PollTask(inst(1)))->GetTaskNO());
        }
    });
    // First only instance 1 is set to level 6, then all instances to 4. Reading instance 1's level
    // afterwards shows the second setting reached it.
    EXPECT_EQ(HuxSetLogLev(6, kAppId, 1), 0);
    EXPECT_TRUE(waitScreen("-inst[1]的打印级别为[TIMER_LEV-6]\n"));
    EXPECT_EQ(HuxSetLogLev(4, kAppId, 0), 0);
    EXPECT_TRUE(waitScreen("设置app[ExtApp]所有实例的打印级别为[EVENT_LEV-4]\n"));
    u8 lev1 = 0;
    runOn(3, [&] { lev1 = inst(1)->GetLogLev(); });
    EXPECT_EQ(lev1, 4);

    // The print commands post to the instance. Their output arrives on the screen later and is
    // matched by task number.
    EXPECT_EQ(HuxPrintTask(kAppId, 0, nullptr), 0);
    EXPECT_TRUE(waitScreen("Task[PollTask-" + std::to_string(numbers[1]) + "]"));
    EXPECT_EQ(HuxPrintPollTask(kAppId, 1, "PollTask"), 0);
    EXPECT_TRUE(waitScreen("【2】--- App[ExtApp-201], Inst[1], Task[PollTask-"));
    EXPECT_EQ(HuxPrintOneTask(numbers[0], kAppId, 0), 0);
    EXPECT_TRUE(waitScreen("Task[PollTask-" + std::to_string(numbers[0]) + "], CreateTime["));

    // Killing numbers[0] leaves instance 1 with one task. HuxInstState then reports it with two
    // idle instances. A second kill of the same number gets the not-found line.
    EXPECT_EQ(HuxKillTask(numbers[0], kAppId, 0), 0);
    EXPECT_EQ(HuxInstState(kAppId), 0);
    EXPECT_TRUE(waitScreen("    实例[1]状态: [NA], tasknum[1], polltasknum[1]"));
    EXPECT_TRUE(waitScreen("    空闲实例数[2]个\n"));
    EXPECT_EQ(HuxKillTask(numbers[0], kAppId, 1), 0);
    EXPECT_TRUE(waitScreen("不存在TaskNO[" + std::to_string(numbers[0]) + "]的事务\n"));
}

TEST_F(ExtPlatform, ExtInitStartsTheLogTaskThatWritesTheFiles)
{
    // mkdtemp replaces the XXXXXX in tmpl in place and returns it.
    char tmpl[] = "/tmp/itestextXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    THuxExtParam p;
    // The run directory is given with a backslash. The checks below read dir + "/run", so the
    // lines must end up at that path.
    p.strRunLogDir = dir + "\\run";
    p.strErrLogDir = dir + "/err";
    p.byRunLogLev = 5;
    ASSERT_TRUE(HuxExtInit(p));
    // A repeated call still returns true.
    ASSERT_TRUE(HuxExtInit(p));   // second call only reports
    // With byRunLogLev 5, the WARNING line is expected in both logs, the EVENT line only in the
    // run log.
    ExtModLog(HUXEXT_LOG_MOD, WARNING_LEV, "to both files\n");
    ExtModLog(HUXEXT_LOG_MOD, EVENT_LEV, "to the run log\n");
    // Joins every file of a directory. The error_code overload gives an empty string, not an
    // exception, for a directory not yet made.
    auto text = [](const std::string& d) {
        std::string all;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(d, ec))
        {
            std::ifstream in(e.path());
            all += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    };
    const auto end = Clock::now() + std::chrono::seconds(3);
    // The log task writes asynchronously, so this polls for up to 3 seconds.
    while (Clock::now() < end && text(dir + "/run").find("to the run log") == std::string::npos)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(text(dir + "/run").find("[HUXEXT][WARNING_LEV]ThreadId["), std::string::npos);
    EXPECT_NE(text(dir + "/run").find("to the run log"), std::string::npos);
    EXPECT_NE(text(dir + "/err").find("to both files"), std::string::npos);
    EXPECT_EQ(text(dir + "/err").find("to the run log"), std::string::npos);
    // HuxExtQuit stops the log task after the quit line and takes the platform down.
    HuxExtQuit();
    // HuxExtQuit also leaves the platform uninitialised.
    EXPECT_EQ(IsHuxInitd(), 0);
    EXPECT_NE(text(dir + "/run").find("huxext quit\n"), std::string::npos);
    std::error_code ec;
    // error_code form: a failed removal does not throw.
    fs::remove_all(dir, ec);
}
