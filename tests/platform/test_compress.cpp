// Compression wrappers and the compressed block layout, on real platform blocks.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <vector>

#include "compress.h"
#include "mem_pool.h"
#include "message.h"

namespace
{

class CompressTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite, before any test allocates, because makeBlock takes its blocks
    // from the platform pool.
    static void SetUpTestSuite() { ASSERT_TRUE(platform::memPlatformPoolInit()); }

    // A platform block as the posting functions make it: record, body, alias.
    static CMessage *makeBlock(u16 event, const std::vector<u8> &body, const std::string &alias, u32 *size)
    {
        *size = static_cast<u32>(sizeof(CMessage) + body.size() + alias.size());
        // Record, body and alias sit back to back in one pool block of *size bytes, and content
        // and alias point inside it: a 10000-byte body with alias "cam-7" gives sizeof(CMessage) +
        // 10005. Each test releases its last block with HuxFreeMem.
        auto *b = static_cast<u8 *>(HuxAllocMem(*size));
        auto *m = reinterpret_cast<CMessage *>(b);
        m->srcnode = 3;
        m->dstnode = 4;
        m->dstid = MAKEIID(156, 1);
        m->srcid = MAKEIID(122, 1);
        m->type = TYPE_POST;
        m->event = event;
        m->length = static_cast<u16>(body.size());
        m->reserved = 0x0102;
        // An empty body or alias gets a null pointer rather than a pointer to zero bytes; length
        // is a u16 and aliaslen a u8, so the casts cut bodies above 65535 bytes and aliases above
        // 255.
        m->content = body.empty() ? nullptr : b + sizeof(CMessage);
        memcpy(b + sizeof(CMessage), body.data(), body.size());
        m->aliaslen = static_cast<u8>(alias.size());
        m->alias = alias.empty() ? nullptr : b + sizeof(CMessage) + body.size();
        memcpy(b + sizeof(CMessage) + body.size(), alias.data(), alias.size());
        return m;
    }
};

TEST_F(CompressTest, LengthBound)
{
    struct Case
    {
        // The expected bounds are fixed numbers, not a formula: 0 gives 11, and 4096, 16384 and
        // 49152 grow by 12, 16 and 26 bytes.
        u32 n, bound;
    } cases[] = {{0, 11}, {4096, 4108}, {16384, 16400}, {49152, 49152 + 12 + 3 + 11}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(c.bound, HuxGetCompressLengthBound(c.n));
    }
}

