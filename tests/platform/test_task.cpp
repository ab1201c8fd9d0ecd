// Tasks, task manager, task numbers and task timers, driven directly on one thread
// (instances that are not running in an application task).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ext_log_detail.h"
#include "hux.h"
#include "hux_ext.h"

using namespace platformext::detail;

namespace
{

// Counts its polls; the poll and message results are chosen by the test.
class CountTask : public CTask
{
public:
    // Registers state 1 with both a message and a poll procedure; no other state has procedures,
    // so a task in state 0 fails messages.
    explicit CountTask(CInstExt* pInst, bool* pDeleted = nullptr) : CTask(pInst), m_pDeleted(pDeleted)
    {
        RegStateProc(1, CStateProc(static_cast<PMsgProc>(&CountTask::OnMsg),
                                   static_cast<PPollProc>(&CountTask::OnPoll)));
    }
    // Sets the caller's flag so a test can tell whether the manager deleted the task during a poll
    // or a message.
    ~CountTask() override
    {
        if (m_pDeleted != nullptr)
        {
            *m_pDeleted = true;
        }
    }
    const char* GetTaskType() override { return "CountTask"; }
    const char* GetStateName(u32 dwState) override { return dwState == 0 ? "IDLE" : "BUSY"; }
    u32 ReservedProc(void*) override { return 0; }
    // State 9 is the one that takes a task out of the poll set.
    bool IsNotNeedPoll() override { return GetState() == 9; }

    // Returns the result chosen by the test: 0, 1, 2 and other values lead to the success,
    // failure, delete and unknown texts checked in TaskMsg.
    u32 OnMsg(CMessage*) { return m_dwMsgResult; }
    // Counts each poll and returns the chosen result: the default 1 keeps the task and marks it
    // polled, 2 has the manager delete it, and 7 is reported as unknown.
    u32 OnPoll()
    {
        ++m_nPolls;
        return m_dwPollResult;
    }

    int m_nPolls = 0;
    u32 m_dwMsgResult = 0;
    u32 m_dwPollResult = 1;
    bool* m_pDeleted;
};

// Same behaviour under a different type name, for the type filters and the print requests.
class OtherTask : public CountTask
{
public:
    using CountTask::CountTask;
    const char* GetTaskType() override { return "OtherTask"; }
};

class TestInst : public CInstExt
{
public:
    const char* GetStateName() override { return "RUN"; }
};

// Four ordinary instances plus the daemon.
typedef CHuxApp<TestInst, 4> TestApp;

// An application object whose instances are set up but whose task never starts.
std::unique_ptr<TestApp> makeApp(u16 wAppId)
{
    auto app = std::make_unique<TestApp>();
    for (int i = 0; i <= 4; ++i)
    {
        // Index 0 is turned into DAEMON, so the daemon and instances 1 to 4 all get the
        // application id and the back pointer.
        const u16 wIns = i == 0 ? DAEMON : static_cast<u16>(i);
        auto* pInst = static_cast<CInstExt*>(app->InstanceAt(wIns));
        pInst->InitForApp(wAppId, wIns, 0);
        pInst->SetApp(app.get());
    }
    return app;
}

// A message as the application task would hand it over.
struct Msg
{
    CMessage msg{};
    std::vector<u8> body;
    // The body is copied into the vector so content stays valid as long as the Msg; a null pointer
    // or zero length leaves content and length at their zero values, and the length is narrowed to
    // u16.
    Msg(u16 wEvent, const void* p = nullptr, size_t len = 0)
    {
        msg.event = wEvent;
        if (p != nullptr && len > 0)
        {
            body.assign(static_cast<const u8*>(p), static_cast<const u8*>(p) + len);
            msg.content = body.data();
            msg.length = static_cast<u16>(len);
        }
    }
};

class ScreenCapture
{
public:
    ScreenCapture()
    {
        // Appends every screen line to the text until the destructor removes the observer.
        setScreenObserver([this](bool, const std::string& line) { m_text += line; });
    }
    ~ScreenCapture() { setScreenObserver(nullptr); }
    const std::string& text() const { return m_text; }
    bool has(const std::string& s) const { return m_text.find(s) != std::string::npos; }
    void clear() { m_text.clear(); }

private:
    std::string m_text;
};

}  // namespace

