#pragma once
// Chained hash tables shared by the platform log and the task extension: CXMap (key to
// value), CXSet (keys only) and CStrMap (string key to value).
//
// Design note
// - Buckets: an array of node pointers, allocated on the first insertion (78 by default).
//   The array grows only by Rehash, to trunc(node total x 1.22), when the node total per
//   bucket passes 0.87. The check uses the node total (stored + spare), not the entry
//   count, so the array grows together with the node store.
// - Nodes: never freed one by one. Erase pushes a node on the table's free list; the free
//   list is refilled in batches the size of the entry count (64 when empty), so the node
//   store doubles: 64, 128, 256 ... Nodes go back to the heap only in Clear and when a
//   batch cannot be completed.
// - Iteration (GetNext) visits buckets in ascending index and, inside a bucket, the most
//   recently inserted key first. The next position is computed before the entry is handed
//   out, so the caller may Erase the entry it was just given and go on.
// - No locks: a user that shares a table between threads guards it with its own CXSemLock.
//
// On this 64-bit host `unsigned long` is 8 bytes; its hash still covers the low four bytes
// (as the 32-bit original did), while the key itself keeps all 64 bits for equality.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

// Position of an iteration with GetNext: XPOS_BEGIN starts one, null means finished.
typedef void *XPOSITION;
#define XPOS_BEGIN (reinterpret_cast<XPOSITION>(~static_cast<std::uintptr_t>(0)))

// Bucket count of a default-constructed table and of InitBuckets(0).
constexpr std::uint32_t kXMapDefaultBuckets = 78;
// Batch size of the first node-store growth (later batches equal the entry count).
constexpr int kXMapFirstNodeBatch = 64;
// Rehash when node total / bucket count exceeds this ...
constexpr double kXMapMaxLoad = 0.87;
// ... to trunc(node total x this); also the capacity constructor's factor.
constexpr double kXMapGrowFactor = 1.22;

// Empty value type of CXSet.
struct CXVoid
{
};

// Key of the task timer tables: owner task and the user's timer event. The default
// (task 0, timer 0xFFFF) is what a reset node and operator[] produce.
struct TTaskTimerInfo
{
    std::uint32_t dwTaskNo = 0;
    std::uint16_t wUserTimerId = 0xFFFF;
};

// The byte hash of every non-string key: h = 1; for byte c at index i,
// h ^= c * ((h & 63) + 3i + 4) + (h << 8), all in unsigned 32-bit arithmetic.
inline std::uint32_t HuxByteHash(const unsigned char *pbyData, std::size_t len)
{
    if (pbyData == nullptr)
    {
        return 0;
    }
    std::uint32_t h = 1;
    for (std::size_t i = 0; i < len; ++i)
    {
        h ^= static_cast<std::uint32_t>(pbyData[i]) * ((h & 63u) + 3u * static_cast<std::uint32_t>(i) + 4u) +
             (h << 8);
    }
    return h;
}

// Generic key: the byte hash over the key's bytes in memory order.
template <class K>
struct CHashFunctor
{
    std::uint32_t operator()(const K &key) const
    {
        return HuxByteHash(reinterpret_cast<const unsigned char *>(&key), sizeof(K));
    }
};

// One step of the byte hash for byte c at index i (k = 3i + 4).
inline std::uint32_t HuxByteHashStep(std::uint32_t h, std::uint32_t c, std::uint32_t k)
{
    return h ^ (c * ((h & 63u) + k) + (h << 8));
}

// The byte hash of the four low bytes, unrolled: the hottest key type of the tables.
template <>
struct CHashFunctor<unsigned long>
{
    std::uint32_t operator()(unsigned long key) const
    {
        std::uint32_t h = HuxByteHashStep(1u, static_cast<std::uint32_t>(key & 0xFFu), 4u);
        h = HuxByteHashStep(h, static_cast<std::uint32_t>((key >> 8) & 0xFFu), 7u);
        h = HuxByteHashStep(h, static_cast<std::uint32_t>((key >> 16) & 0xFFu), 10u);
        return HuxByteHashStep(h, static_cast<std::uint32_t>((key >> 24) & 0xFFu), 13u);
    }
};

template <>
struct CHashFunctor<unsigned short>
{
    std::uint32_t operator()(unsigned short key) const
    {
        const unsigned char bytes[2] = {static_cast<unsigned char>(key), static_cast<unsigned char>(key >> 8)};
        return HuxByteHash(bytes, 2);
    }
};

