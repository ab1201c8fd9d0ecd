// Tasks of the extension: one instance with 1,000, 10,000 and 250,000 tasks in the poll
// set, task creation and deletion, and task timers. Prints its figures.
//
// 1. Poll ticks driven directly with a simulated clock that advances by the period a
//    tick really gets on the platform (GetPollInterval, but never less than the 100 ms
//    step of the platform's timers): median cost of one tick, ticks per round, the
//    time for every task to be polled once and the share of one core the ticks use.
// 2. The same poll set on a running platform: the instance's poll timer drives the ticks
//    for a few seconds; rounds per second and the share of one core spent in ticks.
// 3. Task creation plus deletion per second (one instance, no platform running).
// 4. Task timers set and expired per second on a running platform (4,500 inner timer ids
//    per instance, so each cycle sets 4,500 timers of 0 ms and waits for all expiries).
//
// usage: bench_tasks [max tasks, default 250000] [direct: only part 1]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ext_log_detail.h"
#include "hux.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr u16 kAppId = 210;
constexpr u16 kEvRun = 1001;
constexpr u16 kEvTimer = 2001;
// The platform's timer step: a tick asked for less arrives after about this much.
constexpr u64 kTimerStepMs = 100;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

long rssKB()
{
    std::ifstream in("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    in >> pages >> resident;
    return resident * 4;
}

class BenchTask : public CTask
{
public:
    explicit BenchTask(CInstExt* pInst) : CTask(pInst)
    {
        RegStateProc(1, CStateProc(nullptr, static_cast<PPollProc>(&BenchTask::OnPoll)));
        NextState(1);
    }
    const char* GetTaskType() override { return "BenchTask"; }
    const char* GetStateName(u32) override { return "POLL"; }
    u32 ReservedProc(void*) override { return 0; }
    u32 OnPoll()
    {
        ++m_dwPolls;
        return 1;
    }
    u32 m_dwPolls = 0;
};

std::atomic<u32> g_expired{0};
// Arrival of the first and the last expiry of a cycle (steady clock, ns).
std::atomic<s64> g_firstNs{0};
std::atomic<s64> g_lastNs{0};

s64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}
std::mutex g_mutex;
std::condition_variable g_cv;

class BenchInst : public CInstExt
{
public:
    void NormalEntry(CMessage* pMsg) override
    {
        if (pMsg->event == kEvRun)
        {
            std::function<void()>* fn = nullptr;
            memcpy(&fn, pMsg->content, sizeof fn);
            (*fn)();
            return;
        }
        if (pMsg->event == kEvTimer)
        {
            const u32 dwSeen = g_expired.fetch_add(1) + 1;
            if (dwSeen == 1)
            {
                g_firstNs = nowNs();
            }
            g_lastNs = nowNs();
            if (dwSeen == m_dwWanted)
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                g_cv.notify_all();
            }
        }
    }
    u32 m_dwWanted = 0;
};

typedef CHuxApp<BenchInst, 1> BenchApp;

// Runs fn on the instance's task and waits for it.
void runOn(const std::function<void()>& fn)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::function<void()> wrapped = [&] {
        fn();
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    };
    std::function<void()>* p = &wrapped;
    HuxPost((static_cast<u32>(kAppId) << 16) | 1, kEvRun, &p, sizeof p, 0, INS_BY_ALIAS, 0, 0);
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
}

