// Local post-to-delivery and timers, measured in one run:
//  - one thread posts to an instance of another application, 16- and 128-byte bodies;
//    delivered messages per second, beside a ZeroMQ inproc PUSH/PULL pair carrying the
//    same bodies;
//  - 100,000 relative timers of random length up to 10 s: cost of set and of kill, set
//    plus kill in steady state, and the lateness of every expiry (median, p99, max).
// Usage: bench_local [messages-per-run [local|timers]]   (default 2,000,000, both parts)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "hux.h"
#include "app_table.h"
#include "hux_init.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr u16 kTelnetPort = 20610; // this area's port range
constexpr u16 kSinkApp = 200;
constexpr u16 kTimerApp = 201;
constexpr u16 kTimerInstances = 100;
constexpr u32 kTimersPerInstance = 1000;
constexpr u32 kTimerCount = kTimerInstances * kTimersPerInstance; // 100,000
constexpr u32 kMaxTimerMs = 10000;

// CPU time of the calling thread / of the whole process, in seconds: on a shared machine
// these show the cost of the work itself, whatever else runs meanwhile.
double threadCpu()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double processCpu()
{
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---- local delivery ----

std::atomic<u64> g_delivered{0};
u64 g_target = 0;
std::mutex g_doneLock;
std::condition_variable g_doneCv;
Clock::time_point g_doneAt;

class SinkInst : public CInstance
{
public:
    void InstanceEntry(CMessage *) override
    {
        const u64 n = g_delivered.fetch_add(1, std::memory_order_relaxed) + 1;
        if (n == g_target)
        {
            std::lock_guard<std::mutex> g(g_doneLock);
            g_doneAt = Clock::now();
            g_doneCv.notify_all();
        }
    }
};

double g_lastCpuNs = 0; // process CPU per message of the last run

double runHux(u64 n, u16 bytes, bool dropWhenFull, u64 *dropped)
{
    std::vector<u8> body(bytes, 0x5A);
    g_delivered = 0;
    CApp *app = AppTableGet(kSinkApp);
    const u32 droppedBefore = app->msgdropped;
    const auto t0 = Clock::now();
    const double cpu0 = processCpu();
    u64 refused = 0;
    for (u64 i = 0; i < n; ++i)
        refused += HuxPostMsg(MAKEIID(kSinkApp, 1), 1000, body.data(), bytes, 0, MAKEIID(0, INS_BY_ALIAS), 0,
                              dropWhenFull ? 1 : 0, TYPE_POST, 0) != 0;
    g_target = n - refused;
    {
        std::unique_lock<std::mutex> g(g_doneLock);
        g_doneCv.wait_for(g, std::chrono::seconds(60), [&] { return g_delivered.load() >= g_target; });
    }
    const double secs = std::chrono::duration<double>(g_doneAt - t0).count();
    g_lastCpuNs = (processCpu() - cpu0) * 1e9 / static_cast<double>(n);
    *dropped = app->msgdropped - droppedBefore;
    return static_cast<double>(g_target) / secs;
}

double runZmq(u64 n, u16 bytes)
{
    void *ctx = zmq_ctx_new();
    void *pull = zmq_socket(ctx, ZMQ_PULL);
    void *push = zmq_socket(ctx, ZMQ_PUSH);
    zmq_bind(pull, "inproc://bench-local");
    zmq_connect(push, "inproc://bench-local");
    std::vector<u8> body(bytes, 0x5A);
    const auto t0 = Clock::now();
    const double cpu0 = processCpu();
    std::thread sender([&] {
        for (u64 i = 0; i < n; ++i)
            zmq_send(push, body.data(), bytes, 0);
    });
    std::vector<u8> in(bytes);
    for (u64 i = 0; i < n; ++i)
        zmq_recv(pull, in.data(), bytes, 0);
    const double secs = secondsSince(t0);
    sender.join();
    g_lastCpuNs = (processCpu() - cpu0) * 1e9 / static_cast<double>(n);
    zmq_close(push);
    zmq_close(pull);
    zmq_ctx_term(ctx);
    return static_cast<double>(n) / secs;
}

// ---- timers ----

std::vector<u64> g_dueTick;   // per timer: platform ms counter at which it is due
std::vector<u64> g_firedTick; // per timer: platform ms counter when its expiry was handled
std::atomic<u32> g_fired{0};

class TimerInst : public CInstance
{
public:
    void InstanceEntry(CMessage *m) override
    {
        if (m->type != TYPE_TIMER || m->length != 4)
            return;
        u32 idx = 0;
        memcpy(&idx, m->content, 4);
        if (idx < g_firedTick.size())
            g_firedTick[idx] = HuxTickGet64();
        g_fired.fetch_add(1, std::memory_order_relaxed);
    }
};

using SinkApp = CHuxApp<SinkInst, 1, CAppNoData, 0>;
using TimerApp = CHuxApp<TimerInst, kTimerInstances, CAppNoData, 0>;

double pct(std::vector<s64> &v, double p)
{
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
    return static_cast<double>(v[i]);
}

void runTimers()
{
    auto *app = static_cast<TimerApp *>(AppTableGet(kTimerApp));
    std::mt19937 rng(11);
    std::vector<u32> ms(kTimerCount);
    for (auto &m : ms)
        m = rng() % (kMaxTimerMs + 1);
    auto insOf = [&](u32 i) -> CInstance & { return app->insarray[i % kTimerInstances]; };
    // Timer numbers stay clear of the system events (an expiry of event 291 would be consumed).
    auto numOf = [&](u32 i) { return i / kTimerInstances + 20000; };

    // Cost of set and of kill with 100,000 timers pending.
    auto t0 = Clock::now();
    double c0 = threadCpu();
    for (u32 i = 0; i < kTimerCount; ++i)
        insOf(i).SetTimer(numOf(i), static_cast<s32>(ms[i] + 60000), i);
    const double setNs = secondsSince(t0) * 1e9 / kTimerCount;
    const double setCpuNs = (threadCpu() - c0) * 1e9 / kTimerCount;
    // Steady state: one more timer set and killed again and again, 100,000 pending.
    const u32 pairs = 1000000;
    CInstance &probe = app->insarray[0];
    t0 = Clock::now();
    const double cpu0 = threadCpu();
    for (u32 i = 0; i < pairs; ++i)
    {
        probe.SetTimer(5000, static_cast<s32>(1000 + (i & 4095)), i);
        probe.KillTimer(5000);
    }
    const double pairCpuNs = (threadCpu() - cpu0) * 1e9 / pairs;
    const double pairNs = secondsSince(t0) * 1e9 / pairs;
    t0 = Clock::now();
    c0 = threadCpu();
    for (u32 i = 0; i < kTimerCount; ++i)
        insOf(i).KillTimer(numOf(i));
    const double killNs = secondsSince(t0) * 1e9 / kTimerCount;
    const double killCpuNs = (threadCpu() - c0) * 1e9 / kTimerCount;

    // Lateness of every expiry against its due time (platform ms counter).
    g_dueTick.assign(kTimerCount, 0);
    g_firedTick.assign(kTimerCount, 0);
    g_fired = 0;
    for (u32 i = 0; i < kTimerCount; ++i)
    {
        g_dueTick[i] = HuxTickGet64() + ms[i]; // read before the set: never later than its own
        insOf(i).SetTimer(numOf(i), static_cast<s32>(ms[i]), i);
    }
    for (int i = 0; i < 200 && g_fired.load() < kTimerCount; ++i)
        HuxTaskDelay(100);
    std::vector<s64> late;
    late.reserve(kTimerCount);
    u32 early = 0, missing = 0;
    s64 earliest = 0;
    for (u32 i = 0; i < kTimerCount; ++i)
    {
        if (!g_firedTick[i])
        {
            ++missing;
            continue;
        }
        const s64 d = static_cast<s64>(g_firedTick[i]) - static_cast<s64>(g_dueTick[i]);
        early += d < 0;
        earliest = std::min(earliest, d);
        late.push_back(d);
    }
    TTimerPoolStats st{};
    TimerPoolStatsGet(&st);
    printf("\ntimers: %u relative timers, random 0..%u ms, on %u instances\n", kTimerCount, kMaxTimerMs,
           kTimerInstances);
    printf("  set                 %8.1f ns/timer of thread CPU (%.1f ns wall), filling the pool to 100,000\n",
           setCpuNs, setNs);
    printf("  kill                %8.1f ns/timer of thread CPU (%.1f ns wall), emptying it again\n", killCpuNs,
           killNs);
    printf("  set+kill            %8.1f ns/pair of thread CPU (%.1f ns wall)   goal <= ~150 ns (Boost.Asio "
           "steady_timer set+cancel, from the issue)\n",
           pairCpuNs, pairNs);
    if (!late.empty())
    {
        const double mx = static_cast<double>(*std::max_element(late.begin(), late.end()));
        printf("  lateness median     %8.1f ms\n", pct(late, 0.5));
        printf("  lateness p99        %8.1f ms         goal <= 110 ms (one 100 ms step + 10 ms)\n", pct(late, 0.99));
        printf("  lateness max        %8.1f ms\n", mx);
    }
    printf("  early expiries      %8u            goal 0 (earliest %lld ms)\n", early,
           static_cast<long long>(earliest));
    printf("  missing expiries    %8u   (re-queued %u, TTL drops %u)\n", missing, st.dwReorder, st.dwTtl);
}

} // namespace

