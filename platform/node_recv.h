#pragma once
// Resumable framing of one node's byte stream: the 39-byte wire header followed by
// exactly `length` body bytes, as many messages as the bytes hold. Pure code over byte
// buffers: the post daemon feeds it what one receive returned, the fuzz target feeds it
// arbitrary bytes; neither needs a socket.
//
// The state survives between calls, so a header or a body split across any number of
// receives comes out as one message. The parser never asks for more bytes than the
// caller has; it only consumes.

#include "hux_types.h"
#include "message.h"

namespace platform::detail {

// Bytes of the wire header on a link, and of the aligned arrangement it is cut from.
constexpr u32 kWireHeadBytes = 39;
constexpr u32 kWireHeadAlignedBytes = 44;
// Largest body a message may carry (also refused by the sender).
constexpr u32 kMaxBodyBytes = 49152;

// What the parser asks of its owner. All calls happen inside frameFeed.
class FrameSink
{
public:
    virtual ~FrameSink() = default;
    // A header with an acceptable length arrived (decoded with srcnode 0: the owner knows
    // the node). Return where its body (head.length bytes) is to be written, with an opaque token that comes
    // back with the finished message. Returning a null token means no memory: the body is skipped so that the
    // stream keeps its framing, and allocFailed is reported.
    virtual void* beginMessage(const CMessage& head, u8** body) = 0;
    // Every body byte of the message has arrived.
    virtual void messageDone(void* token) = 0;
    // A header announced more than kMaxBodyBytes. The state is reset; the next bytes
    // are read as a new header.
    virtual void lengthError(const CMessage& head) = 0;
    // beginMessage gave no token.
    virtual void allocFailed(const CMessage& head) = 0;
};

// Receive state of one node.
struct FrameState
{
    u8 head[kWireHeadBytes] = {};
    u32 headPos = 0;        // header bytes collected, 0 to 39
    void* token = nullptr;  // message being assembled (from beginMessage), or null
    u8* body = nullptr;     // where its body goes
    u32 bodyLen = 0;        // body bytes announced
    u32 bodyPos = 0;        // body bytes collected
    u32 skip = 0;           // body bytes still to discard after an allocation failure

    // True while a message is partly received.
    bool midMessage() const { return headPos != 0 || token != nullptr || skip != 0; }
};

// Consumes all n bytes, reporting each whole message to the sink. Returns the number
// of complete messages handed over.
u32 frameFeed(FrameState& state, const u8* data, size_t n, FrameSink& sink);

// Forgets a partial message; returns its token (to be released by the caller) or null.
void* frameReset(FrameState& state);

}  // namespace platform::detail
