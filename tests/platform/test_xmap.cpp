// Hash containers: hash values, growth of buckets and node store, iteration order,
// erase while iterating, copies.
#include "xmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

typedef CXMap<unsigned long, int> ULongMap;

// Collects the keys in GetNext order, starting from XPOS_BEGIN; GetNext returns false once no
// entry is left.
std::vector<unsigned long> iterate(const ULongMap &m)
{
    std::vector<unsigned long> keys;
    XPOSITION pos = XPOS_BEGIN;
    unsigned long k = 0;
    int v = 0;
    while (m.GetNext(pos, k, v))
    {
        keys.push_back(k);
    }
    return keys;
}

// An independent model of the table's documented behaviour: buckets as lists (head first),
// node store doubling, rehash in iteration order with head pushes.
struct Model
{
    // The model starts with 78 buckets, the same as a default-constructed map.
    std::vector<std::deque<unsigned long>> buckets{78};
    // Mirrors GetNodeTotal: a first batch of 64 nodes, then doubling.
    int nodeTotal = 0;
    int count = 0;

    // Uses the map's own hash functor, so only bucket placement and growth are modelled.
    static unsigned bucketOf(unsigned long k, std::size_t n)
    {
        return CHashFunctor<unsigned long>()(k) % static_cast<unsigned>(n);
    }
    // Buckets in index order, each from its head: the order GetNext is expected to produce.
    std::vector<unsigned long> order() const
    {
        std::vector<unsigned long> out;
        for (const auto &b : buckets)
        {
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
    // The load check comes before the duplicate lookup, so a call for a key already present can
    // still trigger a rehash, as in the 66th call of the growth test.
    void insert(unsigned long k)
    {
        // With 78 buckets, 64 nodes give about 0.82 and no rehash, while 128 nodes give about 1.64
        // and a rehash to 128 × 1.22 = 156.16, truncated to 156 buckets.
        if (static_cast<double>(nodeTotal) / buckets.size() > 0.87)
        {
            auto n = static_cast<std::size_t>(nodeTotal * 1.22);
            std::vector<std::deque<unsigned long>> nb(n);
            // Walking the old order and pushing each key to the head of its new bucket reverses
            // the relative order of keys that land in the same bucket.
            for (unsigned long key : order())
            {
                nb[bucketOf(key, n)].push_front(key);
            }
            buckets.swap(nb);
        }
        auto &b = buckets[bucketOf(k, buckets.size())];
        if (std::find(b.begin(), b.end(), k) != b.end())
        {
            return;
        }
        // The node store grows only when every node is in use: 0 to 64, then 64 to 128, then 128
        // to 256.
        if (count == nodeTotal)
        {
            nodeTotal += count == 0 ? 64 : count;
        }
        ++count;
        b.push_front(k);
    }
};

} // namespace

TEST(XMapHash, ByteAndStringHashes)
{
    // The number 1 as unsigned long: 1 ^ (1 * (1 + 4) + 256) = 260, then three zero bytes
    // each give h ^= h << 8.
    std::uint32_t one = 260;
    for (int i = 0; i < 3; ++i)
    {
        one ^= one << 8;
    }
    // The expected bytes are dwTaskNo low byte first, then wUserTimerId low byte first, then two
    // zero bytes.
    TTaskTimerInfo tti;
    tti.dwTaskNo = 0x12345678;
    tti.wUserTimerId = 0x9abc;
    const unsigned char ttiBytes[6] = {0x78, 0x56, 0xbc, 0x9a, 0, 0};
    const unsigned char usBytes[2] = {0x34, 0x12};
    // From the cases: a null pointer hashes to 0 and zero bytes to 1; strings start at 0 and take
    // h × 33 + c, so "ab" is 97 × 33 + 98; the hash stops at an embedded NUL; and "\xff" is read
    // as a signed char, giving 0xFFFFFFFF.
    const struct
    {
        const char *name;
        std::uint32_t got;
        std::uint32_t expected;
    } cases[] = {
        {"ulong 1", CHashFunctor<unsigned long>()(1ul), one},
        {"ulong high half ignored", CHashFunctor<unsigned long>()(0x100000001ul), one},
        {"null input", HuxByteHash(nullptr, 4), 0},
        {"no bytes", HuxByteHash(usBytes, 0), 1},
        {"ushort", CHashFunctor<unsigned short>()(0x1234), HuxByteHash(usBytes, 2)},
        {"task timer info", CHashFunctor<TTaskTimerInfo>()(tti), HuxByteHash(ttiBytes, 6)},
        {"empty string", CHashFunctor<std::string>()(""), 0},
        {"ab", CHashFunctor<std::string>()("ab"), 97u * 33u + 98u},
        {"stops at NUL", CHashFunctor<std::string>()(std::string("a\0b", 3)), 97u},
        {"signed char", CHashFunctor<std::string>()("\xff"), 0xFFFFFFFFu},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
    // The unrolled form for unsigned long agrees with the byte hash of its four low bytes.
    for (unsigned long k : {0ul, 1ul, 0xFFul, 0x12345678ul, 0xFFFFFFFFul, 0xDEADBEEF00C0FFEEul})
    {
        // The bytes are built low first from shifts, so the comparison does not depend on host
        // byte order; the high half of the 64-bit key is ignored.
        const unsigned char b[4] = {static_cast<unsigned char>(k), static_cast<unsigned char>(k >> 8),
                                    static_cast<unsigned char>(k >> 16), static_cast<unsigned char>(k >> 24)};
        EXPECT_EQ(CHashFunctor<unsigned long>()(k), HuxByteHash(b, 4)) << k;
    }
    // One byte, worked by hand: h = 1 ^ (0x34 * (1 + 4) + 256) = 1 ^ 516 = 517.
    EXPECT_EQ(HuxByteHash(usBytes, 1), 517u);
}

TEST(XMapGrowth, FirstInsertAndRehashAtThe66thCall)
{
    ULongMap m;
    EXPECT_EQ(m.GetBucketCount(), 78u);
    EXPECT_EQ(m.GetNodeTotal(), 0);
    m[1] = 10;
    EXPECT_EQ(m.GetBucketCount(), 78u);
    // The first insert allocates a batch of 64 nodes, using one and leaving 63 free.
    EXPECT_EQ(m.GetNodeTotal(), 64);
    EXPECT_EQ(m.GetFreeCount(), 63);
    for (unsigned long k = 2; k <= 65; ++k)
    {
        m[k] = static_cast<int>(k);
    }
    // The 65th key needed a second batch of 64 nodes; the buckets have not grown yet.
    EXPECT_EQ(m.GetNodeTotal(), 128);
    EXPECT_EQ(m.GetBucketCount(), 78u);
    // The 66th call, even for a present key, sees 128 / 78 > 0.87.
    EXPECT_EQ(m[1], 10);
    // 128 × 1.22 = 156.16, truncated to 156 buckets.
    EXPECT_EQ(m.GetBucketCount(), 156u);
    EXPECT_EQ(m.GetSize(), 65);
    EXPECT_EQ(m.GetNodeTotal(), 128);
    // 128 − 65 = 63 nodes are still free: the rehash moves nodes between buckets but allocates
    // none.
    EXPECT_EQ(m.GetFreeCount(), 63);
    // Every value survives the rehash, and key 1 keeps 10 because operator[] on a present key does
    // not reset its value.
    for (unsigned long k = 1; k <= 65; ++k)
    {
        int v = 0;
        ASSERT_TRUE(m.Find(k, v));
        EXPECT_EQ(v, k == 1 ? 10 : static_cast<int>(k));
    }
}

TEST(XMapGrowth, CapacityConstructorAndClear)
{
    // A capacity of 100 gives 100 × 1.22 = 122 buckets, and one insert does not change that.
    ULongMap m(100);
    EXPECT_EQ(m.GetBucketCount(), 122u);
    m.Insert(5, 50);
    EXPECT_EQ(m.GetBucketCount(), 122u);
    // Clear drops the bucket array and every node; finds, existence checks and erases on the empty
    // table return false, and the next insert rebuilds the default 78 buckets.
    m.Clear();
    EXPECT_EQ(m.GetBucketCount(), 0u);
    EXPECT_EQ(m.GetSize(), 0);
    EXPECT_EQ(m.GetNodeTotal(), 0);
    int v = 0;
    EXPECT_FALSE(m.Find(5, v));
    EXPECT_FALSE(m.Exist(5));
    EXPECT_FALSE(m.Erase(5));
    m.Insert(6, 60);
    EXPECT_EQ(m.GetBucketCount(), 78u);
    EXPECT_TRUE(m.Find(6, v));
    EXPECT_EQ(v, 60);
    // Rehash never shrinks.
    m.Rehash(50);
    EXPECT_EQ(m.GetBucketCount(), 78u);
}

// Erasing a missing key changes nothing; erasing a present key returns its node to the free list,
// one more free node, while the node total stays the same.
TEST(XMapErase, CountsAndFreeList)
{
    ULongMap m;
    EXPECT_FALSE(m.Erase(1)) << "no bucket array";
    m[1] = 1;
    m[2] = 2;
    const int total = m.GetNodeTotal();
    const int spare = m.GetFreeCount();
    EXPECT_FALSE(m.Erase(3));
    EXPECT_EQ(m.GetSize(), 2);
    EXPECT_EQ(m.GetFreeCount(), spare);
    EXPECT_TRUE(m.Erase(2));
    EXPECT_EQ(m.GetSize(), 1);
    EXPECT_EQ(m.GetFreeCount(), spare + 1);
    EXPECT_EQ(m.GetNodeTotal(), total);
    EXPECT_FALSE(m.Exist(2));
    EXPECT_TRUE(m.Exist(1));
    // The freed node is reset: a new entry starts from the default value.
    EXPECT_EQ(m[2], 0);
}

TEST(XMapIteration, OrderFollowsBucketsAndHeadPushesThroughRehashes)
{
    // Up to 300 scattered keys: the model predicts the order through several rehashes.
    const std::vector<std::size_t> sizes = {1, 10, 65, 66, 200, 300};
    // The sizes 65 and 66 fall on either side of the first rehash; 200 and 300 go through later
    // ones, and each run also checks the bucket count and the node total against the model.
    for (std::size_t n : sizes)
    {
        SCOPED_TRACE(n);
        ULongMap m;
        Model model;
        for (std::size_t i = 0; i < n; ++i)
        {
            const unsigned long k = (i * 2654435761ul) % 100000ul;
            m[k] = static_cast<int>(i);
            model.insert(k);
        }
        EXPECT_EQ(iterate(m), model.order());
        EXPECT_EQ(m.GetBucketCount(), model.buckets.size());
        EXPECT_EQ(m.GetNodeTotal(), model.nodeTotal);
    }
}

TEST(XMapIteration, SameBucketMostRecentFirst)
{
    // Find keys that share a bucket of the default 78 and check head-first order.
    std::map<unsigned, std::vector<unsigned long>> byBucket;
    // Tries keys from 0 up until three share bucket 0 of 78, or 2000 keys have been tried; the
    // operator[] in the condition creates bucket 0's entry on the first check.
    for (unsigned long k = 0; k < 2000 && byBucket[0].size() < 3; ++k)
    {
        byBucket[CHashFunctor<unsigned long>()(k) % 78].push_back(k);
    }
    const auto &same = byBucket[0];
    ASSERT_EQ(same.size(), 3u);
    ULongMap m;
    for (unsigned long k : same)
    {
        m[k] = 1;
    }
    // The keys go in ascending order and come out newest first, because each insert pushes to the
    // bucket's head.
    EXPECT_EQ(iterate(m), (std::vector<unsigned long>{same[2], same[1], same[0]}));
}

// Erasing the key that GetNext has just delivered must not break the walk: every key is seen
// exactly once, pos ends null, and free plus used nodes still equal the node total.
TEST(XMapIteration, EraseWhileIterating)
{
    const struct
    {
        const char *name;
        int keys;
        int eraseEvery; // erase each delivered key whose index % eraseEvery == 0
    } cases[] = {{"erase all, one batch", 50, 1}, {"erase all, rehashed", 500, 1}, {"erase every other", 300, 2}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ULongMap m;
        for (int i = 0; i < c.keys; ++i)
        {
            m[static_cast<unsigned long>(i) * 7919ul] = i;
        }
        std::multiset<unsigned long> seen;
        XPOSITION pos = XPOS_BEGIN;
        unsigned long k = 0;
        int v = 0;
        int idx = 0;
        int erased = 0;
        while (m.GetNext(pos, k, v))
        {
            seen.insert(k);
            // Each value is the key's index, so this check ties every delivered key to its own
            // value.
            EXPECT_EQ(static_cast<unsigned long>(v) * 7919ul, k);
            // idx counts delivered keys, so eraseEvery 1 erases every key and 2 erases every other
            // delivered key.
            if (idx++ % c.eraseEvery == 0)
            {
                EXPECT_TRUE(m.Erase(k));
                ++erased;
            }
        }
        EXPECT_EQ(pos, nullptr);
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.keys));
        EXPECT_EQ(std::set<unsigned long>(seen.begin(), seen.end()).size(), seen.size()) << "visited twice";
        EXPECT_EQ(m.GetSize(), c.keys - erased);
        EXPECT_EQ(m.GetFreeCount() + m.GetSize(), m.GetNodeTotal());
    }
}

