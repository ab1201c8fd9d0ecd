// Framing of a node's byte stream: messages come out whole however the bytes are cut,
// a length error resets to a new header, and an allocation failure keeps the framing.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <vector>

#include "message.h"
#include "node_recv.h"

using namespace platform::detail;

namespace {

// One message as the sink saw it: the header fields copied at beginMessage and the body bytes the
// parser wrote into it.
struct Got
{
    u16 event;
    u16 length;
    u32 dstid;
    std::vector<u8> body;
};

// Collects what the parser reports; bodies live in plain heap buffers.
class TestSink : public FrameSink
{
public:
    // Returns the token the parser later hands to messageDone or frameReset. The body pointer
    // points into the token's own vector, sized to head.length, so the parser writes the body
    // straight into it. Setting failNext makes exactly one call return null, which stands for an
    // allocation failure.
    void* beginMessage(const CMessage& head, u8** body) override
    {
        if (failNext) {
            failNext = false;
            return nullptr;
        }
        auto* g = new Got{head.event, head.length, head.dstid, std::vector<u8>(head.length)};
        *body = g->body.data();
        return g;
    }
    // Takes ownership back: copies the finished message into got and frees the token made in
    // beginMessage.
    void messageDone(void* token) override
    {
        Got* g = static_cast<Got*>(token);
        got.push_back(*g);
        delete g;
    }
    void lengthError(const CMessage& head) override { lengthErrors.push_back(head.length); }
    void allocFailed(const CMessage&) override { ++allocFailures; }

    bool failNext = false;
    std::vector<Got> got;
    std::vector<u32> lengthErrors;
    int allocFailures = 0;
};

// Builds the bytes of one message as they travel: the encoded header of kWireHeadBytes, then the
// body. srcid is fixed and every other header field stays zero from the memset.
std::vector<u8> wireMessage(u32 dstid, u16 event, const std::vector<u8>& body)
{
    CMessage msg;
    memset(&msg, 0, sizeof(msg));
    msg.dstid = dstid;
    msg.srcid = 0x00C80001;
    msg.event = event;
    msg.length = u16(body.size());
    std::vector<u8> out(kWireHeadBytes + body.size());
    platform::wire::encodeHead(msg, out.data());
    std::copy(body.begin(), body.end(), out.begin() + kWireHeadBytes);
    return out;
}

// Body bytes that depend on both seed and position, so a shifted, cut or swapped body fails the
// comparison; seed 1 gives 1, 8, 15 and so on.
std::vector<u8> pattern(size_t n, u8 seed)
{
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = u8(seed + i * 7);
    }
    return v;
}

}  // namespace

TEST(NodeRecv, DesignExampleTravelsAs167Bytes)
{
    // A 128-byte body gives 167 bytes, so the header takes 39. The checks below find dstid at
    // offsets 8 to 11, event 2007 (0x07D7) at 18 and 19, and length 128 at 20 and 21, each most
    // significant byte first.
    std::vector<u8> bytes = wireMessage(0x0007FFFC, 2007, pattern(128, 1));
    ASSERT_EQ(bytes.size(), 167u);
    EXPECT_EQ(bytes[8], 0x00);
    EXPECT_EQ(bytes[9], 0x07);
    EXPECT_EQ(bytes[10], 0xFF);
    EXPECT_EQ(bytes[11], 0xFC);
    EXPECT_EQ(bytes[18], 0x07);
    EXPECT_EQ(bytes[19], 0xD7);
    EXPECT_EQ(bytes[20], 0x00);
    EXPECT_EQ(bytes[21], 0x80);
}

// Every cut of a two-message stream into two pieces gives the same two messages.
TEST(NodeRecv, AnySplitGivesWholeMessages)
{
    std::vector<u8> a = wireMessage(0x00C80001, 1000, pattern(100, 3));
    // An empty body checks that a message made of a header alone is completed without waiting for
    // body bytes.
    std::vector<u8> b = wireMessage(0x00C80002, 1001, {});
    std::vector<u8> stream = a;
    stream.insert(stream.end(), b.begin(), b.end());
    // Cut 0 and a cut at the full size each feed one empty piece, which must change nothing.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        FrameState state;
        TestSink sink;
        frameFeed(state, stream.data(), cut, sink);
        frameFeed(state, stream.data() + cut, stream.size() - cut, sink);
        ASSERT_EQ(sink.got.size(), 2u);
        EXPECT_EQ(sink.got[0].event, 1000);
        EXPECT_EQ(sink.got[0].body, pattern(100, 3));
        EXPECT_EQ(sink.got[0].dstid, 0x00C80001u);
        EXPECT_EQ(sink.got[1].event, 1001);
        EXPECT_EQ(sink.got[1].length, 0);
        // After both whole messages the state must sit at a header boundary.
        EXPECT_FALSE(state.midMessage());
    }
}

