// Message ids, the wire header codec, the textual dump and the description registries.
#include "message.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "log.h"
#include "mem_pool.h"
#include "os_print.h"

namespace platform {
namespace {

// Dump buffer limits and body bytes shown (long-message tracing raises the limit).
constexpr int kDumpMaxBuf = 6000;
// Body bytes shown per dump: 160 is ten rows of 16 bytes, and 1136 is 71 rows when long-message
// tracing is on.
constexpr u32 kDumpBodyBytes = 160;
constexpr u32 kDumpLongBodyBytes = 1136;

// Counts every dump call across threads; the pre-increment makes the first dump print Seq=1.
std::atomic<u32> g_dumpSeq{0};

// Description registries. Names live in platform blocks. A replaced name is not freed
// at once, because another thread may be printing it: it waits on the retired list
// until the registries are cleared at shutdown.
std::mutex g_descLock;
// Indexed directly by event number; HuxAddEventDesc and HuxEventDesc refuse 0xFFFF before
// indexing.
char *g_eventDesc[MAX_EVENT_DESC_NUM];
// Indexed by app id 1..MAX_APP_NUM, so slot 0 is never used (hence the + 1).
char *g_appDesc[MAX_APP_NUM + 1];
std::vector<char *> g_retired;

// Copies the name with its terminator into a platform block; "ABC" needs 4 bytes, which falls in
// the 64-byte class. Null when the length does not fit a u32 or HuxAllocMem fails.
char *copyName(const char *name)
{
    size_t n = std::strlen(name);
    if (n >= 0xFFFFFFFFu) {
        return nullptr;
    }
    auto *copy = static_cast<char *>(HuxAllocMem(static_cast<u32>(n + 1)));
    if (copy != nullptr) {
        std::memcpy(copy, name, n + 1);
    }
    return copy;
}

// The copy is made before the lock is taken, so the lock covers only the pointer swap. The old
// name goes to g_retired rather than being freed, because HuxEventDesc and appDesc hand out raw
// pointers that callers keep using after unlocking.
void storeName(char **slot, const char *name)
{
    char *copy = copyName(name);
    if (copy == nullptr) {
        return; // memory not up yet, or none left
    }
    std::lock_guard<std::mutex> g(g_descLock);
    if (*slot != nullptr) {
        g_retired.push_back(*slot);
    }
    *slot = copy;
}

// Network-order (big-endian) helpers: putBe32 writes 0x12345678 as bytes 12 34 56 78, and getBe32
// reads it back.
void putBe32(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

void putBe16(u8 *p, u16 v)
{
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}

u32 getBe32(const u8 *p)
{
    return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) |
           static_cast<u32>(p[3]);
}

u16 getBe16(const u8 *p)
{
    // The bytes are promoted to int before the shift, so p[0] << 8 keeps its high bits.
    return static_cast<u16>((p[0] << 8) | p[1]);
}

// Appends to a dump buffer, never beyond its end; the text stays zero-terminated.
class DumpWriter
{
public:
    // The terminator is written at once, so an add that prints nothing still leaves a valid empty
    // string. A size of at least 1 is needed, which MsgDump2Buf checks.
    DumpWriter(char *buf, int size) : m_buf(buf), m_size(size) { m_buf[0] = '\0'; }

    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        // Stops once only the terminator's byte is left.
        if (m_used >= m_size - 1) {
            return;
        }
        va_list ap;
        va_start(ap, fmt);
        // vsnprintf truncates but returns the untruncated length, hence the clamp. With size 10,
        // used 5 and an 8-character text, it writes 4 characters, and used becomes min(13, 9) = 9,
        // so later adds return at once.
        int n = vsnprintf(m_buf + m_used, static_cast<size_t>(m_size - m_used), fmt, ap);
        va_end(ap);
        if (n > 0) {
            m_used = std::min(m_used + n, m_size - 1);
        }
    }

    int used() const { return m_used; }

private:
    char *m_buf;
    int m_size;
    int m_used = 0;
};

struct SystemEvent
{
    u16 event;
    const char *name;
};

// Names registered for the platform's own events by registerSystemEventNames.
const SystemEvent kSystemEvents[] = {
    {HUX_CONFIRM, "HUX_CONFIRM"},
    {HUX_POWERON, "HUX_POWERON"},
    {HUX_SWITCHMASTER, "HUX_SWITCHMASTER"},
    {HUX_SWITCHSLAVE, "HUX_SWITCHSLAVE"},
    {HUX_OVERFLOW, "HUX_OVERFLOW"},
    {HUX_EXCEPTION_IND, "HUX_EXCEPTION_IND"},
    {HUX_INSNOTEXIST, "HUX_INSNOTEXIST"},
    {HUX_DISCONNECT, "HUX_DISCONNECT"},
    {HUX_BROADCASTACK, "HUX_BROADCASTACK"},
    {HUX_NODECLOSE, "HUX_NODECLOSE"},
    {HUX_NETBRAECHO, "HUX_NETBRAECHO"},
    {HUX_NETBRAECHOACK, "HUX_NETBRAECHOACK"},
    {HUX_QUIT, "HUX_QUIT"},
    {HUX_NETSTATEST, "HUX_NETSTATEST"},
    {HUX_NETSTATESTACK, "HUX_NETSTATESTACK"},
    {HUX_APPCONN_ACK, "HUX_APPCONN_ACK"},
    {HUX_COMPRESS_SUPPORT, "HUX_COMPRESS_SUPPORT"},
    {HUX_COMPRESS_MSG, "HUX_COMPRESS_MSG"},
};

} // namespace

