// Message compression: zlib wrappers and the compressed block layout (compress.h).
#include "compress.h"

#include <string.h>
#include <zlib.h>

#include "mem_pool.h"
#include "message.h"

namespace
{
// A block is this record, then the body, then the alias bytes.
constexpr u32 kRecord = sizeof(CMessage);

// The pack head is stored little-endian, so its meaning does not depend on the host's byte order.
u16 readLe16(const u8 *p)
{
    return static_cast<u16>(p[0] | (p[1] << 8));
}

void writeLe16(u8 *p, u16 v)
{
    p[0] = static_cast<u8>(v & 0xFF);
    p[1] = static_cast<u8>(v >> 8);
}
} // namespace

extern "C" {

u32 HuxGetCompressLengthBound(u32 dwLen)
{
    // Example: a length of 4096 gives 4096 + 1 + 0 + 11 = 4108.
    return dwLen + (dwLen >> 12) + (dwLen >> 14) + 11;
}

BOOL32 HuxCompressData(void *pDst, u32 *pdwDstLen, const void *pSrc, u32 dwSrcLen)
{
    if (!pDst || !pdwDstLen || (!pSrc && dwSrcLen))
        return 0;
    // The value passes in the capacity of pDst and comes back as the bytes written. Any zlib
    // error, including a buffer that is too small, returns 0 and leaves *pdwDstLen unchanged.
    uLongf dst = *pdwDstLen;
    if (compress(static_cast<Bytef *>(pDst), &dst, static_cast<const Bytef *>(pSrc), dwSrcLen) != Z_OK)
        return 0;
    *pdwDstLen = static_cast<u32>(dst);
    return 1;
}

BOOL32 HuxUnCompressData(void *pDst, u32 *pdwDstLen, const void *pSrc, u32 dwSrcLen)
{
    if (!pDst || !pdwDstLen || (!pSrc && dwSrcLen))
        return 0;
    uLongf dst = *pdwDstLen;
    if (uncompress(static_cast<Bytef *>(pDst), &dst, static_cast<const Bytef *>(pSrc), dwSrcLen) != Z_OK)
        return 0;
    *pdwDstLen = static_cast<u32>(dst);
    return 1;
}

BOOL32 HuxCompressMessagePack(CMessage **ppMsg, u32 *pdwSize)
{
    if (!ppMsg || !*ppMsg || !pdwSize)
        return 0;
    CMessage *pOld = *ppMsg;
    const u32 n = pOld->aliaslen;
    if (*pdwSize < kRecord + n)
        return 0;
    // *pdwSize must equal kRecord + length + aliaslen. For example, length 1000 with aliaslen 8
    // needs kRecord + 1008, which gives b = 1000.
    const u32 b = *pdwSize - n - kRecord;
    if (b == 0 || b != pOld->length)
        return 0;
    const u16 bound = static_cast<u16>(HuxGetCompressLengthBound(b));
    u8 *block = static_cast<u8 *>(HuxAllocMem(bound + n + kRecord + HUX_COMPRESS_PACK_HEAD));
    if (!block)
        return 0;
    u32 stream = bound;
    if (!HuxCompressData(block + kRecord + HUX_COMPRESS_PACK_HEAD, &stream, pOld->content, b) ||
        stream + HUX_COMPRESS_PACK_HEAD >= b)
    {
        HuxFreeMem(block);
        return 0;
    }
    CMessage *pNew = reinterpret_cast<CMessage *>(block);
    // The whole record is copied first so that every field except length, event, content and alias
    // carries over.
    memcpy(pNew, pOld, kRecord);
    pNew->length = static_cast<u16>(stream + HUX_COMPRESS_PACK_HEAD);
    pNew->event = HUX_COMPRESS_MSG;
    pNew->content = block + kRecord;
    // The pack head holds the original event and then the original body length, both as 16-bit
    // little-endian values.
    writeLe16(block + kRecord, pOld->event);
    writeLe16(block + kRecord + 2, static_cast<u16>(b));
    if (n)
    {
        pNew->alias = block + kRecord + HUX_COMPRESS_PACK_HEAD + stream;
        memcpy(pNew->alias, pOld->alias, n);
    }
    else
        pNew->alias = nullptr;
    *ppMsg = pNew;
    *pdwSize = n + pNew->length + kRecord;
    // The old block is freed only on success; on every failure path *ppMsg still points to it.
    HuxFreeMem(pOld);
    return 1;
}

BOOL32 HuxUnCompressMessagePack(CMessage **ppMsg, u32 *pdwSize)
{
    if (!ppMsg || !*ppMsg || !pdwSize)
        return 0;
    CMessage *pOld = *ppMsg;
    // A message that is not compressed is left as it is and reported as a success.
    if (pOld->event != HUX_COMPRESS_MSG)
        return 1;
    if (pOld->length < HUX_COMPRESS_PACK_HEAD || !pOld->content)
        return 0;
    const u16 plainEvent = readLe16(pOld->content);
    const u32 o = readLe16(pOld->content + 2);
    if (o > MAX_MSG_LEN)
        return 0;
    const u32 n = pOld->aliaslen;
    u8 *block = static_cast<u8 *>(HuxAllocMem(o + n + kRecord));
    if (!block)
        return 0;
    u32 got = o;
    // zlib wants room for at least one byte even when the plain body is empty.
    u8 dummy = 0;
    u8 *dst = o ? block + kRecord : &dummy;
    if (!o)
        got = 1;
    if (!HuxUnCompressData(dst, &got, pOld->content + HUX_COMPRESS_PACK_HEAD, pOld->length - HUX_COMPRESS_PACK_HEAD) ||
        got != o)
    {
        HuxFreeMem(block);
        return 0;
    }
    CMessage *pNew = reinterpret_cast<CMessage *>(block);
    memcpy(pNew, pOld, kRecord);
    pNew->event = plainEvent;
    pNew->length = static_cast<u16>(o);
    pNew->content = o ? block + kRecord : nullptr;
    if (n && pOld->alias)
    {
        pNew->alias = block + kRecord + o;
        memcpy(pNew->alias, pOld->alias, n);
    }
    else
    {
        pNew->alias = nullptr;
        pNew->aliaslen = 0;
    }
    *ppMsg = pNew;
    *pdwSize = n + o + kRecord;
    HuxFreeMem(pOld);
    return 1;
}

u16 HuxGetOriginEvent(const CMessage *pMsg)
{
    if (!pMsg)
        return 0;
    // Reads the original event from the pack head without decompressing the body.
    if (pMsg->event == HUX_COMPRESS_MSG && pMsg->length >= 2 && pMsg->content)
        return readLe16(pMsg->content);
    return pMsg->event;
}

} // extern "C"