// A map never used, one emptied by Erase and one emptied by Clear all end on the first GetNext,
// leaving pos null.
TEST(XMapIteration, EmptyMapsEndAtOnce)
{
    ULongMap never;
    ULongMap emptied;
    emptied[3] = 3;
    emptied.Erase(3);
    ULongMap cleared;
    cleared[4] = 4;
    cleared.Clear();
    for (ULongMap *m : {&never, &emptied, &cleared})
    {
        XPOSITION pos = XPOS_BEGIN;
        unsigned long k = 0;
        int v = 0;
        EXPECT_FALSE(m->GetNext(pos, k, v));
        EXPECT_EQ(pos, nullptr);
    }
    // A finished position stays finished.
    XPOSITION pos = nullptr;
    unsigned long k = 0;
    int v = 0;
    emptied[9] = 9;
    EXPECT_FALSE(emptied.GetNext(pos, k, v));
}

// The pointer form of GetNext gives pointers into the stored key and value, so writing through pv
// changes the map.
TEST(XMapIteration, PointerVariantWritesThrough)
{
    ULongMap m;
    for (unsigned long k = 0; k < 20; ++k)
    {
        m[k] = 1;
    }
    XPOSITION pos = XPOS_BEGIN;
    unsigned long *pk = nullptr;
    int *pv = nullptr;
    while (m.GetNext(pos, pk, pv))
    {
        *pv = static_cast<int>(*pk) + 100;
    }
    for (unsigned long k = 0; k < 20; ++k)
    {
        int v = 0;
        ASSERT_TRUE(m.Find(k, v));
        EXPECT_EQ(v, static_cast<int>(k) + 100);
    }
}

