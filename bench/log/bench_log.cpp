// HuxLog cost on the caller's thread.
//   filtered: HuxLog(255, ...) with the start levels (20/20): nothing is formatted.
//   queued:   HuxLog(1, ...): formatted, copied into a platform block and queued; the
//             log task converts and discards it (console off, no screen hook, no file).
// Queued lines are written in bursts below the drop threshold and the queue is drained
// between bursts (not timed), so every timed call really queues a line.
// Usage: bench_log [filtered calls] [queued calls]
#include "log.h"
#include "mem_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{

using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point t0, long calls)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / static_cast<double>(calls);
}

} // namespace

int main(int argc, char **argv)
{
    const long filteredCalls = argc > 1 ? std::atol(argv[1]) : 50000000;
    const long queuedCalls = argc > 2 ? std::atol(argv[2]) : 400000;
    constexpr long kBurst = 1000;

    if (!platform::memPlatformPoolInit() || !LogSysInit())
    {
        std::fprintf(stderr, "bench_log: log start-up failed\n");
        return 1;
    }
    platform::logSetConsoleEnabled(false);

    double bestFiltered = 1e30;
    for (int round = 0; round < 3; ++round)
    {
        auto t0 = Clock::now();
        for (long i = 0; i < filteredCalls; ++i)
        {
            HuxLog(255, "Hux: filtered detail %ld of %s\n", i, "bench");
        }
        bestFiltered = std::min(bestFiltered, nsSince(t0, filteredCalls));
    }

    const auto before = platform::logCounters();
    double queuedNs = 0;
    for (long done = 0; done < queuedCalls; done += kBurst)
    {
        auto t0 = Clock::now();
        for (long i = 0; i < kBurst; ++i)
        {
            HuxLog(1, "Hux: queued line %ld of %s, app %d ins %d\n", done + i, "bench", 156, 1);
        }
        queuedNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        platform::logFlush(10000);
    }
    const auto after = platform::logCounters();
    const long queued = static_cast<long>(after.msgIncome - before.msgIncome);

    std::printf("HuxLog filtered out: %8.2f ns/call (goal < 20 ns), best of 3 x %ld calls\n", bestFiltered,
                filteredCalls);
    std::printf("HuxLog queued:       %8.1f ns/call (goal < 1000 ns) on the caller's thread, %ld calls\n",
                queuedNs / static_cast<double>(queuedCalls), queuedCalls);
    std::printf("lines queued %ld, dropped %u, processed by the log task %u\n", queued,
                after.msgDropped - before.msgDropped, after.msgProcessed - before.msgProcessed);
    platform::logQuit();
    platform::logFlush(5000);
    return queued == queuedCalls ? 0 : 1;
}
