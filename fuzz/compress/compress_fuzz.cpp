// Input: the body of a HUX_COMPRESS_MSG message as a peer could send it (up to 49,152
// bytes), then restored as the application task does. A restored message must hold
// exactly the plain length it announced, inside its own block; a refused one must be
// left untouched. A restored body is packed again and must come back identical.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compress.h"
#include "mem_pool.h"
#include "message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool poolUp = platform::memPlatformPoolInit() != 0;
    if (!poolUp || size > MAX_MSG_LEN)
        return 0;
    const u32 total = static_cast<u32>(sizeof(CMessage) + size);
    auto *block = static_cast<u8 *>(HuxAllocMem(total));
    auto *msg = reinterpret_cast<CMessage *>(block);
    msg->event = HUX_COMPRESS_MSG;
    msg->length = static_cast<u16>(size);
    msg->content = size ? block + sizeof(CMessage) : nullptr;
    if (size)
        std::memcpy(msg->content, data, size);
    const u16 origin = HuxGetOriginEvent(msg);
    if (size >= 2 && origin != static_cast<u16>(data[0] | (data[1] << 8)))
        std::abort();

    CMessage *m = msg;
    u32 outSize = 0;
    if (!HuxUnCompressMessagePack(&m, &outSize))
    {
        if (m != msg || msg->event != HUX_COMPRESS_MSG)
            std::abort();
        HuxFreeMem(msg);
        return 0;
    }
    const u16 plainLen = static_cast<u16>(data[2] | (data[3] << 8));
    if (m->length != plainLen || m->event != origin || outSize != sizeof(CMessage) + plainLen ||
        (plainLen && m->content != reinterpret_cast<u8 *>(m) + sizeof(CMessage)))
        std::abort();
    // Pack again (when it shrinks) and restore: the same bytes.
    u8 *copy = plainLen ? static_cast<u8 *>(std::malloc(plainLen)) : nullptr;
    if (plainLen)
        std::memcpy(copy, m->content, plainLen);
    if (HuxCompressMessagePack(&m, &outSize))
    {
        if (!HuxUnCompressMessagePack(&m, &outSize) || m->length != plainLen ||
            (plainLen && std::memcmp(m->content, copy, plainLen) != 0))
            std::abort();
    }
    std::free(copy);
    HuxFreeMem(m);
    return 0;
}
