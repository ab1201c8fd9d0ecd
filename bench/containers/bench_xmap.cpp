// CXMap<unsigned long, void*> against std::unordered_map<unsigned long, void*>:
// insert, find and erase of 1,000,000 random keys, best of several rounds.
// Usage: bench_xmap [keys] [rounds]
#include "xmap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Best per-key times seen so far, in nanoseconds. Starting at 1e30 lets the first round's figures
// win every std::min.
struct Figures
{
    double insertNs = 1e30;
    double findNs = 1e30;
    double eraseNs = 1e30;
    double total() const
    {
        return insertNs + findNs + eraseNs;
    }
};

// Wall time between two points divided by the key count; for example, 50 ms over 1,000,000 keys
// gives 50 ns/key.
double nsPerKey(Clock::time_point t0, Clock::time_point t1, std::size_t n)
{
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(n);
}

// One round on a fresh table: every key inserted, then looked up, then erased, each pass
// in its own shuffled order so that no pass walks memory in insertion order.
template <class InsertFn, class FindFn, class EraseFn>
void round(Figures &best, const std::vector<unsigned long> &ins, const std::vector<unsigned long> &fnd,
           const std::vector<unsigned long> &era, InsertFn insert, FindFn find, EraseFn erase)
{
    auto t0 = Clock::now();
    for (unsigned long k : ins)
    {
        insert(k);
    }
    auto t1 = Clock::now();
    std::size_t found = 0;
    for (unsigned long k : fnd)
    {
        found += find(k) ? 1 : 0;
    }
    auto t2 = Clock::now();
    std::size_t erased = 0;
    for (unsigned long k : era)
    {
        erased += erase(k) ? 1 : 0;
    }
    auto t3 = Clock::now();
    // The keys are distinct and all inserted, so a correct table finds and erases exactly
    // ins.size() of them. Any other count ends the program before a figure is kept.
    if (found != ins.size() || erased != ins.size())
    {
        std::fprintf(stderr, "bench_xmap: wrong result (found %zu, erased %zu)\n", found, erased);
        std::exit(1);
    }
    // Each phase keeps its own minimum, so the three figures can come from different rounds.
    best.insertNs = std::min(best.insertNs, nsPerKey(t0, t1, ins.size()));
    best.findNs = std::min(best.findNs, nsPerKey(t1, t2, ins.size()));
    best.eraseNs = std::min(best.eraseNs, nsPerKey(t2, t3, ins.size()));
}

void print(const char *name, const Figures &f)
{
    std::printf("%-34s insert %6.1f  find %6.1f  erase %6.1f  insert+find+erase %6.1f ns/key\n", name,
                f.insertNs, f.findNs, f.eraseNs, f.total());
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    // A fixed seed, so every run times the same keys in the same orders.
    std::mt19937_64 rng(20261215);
    std::vector<unsigned long> keys;
    keys.reserve(n);
    // The map rejects repeated draws, so keys ends up with n distinct values.
    std::unordered_map<unsigned long, bool> seen;
    while (keys.size() < n)
    {
        unsigned long k = rng();
        if (seen.emplace(k, true).second)
        {
            keys.push_back(k);
        }
    }
    // Two copies of the key list, shuffled separately, give the find order and the erase order.
    std::vector<unsigned long> fnd = keys, era = keys;
    std::shuffle(fnd.begin(), fnd.end(), rng);
    std::shuffle(era.begin(), era.end(), rng);

    Figures xmap, stdmap;
    // Every entry stores the same pointer; only the pointer itself is stored and never followed.
    void *const value = &keys;
    for (int r = 0; r < rounds; ++r)
    {
        {
            // A fresh table in each round, destroyed at the end of this block before the other
            // table is built.
            CXMap<unsigned long, void *> m;
            round(
                xmap, keys, fnd, era, [&](unsigned long k) { m[k] = value; },
                [&](unsigned long k) {
                    void *v = nullptr;
                    return m.Find(k, v);
                },
                [&](unsigned long k) { return m.Erase(k); });
            // Printed once, after the first round's erases, so the figures show what the table
            // holds once it is empty again.
            if (r == 0)
            {
                std::printf("CXMap after the run: %u buckets, %d nodes (%d spare)\n", m.GetBucketCount(),
                            m.GetNodeTotal(), m.GetFreeCount());
            }
        }
        {
            std::unordered_map<unsigned long, void *> m;
            round(
                stdmap, keys, fnd, era, [&](unsigned long k) { m[k] = value; },
                [&](unsigned long k) { return m.find(k) != m.end(); },
                [&](unsigned long k) { return m.erase(k) == 1; });
        }
    }
    std::printf("%zu random keys, best of %d rounds\n", n, rounds);
    print("CXMap<unsigned long, void*>", xmap);
    print("std::unordered_map<unsigned long,void*>", stdmap);
    // Ratio of the summed per-key times of the three phases; a value below 1.00 means CXMap took
    // less time in total.
    std::printf("ratio CXMap / unordered_map: %.2f (goal: <= 1.00)\n", xmap.total() / stdmap.total());
    return 0;
}