// The interval is 1000 ms divided by the number of started groups of 500 tasks: 501 tasks make 2
// groups, which gives 500 ms; 1001 make 3, which gives 333; 5000 make 10, which gives 100; 250000
// make 500, which gives 2. At 250001 there are 501 groups, the interval becomes 10 and a warning
// is shown.
TEST(TaskPoll, IntervalFollowsGroupsOf500)
{
    // The interval depends only on the poll set's size; one task object stands in for
    // every entry so a quarter of a million entries stay cheap.
    const struct
    {
        u32 n;
        u32 interval;
        bool warns;
    } cases[] = {{0, 1000, false},      {1, 1000, false},      {500, 1000, false},   {501, 500, false},
                 {1000, 500, false},    {1001, 333, false},    {5000, 100, false},   {249501, 2, false},
                 {250000, 2, false},    {250001, 10, true}};
    // Every key maps to this one object; only the number of entries affects the interval.
    CountTask stand(nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.n);
        // A new manager for each case, so the entries of earlier cases don't count.
        CTaskManager mng;
        for (u32 i = 1; i <= c.n; ++i)
        {
            mng.InsertTaskToMap(i, &stand);
            mng.AddPollTask(i);
        }
        ASSERT_EQ(mng.GetPollTaskNum(), c.n);
        // The capture starts after the set is filled, so only output from GetPollInterval is
        // checked for the warning.
        ScreenCapture cap;
        EXPECT_EQ(mng.GetPollInterval(), c.interval);
        EXPECT_EQ(cap.has("过大，分组达到"), c.warns);
        if (c.warns)
        {
            EXPECT_TRUE(cap.has("当前处理的事务量[250001]过大，分组达到[501], 可能出现异常\n"));
        }
    }
}

