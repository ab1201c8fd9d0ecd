#pragma once
// Message compression with zlib. A compressed message carries event HUX_COMPRESS_MSG
// (547) and the body
//   offset 0  u16 little-endian  event of the plain message
//   offset 2  u16 little-endian  body length of the plain message
//   offset 4  zlib stream (zlib format, as made by compress()) of the plain body
// Every other header field, and the alias behind the body, are the plain message's.
// Compression is done by the poster for a node that announced HUX_COMPRESS_SUPPORT;
// the receiving application task restores the message before any instance sees it.

#include "hux_api.h"
#include "hux_types.h"

struct CMessage;

// Version text printed by huxhelp / huxver.
#define HUX_VERSION_TEXT "HUX.MSG_COMPRESS.64Bit.20160308"
// Bytes in front of the stream in a compressed body.
#define HUX_COMPRESS_PACK_HEAD 4

extern "C" {

// n + (n >> 12) + (n >> 14) + 11: the destination size given to compress().
HUX_API u32 HuxGetCompressLengthBound(u32 dwLen);
// zlib compress / uncompress of src into dst. *pdwDstLen is the room on entry and the
// bytes written on success. 1 on success, 0 on any zlib error or a null argument.
HUX_API BOOL32 HuxCompressData(void *pDst, u32 *pdwDstLen, const void *pSrc, u32 dwSrcLen);
HUX_API BOOL32 HuxUnCompressData(void *pDst, u32 *pdwDstLen, const void *pSrc, u32 dwSrcLen);
// Replaces the platform block *ppMsg (total size *pdwSize = record + body + alias) by
// a compressed block and frees the plain one: 1. 0 (block and size untouched) when the
// pool is not up, no block is free, zlib fails or the stream plus 4 bytes is not
// smaller than the body.
HUX_API BOOL32 HuxCompressMessagePack(CMessage **ppMsg, u32 *pdwSize);
// Restores a compressed block (frees it, stores the plain block and its size): 1. A
// block whose event is not 547 is left alone: 1. 0 (block untouched) when the body is
// damaged, no block is free or the stream does not give exactly the announced length.
HUX_API BOOL32 HuxUnCompressMessagePack(CMessage **ppMsg, u32 *pdwSize);
// The event, or for a 547 message the plain event inside its body.
HUX_API u16 HuxGetOriginEvent(const CMessage *pMsg);

} // extern "C"