// The copy owns its nodes, so a later change to src leaves it alone, and it has at least as many
// buckets as the source.
TEST(XMapCopy, CopyHasOwnNodesAndSourceBucketCount)
{
    ULongMap src;
    for (unsigned long k = 0; k < 100; ++k)
    {
        src[k] = static_cast<int>(k * 3);
    }
    ULongMap copy(src);
    EXPECT_EQ(copy.GetSize(), 100);
    EXPECT_GE(copy.GetBucketCount(), src.GetBucketCount());
    src[5] = -1;
    int v = 0;
    ASSERT_TRUE(copy.Find(5, v));
    EXPECT_EQ(v, 15);

    ULongMap assigned;
    assigned[1000] = 1;
    // Assignment replaces the old contents (key 1000 is gone), and self-assignment keeps all 100
    // entries.
    assigned = copy;
    EXPECT_EQ(assigned.GetSize(), 100);
    EXPECT_FALSE(assigned.Exist(1000));
    assigned = assigned;
    EXPECT_EQ(assigned.GetSize(), 100);

    ULongMap fromCleared;
    fromCleared[1] = 1;
    fromCleared.Clear();
    // A copy of a cleared map, which has no buckets, starts with the default 78.
    ULongMap copyOfCleared(fromCleared);
    EXPECT_EQ(copyOfCleared.GetBucketCount(), 78u);
    EXPECT_EQ(copyOfCleared.GetSize(), 0);
}

