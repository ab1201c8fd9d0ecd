// Framing of a node's byte stream; see node_recv.h for the contract.
#include "node_recv.h"

#include <string.h>

namespace platform::detail {
// Clears every field but hands back the token first, so the caller can release a message whose
// body was only partly filled.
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
        // Each turn serves one phase in a fixed order: a pending skip, then an open body, then
        // header bytes. Only one of these is active at a time.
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
                // The state is cleared before messageDone, so the sink and the next turn both see
                // an idle parser.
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
        // This is short only when all n bytes went into the header. For example, 20 of 39 header
        // bytes wait here for the next call.
        if (state.headPos < kWireHeadBytes) {
            break;
        }
        CMessage head;
        bool lengthOk = platform::wire::decodeHead(state.head, 0, &head);
        // headPos is reset before the length check, so a refused header's bytes are dropped and
        // not parsed again.
        state.headPos = 0;
        if (!lengthOk) {
            // The link stays; whatever follows is taken as the next header.
            sink.lengthError(head);
            continue;
        }
        u8* body = nullptr;
        void* token = sink.beginMessage(head, &body);
        if (token == nullptr) {
            sink.allocFailed(head);
            // A failed allocation still consumes head.length bytes, which keeps the next header
            // aligned.
            state.skip = head.length;
            continue;
        }
        // An empty body completes at once and never sets token.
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
