// The first input byte chooses how the rest is cut into receives and which body
// allocations fail; the rest is the byte stream of one link. Every message handed over
// must have exactly the length its header announced, and nothing may be left behind.
#include <stdlib.h>
#include <string.h>

#include <cstdint>
#include <cstdio>

#include "message.h"
#include "node_recv.h"

using namespace platform::detail;

namespace {

struct Body
{
    u32 length;
    u8 bytes[1];
};

class FuzzSink : public FrameSink
{
public:
    explicit FuzzSink(u8 failMask) : m_failMask(failMask) {}

    void* beginMessage(const CMessage& head, u8** body) override
    {
        if (head.length > kMaxBodyBytes) {
            abort();
        }
        if (m_failMask != 0 && (++m_allocs & m_failMask) == 0) {
            return nullptr;
        }
        Body* b = static_cast<Body*>(malloc(sizeof(Body) + head.length));
        b->length = head.length;
        *body = b->bytes;
        ++m_open;
        return b;
    }
    void messageDone(void* token) override
    {
        Body* b = static_cast<Body*>(token);
        // Touch every byte so that a short body shows up under the sanitizers.
        volatile u8 sum = 0;
        for (u32 i = 0; i < b->length; ++i) {
            sum = u8(sum + b->bytes[i]);
        }
        free(b);
        --m_open;
    }
    void lengthError(const CMessage&) override {}
    void allocFailed(const CMessage&) override {}

    int open() const { return m_open; }

private:
    u8 m_failMask;
    u32 m_allocs = 0;
    int m_open = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    u8 mode = data[0];
    ++data;
    --size;
    FuzzSink sink(u8(mode >> 4));
    FrameState state;
    size_t piece = (mode & 0x0F) == 0 ? size : (mode & 0x0F) * 3;
    size_t at = 0;
    while (at < size) {
        size_t n = size - at < piece ? size - at : piece;
        frameFeed(state, data + at, n, sink);
        at += n;
        if (piece > 1) {
            piece = piece * 5 / 3;
        }
    }
    void* left = frameReset(state);
    if (left != nullptr) {
        free(left);
        // Account for the partial message handed back.
        if (sink.open() != 1) {
            abort();
        }
    } else if (sink.open() != 0) {
        abort();
    }
    return 0;
}