// 10,000 tasks form 20 groups, which gives a 50 ms interval.
TEST(TaskPoll, BudgetGrowsWithTheTimeBetweenTicks)
{
    CountTask stand(nullptr);
    CTaskManager mng;
    for (u32 i = 1; i <= 10000; ++i)
    {
        mng.InsertTaskToMap(i, &stand);
        mng.AddPollTask(i);
    }
    // First tick: the interval (50 ms) is the period; 10,000 x 50 / 1000 = 500.
    EXPECT_EQ(mng.PollBudget(1000), 500u);
    mng.PollTick(1000);
    const struct
    {
        u64 now;
        u32 budget;
    } cases[] = {{1000, 500}, {1010, 500}, {1100, 1000}, {1250, 2500}, {5000, 10000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(mng.PollBudget(c.now), c.budget);
    }
}

// With 600 tasks, one tick stops after 500 polls and logs that it broke off. The round counter
// stays at 0 until the next tick polls the remaining 100, after which every task carries round
// mark 1.
TEST(TaskPoll, TickStopsAfter500PollsAndTheNextTickPollsTheRest)
{
    auto inst = std::make_unique<TestInst>();
    std::vector<CountTask*> tasks;
    for (int i = 0; i < 600; ++i)
    {
        tasks.push_back(new CountTask(inst.get()));
        // State 1 has the poll procedure; the move also sets the poll count to -1.
        tasks.back()->NextState(1);
    }
    CTaskManager* mng = inst->GetTaskManager();
    ASSERT_EQ(mng->GetPollTaskNum(), 600u);
    ScreenCapture cap;
    mng->PollTick(10000);
    int polled = 0;
    for (auto* t : tasks)
    {
        polled += t->m_nPolls;
    }
    EXPECT_EQ(polled, 500);
    EXPECT_EQ(mng->GetSysPollRound(), 0u);
    EXPECT_TRUE(cap.has("单次轮询的业务执行次数大于[500], 跳出轮询\n"));

    // This tick polls only the 100 tasks left over, so each task ends up with exactly one poll.
    mng->PollTick(10000);
    for (auto* t : tasks)
    {
        EXPECT_EQ(t->m_nPolls, 1);
        EXPECT_EQ(t->GetPollRoundMark(), 1u);
        EXPECT_EQ(t->GetPollCount(), 0);   // -1 after NextState, +1 per poll
    }
    EXPECT_EQ(mng->GetSysPollRound(), 1u);

    // Round two polls everyone again.
    mng->PollTick(10000);
    mng->PollTick(10000);
    for (auto* t : tasks)
    {
        EXPECT_EQ(t->m_nPolls, 2);
    }
    // The test never deletes these tasks itself; EmptyTask clears them from the instance.
    inst->EmptyTask();
    EXPECT_EQ(inst->GetTaskNum(), 0u);
}

// The first tick leaves 100 tasks unpolled in round 0. Deleting 30, moving 20 to state 9 and
// adding 5 before the next tick must still end the round with each state-1 task polled once, the
// newcomers included, and the removed ones skipped.
TEST(TaskPoll, TasksThatLeaveOrJoinDuringARound)
{
    auto inst = std::make_unique<TestInst>();
    std::vector<CountTask*> tasks;
    for (int i = 0; i < 600; ++i)
    {
        tasks.push_back(new CountTask(inst.get()));
        tasks.back()->NextState(1);
    }
    CTaskManager* mng = inst->GetTaskManager();
    // Even on the first tick of a new manager, 500 tasks are polled, which the count of 100 below
    // relies on.
    mng->PollTick(1);
    std::vector<CountTask*> unpolled;
    for (auto* t : tasks)
    {
        if (t->m_nPolls == 0)
        {
            unpolled.push_back(t);
        }
    }
    ASSERT_EQ(unpolled.size(), 100u);
    // Mid-round: 30 unpolled tasks are deleted, 20 leave the poll set, 5 new ones join.
    for (int i = 0; i < 30; ++i)
    {
        // Removed from the test's list before deletion so the later loops never touch a freed
        // task.
        tasks.erase(std::find(tasks.begin(), tasks.end(), unpolled[i]));
        delete unpolled[i];
    }
    for (int i = 30; i < 50; ++i)
    {
        unpolled[i]->NextState(9);
    }
    std::vector<CountTask*> joined;
    for (int i = 0; i < 5; ++i)
    {
        joined.push_back(new CountTask(inst.get()));
        joined.back()->NextState(1);
        tasks.push_back(joined.back());
    }
    mng->PollTick(1);
    EXPECT_EQ(mng->GetSysPollRound(), 1u);
    for (auto* t : tasks)
    {
        // State-9 tasks were never polled, and all others, the five joiners too, were polled once.
        EXPECT_EQ(t->m_nPolls, t->GetState() == 9 ? 0 : 1);
    }
    // Deleting a third of the set compacts the list at the end of the next round; every
    // survivor is still polled exactly once per round afterwards.
    for (int i = 0; i < 200; ++i)
    {
        // Deleting from the end of the list removes the five joiners first.
        delete tasks.back();
        tasks.pop_back();
    }
    for (int round = 2; round <= 3; ++round)
    {
        // Ticks until the counter reaches the wanted round, however many ticks that takes.
        while (mng->GetSysPollRound() < static_cast<u32>(round))
        {
            mng->PollTick(1);
        }
        for (auto* t : tasks)
        {
            EXPECT_EQ(t->m_nPolls, t->GetState() == 9 ? 0 : round);
        }
    }
    inst->EmptyTask();
}

TEST(TaskPoll, RoundResetsAt10000)
{
    // With two tasks, each tick finishes a round. The counter wraps after 9999, so the marks go
    // 9999, 0, 1, and t1 ends with three polls.
    auto inst = std::make_unique<TestInst>();
    auto* t1 = new CountTask(inst.get());
    auto* t2 = new CountTask(inst.get());
    t1->NextState(1);
    t2->NextState(1);
    CTaskManager* mng = inst->GetTaskManager();
    mng->SetSysPollRound(9998);
    mng->PollTick(1);
    EXPECT_EQ(mng->GetSysPollRound(), 9999u);
    EXPECT_EQ(t1->GetPollRoundMark(), 9999u);
    mng->PollTick(2);
    EXPECT_EQ(mng->GetSysPollRound(), 0u);
    EXPECT_EQ(t1->GetPollRoundMark(), 0u);
    EXPECT_EQ(t2->GetPollRoundMark(), 0u);
    mng->PollTick(3);
    EXPECT_EQ(mng->GetSysPollRound(), 1u);
    EXPECT_EQ(t1->m_nPolls, 3);
}

// Result 2 deletes the task during the tick and logs that; result 7 is only logged as unknown.
TEST(TaskPoll, PollResultsDeleteOrReportUnknown)
{
    auto inst = std::make_unique<TestInst>();
    bool deleted = false;
    auto* doomed = new CountTask(inst.get(), &deleted);
    auto* odd = new CountTask(inst.get());
    doomed->NextState(1);
    odd->NextState(1);
    doomed->m_dwPollResult = 2;
    odd->m_dwPollResult = 7;
    ScreenCapture cap;
    inst->GetTaskManager()->PollTick(1);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(inst->GetTaskNum(), 1u);
    EXPECT_TRUE(cap.has("需要被删除\n"));
    EXPECT_TRUE(cap.has("轮询结果未知\n"));
    // An unknown result does not mark the task: it is polled again in the next round.
    EXPECT_EQ(odd->GetPollRoundMark(), 0u);
}

// Construction puts the task in the poll set. State 9 removes it while it stays registered, going
// back to state 1 returns it with poll count -1, and deletion removes it from both.
TEST(TaskPoll, StateWithoutPollingLeavesThePollSet)
{
    auto inst = std::make_unique<TestInst>();
    auto* t = new CountTask(inst.get());
    EXPECT_EQ(inst->GetPollTaskNum(), 1u);
    t->NextState(9);
    EXPECT_EQ(inst->GetPollTaskNum(), 0u);
    EXPECT_EQ(inst->GetTaskNum(), 1u);
    t->NextState(1);
    EXPECT_EQ(inst->GetPollTaskNum(), 1u);
    EXPECT_EQ(t->GetPollCount(), -1);
    delete t;
    EXPECT_EQ(inst->GetTaskNum(), 0u);
    EXPECT_EQ(inst->GetPollTaskNum(), 0u);
}

TEST(TaskMsg, ResultsOfTheMessageProcedure)
{
    auto inst = std::make_unique<TestInst>();
    const struct
    {
        u32 result;
        const char* text;
        bool deletes;
    } cases[] = {{0, "处理成功---msg[", false},
                 {1, "处理失败---msg[", false},
                 {2, "处理后需要删除---msg[", true},
                 {9, "处理结果未知---msg[", false}};
    // Each result logs its own text after the prefix of type and task number. Only result 2
    // deletes the task, so the test deletes the others itself.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.result);
        bool deleted = false;
        auto* t = new CountTask(inst.get(), &deleted);
        t->NextState(1);
        t->m_dwMsgResult = c.result;
        const std::string prefix = "事务[CountTask-" + std::to_string(t->GetTaskNO()) + "]";
        ScreenCapture cap;
        Msg m(4321);
        inst->ProcTaskMsg(t, &m.msg);
        EXPECT_TRUE(cap.has(prefix + c.text)) << cap.text();
        EXPECT_EQ(deleted, c.deletes);
        if (!deleted)
        {
            delete t;
        }
    }
    ScreenCapture cap;
    Msg m(4321);
    // A null task is only logged.
    inst->ProcTaskMsg(nullptr, &m.msg);
    EXPECT_TRUE(cap.has("pTask == NULL---msg[-4321]\n"));
    // A state without a message procedure fails.
    auto* idle = new CountTask(inst.get());
    EXPECT_EQ(idle->ProcMsg(&m.msg), 1u);
    delete idle;
}