TEST(NodeRecv, ByteAtATimeAndLargestBody)
{
    // kMaxBodyBytes is the largest body accepted, so this length must not be reported as a length
    // error.
    std::vector<u8> stream = wireMessage(0x00C80001, 7, pattern(kMaxBodyBytes, 9));
    FrameState state;
    TestSink sink;
    for (u8 byte : stream) {
        frameFeed(state, &byte, 1, sink);
    }
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(sink.got[0].body, pattern(kMaxBodyBytes, 9));
}

// A header announcing 50,000 bytes is refused; the bytes after it are read as the next
// header, so a valid message that follows arrives.
TEST(NodeRecv, OverlongHeaderResetsToNextHeader)
{
    std::vector<u8> bad = wireMessage(0x00C80001, 5, {});
    // Overwrites the length at offsets 20 and 21 with 50000, above the limit. No body bytes
    // follow, so the next bytes are the good message's header.
    bad[20] = u8(50000 >> 8);
    bad[21] = u8(50000 & 0xFF);
    std::vector<u8> good = wireMessage(0x00C80001, 6, pattern(10, 0));
    std::vector<u8> stream = bad;
    stream.insert(stream.end(), good.begin(), good.end());
    FrameState state;
    TestSink sink;
    frameFeed(state, stream.data(), stream.size(), sink);
    ASSERT_EQ(sink.lengthErrors.size(), 1u);
    EXPECT_EQ(sink.lengthErrors[0], 50000u);
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(sink.got[0].event, 6);
}

// Without memory for a body the body is skipped, not read as headers.
TEST(NodeRecv, AllocationFailureSkipsTheBody)
{
    std::vector<u8> first = wireMessage(0x00C80001, 1, pattern(500, 5));
    std::vector<u8> second = wireMessage(0x00C80001, 2, pattern(20, 6));
    std::vector<u8> stream = first;
    stream.insert(stream.end(), second.begin(), second.end());
    FrameState state;
    TestSink sink;
    sink.failNext = true;
    // The first 100 bytes end inside the 500-byte body of the first message, so the skip must
    // carry on across the next call.
    frameFeed(state, stream.data(), 100, sink);
    frameFeed(state, stream.data() + 100, stream.size() - 100, sink);
    EXPECT_EQ(sink.allocFailures, 1);
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(sink.got[0].event, 2);
    EXPECT_EQ(sink.got[0].body, pattern(20, 6));
}

TEST(NodeRecv, ResetHandsBackThePartialMessage)
{
    std::vector<u8> stream = wireMessage(0x00C80001, 1, pattern(300, 5));
    FrameState state;
    TestSink sink;
    frameFeed(state, stream.data(), 100, sink);
    ASSERT_TRUE(state.midMessage());
    // frameReset hands back the token of the half-read message for the caller to free; the sink
    // never gets messageDone for it.
    void* token = frameReset(state);
    ASSERT_NE(token, nullptr);
    delete static_cast<Got*>(token);
    EXPECT_FALSE(state.midMessage());
    EXPECT_TRUE(sink.got.empty());
}

// Many messages cut into random pieces come out in order and intact.
TEST(NodeRecv, RandomPiecesKeepOrder)
{
    // The fixed seed keeps body lengths (0 to 699) and piece sizes (1 to 2000) the same on every
    // run.
    std::mt19937 rng(42);
    std::vector<u8> stream;
    const int count = 300;
    for (int i = 0; i < count; ++i) {
        std::vector<u8> m = wireMessage(0x00C80001, u16(i), pattern(rng() % 700, u8(i)));
        stream.insert(stream.end(), m.begin(), m.end());
    }
    FrameState state;
    TestSink sink;
    size_t at = 0;
    while (at < stream.size()) {
        size_t n = std::min<size_t>(stream.size() - at, 1 + rng() % 2000);
        frameFeed(state, stream.data() + at, n, sink);
        at += n;
    }
    ASSERT_EQ(sink.got.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(sink.got[i].event, i);
        // The expected body is built from the received length, so this checks the length and the
        // content together.
        EXPECT_EQ(sink.got[i].body, pattern(sink.got[i].length, u8(i)));
    }
}
