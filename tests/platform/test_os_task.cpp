// Tasks, priority bands, affinity, suspension and the task registry.
#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os_layer.h"
#include "os_print.h"
#include "test_support_report.h"

namespace {

using testsupport::ReportCapture;

// A task body that blocks until its gate semaphore is given.
struct Gate
{
    SEMHANDLE sem = nullptr;
    // The thread id as seen from inside the task; it is atomic because the task thread writes it.
    std::atomic<u32> tid{0};
    // 0 before the task runs, 1 while it waits at the gate, 2 after it has passed.
    std::atomic<int> stage{0};
    // Count 0 with a maximum of 1, so waitAtGate blocks in HuxSemTake until finish gives the
    // semaphore.
    Gate() { HuxSemCCreate(&sem, 0, 1); }
    ~Gate() { HuxSemDelete(sem); }
};

void *waitAtGate(void *p)
{
    auto *gate = static_cast<Gate *>(p);
    gate->tid = HuxTaskSelfID();
    gate->stage = 1;
    HuxSemTake(gate->sem);
    gate->stage = 2;
    return nullptr;
}

TASKHANDLE startGated(Gate &gate, u8 priority = 120, u32 *tid = nullptr)
{
    // Runs waitAtGate with the gate as its parameter on a 20480-byte stack; tid, if given,
    // receives the new thread's id.
    TASKHANDLE h = HuxTaskCreate(waitAtGate, "gated", priority, 20480, &gate, 0, tid);
    return h;
}

void finish(Gate &gate, TASKHANDLE h)
{
    // The give has to come before the wait, or the task never leaves the gate and taskWait fails
    // after 5000 ms; the handle is closed last, once the thread has ended.
    HuxSemGive(gate.sem);
    EXPECT_TRUE(platform::taskWait(h, 5000));
    platform::taskHandleClose(h);
}

TEST(OsTask, CreateRunsEntryWithParameterAndReportsThreadId)
{
    Gate gate;
    u32 tid = 0;
    TASKHANDLE h = startGated(gate, 120, &tid);
    ASSERT_NE(h, nullptr);
    // Polls until the task has stored its own id, so the comparisons below read a value that was
    // written.
    while (gate.stage.load() == 0) {
        HuxTaskDelay(1);
    }
    // The id from the out parameter matches the one the task reports for itself and differs from
    // the caller's.
    EXPECT_EQ(tid, gate.tid.load());
    EXPECT_EQ(platform::taskIdOf(h), tid);
    EXPECT_NE(tid, HuxTaskSelfID());
    EXPECT_TRUE(HuxTaskHandleVerify(h));
    finish(gate, h);
    EXPECT_EQ(gate.stage.load(), 2);
}

TEST(OsTask, HandleVerifyIsZeroOnceTheThreadEnded)
{
    Gate gate;
    TASKHANDLE h = startGated(gate);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(HuxTaskHandleVerify(h));
    HuxSemGive(gate.sem);
    ASSERT_TRUE(platform::taskWait(h, 5000));
    // Once the thread has ended the handle no longer verifies, but it still has to be closed.
    EXPECT_FALSE(HuxTaskHandleVerify(h));
    EXPECT_FALSE(HuxTaskHandleVerify(nullptr));
    platform::taskHandleClose(h);
}

TEST(OsTask, NullEntryGivesNoTask)
{
    EXPECT_EQ(HuxTaskCreate(nullptr, "x", 120, 0, nullptr, 0, nullptr), nullptr);
}

TEST(OsTask, PriorityMapsToBandsBothWays)
{
    struct Case
    {
        u8 set;
        u8 got;
    } cases[] = {{0, 0},     {49, 0},    {50, 50},   {99, 50},   {100, 100}, {119, 100}, {120, 120},
                 {130, 120}, {149, 120}, {150, 150}, {199, 150}, {200, 200}, {255, 200}};
    Gate gate;
    TASKHANDLE h = startGated(gate);
    ASSERT_NE(h, nullptr);
    // Each value maps down to the highest band not above it; the bands are 0, 50, 100, 120, 150
    // and 200, so 130 reads back as 120 and 255 as 200.
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.set));
        EXPECT_EQ(platform::priorityBandOf(c.set), c.got);
        // The same task is moved through every case, so each readback checks the band that was
        // just set.
        ASSERT_TRUE(HuxTaskSetPriority(h, c.set));
        u8 got = 1;
        ASSERT_TRUE(HuxTaskGetPriority(h, &got));
        EXPECT_EQ(got, c.got);
    }
    EXPECT_FALSE(HuxTaskGetPriority(h, nullptr));
    finish(gate, h);
}