void directPoll(u32 n)
{
    auto inst = std::make_unique<BenchInst>();
    const long rss0 = rssKB();
    const auto t0 = Clock::now();
    std::vector<BenchTask*> tasks;
    tasks.reserve(n);
    for (u32 i = 0; i < n; ++i)
    {
        tasks.push_back(new BenchTask(inst.get()));
    }
    const double createMs = msSince(t0);
    const long rss1 = rssKB();
    CTaskManager* mng = inst->GetTaskManager();
    const u64 periodMs = std::max<u64>(mng->GetPollInterval(), kTimerStepMs);
    u64 now = 1000;
    std::vector<double> tickUs;
    const u64 rounds0 = mng->Stats().qwRounds;
    u64 ticksFirstRound = 0;
    while (mng->Stats().qwRounds < rounds0 + 5)
    {
        const auto t = Clock::now();
        mng->PollTick(now);
        tickUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        now += periodMs;
        if (mng->Stats().qwRounds == rounds0 + 1 && ticksFirstRound == 0)
        {
            ticksFirstRound = tickUs.size();
        }
    }
    const u64 ticksPerRound = (tickUs.size() - ticksFirstRound) / 4;
    double sum = 0;
    for (double t : tickUs)
    {
        sum += t;
    }
    const double mean = sum / static_cast<double>(tickUs.size());
    std::sort(tickUs.begin(), tickUs.end());
    const double median = tickUs[tickUs.size() / 2];
    const u32 minPolls = (*std::min_element(tasks.begin(), tasks.end(),
                                            [](BenchTask* a, BenchTask* b) { return a->m_dwPolls < b->m_dwPolls; }))
                             ->m_dwPolls;
    printf("  direct  n=%-7u interval=%4u ms  tick period=%3llu ms  budget=%6u  median tick=%9.1f us "
           "(mean %9.1f us)  ticks/round=%3llu  all polled once in %6llu ms  tick CPU=%5.2f%% of one core "
           "(median), %5.2f%% (mean)  (every task polled >= %u times in 5 rounds)\n",
           n, mng->GetPollInterval(), static_cast<unsigned long long>(periodMs), mng->Stats().dwLastBudget, median,
           mean, static_cast<unsigned long long>(ticksPerRound),
           static_cast<unsigned long long>(ticksPerRound * periodMs), 100.0 * median / (periodMs * 1000.0),
           100.0 * mean / (periodMs * 1000.0), minPolls);
    printf("          created %u tasks in %.0f ms, memory %.1f KB per task\n", n, createMs,
           n != 0 ? static_cast<double>(rss1 - rss0) / n : 0.0);
    inst->EmptyTask();
}

void createDelete(u32 n, int repeats)
{
    auto inst = std::make_unique<BenchInst>();
    std::vector<BenchTask*> tasks(n);
    const auto t0 = Clock::now();
    for (int r = 0; r < repeats; ++r)
    {
        for (u32 i = 0; i < n; ++i)
        {
            tasks[i] = new BenchTask(inst.get());
        }
        for (u32 i = 0; i < n; ++i)
        {
            delete tasks[i];
        }
    }
    const double ms = msSince(t0);
    printf("  create+delete: %u tasks x %d in %.0f ms = %.0f pairs/s\n", n, repeats, ms,
           1000.0 * n * repeats / ms);
    // One task at a time (the pool's cursor and the maps stay small).
    const auto t1 = Clock::now();
    const u32 singles = 200000;
    for (u32 i = 0; i < singles; ++i)
    {
        delete new BenchTask(inst.get());
    }
    const double ms1 = msSince(t1);
    printf("  create+delete one at a time: %u in %.0f ms = %.0f pairs/s\n", singles, ms1, 1000.0 * singles / ms1);
}

void livePoll(BenchApp& app, u32 n, int seconds)
{
    BenchInst* inst = static_cast<BenchInst*>(app.InstanceAt(1));
    runOn([&] {
        inst->NextState(1);
        for (u32 i = 0; i < n; ++i)
        {
            new BenchTask(inst);
        }
    });
    // Skip the first round (its tick budget starts from the nominal interval).
    HuxTaskDelay(1500);
    TPollStats s0;
    runOn([&] { s0 = inst->GetTaskManager()->Stats(); });
    const auto t0 = Clock::now();
    HuxTaskDelay(static_cast<u32>(seconds * 1000));
    TPollStats s1;
    runOn([&] { s1 = inst->GetTaskManager()->Stats(); });
    const double wallMs = msSince(t0);
    const double ticks = static_cast<double>(s1.qwTicks - s0.qwTicks);
    const double rounds = static_cast<double>(s1.qwRounds - s0.qwRounds);
    const double tickMs = static_cast<double>(s1.qwTickUsTotal - s0.qwTickUsTotal) / 1000.0;
    printf("  live    n=%-7u %.1f s: %5.0f ticks (%.0f ms apart), %4.1f rounds/s (a task polled every %.0f ms), "
           "polls/s=%.0f, tick CPU=%5.2f%% of one core, mean tick=%.0f us\n",
           n, wallMs / 1000.0, ticks, ticks > 0 ? wallMs / ticks : 0.0, 1000.0 * rounds / wallMs,
           rounds > 0 ? wallMs / rounds : 0.0, 1000.0 * static_cast<double>(s1.qwPolls - s0.qwPolls) / wallMs,
           100.0 * tickMs / wallMs, ticks > 0 ? 1000.0 * tickMs / ticks : 0.0);
    runOn([&] {
        inst->EmptyTask();
        inst->NextState(0);
    });
}