template <>
struct CHashFunctor<TTaskTimerInfo>
{
    std::uint32_t operator()(const TTaskTimerInfo &key) const
    {
        // Only the low half of the task number takes part, then two zero bytes.
        const unsigned char bytes[6] = {static_cast<unsigned char>(key.dwTaskNo),
                                        static_cast<unsigned char>(key.dwTaskNo >> 8),
                                        static_cast<unsigned char>(key.wUserTimerId),
                                        static_cast<unsigned char>(key.wUserTimerId >> 8),
                                        0,
                                        0};
        return HuxByteHash(bytes, 6);
    }
};

// String key: h = h * 33 + c up to the first NUL, c taken as a signed 8-bit value.
template <>
struct CHashFunctor<std::string>
{
    std::uint32_t operator()(const std::string &key) const
    {
        std::uint32_t h = 0;
        for (char c : key)
        {
            if (c == '\0')
            {
                break;
            }
            h = h * 33u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
        }
        return h;
    }
};

template <class K>
struct CEqualFunctor
{
    bool operator()(const K &a, const K &b) const
    {
        return a == b;
    }
};

template <>
struct CEqualFunctor<TTaskTimerInfo>
{
    bool operator()(const TTaskTimerInfo &a, const TTaskTimerInfo &b) const
    {
        return a.dwTaskNo == b.dwTaskNo && a.wUserTimerId == b.wUserTimerId;
    }
};

template <class K, class V, class HashFn = CHashFunctor<K>, class EqualFn = CEqualFunctor<K>>
class CXMap
{
public:
    struct TNode
    {
        TNode *pNext = nullptr;      // chain of one bucket, or the free list
        std::uint32_t dwBucket = 0;  // bucket the node hangs in
        K key{};
        V value{};
    };

    CXMap() = default;

    // Buckets for about `dwCapacity` keys: trunc(capacity x 1.22), allocated on first use.
    explicit CXMap(std::uint32_t dwCapacity)
        : m_dwBucketCount(static_cast<std::uint32_t>(dwCapacity * kXMapGrowFactor))
    {
    }

    CXMap(const CXMap &other)
    {
        CopyFrom(other);
    }