TEST(TaskNumbers, NotReusedBeforeThePoolWraps)
{
    auto inst = std::make_unique<TestInst>();
    auto* first = new CountTask(inst.get());
    const u32 n = first->GetTaskNO();
    ASSERT_NE(n, 0u);
    delete first;
    auto* second = new CountTask(inst.get());
    // A freed number is not handed out again at once; the next task gets n + 1.
    EXPECT_EQ(second->GetTaskNO(), n + 1);
    delete second;

    CTaskNoPool& pool = CTaskNoPool::Instance();
    auto* held = new CountTask(inst.get());
    // SetNext sets where the search starts. Numbers already in use are skipped, as the held task's
    // number shows below.
    pool.SetNext(kTaskNoModulus - 1);
    EXPECT_EQ(pool.GenTaskNO(), kTaskNoModulus - 1);
    // Wraps to 1 and skips numbers in use.
    const u32 wrapped = pool.GenTaskNO();
    EXPECT_GE(wrapped, 1u);
    EXPECT_LT(wrapped, kTaskNoModulus - 1);
    // No task owns the two generated numbers, so both go back to the pool.
    pool.RevokeTaskNO(kTaskNoModulus - 1);
    pool.RevokeTaskNO(wrapped);
    pool.SetNext(held->GetTaskNO());
    EXPECT_EQ(pool.PeekNextTaskNO(), held->GetTaskNO() + 1);
    EXPECT_EQ(pool.GenTaskNO(), held->GetTaskNO() + 1);
    pool.RevokeTaskNO(held->GetTaskNO() + 1);
    delete held;
}

