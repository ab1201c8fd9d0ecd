// Mailboxes: capacity, blocking on both ends, whole records in order, close.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os_layer.h"

namespace {

// Owns one mailbox for a test and passes count and len straight to HuxCreateMailbox; the tests
// below treat the buffer as count times (len + 24) bytes, so Box(2, 8) holds 64 bytes.
struct Box
{
    MAILBOXID rd = nullptr;
    MAILBOXID wr = nullptr;
    Box(u32 count, u32 len) { EXPECT_TRUE(HuxCreateMailbox("box", count, len, &rd, &wr)); }
    ~Box()
    {
        // Only a create that filled in the read handle is closed, so a failed create is left
        // alone.
        if (rd != nullptr) {
            HuxCloseMailbox(rd, wr);
        }
    }
};

bool sendPtr(MAILBOXID wr, uintptr_t v)
{
    // Sends the pointer-sized value itself as one record of sizeof(uintptr_t) bytes; a nonzero
    // result means it was queued.
    return HuxSndMsg(wr, &v, sizeof(v), 0) != 0;
}

uintptr_t recvPtr(MAILBOXID rd)
{
    uintptr_t v = 0;
    u32 got = 0;
    // Every receive here passes 0 as the second argument and waits until a record arrives, as
    // ReaderBlocksWhileEmpty shows; got must come back as the full value size.
    EXPECT_TRUE(HuxRcvMsg(rd, 0, &v, sizeof(v), &got));
    EXPECT_EQ(got, sizeof(v));
    return v;
}

TEST(OsMailbox, AvailableCountDividesWaitingBytesByLengthPlus24)
{
    Box box(10, 4);
    u32 rec = 0x11223344;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(HuxSndMsg(box.wr, &rec, 4, 0));
    }
    // Waiting bytes are divided, not records: three 4-byte records make 12 bytes, and 12 / (4 +
    // 24) rounds down to 0.
    EXPECT_EQ(HuxMBAvailMsgs(box.rd, 4), 0u);  // 12 / 28
    // A length of 0 and a null handle both give 0 instead of an error.
    EXPECT_EQ(HuxMBAvailMsgs(box.rd, 0), 0u);
    EXPECT_EQ(HuxMBAvailMsgs(nullptr, 4), 0u);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(HuxSndMsg(box.wr, &rec, 4, 0));
    }
    // Seven records make 28 bytes: 28 / 28 is 1, and with length 1 the divisor is 25, which still
    // gives 1.
    EXPECT_EQ(HuxMBAvailMsgs(box.rd, 4), 1u);  // 28 / 28
    EXPECT_EQ(HuxMBAvailMsgs(box.rd, 1), 1u);  // 28 / 25
}

TEST(OsMailbox, CreationNeedsBothOutHandles)
{
    MAILBOXID rd = nullptr;
    EXPECT_FALSE(HuxCreateMailbox("x", 4, 8, &rd, nullptr));
    EXPECT_FALSE(HuxCreateMailbox("x", 4, 8, nullptr, &rd));
    MAILBOXID wr = nullptr;
    EXPECT_FALSE(HuxCreateMailbox("x", 0, 8, &rd, &wr));
}

TEST(OsMailbox, NullArgumentsAndOversizedRecordsFail)
{
    Box box(1, 8); // 32 bytes
    u8 big[33] = {};
    EXPECT_FALSE(HuxSndMsg(nullptr, big, 8, 0));
    EXPECT_FALSE(HuxSndMsg(box.wr, nullptr, 8, 0));
    // A record larger than the whole 32-byte buffer is refused, but one that fills it exactly is
    // accepted, even though it is longer than the record length of 8.
    EXPECT_FALSE(HuxSndMsg(box.wr, big, sizeof(big), 0));
    EXPECT_TRUE(HuxSndMsg(box.wr, big, 32, 0));
    EXPECT_FALSE(HuxRcvMsg(nullptr, 0, big, 8, nullptr));
}