namespace wire {

// Copies the header fields in host order; MsgHton converts them afterwards. The memset zeroes the
// padding and any field not copied.
void headFromMessage(const CMessage &msg, TMsgWireHead *ptHead)
{
    std::memset(ptHead, 0, sizeof(*ptHead));
    ptHead->srcnode = msg.srcnode;
    ptHead->dstnode = msg.dstnode;
    ptHead->dstid = msg.dstid;
    ptHead->srcid = msg.srcid;
    ptHead->type = msg.type;
    ptHead->event = msg.event;
    ptHead->length = msg.length;
    ptHead->outlen = msg.outlen;
    ptHead->reserved = msg.reserved;
}

// Fixed offsets: nodes at 0 and 4, ids at 8 and 12, type, event and length at 16, 18 and 20,
// outlen at 32, reserved at 34. The bytes in the gaps stay zero from the memset.
void encodeHead(const CMessage &msg, u8 *pbyOut39)
{
    std::memset(pbyOut39, 0, HUX_MSG_HEAD_LEN);
    putBe32(pbyOut39 + 0, msg.srcnode);
    putBe32(pbyOut39 + 4, msg.dstnode);
    putBe32(pbyOut39 + 8, msg.dstid);
    putBe32(pbyOut39 + 12, msg.srcid);
    putBe16(pbyOut39 + 16, msg.type);
    putBe16(pbyOut39 + 18, msg.event);
    putBe16(pbyOut39 + 20, msg.length);
    putBe16(pbyOut39 + 32, msg.outlen);
    // The reserved field travels in the sender's host order.
    std::memcpy(pbyOut39 + 34, &msg.reserved, sizeof(msg.reserved));
}

// The source node comes from the connection, not from bytes 0..3, and dstnode is set to 0. The
// message is filled even when false is returned for a length above MAX_MSG_LEN.
bool decodeHead(const u8 *pbyIn39, u32 fromNode, CMessage *pMsg)
{
    std::memset(pMsg, 0, sizeof(*pMsg));
    pMsg->srcnode = fromNode;
    pMsg->dstnode = 0;
    pMsg->dstid = getBe32(pbyIn39 + 8);
    pMsg->srcid = getBe32(pbyIn39 + 12);
    pMsg->type = getBe16(pbyIn39 + 16);
    pMsg->event = getBe16(pbyIn39 + 18);
    pMsg->length = getBe16(pbyIn39 + 20);
    pMsg->outlen = getBe16(pbyIn39 + 32);
    std::memcpy(&pMsg->reserved, pbyIn39 + 34, sizeof(pMsg->reserved));
    return pMsg->length <= MAX_MSG_LEN;
}

} // namespace wire

// The pointer is used after the lock is released. It stays valid because replaced names are only
// retired until clearDescriptions.
const char *appDesc(u16 wAppId)
{
    if (wAppId == 0 || wAppId > MAX_APP_NUM) {
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_descLock);
    return g_appDesc[wAppId];
}

// Goes through HuxAddEventDesc, so names are stored only while HuxAllocMem works; otherwise
// storeName drops them quietly.
void registerSystemEventNames()
{
    for (const SystemEvent &e : kSystemEvents) {
        HuxAddEventDesc(e.name, e.event);
    }
}

// Slots and retired names are gathered under the lock and freed outside it, so HuxFreeMem never
// runs while the lock is held.
void clearDescriptions()
{
    std::vector<char *> names;
    {
        std::lock_guard<std::mutex> g(g_descLock);
        for (char *&slot : g_eventDesc) {
            if (slot != nullptr) {
                names.push_back(slot);
                slot = nullptr;
            }
        }
        for (char *&slot : g_appDesc) {
            if (slot != nullptr) {
                names.push_back(slot);
                slot = nullptr;
            }
        }
        names.insert(names.end(), g_retired.begin(), g_retired.end());
        g_retired.clear();
    }
    for (char *name : names) {
        HuxFreeMem(name);
    }
}

} // namespace platform

