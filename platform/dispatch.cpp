// Posting (HuxPost, HuxPostMsg and its alias form), HuxSend with the global reply slot,
// and the global failure counters.
#include "dispatch.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

#include "app_table.h"
#include "compress.h"
#include "dispatch_pool.h"
#include "hux_init.h"
#include "log.h"
#include "mem_pool.h"
#include "message.h"
#include "node.h"
#include "node_pool.h"
#include "os_layer.h"
#include "os_print.h"

using namespace platform::detail;

// Failure counters, each bumped by a relaxed atomic add: a dispatch to a node with no usable
// socket, a post to a missing node (or a failed allocation on an alias post), and a post to a
// missing application.
u32 dwGloFailDispNode = 0;
u32 dwGloFailPostNode = 0;
u32 dwGloFailPostApp = 0;

namespace {

// Size of each thread's dump buffer that MsgDump2Buf fills for tracing.
constexpr int kDumpBytes = 6000;

// The one reply slot of HuxSend.
struct ReplySlot
{
    std::mutex lock;
    u8 buf[MAX_MSG_LEN];
    u16 length = 0;
    SEMHANDLE sem = nullptr;
};

ReplySlot& replySlot()
{
    // Built once by a thread-safe static initializer and never deleted, so the reference returned
    // stays valid for the rest of the process.
    static ReplySlot* slot = [] {
        ReplySlot* s = new ReplySlot();
        HuxSemCCreate(&s->sem, 0, 1);
        return s;
    }();
    return *slot;
}

void countFailure(u32& counter)
{
    // Relaxed order is enough: only the count matters, and no other data is published through it,
    // while several posting threads may fail at once.
    __atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED);
}

// "message post app: %s = %d\n" and the dump of the message about to be posted, when
// the global trace flags ask for messages.
void tracePosting(const char* fmt, u32 dstid, u16 event, const void* content, u16 length, u32 dstnode,
                  u32 srcid, u32 srcnode)
{
    // Bit 0x0002 of either global flag turns on message tracing; screen and file output are chosen
    // separately, and with neither set no record is built.
    u16 scrn = platform::logGlobalScrnTrcFlag();
    u16 file = platform::logGlobalFileTrcFlag();
    int toScreen = (scrn & 0x0002) != 0;
    int toFile = (file & 0x0002) != 0;
    if (!toScreen && !toFile) {
        return;
    }
    // A header-only record that points at the caller's content without copying it, used only so
    // MsgDump2Buf can format the message.
    CMessage msg;
    memset(&msg, 0, sizeof(msg));
    msg.srcnode = srcnode;
    msg.dstnode = dstnode;
    msg.dstid = dstid;
    msg.srcid = srcid;
    msg.event = event;
    msg.length = content != nullptr ? length : 0;
    msg.content = static_cast<u8*>(const_cast<void*>(content));
    HuxTrcPrintf(toScreen, toFile, fmt, "", 0);
    // Thread-local because any thread may post, so concurrent dumps never share one buffer.
    static thread_local char dump[kDumpBytes];
    int n = MsgDump2Buf(dump, kDumpBytes, &msg);
    if (n > 0) {
        HuxMsgTrace(toScreen, toFile, dump, u32(n));
    }
}

// Step 5 of posting: a message for a node.
int postRemote(CMessage* msg, u32 size)
{
    CNodePool& pool = NodePool();
    u32 node = msg->dstnode;
    bool exists = false;
    // Link echo events and empty bodies are never compressed, whatever the node announced.
    bool compressible = msg->event != HUX_NETBRAECHO && msg->event != HUX_NETBRAECHOACK && msg->length != 0;
    bool attempt = false;
    bool supported = false;
    u32 peerIp = 0;
    NodeRecord* rec = nullptr;
    // An invalid id leaves exists false, so the post fails like one to a missing node; under the
    // lock the send count and the skip countdown change together with the read of the record.
    if (pool.validId(node)) {
        std::lock_guard<std::mutex> lock(pool.m_lock);
        rec = &pool.rec(node);
        peerIp = rec->peerIp;
        if (rec->inUse) {
            exists = true;
            supported = rec->compress == 1;
            ++rec->msgSend;
            if (compressible && supported) {
                // While compressSkip is positive, each compressible post uncompressed and counts
                // it down; compression is tried again only once it reaches 0.
                if (rec->compressSkip > 0) {
                    --rec->compressSkip;
                } else {
                    attempt = true;
                }
            }
        }
    }
    // The block is freed here, so no caller may touch msg after postRemote returns.
    if (!exists) {
        HuxFreeMem(msg);
        char ip[16];
        HuxLog(255, "Hux: postmsg failed due to dstNode %d (%s) not exist.\n", node, ipText(peerIp, ip));
        countFailure(dwGloFailPostNode);
        return 1;
    }
    if (compressible && !supported) {
        HuxLog(21, "Node %u compress not supported\n", node);
    }
    // HuxCompressMessagePack may replace msg and size by the compressed block; on failure both
    // stay the plain ones, which are then sent.
    if (attempt) {
        bool packed = HuxCompressMessagePack(&msg, &size) != 0;
        if (!packed) {
            HuxLog(21, "Hux: compress msg fail or the compressed msg size is even large. use origin msg\n");
        }
        std::lock_guard<std::mutex> lock(pool.m_lock);
        // A packed message clears the miss count; from kCompressMissesBeforeSkip consecutive
        // misses on, the skip grows as 2^level - 1: the miss that reaches the threshold gives
        // level 1 and skips 1 post, the next gives level 2 and 3 skips, then 7, and from level 12
        // on it is kCompressMaxSkip.
        if (packed) {
            rec->compressMisses = 0;
        } else if (++rec->compressMisses >= kCompressMissesBeforeSkip) {
            u32 level = rec->compressMisses - kCompressMissesBeforeSkip + 1;
            rec->compressSkip = level >= 12 ? kCompressMaxSkip : (1u << level) - 1;
        }
    }
    // The poster writes the message itself when the pool allows it; otherwise it queues it, and
    // put waits while the queue is full and fails only when the pool is closed.
    if (DispatchWriteDirect(msg)) {
        return 0;
    }
    if (!DispatchPool().put(msg)) {
        HuxFreeMem(msg);
        HuxLog(1, "Hux: send message failed in CDispatchPool::NodeMsgPost().\n");
        return 1;
    }
    return 0;
}