TEST_F(CompressTest, DataRoundTripAndErrors)
{
    // The repeating 0..6 pattern compresses well, so the packed length must come out below 5000.
    std::vector<u8> plain(5000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<u8>(i % 7);
    std::vector<u8> packed(HuxGetCompressLengthBound(5000));
    // packedLen goes in as the room in packed and comes back as the bytes written; backLen below
    // works the same way.
    u32 packedLen = static_cast<u32>(packed.size());
    ASSERT_EQ(1, HuxCompressData(packed.data(), &packedLen, plain.data(), 5000));
    EXPECT_LT(packedLen, 5000u);
    std::vector<u8> back(5000);
    u32 backLen = 5000;
    ASSERT_EQ(1, HuxUnCompressData(back.data(), &backLen, packed.data(), packedLen));
    EXPECT_EQ(5000u, backLen);
    EXPECT_EQ(plain, back);

    // Each of these returns 0: 10 bytes of room for 5000, five bytes that are no packed stream,
    // and a null destination.
    u32 small = 10;
    EXPECT_EQ(0, HuxUnCompressData(back.data(), &small, packed.data(), packedLen)) << "too little room";
    u32 len = 100;
    const u8 junk[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(0, HuxUnCompressData(back.data(), &len, junk, sizeof(junk)));
    EXPECT_EQ(0, HuxCompressData(nullptr, &len, plain.data(), 10));
}

TEST_F(CompressTest, TenThousandZerosPackAndRestoreWithAlias)
{
    u32 size = 0;
    CMessage *m = makeBlock(2007, std::vector<u8>(10000, 0), "cam-7", &size);
    CMessage *orig = m;
    // Packing yields a new block: event becomes HUX_COMPRESS_MSG, and the body starts with the
    // origin event and origin length as two little-endian u16 values, followed by the packed data;
    // alias and the other record fields carry over.
    ASSERT_EQ(1, HuxCompressMessagePack(&m, &size));
    EXPECT_NE(orig, m);
    EXPECT_EQ(HUX_COMPRESS_MSG, m->event);
    ASSERT_GT(m->length, 4);
    EXPECT_LT(m->length, 200);
    // Size stays record plus new body plus alias, so the 5 alias bytes are counted.
    EXPECT_EQ(sizeof(CMessage) + m->length + 5, size);
    EXPECT_EQ(0xD7, m->content[0]); // 2007 little-endian
    EXPECT_EQ(0x07, m->content[1]);
    EXPECT_EQ(0x10, m->content[2]); // 10000 little-endian
    EXPECT_EQ(0x27, m->content[3]);
    EXPECT_EQ(2007, HuxGetOriginEvent(m));
    EXPECT_EQ(0, memcmp(m->alias, "cam-7", 5));
    EXPECT_EQ(MAKEIID(156, 1), m->dstid);
    EXPECT_EQ(0x0102, m->reserved);

    // Unpacking reverses it: the origin event and all 10000 bytes return, and size becomes
    // sizeof(CMessage) + 10005 again.
    ASSERT_EQ(1, HuxUnCompressMessagePack(&m, &size));
    EXPECT_EQ(2007, m->event);
    ASSERT_EQ(10000, m->length);
    EXPECT_EQ(sizeof(CMessage) + 10000 + 5, size);
    EXPECT_EQ(std::vector<u8>(10000, 0), std::vector<u8>(m->content, m->content + 10000));
    EXPECT_EQ(5, m->aliaslen);
    EXPECT_EQ(0, memcmp(m->alias, "cam-7", 5));
    EXPECT_EQ(MAKEIID(122, 1), m->srcid);
    HuxFreeMem(m);
}

TEST_F(CompressTest, BodyThatDoesNotShrinkIsLeftAlone)
{
    std::vector<u8> body = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    u32 size = 0;
    CMessage *m = makeBlock(77, body, "", &size);
    CMessage *orig = m;
    const u32 origSize = size;
    // Ten distinct bytes cannot shrink, so the pack call returns 0 and block, size and event stay
    // as they were.
    EXPECT_EQ(0, HuxCompressMessagePack(&m, &size));
    EXPECT_EQ(orig, m);
    EXPECT_EQ(origSize, size);
    EXPECT_EQ(77, m->event);
    EXPECT_EQ(77, HuxGetOriginEvent(m));
    HuxFreeMem(m);
}

TEST_F(CompressTest, UncompressLeavesOrdinaryMessagesAndRefusesDamage)
{
    u32 size = 0;
    CMessage *plain = makeBlock(5, {1, 2, 3}, "", &size);
    CMessage *keep = plain;
    // An ordinary event is left alone and counts as success: 1, with the same pointer.
    EXPECT_EQ(1, HuxUnCompressMessagePack(&plain, &size));
    EXPECT_EQ(keep, plain);
    HuxFreeMem(plain);

    // The fixed seed makes the 50 random bodies, 4 to 63 bytes each, the same on every run; each
    // carries HUX_COMPRESS_MSG without valid packed data and must be refused with the block left
    // in place.
    std::mt19937 rng(3);
    for (int round = 0; round < 50; ++round)
    {
        std::vector<u8> body(4 + rng() % 60);
        for (auto &b : body)
            b = static_cast<u8>(rng());
        CMessage *bad = makeBlock(HUX_COMPRESS_MSG, body, "", &size);
        CMessage *was = bad;
        EXPECT_EQ(0, HuxUnCompressMessagePack(&bad, &size));
        EXPECT_EQ(was, bad);
        HuxFreeMem(bad);
    }
    // Two bytes are shorter than the 4-byte event and length header, so this is refused too.
    CMessage *tiny = makeBlock(HUX_COMPRESS_MSG, {1, 2}, "", &size);
    EXPECT_EQ(0, HuxUnCompressMessagePack(&tiny, &size));
    HuxFreeMem(tiny);

    // A null message pointer is refused in both directions.
    EXPECT_EQ(0, HuxCompressMessagePack(nullptr, &size));
    EXPECT_EQ(0, HuxUnCompressMessagePack(nullptr, &size));
}

} // namespace
