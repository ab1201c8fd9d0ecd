// Replays a proxy's bytes through each reply decoder the way the client reads
// them: only the bytes the decoder says are missing, in pieces whose sizes
// come from the input, into a buffer of the reply's full size.
#include "socks5_codec.h"

#include <cstdlib>
#include <cstring>

using namespace platform::detail;

namespace
{
constexpr size_t kReplyBuffer = 16;

// step 0 method reply, 1 auth reply, 2 request reply
void replay(int step, const uint8_t *data, size_t size, size_t piece)
{
    uint8_t buf[kReplyBuffer];
    size_t have = 0;
    size_t pos = 0;
    for (;;)
    {
        size_t missing = 0;
        ReplyStatus st;
        uint8_t method = 0;
        uint32_t addr = 0;
        uint16_t port = 0;
        if (step == 0)
            st = socksDecodeMethodReply(buf, have, &missing, &method);
        else if (step == 1)
            st = socksDecodeAuthReply(buf, have, &missing);
        else
            st = socksDecodeRequestReply(buf, have, &missing, &addr, &port);
        if (st != ReplyStatus::NeedMore)
            return;
        if (missing == 0 || have + missing > sizeof buf)
            std::abort();
        size_t take = missing < piece ? missing : piece;
        if (take > size - pos)
            take = size - pos;
        if (take == 0)
            return; // the proxy closed early
        std::memcpy(buf + have, data + pos, take);
        have += take;
        pos += take;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int step = data[0] % 3;
    const size_t piece = (data[1] % 12) + 1;
    replay(step, data + 2, size - 2, piece);
    return 0;
}