int postCommon(u32 dstid, u16 event, const void* content, u16 length, u32 dstnode, u32 srcid, u32 srcnode,
               int dropWhenFull, u16 type, const u8* alias, u8 aliasLen)
{
    // Oversized bodies are refused before anything is noted, counted or allocated.
    if (length > MAX_MSG_LEN) {
        return 1;
    }
    // Null content and zero length both become an empty body, so nothing is copied and content
    // stays null.
    if (content == nullptr || length == 0) {
        content = nullptr;
        length = 0;
    }
    AppNoteSentEvent(srcid, event);
    // A connect acknowledgement is only printed and reported as success; nothing is delivered.
    if (event == HUX_APPCONN_ACK) {
        HuxPrintf(1, 0, "Hux: AppId %d received APP_CONNECT_ACK messaeg\n", GETAPP(dstid));
        return 0;
    }
    // One block holds the header, then the body, then the alias: with length 100 and aliasLen 8 it
    // is sizeof(CMessage) + 108 bytes.
    u32 size = u32(sizeof(CMessage)) + length + aliasLen;
    CMessage* msg = static_cast<CMessage*>(HuxAllocMem(size));
    // Only alias posts log and count this failure; plain posts print to the console and leave the
    // counters alone.
    if (msg == nullptr) {
        if (alias != nullptr) {
            HuxLog(255, "Hux: postmsg failed due to HuxAllocMem return NULL.\n");
            countFailure(dwGloFailPostNode);
        } else {
            platform::osConsolePrint("[hux]HuxPostMsg failed HuxAllocMem return NULL\n");
        }
        return 1;
    }
    // The block comes zero-filled: every field not set here is clear.
    msg->srcnode = srcnode;
    msg->dstnode = dstnode;
    msg->dstid = dstid;
    msg->srcid = srcid;
    msg->type = type;
    msg->event = event;
    msg->length = length;
    // The body follows the header in the same block, so freeing the block also frees body and
    // alias.
    u8* body = reinterpret_cast<u8*>(msg + 1);
    if (length != 0) {
        memcpy(body, content, length);
        msg->content = body;
    }
    if (alias != nullptr) {
        memcpy(body + length, alias, aliasLen);
        msg->alias = body + length;
        msg->aliaslen = aliasLen;
    }
    // Any nonzero dstnode goes to a node; node 0 means a local application, found from the
    // application part of dstid.
    if (dstnode != 0) {
        return postRemote(msg, size);
    }
    u16 appId = GETAPP(dstid);
    CApp* app = AppTableGet(appId);
    if (app == nullptr) {
        HuxFreeMem(msg);
        HuxLog(255, "Hux: postmsg, app%d not exists\n", appId);
        countFailure(dwGloFailPostApp);
        return 1;
    }
    // Alias posts pass 1 and 1 whatever dropWhenFull says; plain posts pass the caller's flag and
    // 0.
    if (alias != nullptr) {
        return AppMailboxPut(app, msg, 1, 1);
    }
    return AppMailboxPut(app, msg, dropWhenFull, 0);
}

}  // namespace

