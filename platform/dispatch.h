#pragma once
// Posting and dispatch. Every message enters the platform through HuxPostMsg: its body is
// copied into a platform block at once, then the block goes to the destination
// application's mailbox (dstnode 0) or to the dispatch pool (dstnode != 0), whose one
// task writes it to the node's socket. HuxSend is a blocking request-reply call for code
// outside instances, built on one global reply slot.
//
// Messaging calls give 0 on success and 1 on failure (HuxSend: 3 time-out, 4 reply too
// large or no buffer). Any thread may post.

#include "hux_api.h"
#include "hux_types.h"

struct CMessage;

extern "C" {

// HuxPostMsg with drop-when-full and TYPE_POST, traced when bit 0x0002 of the global
// trace flags is set. The time-out is not used.
HUX_API int HuxPost(u32 dstid, u16 wEvent, const void* pContent, u16 wLength, u32 dstnode, u32 srcid,
                    u32 srcnode, u32 dwTimeout);
HUX_API int HuxPostMsg(u32 dstid, u16 wEvent, const void* pContent, u16 wLength, u32 dstnode, u32 srcid,
                       u32 srcnode, int bDropWhenFull, u16 wType, u32 dwTimeout);
// Posts a TYPE_GLOBAL_SEND request and waits up to wTimeoutMs for its reply. 0 reply
// received (or empty), 1 post failed, 3 no reply in time, 4 reply larger than the buffer
// or no buffer (the reply then stays in the slot). One HuxSend at a time.
HUX_API int HuxSend(u32 dstid, u16 wEvent, const void* pContent, u16 wLength, u32 dstnode, u32 srcid,
                    u32 srcnode, void* pAckBuf, u16 wAckBufLen, u16* pwRealAckLen, u16 wTimeoutMs);
// Starts the dispatch pool and its task; 1.
HUX_API BOOL32 DispatchSysInit(void);
// Queues HUX_QUIT to the dispatch task.
HUX_API void DispatchSysExit(void);
// Body of the dispatch task (parameter: the dispatch pool).
HUX_API void* DispatchTaskEntry(void* pPool);
HUX_API void HuxDispatchShow(void);
// 0; broadcast acknowledgements are always on.
HUX_API int HuxEnableBroadcastAck(void);

}  // extern "C"

// ---- internal ----

// Highest time one send to a node took, in ms ("current max send interval").
u32 DispatchMaxSendInterval();
// Clears the global reply slot and drains a stale signal (start-up).
void HuxGlobalReplyReset();
// Writes a message for a node straight to its socket when the dispatch queue is empty and
// nothing is being written (see dispatch_pool.h). True when the message was dealt with
// (written, handed over or refused and freed); false when the caller must queue it.
bool DispatchWriteDirect(CMessage* pMsg);
// The queue size HuxInit was given, used by the next DispatchSysInit.
void DispatchQueueSizeSet(u32 dwQueSize);