TEST(OsTask, CreationBandIsReadBackAndCarriedByNice)
{
    struct Case
    {
        u8 priority;
        u8 band;
        int nice;
    } cases[] = {{0, 0, -15}, {130, 120, 0}, {255, 200, 15}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.priority));
        Gate gate;
        u32 tid = 0;
        TASKHANDLE h = startGated(gate, c.priority, &tid);
        ASSERT_NE(h, nullptr);
        u8 got = 1;
        ASSERT_TRUE(HuxTaskGetPriority(h, &got));
        EXPECT_EQ(got, c.band);
        // Priority 0 maps to nice -15, 130 to 0 and 255 to 15, and the new thread starts with that
        // nice value.
        EXPECT_EQ(platform::niceOfPriority(c.priority), c.nice);
        // getpriority can return -1 as a real nice value, so errno is cleared before the call.
        errno = 0;
        int nice = getpriority(PRIO_PROCESS, tid);
        if (c.nice >= 0) {
            // Less urgency is always allowed.
            EXPECT_EQ(nice, c.nice);
        } else {
            // More urgency may be clamped to what the host allows, never below the request.
            EXPECT_GE(nice, c.nice);
            EXPECT_LE(nice, 0);
        }
        finish(gate, h);
    }
}

void *exitEarly(void *p)
{
    auto *stage = static_cast<std::atomic<int> *>(p);
    stage->store(1);
    // HuxTaskExit does not return, so stage never reaches 2.
    HuxTaskExit();
    stage->store(2);
    return nullptr;
}

TEST(OsTask, ExitEndsTheCallingThreadAtOnce)
{
    std::atomic<int> stage{0};
    TASKHANDLE h = HuxTaskCreate(exitEarly, "exit", 120, 0, &stage, 0, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(platform::taskWait(h, 5000));
    EXPECT_EQ(stage.load(), 1);
    EXPECT_FALSE(HuxTaskHandleVerify(h));
    platform::taskHandleClose(h);
}

struct SuspendProbe
{
    std::atomic<int> stage{0};
    // The task writes this only after it has been resumed.
    std::atomic<BOOL32> suspendResult{0};
};

void *suspendSelf(void *p)
{
    auto *probe = static_cast<SuspendProbe *>(p);
    probe->stage = 1;
    // A null handle suspends the calling task itself.
    probe->suspendResult = HuxTaskSuspend(nullptr);
    probe->stage = 2;
    return nullptr;
}

TEST(OsTask, SuspendedTaskWaitsForResume)
{
    SuspendProbe probe;
    TASKHANDLE h = HuxTaskCreate(suspendSelf, "susp", 120, 0, &probe, 0, nullptr);
    ASSERT_NE(h, nullptr);
    while (probe.stage.load() == 0) {
        HuxTaskDelay(1);
    }
    // Waiting 50 ms more after stage 1 shows the task stays suspended and is not just running
    // slowly.
    HuxTaskDelay(50);
    EXPECT_EQ(probe.stage.load(), 1);
    EXPECT_TRUE(HuxTaskResume(h));
    ASSERT_TRUE(platform::taskWait(h, 5000));
    EXPECT_EQ(probe.stage.load(), 2);
    EXPECT_TRUE(probe.suspendResult.load());
    platform::taskHandleClose(h);
}

TEST(OsTask, AnotherThreadCanBeNeitherSuspendedNorTerminated)
{
    ReportCapture capture;
    Gate gate;
    TASKHANDLE h = startGated(gate);
    ASSERT_NE(h, nullptr);
    // A task other than the caller can be neither suspended nor terminated; each refusal reports
    // one line, the second about termination, and the task stays alive.
    EXPECT_FALSE(HuxTaskSuspend(h));
    EXPECT_FALSE(HuxTaskTerminate(h));
    EXPECT_TRUE(HuxTaskHandleVerify(h));
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("cannot be terminated"), std::string::npos);
    finish(gate, h);
    // finish closed the handle, so the variable is cleared here.
    h = nullptr;
    EXPECT_FALSE(HuxTaskTerminate(nullptr));
}

TEST(OsTask, TerminatingAnEndedTaskSucceeds)
{
    Gate gate;
    TASKHANDLE h = startGated(gate);
    ASSERT_NE(h, nullptr);
    HuxSemGive(gate.sem);
    ASSERT_TRUE(platform::taskWait(h, 5000));
    // A task whose thread has already ended can be terminated without an error.
    EXPECT_TRUE(HuxTaskTerminate(h));
    platform::taskHandleClose(h);
}

TEST(OsTask, SelfHandleIsAliveAndNamesTheCaller)
{
    TASKHANDLE h = HuxTaskSelfHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(HuxTaskHandleVerify(h));
    // The self handle carries the calling thread's kernel id, the same value gettid returns.
    EXPECT_EQ(platform::taskIdOf(h), static_cast<u32>(syscall(SYS_gettid)));
    EXPECT_EQ(HuxTaskSelfID(), static_cast<u32>(syscall(SYS_gettid)));
    // A thread waiting for its own end can only time out, so taskWait returns false after 10 ms.
    EXPECT_FALSE(platform::taskWait(h, 10));
    // The self handle still has to be closed like any other handle.
    platform::taskHandleClose(h);
}