void timers(BenchApp& app, int cycles)
{
    BenchInst* inst = static_cast<BenchInst*>(app.InstanceAt(1));
    constexpr u32 kPerCycle = 4500;
    std::vector<BenchTask*> tasks;
    runOn([&] {
        for (u32 i = 0; i < kPerCycle; ++i)
        {
            tasks.push_back(new BenchTask(inst));
            tasks.back()->NextState(2);   // not polled: state 2 has no procedures, poll says 1
        }
    });
    // Set and kill: the bookkeeping without the platform's delivery.
    double setKillMs = 0;
    runOn([&] {
        const auto t = Clock::now();
        for (BenchTask* task : tasks)
        {
            task->SetTimer(kEvTimer, 60000);
        }
        for (BenchTask* task : tasks)
        {
            task->KillTimer(kEvTimer);
        }
        setKillMs = msSince(t);
    });
    printf("  task timers set+kill: %u pairs in %.1f ms = %.0f pairs/s\n", kPerCycle, setKillMs,
           1000.0 * kPerCycle / setKillMs);

    double setMs = 0;
    double deliverMs = 0;
    const auto t0 = Clock::now();
    for (int c = 0; c < cycles; ++c)
    {
        g_expired = 0;
        inst->m_dwWanted = kPerCycle;
        runOn([&] {
            const auto t = Clock::now();
            for (BenchTask* task : tasks)
            {
                task->SetTimer(kEvTimer, 0);
            }
            setMs += msSince(t);
        });
        std::unique_lock<std::mutex> lock(g_mutex);
        g_cv.wait_for(lock, std::chrono::seconds(10), [&] { return g_expired.load() >= kPerCycle; });
        deliverMs += static_cast<double>(g_lastNs.load() - g_firstNs.load()) / 1e6;
    }
    const double ms = msSince(t0);
    printf("  task timers set and expired: %d cycles x %u in %.0f ms = %.0f timers/s "
           "(each cycle waits for the next 100 ms timer step; setting alone: %.0f timers/s; expiries handled "
           "by the instance, first to last of a burst: %.0f timers/s)\n",
           cycles, kPerCycle, ms, 1000.0 * cycles * kPerCycle / ms, 1000.0 * cycles * kPerCycle / setMs,
           deliverMs > 0 ? 1000.0 * cycles * (kPerCycle - 1) / deliverMs : 0.0);
    runOn([&] { inst->EmptyTask(); });
}

}  // namespace

int main(int argc, char** argv)
{
    const u32 maxTasks = argc > 1 ? static_cast<u32>(std::atoi(argv[1])) : 250000u;
    setenv("HUX_OUTPUT_CODESET", "UTF-8", 1);
    printf("Poll ticks driven directly (goal: 250,000 tasks each polled about once a second, tick < 25%% of one "
           "core)\n");
    for (u32 n : {1000u, 10000u, 250000u})
    {
        if (n <= maxTasks)
        {
            directPoll(n);
        }
    }
    if (argc > 2 && strcmp(argv[2], "direct") == 0)
    {
        return 0;
    }
    printf("Task creation and deletion\n");
    createDelete(10000, 20);

    if (HuxInit(0, 23490, "bench_tasks", 16, 1024) == 0)
    {
        printf("HuxInit failed\n");
        return 1;
    }
    auto app = std::make_unique<BenchApp>();
    if (!CreateHuxApp(app.get(), "BenchApp", kAppId, 100, 10000, 0))
    {
        return 1;
    }
    printf("Poll ticks on a running platform\n");
    for (u32 n : {1000u, 10000u, 250000u})
    {
        if (n <= maxTasks)
        {
            livePoll(*app, n, 4);
        }
    }
    printf("Task timers on a running platform\n");
    timers(*app, 10);
    HuxQuit();
    app.reset();
    return 0;
}