// With n revoked from the pool but still in the task map, the next task is given n and its
// registration fails. Deleting that task must leave n's owner in the map.
TEST(TaskNumbers, RefusedRegistrationDoesNotReleaseTheOwnersNumber)
{
    auto inst = std::make_unique<TestInst>();
    auto* owner = new CountTask(inst.get());
    const u32 n = owner->GetTaskNO();
    CTaskNoPool::Instance().RevokeTaskNO(n);   // the pool forgets it, the map still has it
    CTaskNoPool::Instance().SetNext(n);
    ScreenCapture cap;
    auto* clash = new CountTask(inst.get());
    EXPECT_TRUE(cap.has("注册的任务的任务号已经存在\n"));
    EXPECT_TRUE(cap.has("RegisterTask() Fail\n"));
    delete clash;
    EXPECT_EQ(inst->FindTask(n), owner);
    delete owner;
}

TEST(TaskTimers, IdsAreReusedPerPairFreedOnRevokeAndRunOut)
{
    CTaskTimerManager tm;
    ScreenCapture cap;
    // Each (task, user timer) pair maps to one inner id, and the first one is 50500. Asking again
    // for the same pair returns the same id and logs an overwrite.
    const TTaskTimerInfo a{7, 100};
    const u16 id = tm.GenTaskTimerID(a);
    EXPECT_EQ(id, 50500);
    EXPECT_EQ(tm.GenTaskTimerID(a), id);
    EXPECT_TRUE(cap.has("Task[7]-UserTimerID[-100],InnerTimerID[50500]已经存在，覆盖之前的定时器\n"));
    EXPECT_EQ(tm.InUseCount(), 1u);
    // Revoke returns the user timer id, and returns 0xFFFF once the inner id is no longer in use.
    EXPECT_EQ(tm.RevokeTaskTimerID(id), 100);
    EXPECT_EQ(tm.InUseCount(), 0u);
    EXPECT_EQ(tm.RevokeTaskTimerID(id), 0xFFFF);
    EXPECT_TRUE(cap.has("InnerTimerID[50500]不存在对应的UserTimerID\n"));
    EXPECT_EQ(tm.FindInnerTimerID(a), 0xFFFF);

    // The cursor moved on: the next id is 50501 although 50500 is free again.
    EXPECT_EQ(tm.GenTaskTimerID(TTaskTimerInfo{8, 1}), 50501);
    // 4499 more pairs bring the count in use to 4500, after which the next request fails with
    // 0xFFFF.
    for (u32 i = 1; i < 4500; ++i)
    {
        ASSERT_NE(tm.GenTaskTimerID(TTaskTimerInfo{1000 + i, 1}), 0xFFFF) << i;
    }
    EXPECT_EQ(tm.InUseCount(), 4500u);
    cap.clear();
    EXPECT_EQ(tm.GenTaskTimerID(TTaskTimerInfo{9, 9}), 0xFFFF);
    EXPECT_TRUE(cap.has("分配内部TIME_ID失败\n"));
}

