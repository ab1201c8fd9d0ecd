#pragma once
// Internal seam between the application table (app.cpp, instance.cpp, timer.cpp) and
// the posting, start-up and node code (HuxPostMsg, HuxSend, HuxInit, HuxQuit, the node
// manager). Not part of the public header; both sides include it.
//
// Local delivery: HuxPostMsg builds the block, finds the application with
// AppTableGet (missing: its own "not exists" line and dwGloFailPostApp), then calls
// AppMailboxPut, which does the counting, the drop-when-full rule and the mailbox write.
// Keeping that last step here lets the mailbox and the counters stay private to CApp.

#include "hux_types.h"

class CApp;
struct CMessage;

// ---- provided by the application side ----

// The application of number appId (1 to 512), or null for a number outside that range
// or an empty slot. Lock-free read: the table is written only by CApp::CreateApp and
// CApp::QuitApp, and a slot holds a pointer-sized value.
CApp* AppTableGet(u32 appId);

// Local half of HuxPostMsg once the application is known. Raises msgInCome; with
// dropWhenFull set and the waiting count (this message included) above maxWaiting the
// message is dropped. Otherwise its address goes into the main mailbox.
// Returns 0 when queued. On a drop or a failed mailbox write it frees the block, raises
// msgdropped, lowers msgInCome, prints the posting line ("Hux: postmsg, app %d's message
// dropped\n"; aliasForm != 0: "Hux: postmsg, App%d's message dropped\n"; write failure:
// "Hux: postmsg, send message to app%d failed, discard it.\n") and returns 1.
// Any thread may call it.
int AppMailboxPut(CApp* pApp, CMessage* pMsg, int dropWhenFull, int aliasForm);

// HuxPostMsg step 2: when srcid names an existing application (1 to 512), store event as
// that application's last sent event.
void AppNoteSentEvent(u32 srcid, u16 event);

// Platform-wide highs kept by the application tasks and AppMailboxPut: "current max message
// waiting" and "current max instance interval" (ms spent handling one message).
extern u32 g_dwCurMaxMsgWaiting;
extern u32 g_dwCurMaxInsInterval;

// ---- provided by the posting and start-up side, called from the application side ----
//
// HuxPostMsg, HuxPost, HuxSend: exported, with the signatures of the public header.
//
// The alias form of HuxPostMsg: dstid = dstApp << 16 | INS_BY_ALIAS, the alias stored
// behind the body in the same block. Returns 0 when queued, 1 otherwise. An alias
// message for a node other than 0 is refused (1 and a log line): the wire header has
// no alias length, so alias bytes on a link would break its framing.
int HuxPostMsgAlias(const u8* alias, u8 aliasLen, u16 dstApp, u16 event, const void* content,
                    u16 length, u32 dstnode, u32 srcid, u32 srcnode, int dropWhenFull, u16 type,
                    u32 timeoutMs);

// Global reply slot of HuxSend: copy a reply to a local TYPE_GLOBAL_SEND request (at most
// 49,152 bytes) into the slot, store its length and signal the reply semaphore.
void HuxGlobalReplyStore(const void* content, u16 length);

// Platform quit flag: non-zero from the moment HuxQuit sets it. The timer task ends its
// loop on it.
int HuxIsQuitting();

// Global failure counters of posting and dispatch, shown by HuxAppShow.
extern u32 dwGloFailDispNode;
extern u32 dwGloFailPostNode;
extern u32 dwGloFailPostApp;