TEST(OsTask, DelaySleepsAtLeastTheTime)
{
    u32 start = HuxTickGet();
    HuxTaskDelay(30);
    // 29 allows one tick of rounding.
    EXPECT_GE(HuxTickGet() - start, 29u);
}

// ---- affinity ----

cpu_set_t currentMask(pid_t tid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A tid of 0 reads the mask of the calling thread.
    sched_getaffinity(tid, sizeof(set), &set);
    return set;
}

void setAllThreads(const cpu_set_t &set)
{
    DIR *dir = opendir("/proc/self/task");
    while (struct dirent *ent = readdir(dir)) {
        // Skips the . and .. entries; every other entry names one thread of the process, and that
        // thread gets the mask.
        if (ent->d_name[0] != '.') {
            sched_setaffinity(static_cast<pid_t>(atoi(ent->d_name)), sizeof(set), &set);
        }
    }
    closedir(dir);
}

TEST(OsTask, AffinityRefusesBadCpuAndKind)
{
    ReportCapture capture;
    // CPU 32 fails the range check and kind 2 is refused; each refusal reports one line.
    EXPECT_FALSE(HuxTaskSetAffinity(nullptr, 32, HUX_AFFINITY_THREAD));
    EXPECT_FALSE(HuxTaskSetAffinity(nullptr, 0, 2));
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "hux:HuxTaskSetAffinity set dwCpuId is too big! dwCpuId=32\n");
    EXPECT_EQ(lines[1], "hux:HuxTaskSetAffinity set tasktype error! byTaskType=2\n");
}

TEST(OsTask, ThreadAffinityBindsOneCpu)
{
    Gate gate;
    u32 tid = 0;
    TASKHANDLE h = startGated(gate, 120, &tid);
    ASSERT_NE(h, nullptr);
    // Pins the gated task to CPU 0, after which its mask holds that CPU alone.
    ASSERT_TRUE(HuxTaskSetAffinity(h, 0, HUX_AFFINITY_THREAD));
    cpu_set_t set = currentMask(static_cast<pid_t>(tid));
    EXPECT_EQ(CPU_COUNT(&set), 1);
    EXPECT_TRUE(CPU_ISSET(0, &set));
    finish(gate, h);
}

TEST(OsTask, ThreadAffinityToAMissingCpuFailsWithTheLine)
{
    // CPU 31 passes the range check, but it must be missing for the set call to fail, so hosts
    // with 32 or more configured CPUs skip this test.
    if (sysconf(_SC_NPROCESSORS_CONF) >= 32) {
        GTEST_SKIP() << "host has CPU 31";
    }
    ReportCapture capture;
    EXPECT_FALSE(HuxTaskSetAffinity(nullptr, 31, HUX_AFFINITY_THREAD));
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Only the prefix is checked, because the error number after it depends on the host.
    EXPECT_EQ(lines[0].rfind("hux:HuxTaskSetAffinity set ThreadAffinityMask Failed! WSAGetLastError=", 0), 0u);
}

TEST(OsTask, ProcessAffinityBindsEveryThread)
{
    cpu_set_t original = currentMask(0);
    Gate gate;
    u32 tid = 0;
    TASKHANDLE h = startGated(gate, 120, &tid);
    ASSERT_NE(h, nullptr);
    // The process kind applies CPU 0 to every thread, including the gated task created before the
    // call.
    ASSERT_TRUE(HuxTaskSetAffinity(nullptr, 0, HUX_AFFINITY_PROCESS));
    cpu_set_t mine = currentMask(0);
    cpu_set_t other = currentMask(static_cast<pid_t>(tid));
    EXPECT_EQ(CPU_COUNT(&mine), 1);
    EXPECT_EQ(CPU_COUNT(&other), 1);
    EXPECT_TRUE(CPU_ISSET(0, &other));
    // Puts the original mask back on all threads so later tests are not pinned to CPU 0.
    setAllThreads(original);
    finish(gate, h);
}

// ---- registry ----

TEST(OsTaskRegistry, NameOf40CharactersIsRefused39Stored)
{
    // A local registry, so its count starts at 0 whatever the process-wide one holds.
    CTaskRegistry reg;
    std::string name39(39, 'a');
    std::string name40(40, 'b');
    // A 40-character name is refused and leaves nothing registered, while a 39-character name is
    // stored unchanged.
    EXPECT_FALSE(reg.Register(nullptr, 1, name40.c_str()));
    EXPECT_EQ(reg.Count(), 0u);
    EXPECT_TRUE(reg.Register(nullptr, 2, name39.c_str()));
    TTaskRegInfo info;
    ASSERT_TRUE(reg.First(&info));
    EXPECT_EQ(info.dwTaskId, 2u);
    EXPECT_EQ(std::string(info.szName), name39);
}