int main(int argc, char **argv)
{
    const u64 n = argc > 1 ? strtoull(argv[1], nullptr, 10) : 2000000;
    const bool doLocal = argc <= 2 || strcmp(argv[2], "timers") != 0;
    const bool doTimers = argc <= 2 || strcmp(argv[2], "local") != 0;
    if (!HuxInit(0, kTelnetPort, nullptr, 16, 1024))
    {
        fprintf(stderr, "HuxInit failed\n");
        return 1;
    }
    HuxSetLogLevel(0, 0, 0);
    auto *sink = new SinkApp;
    auto *timerApp = new TimerApp;
    if (sink->CreateApp("Sink", kSinkApp, 80, 4096, 0) || timerApp->CreateApp("TimerSink", kTimerApp, 80, 60000, 0))
    {
        fprintf(stderr, "CreateApp failed\n");
        return 1;
    }
    printf("local post to delivery, %llu messages per run, one posting thread\n", static_cast<unsigned long long>(n));
    const double goals[] = {0.5, 1.0};
    const u16 sizes[] = {16, 128};
    for (int k = 0; doLocal && k < 2; ++k)
    {
        const u16 bytes = sizes[k];
        u64 dropped = 0;
        runHux(n / 10, bytes, false, &dropped); // warm the pools
        // The machine is shared: three alternating runs of each, the median reported.
        std::vector<double> hux, zmq, huxCpu, zmqCpu;
        for (int r = 0; r < 3; ++r)
        {
            hux.push_back(runHux(n, bytes, false, &dropped));
            huxCpu.push_back(g_lastCpuNs);
            zmq.push_back(runZmq(n, bytes));
            zmqCpu.push_back(g_lastCpuNs);
        }
        for (auto *v : {&hux, &zmq, &huxCpu, &zmqCpu})
            std::sort(v->begin(), v->end());
        printf("  %3u-byte body: HuxPostMsg -> instance %6.2f M/s   ZeroMQ inproc PUSH/PULL %6.2f M/s   ratio %.2fx  "
               "goal >= %.1fx\n",
               bytes, hux[1] / 1e6, zmq[1] / 1e6, hux[1] / zmq[1], goals[k]);
        printf("                 runs (M/s): ours %.2f %.2f %.2f, ZeroMQ %.2f %.2f %.2f;  process CPU per message: "
               "ours %.0f ns, ZeroMQ %.0f ns\n",
               hux[0] / 1e6, hux[1] / 1e6, hux[2] / 1e6, zmq[0] / 1e6, zmq[1] / 1e6, zmq[2] / 1e6, huxCpu[1],
               zmqCpu[1]);
    }
    if (doTimers)
        runTimers();
    HuxQuit();
    return 0;
}