int HuxPostMsgAlias(const u8* alias, u8 aliasLen, u16 dstApp, u16 event, const void* content, u16 length,
                    u32 dstnode, u32 srcid, u32 srcnode, int dropWhenFull, u16 type, u32 timeoutMs)
{
    (void)timeoutMs;
    // An alias needs both a pointer and a nonzero length.
    if (alias == nullptr || aliasLen == 0) {
        return 1;
    }
    if (dstnode != 0) {
        // The link header carries no alias length: alias bytes on a link would be taken
        // as the start of the next message.
        HuxLog(1, "Hux: postmsg refused, alias addressing to node %d is not supported (app%d, event %d).\n",
               dstnode, dstApp, event);
        return 1;
    }
    // INS_BY_ALIAS as the instance part has the receiving application pick the instance by the
    // alias bytes stored after the body.
    return postCommon(MAKEIID(dstApp, INS_BY_ALIAS), event, content, length, dstnode, srcid, srcnode,
                      dropWhenFull, type, alias, aliasLen);
}

void HuxGlobalReplyStore(const void* content, u16 length)
{
    ReplySlot& slot = replySlot();
    // A reply longer than MAX_MSG_LEN is cut to MAX_MSG_LEN bytes; a later store before the reply
    // is taken overwrites the earlier one.
    if (length > MAX_MSG_LEN) {
        length = MAX_MSG_LEN;
    }
    {
        std::lock_guard<std::mutex> lock(slot.lock);
        if (content != nullptr && length != 0) {
            memcpy(slot.buf, content, length);
        } else {
            length = 0;
        }
        slot.length = length;
    }
    // Given after the unlock, so the woken HuxSend finds length and buffer already set.
    HuxSemGive(slot.sem);
}

void HuxGlobalReplyReset()
{
    ReplySlot& slot = replySlot();
    // Zero-wait takes until none succeeds, so no earlier signal is left to wake the next HuxSend.
    while (HuxSemTakeByTime(slot.sem, 0)) {
    }
    std::lock_guard<std::mutex> lock(slot.lock);
    // Only the used part of the buffer is zeroed.
    memset(slot.buf, 0, slot.length);
    slot.length = 0;
}

extern "C" {

HUX_API int HuxPostMsg(u32 dstid, u16 wEvent, const void* pContent, u16 wLength, u32 dstnode, u32 srcid,
                       u32 srcnode, int bDropWhenFull, u16 wType, u32 dwTimeout)
{
    (void)dwTimeout;
    return postCommon(dstid, wEvent, pContent, wLength, dstnode, srcid, srcnode, bDropWhenFull, wType,
                      nullptr, 0);
}

HUX_API int HuxPost(u32 dstid, u16 wEvent, const void* pContent, u16 wLength, u32 dstnode, u32 srcid,
                    u32 srcnode, u32 dwTimeout)
{
    tracePosting("message post app: %s = %d\n", dstid, wEvent, pContent, wLength, dstnode, srcid, srcnode);
    return HuxPostMsg(dstid, wEvent, pContent, wLength, dstnode, srcid, srcnode, 1, TYPE_POST, dwTimeout);
}

HUX_API int HuxSend(u32 dstid, u16 wEvent, const void* pContent, u16 wLength, u32 dstnode, u32 srcid,
                    u32 srcnode, void* pAckBuf, u16 wAckBufLen, u16* pwRealAckLen, u16 wTimeoutMs)
{
    tracePosting("\nmessage send app %s = %d\n", dstid, wEvent, pContent, wLength, dstnode, srcid, srcnode);
    ReplySlot& slot = replySlot();
    // HuxSend callers are serialized because they share one slot; the lock is given back on each
    // return path.
    HuxInitLockTake();
    // A reply that came after its HuxSend gave up would otherwise be taken as the
    // answer to this request.
    HuxGlobalReplyReset();
    // The 2000 time-out is ignored by HuxPostMsg; the wait below uses wTimeoutMs.
    if (HuxPostMsg(dstid, wEvent, pContent, wLength, dstnode, srcid, srcnode, 1, TYPE_GLOBAL_SEND, 2000) !=
        0) {
        HuxInitLockGive();
        return 1;
    }
    // Time-out gives 3; a reply that comes later stays in the slot until the next HuxSend resets
    // it.
    if (!HuxSemTakeByTime(slot.sem, wTimeoutMs)) {
        HuxInitLockGive();
        return 3;
    }
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(slot.lock);
        u16 length = slot.length;
        // The real length is reported even when the result is 4, so the caller can retry with a
        // larger buffer; the reply then stays in the slot.
        if (pwRealAckLen != nullptr) {
            *pwRealAckLen = length;
        }
        // An empty reply gives 0 with nothing copied.
        if (length != 0) {
            if (pAckBuf == nullptr || wAckBufLen < length) {
                result = 4;
            } else {
                memcpy(pAckBuf, slot.buf, length);
                // The slot is cleared after the copy so the same reply cannot be handed out twice.
                memset(slot.buf, 0, length);
                slot.length = 0;
            }
        }
    }
    HuxInitLockGive();
    return result;
}

HUX_API int HuxEnableBroadcastAck(void)
{
    return 0;
}

}  // extern "C"