TEST(OsMailbox, WriterBlocksWhileFull)
{
    Box box(2, 8); // 64 bytes: eight pointer records
    for (uintptr_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(sendPtr(box.wr, i));
    }
    std::atomic<bool> written{false};
    // The ninth send finds no room and must stay blocked until the main thread takes one record
    // out.
    std::thread writer([&] {
        EXPECT_TRUE(sendPtr(box.wr, 8));
        written = true;
    });
    // written still false after 50 ms shows the writer is blocked.
    HuxTaskDelay(50);
    EXPECT_FALSE(written.load());
    EXPECT_EQ(recvPtr(box.rd), 0u);
    writer.join();
    EXPECT_TRUE(written.load());
    // Records 1 to 8 follow in the order they were sent, with the unblocked value 8 last.
    for (uintptr_t i = 1; i <= 8; ++i) {
        EXPECT_EQ(recvPtr(box.rd), i);
    }
}

TEST(OsMailbox, ReaderBlocksWhileEmpty)
{
    Box box(4, 8);
    std::atomic<uintptr_t> got{0};
    std::thread reader([&] { got = recvPtr(box.rd); });
    HuxTaskDelay(50);
    EXPECT_EQ(got.load(), 0u);
    ASSERT_TRUE(sendPtr(box.wr, 0xABCD));
    reader.join();
    EXPECT_EQ(got.load(), 0xABCDu);
}

TEST(OsMailbox, RecordsFromSeveralWritersArriveWholeAndInOrderPerWriter)
{
    constexpr int kWriters = 3;
    constexpr uintptr_t kPerWriter = 20000;
    Box box(16, 8);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&box, w] {
            for (uintptr_t i = 0; i < kPerWriter; ++i) {
                // Each value holds its writer number from bit 32 up and its sequence number below,
                // so writer 2, record 5 gives 0x200000005; this needs a 64-bit uintptr_t.
                ASSERT_TRUE(sendPtr(box.wr, (static_cast<uintptr_t>(w) << 32) | i));
            }
        });
    }
    // next[w] is the sequence number expected next from writer w, so a torn or reordered record
    // fails the writer or sequence check.
    std::vector<uintptr_t> next(kWriters, 0);
    for (uintptr_t n = 0; n < kWriters * kPerWriter; ++n) {
        uintptr_t v = recvPtr(box.rd);
        auto w = static_cast<size_t>(v >> 32);
        ASSERT_LT(w, next.size());
        ASSERT_EQ(v & 0xFFFFFFFFu, next[w]);
        ++next[w];
    }
    // Writers are joined only after all records are read, because the 512-byte mailbox blocks them
    // until the reader drains it.
    for (auto &t : writers) {
        t.join();
    }
    EXPECT_EQ(HuxMBAvailMsgs(box.rd, 1), 0u);
}

TEST(OsMailbox, ReadTakesAtMostTheAskedLength)
{
    Box box(4, 8);
    u8 rec[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(HuxSndMsg(box.wr, rec, 8, 0));
    u8 part[4] = {};
    u32 got = 0;
    // Reading 4 bytes of an 8-byte record returns just those 4 and leaves the rest queued.
    ASSERT_TRUE(HuxRcvMsg(box.rd, 0, part, 4, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(part[3], 4);
    u8 rest[16] = {};
    // The next read is offered 16 bytes but gets only the 4 that remain, starting with 5.
    ASSERT_TRUE(HuxRcvMsg(box.rd, 0, rest, 16, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(rest[0], 5);
}

TEST(OsMailbox, CloseWakesABlockedReaderWithFailure)
{
    // The handles are managed by hand because Box would close the mailbox a second time in its
    // destructor.
    MAILBOXID rd = nullptr, wr = nullptr;
    ASSERT_TRUE(HuxCreateMailbox("c", 4, 8, &rd, &wr));
    // result starts at -1, so a reader that never returned can be told apart from one that failed
    // with 0.
    std::atomic<int> result{-1};
    std::thread reader([&] {
        uintptr_t v;
        result = HuxRcvMsg(rd, 0, &v, sizeof(v), nullptr);
    });
    HuxTaskDelay(50);
    HuxCloseMailbox(rd, wr);
    reader.join();
    EXPECT_EQ(result.load(), 0);
}

} // namespace