    CXMap &operator=(const CXMap &other)
    {
        if (this != &other)
        {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }

    virtual ~CXMap()
    {
        Clear();
    }

    // Drops the old bucket array (nodes untouched) and allocates `n` empty buckets
    // (78 when n is 0). False when the array cannot be allocated (no buckets then).
    bool InitBuckets(std::uint32_t n)
    {
        delete[] m_ppBuckets;
        m_ppBuckets = nullptr;
        if (n == 0)
        {
            n = kXMapDefaultBuckets;
        }
        m_ppBuckets = new (std::nothrow) TNode *[n]();
        if (m_ppBuckets == nullptr)
        {
            return false;
        }
        m_dwBucketCount = n;
        return true;
    }

    // Value of `key`, entered with the default value when absent. When memory runs out the
    // reference is to a scratch value that belongs to no entry.
    V &operator[](const K &key)
    {
        if (m_ppBuckets == nullptr && !InitBuckets(m_dwBucketCount))
        {
            return Scratch();
        }
        if (static_cast<double>(m_nNodeTotal) / m_dwBucketCount > kXMapMaxLoad)
        {
            Rehash(static_cast<std::uint32_t>(m_nNodeTotal * kXMapGrowFactor));
        }
        const std::uint32_t dwBucket = HashFn()(key) % m_dwBucketCount;
        for (TNode *p = m_ppBuckets[dwBucket]; p != nullptr; p = p->pNext)
        {
            if (EqualFn()(p->key, key))
            {
                return p->value;
            }
        }
        TNode *pNode = TakeNode();
        if (pNode == nullptr)
        {
            return Scratch();
        }
        pNode->dwBucket = dwBucket;
        pNode->key = key;
        pNode->pNext = m_ppBuckets[dwBucket];
        m_ppBuckets[dwBucket] = pNode;
        return pNode->value;
    }

    V &Insert(const K &key, const V &value)
    {
        V &ref = (*this)[key];
        ref = value;
        return ref;
    }

    bool Find(const K &key, V &value) const
    {
        const TNode *p = FindNode(key);
        if (p == nullptr)
        {
            return false;
        }
        value = p->value;
        return true;
    }

    bool Exist(const K &key) const
    {
        return FindNode(key) != nullptr;
    }

    bool Erase(const K &key)
    {
        if (m_ppBuckets == nullptr || m_dwBucketCount == 0)
        {
            return false;
        }
        TNode **ppLink = &m_ppBuckets[HashFn()(key) % m_dwBucketCount];
        for (TNode *p = *ppLink; p != nullptr; ppLink = &p->pNext, p = p->pNext)
        {
            if (EqualFn()(p->key, key))
            {
                *ppLink = p->pNext;
                ReturnNode(p);
                return true;
            }
        }
        return false;
    }

    // Frees every node, stored and spare, and the bucket array; all counts become 0.
    void Clear()
    {
        if (m_ppBuckets != nullptr)
        {
            for (std::uint32_t i = 0; i < m_dwBucketCount; ++i)
            {
                FreeChain(m_ppBuckets[i]);
            }
            delete[] m_ppBuckets;
            m_ppBuckets = nullptr;
        }
        FreeChain(m_pFreeList);
        m_pFreeList = nullptr;
        m_dwBucketCount = 0;
        m_nCount = 0;
        m_nFreeCount = 0;
        m_nNodeTotal = 0;
    }

    int GetSize() const
    {
        return m_nCount;
    }
    std::uint32_t GetBucketCount() const
    {
        return m_dwBucketCount;
    }
    int GetFreeCount() const
    {
        return m_nFreeCount;
    }
    int GetNodeTotal() const
    {
        return m_nNodeTotal;
    }

    // Iteration: start with pos = XPOS_BEGIN; each call hands out one entry and moves pos;
    // false (pos null) when there is none left.
    bool GetNext(XPOSITION &pos, K &key, V &value) const
    {
        const TNode *p = Step(pos);
        if (p == nullptr)
        {
            return false;
        }
        key = p->key;
        value = p->value;
        return true;
    }

    // The same, handing out pointers to the stored key and value.
    bool GetNext(XPOSITION &pos, K *&pKey, V *&pValue)
    {
        TNode *p = const_cast<TNode *>(Step(pos));
        if (p == nullptr)
        {
            return false;
        }
        pKey = &p->key;
        pValue = &p->value;
        return true;
    }

    // Moves every entry into `n` buckets; nothing happens unless n exceeds the current
    // bucket count. Entries are re-entered in iteration order, each into a fresh node,
    // and the old node goes back to the free list once the walk has passed it.
    void Rehash(std::uint32_t n)
    {
        if (n <= m_dwBucketCount)
        {
            return;
        }
        TNode **ppNew = new (std::nothrow) TNode *[n]();
        if (ppNew == nullptr)
        {
            return;
        }
        if (m_ppBuckets != nullptr)
        {
            for (std::uint32_t b = 0; b < m_dwBucketCount; ++b)
            {
                while (TNode *pOld = m_ppBuckets[b])
                {
                    m_ppBuckets[b] = pOld->pNext;
                    TNode *pFresh = TakeNode();
                    if (pFresh == nullptr)
                    {
                        // Out of memory: move the old node itself rather than lose the entry.
                        pFresh = pOld;
                        pOld = nullptr;
                    }
                    else
                    {
                        pFresh->key = pOld->key;
                        pFresh->value = pOld->value;
                    }
                    const std::uint32_t dwBucket = HashFn()(pFresh->key) % n;
                    pFresh->dwBucket = dwBucket;
                    pFresh->pNext = ppNew[dwBucket];
                    ppNew[dwBucket] = pFresh;
                    if (pOld != nullptr)
                    {
                        ReturnNode(pOld);
                    }
                }
            }
            delete[] m_ppBuckets;
        }
        m_ppBuckets = ppNew;
        m_dwBucketCount = n;
    }

private:
    const TNode *FindNode(const K &key) const
    {
        if (m_ppBuckets == nullptr || m_dwBucketCount == 0)
        {
            return nullptr;
        }
        for (const TNode *p = m_ppBuckets[HashFn()(key) % m_dwBucketCount]; p != nullptr; p = p->pNext)
        {
            if (EqualFn()(p->key, key))
            {
                return p;
            }
        }
        return nullptr;
    }

    // Current node of an iteration; pos moves to the following node before returning.
    const TNode *Step(XPOSITION &pos) const
    {
        if (m_ppBuckets == nullptr || m_nCount == 0)
        {
            pos = nullptr;
            return nullptr;
        }
        if (pos == nullptr)
        {
            return nullptr;
        }
        const TNode *pCur = nullptr;
        if (pos == XPOS_BEGIN)
        {
            pCur = FirstFrom(0);
            if (pCur == nullptr)
            {
                pos = nullptr;
                return nullptr;
            }
        }
        else
        {
            pCur = static_cast<const TNode *>(pos);
        }
        const TNode *pNext = pCur->pNext;
        if (pNext == nullptr)
        {
            pNext = FirstFrom(pCur->dwBucket + 1);
        }
        pos = const_cast<TNode *>(pNext);
        return pCur;
    }

    const TNode *FirstFrom(std::uint32_t dwBucket) const
    {
        for (std::uint32_t i = dwBucket; i < m_dwBucketCount; ++i)
        {
            if (m_ppBuckets[i] != nullptr)
            {
                return m_ppBuckets[i];
            }
        }
        return nullptr;
    }

    // A node from the free list, refilling it first when empty; null when out of memory.
    TNode *TakeNode()
    {
        if (m_pFreeList == nullptr && !GrowNodes())
        {
            return nullptr;
        }
        TNode *p = m_pFreeList;
        m_pFreeList = p->pNext;
        p->pNext = nullptr;
        --m_nFreeCount;
        ++m_nCount;
        return p;
    }

    void ReturnNode(TNode *p)
    {
        p->dwBucket = 0;
        p->key = K{};
        p->value = V{};
        p->pNext = m_pFreeList;
        m_pFreeList = p;
        --m_nCount;
        ++m_nFreeCount;
    }

    bool GrowNodes()
    {
        const int n = m_nCount != 0 ? m_nCount : kXMapFirstNodeBatch;
        for (int i = 0; i < n; ++i)
        {
            TNode *p = new (std::nothrow) TNode();
            if (p == nullptr)
            {
                FreeChain(m_pFreeList);
                m_pFreeList = nullptr;
                m_nNodeTotal -= m_nFreeCount;
                m_nFreeCount = 0;
                return false;
            }
            p->pNext = m_pFreeList;
            m_pFreeList = p;
            ++m_nFreeCount;
            ++m_nNodeTotal;
        }
        return true;
    }

    static void FreeChain(TNode *p)
    {
        while (p != nullptr)
        {
            TNode *pNext = p->pNext;
            delete p;
            p = pNext;
        }
    }

    void CopyFrom(const CXMap &other)
    {
        if (!InitBuckets(other.m_dwBucketCount))
        {
            return;
        }
        XPOSITION pos = XPOS_BEGIN;
        K key{};
        V value{};
        while (other.GetNext(pos, key, value))
        {
            (*this)[key] = value;
        }
    }

    static V &Scratch()
    {
        static thread_local V s_value{};
        s_value = V{};
        return s_value;
    }

    TNode **m_ppBuckets = nullptr;
    std::uint32_t m_dwBucketCount = kXMapDefaultBuckets;
    int m_nCount = 0;
    TNode *m_pFreeList = nullptr;
    int m_nFreeCount = 0;
    int m_nNodeTotal = 0;
};

// Keys only.
template <class K, class HashFn = CHashFunctor<K>, class EqualFn = CEqualFunctor<K>>
class CXSet : public CXMap<K, CXVoid, HashFn, EqualFn>
{
    typedef CXMap<K, CXVoid, HashFn, EqualFn> Base;

public:
    CXSet() = default;
    explicit CXSet(std::uint32_t dwCapacity) : Base(dwCapacity)
    {
    }
    ~CXSet() override = default;

    void Insert(const K &key)
    {
        (*this)[key];
    }

    bool GetNext(XPOSITION &pos, K &key) const
    {
        CXVoid v;
        return Base::GetNext(pos, key, v);
    }
};

// String key to value.
template <class V, class HashFn = CHashFunctor<std::string>>
class CStrMap : public CXMap<std::string, V, HashFn, CEqualFunctor<std::string>>
{
    typedef CXMap<std::string, V, HashFn, CEqualFunctor<std::string>> Base;

public:
    CStrMap() = default;
    explicit CStrMap(std::uint32_t dwCapacity) : Base(dwCapacity)
    {
    }
    ~CStrMap() override = default;
};