TEST(OsTaskRegistry, NewestFirstAndNextAfter)
{
    CTaskRegistry reg;
    for (u32 id = 1; id <= 3; ++id) {
        ASSERT_TRUE(reg.Register(nullptr, id, ("t" + std::to_string(id)).c_str()));
    }
    TTaskRegInfo info;
    // First returns the newest entry and NextAfter steps to older ones; it fails after the oldest
    // entry and for an unknown id.
    ASSERT_TRUE(reg.First(&info));
    EXPECT_EQ(info.dwTaskId, 3u);
    ASSERT_TRUE(reg.NextAfter(3, &info));
    EXPECT_EQ(info.dwTaskId, 2u);
    EXPECT_STREQ(info.szName, "t2");
    ASSERT_TRUE(reg.NextAfter(2, &info));
    EXPECT_EQ(info.dwTaskId, 1u);
    EXPECT_FALSE(reg.NextAfter(1, &info));
    EXPECT_FALSE(reg.NextAfter(99, &info));
    EXPECT_FALSE(reg.Unregister(99));
}

TEST(OsTaskRegistry, IteratingWhileUnregisteringVisitsEveryEntryOnce)
{
    CTaskRegistry reg;
    for (u32 id = 1; id <= 5; ++id) {
        ASSERT_TRUE(reg.Register(nullptr, id * 10, "t"));
    }
    std::vector<u32> seen;
    TTaskRegInfo info;
    BOOL32 more = reg.First(&info);
    while (more) {
        seen.push_back(info.dwTaskId);
        u32 id = info.dwTaskId;
        // NextAfter has to run before Unregister, because an id that has been removed can no
        // longer be found to step past.
        more = reg.NextAfter(id, &info);
        EXPECT_TRUE(reg.Unregister(id));
    }
    EXPECT_EQ(seen, (std::vector<u32>{50, 40, 30, 20, 10}));
    EXPECT_EQ(reg.Count(), 0u);
    EXPECT_FALSE(reg.First(&info));
}

TEST(OsTaskRegistry, CopiedHandleOutlivesTheEntry)
{
    CTaskRegistry reg;
    Gate gate;
    u32 tid = 0;
    TASKHANDLE h = startGated(gate, 120, &tid);
    ASSERT_NE(h, nullptr);
    // The registry takes h itself, so the test never closes h; Unregister does.
    ASSERT_TRUE(reg.Register(h, tid, "gated"));
    TTaskRegInfo info;
    ASSERT_TRUE(reg.First(&info));
    ASSERT_TRUE(reg.Unregister(tid)); // closes the registry's reference
    // First handed out its own handle in info.hTask, which stays valid after the entry is gone and
    // must be closed by the caller.
    EXPECT_TRUE(HuxTaskHandleVerify(info.hTask));
    HuxSemGive(gate.sem);
    EXPECT_TRUE(platform::taskWait(info.hTask, 5000));
    platform::taskHandleClose(info.hTask);
}

TEST(OsTaskRegistry, RealTimeBandsForRegisteredTasks)
{
    Gate logGate, otherGate;
    u32 logTid = 0, otherTid = 0;
    TASKHANDLE logTask = startGated(logGate, 120, &logTid);
    TASKHANDLE otherTask = startGated(otherGate, 120, &otherTid);
    ASSERT_NE(logTask, nullptr);
    ASSERT_NE(otherTask, nullptr);
    // The process-wide registry is used here because HuxSetPriRealTime works on it.
    CTaskRegistry &reg = platform::taskRegistry();
    // Duplicated handles are registered, so Unregister closes the copies and finish can still use
    // the originals.
    ASSERT_TRUE(reg.Register(platform::taskHandleDup(logTask), logTid, "HuxLogTask"));
    ASSERT_TRUE(reg.Register(platform::taskHandleDup(otherTask), otherTid, "HuxDispatchTask"));
    // The task registered as HuxLogTask ends in band 200, and the one registered as
    // HuxDispatchTask ends in band 0.
    HuxSetPriRealTime();
    u8 pri = 1;
    ASSERT_TRUE(HuxTaskGetPriority(logTask, &pri));
    EXPECT_EQ(pri, 200);
    ASSERT_TRUE(HuxTaskGetPriority(otherTask, &pri));
    EXPECT_EQ(pri, 0);
    // The entries are removed before the threads end, so the shared registry keeps none of them
    // for later tests.
    EXPECT_TRUE(reg.Unregister(logTid));
    EXPECT_TRUE(reg.Unregister(otherTid));
    finish(logGate, logTask);
    finish(otherGate, otherTask);
}

} // namespace