TEST(TaskTimers, SetTaskTimerWithAllIdsInUseFailsWithItsText)
{
    auto inst = std::make_unique<TestInst>();
    CTaskTimerManager* tm = inst->GetTaskTimerManager();
    // Filling all 4500 inner ids makes SetTaskTimer fail with its text; killing a timer that was
    // never set is logged as invalid.
    for (u32 i = 0; i < 4500; ++i)
    {
        ASSERT_NE(tm->GenTaskTimerID(TTaskTimerInfo{5000 + i, 3}), 0xFFFF);
    }
    ScreenCapture cap;
    EXPECT_FALSE(inst->SetTaskTimer(77, 100, 42));
    EXPECT_TRUE(cap.has("无空闲InnerTimerID，设置Task[42]定时器失败[timerEvent:-77, timeIneterval:100]\n"));
    EXPECT_FALSE(inst->KillTaskTimer(78, 42));
    EXPECT_TRUE(cap.has("无效定时器Task[42][timerEvent:-78]\n"));
}

// Each inner event is driven directly through OnInnerMsg on an application whose task never runs,
// and each handled event returns 1.
TEST(InnerEvents, KillPrintTraceAndLevelsOnAnIdleApplication)
{
    auto app = makeApp(33);
    auto* daemon = static_cast<CInstExt*>(app->InstanceAt(DAEMON));
    auto* inst2 = static_cast<CInstExt*>(app->InstanceAt(2));
    auto* inst3 = static_cast<CInstExt*>(app->InstanceAt(3));
    bool deleted = false;
    auto* victim = new CountTask(inst3, &deleted);
    auto* other = new OtherTask(inst2);
    const u32 n = victim->GetTaskNO();
    ScreenCapture cap;

    // Print requests: every instance through the daemon, type filter, one task.
    Msg all(HUX_EXT_EVENT_PRINT_APP_TASK);
    EXPECT_EQ(daemon->OnInnerMsg(&all.msg), 1u);
    EXPECT_TRUE(cap.has("Task[CountTask-" + std::to_string(n) + "]"));
    EXPECT_TRUE(cap.has("Task[OtherTask-"));
    cap.clear();
    // The body is the type name with its terminating zero, 9 + 1 = 10 bytes.
    Msg typed(HUX_EXT_EVENT_PRINT_INST_TASK, "OtherTask", 10);
    EXPECT_EQ(inst2->OnInnerMsg(&typed.msg), 1u);
    EXPECT_TRUE(cap.has("【1】--- App[Unkown App-33], Inst[2], Task[OtherTask-"));
    cap.clear();
    // The task number travels as the raw bytes of a u32.
    Msg one(HUX_EXT_EVENT_PRINT_ONE_TASK, &n, sizeof n);
    EXPECT_EQ(daemon->OnInnerMsg(&one.msg), 1u);
    EXPECT_TRUE(cap.has("Inst[3], Task[CountTask-" + std::to_string(n) + "]"));

    // Kill through the daemon; an unknown number only logs.
    Msg kill(HUX_EXT_EVENT_KILL_TASK, &n, sizeof n);
    EXPECT_EQ(daemon->OnInnerMsg(&kill.msg), 1u);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(inst3->GetTaskNum(), 0u);
    cap.clear();
    // The same number a second time finds no task and only logs.
    EXPECT_EQ(daemon->OnInnerMsg(&kill.msg), 1u);
    EXPECT_TRUE(cap.has("不存在TaskNO[" + std::to_string(n) + "]的事务\n"));

    // Trace instance 3: it goes to 7, all others (daemon too) to 0.
    const u16 traced = 3;
    Msg trace(HUX_EXT_EVENT_TRACE_INST, &traced, sizeof traced);
    EXPECT_EQ(daemon->OnInnerMsg(&trace.msg), 1u);
    EXPECT_EQ(inst3->GetLogLev(), 7);
    EXPECT_EQ(inst2->GetLogLev(), 0);
    EXPECT_EQ(daemon->GetLogLev(), 0);

    // Daemon-only events reaching an ordinary instance are consumed without effect.
    const u8 lev = 5;
    Msg appLev(HUX_EXT_EVENT_SET_APP_LOG_LEV, &lev, 1);
    EXPECT_EQ(inst2->OnInnerMsg(&appLev.msg), 1u);
    EXPECT_EQ(inst2->GetLogLev(), 0);
    // Sent to the daemon, the application level reaches instances 1 to 4.
    EXPECT_EQ(daemon->OnInnerMsg(&appLev.msg), 1u);
    for (int i = 1; i <= 4; ++i)
    {
        EXPECT_EQ(static_cast<CInstExt*>(app->InstanceAt(static_cast<u16>(i)))->GetLogLev(), 5);
    }
    const u8 lev2 = 2;
    Msg instLev(HUX_EXT_EVENT_SET_LOG_LEV, &lev2, 1);
    EXPECT_EQ(inst2->OnInnerMsg(&instLev.msg), 1u);
    EXPECT_EQ(inst2->GetLogLev(), 2);
    EXPECT_TRUE(cap.has("-inst[2]的打印级别为[WARNING_LEV-2]\n"));

    // Instance states: busy instances get a line, idle ones are counted.
    inst2->NextState(4);
    cap.clear();
    Msg state(HUX_EXT_EVENT_PRINT_INST_STATE);
    EXPECT_EQ(daemon->OnInnerMsg(&state.msg), 1u);
    EXPECT_TRUE(cap.has("共有[4]个普通实例, 状态如下:\n"));
    EXPECT_TRUE(cap.has("    DAEMON实例状态: [RUN], tasknum[0]"));
    EXPECT_TRUE(cap.has("    实例[2]状态: [RUN], tasknum[1], polltasknum[1]"));
    EXPECT_TRUE(cap.has("    空闲实例数[3]个\n"));
    EXPECT_TRUE(cap.has("  事务定时器列表: \n"));
    // No event deleted this task, so the test deletes it.
    delete other;
}