TEST(XMapKinds, SetStringMapAndStructKeys)
{
    // A second Insert of 7 adds nothing, and once 7 is erased the set yields only 8.
    CXSet<unsigned short> ids;
    ids.Insert(7);
    ids.Insert(7);
    ids.Insert(8);
    EXPECT_EQ(ids.GetSize(), 2);
    EXPECT_TRUE(ids.Exist(8));
    EXPECT_TRUE(ids.Erase(7));
    XPOSITION pos = XPOS_BEGIN;
    unsigned short id = 0;
    ASSERT_TRUE(ids.GetNext(pos, id));
    EXPECT_EQ(id, 8);
    EXPECT_FALSE(ids.GetNext(pos, id));

    CStrMap<unsigned short> names;
    names["HUX_POWERON"] = 1;
    names.Insert("HUX_QUIT", 2);
    unsigned short n = 0;
    EXPECT_TRUE(names.Find("HUX_QUIT", n));
    EXPECT_EQ(n, 2);
    // String keys are compared whole, so a trailing space makes a different key.
    EXPECT_FALSE(names.Exist("HUX_QUIT "));

    // Keys that differ only in wUserTimerId are separate entries.
    CXMap<TTaskTimerInfo, unsigned short> byOwner;
    TTaskTimerInfo a;
    a.dwTaskNo = 1;
    a.wUserTimerId = 2;
    TTaskTimerInfo b = a;
    b.wUserTimerId = 3;
    byOwner[a] = 11;
    byOwner[b] = 12;
    EXPECT_EQ(byOwner.GetSize(), 2);
    EXPECT_EQ(byOwner[a], 11);

    // A value made by operator[] and a reset key carry the struct's defaults.
    CXMap<unsigned short, TTaskTimerInfo> byId;
    // operator[] on a missing key creates a value with the struct's defaults, wUserTimerId 0xFFFF
    // and dwTaskNo 0.
    EXPECT_EQ(byId[5].wUserTimerId, 0xFFFF);
    EXPECT_EQ(byId[5].dwTaskNo, 0u);

    CXMap<unsigned short, std::string> text;
    text[1] = "one";
    text.Erase(1);
    // The node freed by Erase is reset, so operator[] on the key again gives an empty string.
    EXPECT_EQ(text[1], "");
}