extern "C" {

// Converts the header in place; reserved is left untouched, matching encodeHead, which sends it in
// host order.
void MsgHton(TMsgWireHead *ptHead)
{
    if (ptHead == nullptr) {
        return;
    }
    ptHead->srcnode = htonl(ptHead->srcnode);
    ptHead->dstnode = htonl(ptHead->dstnode);
    ptHead->dstid = htonl(ptHead->dstid);
    ptHead->srcid = htonl(ptHead->srcid);
    ptHead->type = htons(ptHead->type);
    ptHead->event = htons(ptHead->event);
    ptHead->length = htons(ptHead->length);
    ptHead->outlen = htons(ptHead->outlen);
}

void MsgNtoh(TMsgWireHead *ptHead)
{
    if (ptHead == nullptr) {
        return;
    }
    ptHead->srcnode = ntohl(ptHead->srcnode);
    ptHead->dstnode = ntohl(ptHead->dstnode);
    ptHead->dstid = ntohl(ptHead->dstid);
    ptHead->srcid = ntohl(ptHead->srcid);
    ptHead->type = ntohs(ptHead->type);
    ptHead->event = ntohs(ptHead->event);
    ptHead->length = ntohs(ptHead->length);
    ptHead->outlen = ntohs(ptHead->outlen);
}

int MsgDump2Buf(char *szBuf, int nBufLen, const CMessage *pMsg)
{
    // A buffer longer than 6000 bytes is refused with a log line and a return of 0.
    if (nBufLen > platform::kDumpMaxBuf) {
        HuxLog(1, "Hux: MsgDump2Buf bufLen too long.\n");
        return 0;
    }
    if (nBufLen < 1 || szBuf == nullptr || pMsg == nullptr) {
        return 0;
    }
    platform::DumpWriter out(szBuf, nBufLen);
    u32 seq = ++platform::g_dumpSeq;
    if (pMsg->alias != nullptr && pMsg->aliaslen != 0) {
        out.add("Message Seq=%d dst: Node=%d App=%d InstAlias=0x", static_cast<int>(seq),
                static_cast<int>(pMsg->dstnode), GETAPP(pMsg->dstid));
        // The alias is printed as two hex digits per byte.
        for (u32 i = 0; i < pMsg->aliaslen; ++i) {
            out.add("%02x", pMsg->alias[i]);
        }
        out.add("\n");
    } else {
        out.add("Message Seq=%d dst: Node=%d App=%d Ins=%d\n", static_cast<int>(seq),
                static_cast<int>(pMsg->dstnode), GETAPP(pMsg->dstid), GETINS(pMsg->dstid));
    }
    const char *name = HuxEventDesc(pMsg->event);
    out.add("event: %s eventid=%d length=%d\n", name == nullptr ? "null" : name, pMsg->event, pMsg->length);
    out.add("source: Node=%d App=%d Ins=%d\n", static_cast<int>(pMsg->srcnode), GETAPP(pMsg->srcid),
            GETINS(pMsg->srcid));
    if (pMsg->length == 0 || pMsg->content == nullptr) {
        out.add("\n");
        return out.used();
    }
    u32 limit = IsHuxLogLongMsgPrintEnbl() ? platform::kDumpLongBodyBytes : platform::kDumpBodyBytes;
    u32 shown = HUX_MIN(static_cast<u32>(pMsg->length), limit);
    // Rows of 16 bytes with a hex offset. A short last row is padded with three spaces per missing
    // byte so the character column lines up: a length of 20 gives a full row 0h and row 10h with 4
    // bytes and 12 pads.
    for (u32 line = 0; line < shown; line += 16) {
        u32 n = HUX_MIN(16u, shown - line);
        out.add("%4xh: ", line);
        for (u32 i = 0; i < n; ++i) {
            out.add("%.2X ", pMsg->content[line + i]);
        }
        for (u32 i = n; i < 16; ++i) {
            out.add("   ");
        }
        out.add(";   ");
        for (u32 i = 0; i < n; ++i) {
            u8 c = pMsg->content[line + i];
            // Only printable ASCII other than space is shown; every other byte, space included,
            // prints as '.'.
            if (c >= 33 && c <= 126) {
                out.add("%1c", c);
            } else {
                out.add(".");
            }
        }
        out.add("\n");
    }
    out.add("\n");
    // Characters written, excluding the terminator, at most nBufLen - 1.
    return out.used();
}

void HuxAddEventDesc(const char *szName, u16 wEvent)
{
    if (szName == nullptr || wEvent == 0xFFFF) {
        return;
    }
    platform::storeName(&platform::g_eventDesc[wEvent], szName);
}

const char *HuxEventDesc(u16 wEvent)
{
    // 0xFFFF gets the literal "null"; any other unregistered event returns null, which
    // HuxEventDescShow and MsgDump2Buf replace with "null".
    if (wEvent == 0xFFFF) {
        return "null";
    }
    std::lock_guard<std::mutex> g(platform::g_descLock);
    return platform::g_eventDesc[wEvent];
}

void HuxEventDescShow(u16 wEvent)
{
    const char *name = HuxEventDesc(wEvent);
    HuxPrintf(1, 0, "Event %4d: %s\n", wEvent, name == nullptr ? "null" : name);
}

void HuxAppDescAdd(u16 wAppId, const char *szName)
{
    if (szName == nullptr || wAppId == 0 || wAppId > MAX_APP_NUM) {
        return;
    }
    platform::storeName(&platform::g_appDesc[wAppId], szName);
}

// Writes the value into the first word and zeroes the second; a null pair is returned unchanged.
u32 *MsgIdChange(u32 *pdwPair, u32 dwValue)
{
    if (pdwPair != nullptr) {
        pdwPair[0] = dwValue;
        pdwPair[1] = 0;
    }
    return pdwPair;
}

} // extern "C"