// Events 50001 to 50011 are taken before PreProcMsg and NormalEntry are called, while the user
// event 1234 passes through both once.
TEST(InnerEvents, UserEventsInTheInnerRangeNeverReachPreProc)
{
    class SpyInst : public CInstExt
    {
    public:
        u32 PreProcMsg(CMessage* pMsg) override
        {
            seen.push_back(pMsg->event);
            return 0;
        }
        void NormalEntry(CMessage* pMsg) override { entries.push_back(pMsg->event); }
        std::vector<u16> seen;
        std::vector<u16> entries;
    };
    typedef CHuxApp<SpyInst, 1> SpyApp;
    auto app = std::make_unique<SpyApp>();
    auto* inst = static_cast<SpyInst*>(app->InstanceAt(1));
    inst->InitForApp(40, 1, 0);
    inst->SetApp(app.get());
    for (u16 ev = 50001; ev <= 50011; ++ev)
    {
        Msg m(ev);
        inst->InstanceEntry(&m.msg);
    }
    EXPECT_TRUE(inst->seen.empty());
    EXPECT_TRUE(inst->entries.empty());
    Msg user(1234);
    inst->InstanceEntry(&user.msg);
    ASSERT_EQ(inst->seen.size(), 1u);
    EXPECT_EQ(inst->entries, std::vector<u16>{1234});
}

TEST(TaskLists, TypeFilterOfMapsAndArrays)
{
    auto inst = std::make_unique<TestInst>();
    auto* c1 = new CountTask(inst.get());
    auto* c2 = new CountTask(inst.get());
    auto* o1 = new OtherTask(inst.get());
    const struct
    {
        const char* type;
        size_t count;
    } cases[] = {{nullptr, 3}, {"CTask", 3}, {"CountTask", 2}, {"OtherTask", 1}, {"Count", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type != nullptr ? c.type : "null");
        EXPECT_EQ(static_cast<size_t>(inst->GetTasksMap(c.type).GetSize()), c.count);
        EXPECT_EQ(inst->GetTasksArray(c.type).size(), c.count);
    }
    CTask* found = nullptr;
    EXPECT_TRUE(inst->GetTasksMap("OtherTask").Find(o1->GetTaskNO(), found));
    EXPECT_EQ(found, o1);
    EXPECT_EQ(inst->FindTask(c2->GetTaskNO()), c2);
    // 0 is never given as a task number, so FindTask returns null.
    EXPECT_EQ(inst->FindTask(0), nullptr);
    delete c1;
    delete c2;
    delete o1;
}
