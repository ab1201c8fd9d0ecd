// Framing of a node's byte stream; see node_recv.h for the contract.
#include "node_recv.h"

#include <string.h>

namespace platform::detail {
namespace {

u32 getBe32(const u8* p)
{
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

u16 getBe16(const u8* p)
{
    return u16((p[0] << 8) | p[1]);
}

void putBe32(u8* p, u32 v)
{
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}

void putBe16(u8* p, u16 v)
{
    p[0] = u8(v >> 8);
    p[1] = u8(v);
}

}  // namespace

void wireHeadDecode(const u8* raw, WireHead& head)
{
    head.srcnode = getBe32(raw + 0);
    head.dstnode = getBe32(raw + 4);
    head.dstid = getBe32(raw + 8);
    head.srcid = getBe32(raw + 12);
    head.type = getBe16(raw + 16);
    head.event = getBe16(raw + 18);
    head.length = getBe16(raw + 20);
    head.outlen = getBe16(raw + 32);
    // Carried in the sender's byte order, never converted.
    memcpy(&head.reserved, raw + 34, 2);
}

void wireHeadEncode(const WireHead& head, u8* raw)
{
    memset(raw, 0, kWireHeadBytes);
    putBe32(raw + 0, head.srcnode);
    putBe32(raw + 4, head.dstnode);
    putBe32(raw + 8, head.dstid);
    putBe32(raw + 12, head.srcid);
    putBe16(raw + 16, head.type);
    putBe16(raw + 18, head.event);
    putBe16(raw + 20, head.length);
    putBe16(raw + 32, head.outlen);
    memcpy(raw + 34, &head.reserved, 2);
}

void* frameReset(FrameState& state)
{
    void* token = state.token;
    state.headPos = 0;
    state.token = nullptr;
    state.body = nullptr;
    state.bodyLen = 0;
    state.bodyPos = 0;
    state.skip = 0;
    return token;
}

u32 frameFeed(FrameState& state, const u8* data, size_t n, FrameSink& sink)
{
    u32 done = 0;
    while (n > 0) {
        if (state.skip != 0) {
            size_t take = n < state.skip ? n : state.skip;
            state.skip -= u32(take);
            data += take;
            n -= take;
            continue;
        }
        if (state.token != nullptr) {
            size_t want = state.bodyLen - state.bodyPos;
            size_t take = n < want ? n : want;
            memcpy(state.body + state.bodyPos, data, take);
            state.bodyPos += u32(take);
            data += take;
            n -= take;
            if (state.bodyPos == state.bodyLen) {
                void* token = frameReset(state);
                sink.messageDone(token);
                ++done;
            }
            continue;
        }
        size_t want = kWireHeadBytes - state.headPos;
        size_t take = n < want ? n : want;
        memcpy(state.head + state.headPos, data, take);
        state.headPos += u32(take);
        data += take;
        n -= take;
        if (state.headPos < kWireHeadBytes) {
            break;
        }
        WireHead head;
        wireHeadDecode(state.head, head);
        state.headPos = 0;
        if (head.length > kMaxBodyBytes) {
            // The link stays; whatever follows is taken as the next header.
            sink.lengthError(head);
            continue;
        }
        u8* body = nullptr;
        void* token = sink.beginMessage(head, &body);
        if (token == nullptr) {
            sink.allocFailed(head);
            state.skip = head.length;
            continue;
        }
        if (head.length == 0) {
            sink.messageDone(token);
            ++done;
            continue;
        }
        state.token = token;
        state.body = body;
        state.bodyLen = head.length;
        state.bodyPos = 0;
    }
    return done;
}

}  // namespace platform::detail
