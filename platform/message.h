#pragma once
// The platform's message record, global instance ids, message types, system events,
// the 39-byte wire header and the registries that give events and applications
// printable names.
#include "hux_api.h"
#include "hux_types.h"

// ---------------------------------------------------------------------------------
// Global instance id: application number in the high 16 bits, instance number in the
// low 16 bits (application 156, instance 1 is 0x009C0001).
// ---------------------------------------------------------------------------------
#define MAKEIID(app, ins) ((u32)((((u32)(app)) << 16) | ((u32)(ins)&0xFFFF)))
#define GETAPP(iid) ((u16)(((u32)(iid)) >> 16))
#define GETINS(iid) ((u16)(((u32)(iid)) & 0xFFFF))

// Reserved instance numbers (meaning when used as the destination instance).
constexpr u16 INS_ANY_IDLE = 0;     // any instance of the application in state 0
constexpr u16 INS_BY_ALIAS = 0xFFFB; // the instance whose alias the message carries
constexpr u16 DAEMON = 0xFFFC;       // the application's daemon instance
constexpr u16 INS_APP_ECHO = 0xFFFD; // the application answers HUX_APPCONN_ACK
constexpr u16 INS_ALL_ACK = 0xFFFE;  // every instance, then HUX_BROADCASTACK
constexpr u16 INS_ALL = 0xFFFF;      // every instance

// Application numbers run from 1 to MAX_APP_NUM.
#define MAX_APP_NUM 512
// Node ids: 0 is this process, 1 to the node count (at most MAX_NODE_NUM) are links.
#define MAX_NODE_NUM 10240
// Largest message body in bytes.
#define MAX_MSG_LEN 0xC000
// Bytes of the header that precedes every message on a link.
#define HUX_MSG_HEAD_LEN 39
// Bytes of the aligned header arrangement the wire header is cut from.
#define HUX_MSG_HEAD_ALIGNED_LEN 44
// Largest alias.
#define MAX_ALIAS_LEN 255
// Event description slots: events 0 to 65,534.
#define MAX_EVENT_DESC_NUM 65535

// Message types.
#define TYPE_POST 0
#define TYPE_SEND 1
#define TYPE_SEND_ACK 2
#define TYPE_GLOBAL_SEND 3
#define TYPE_GLOBAL_SEND_ACK 4
#define TYPE_TIMER 5

// Event of every reply to a synchronous request.
#define HUX_SYNCACK 60001

// System events; their names enter the description registry at start-up.
#define HUX_CONFIRM 255
#define HUX_POWERON 256
#define HUX_SWITCHMASTER 257
#define HUX_SWITCHSLAVE 258
#define HUX_OVERFLOW 259
#define HUX_EXCEPTION_IND 260
#define HUX_INSNOTEXIST 261
#define HUX_DISCONNECT 262
#define HUX_BROADCASTACK 263
#define HUX_NODECLOSE 264
#define HUX_NETBRAECHO 265
#define HUX_NETBRAECHOACK 272
#define HUX_QUIT 288
#define HUX_NETSTATEST 289
#define HUX_NETSTATESTACK 290
#define HUX_APPCONN_ACK 291
#define HUX_COMPRESS_SUPPORT 546
#define HUX_COMPRESS_MSG 547

// ---------------------------------------------------------------------------------
// The message record. Fields keep the platform's order with native pointers; the
// record is never copied to a socket as it stands (the wire header is written field
// by field). In a block made by the platform the body and then the alias follow the
// record immediately: a message block is sizeof(CMessage) + length (+ aliaslen).
// ---------------------------------------------------------------------------------
struct CMessage
{
    u32 srcnode;   // node the message came from; 0 for local messages
    u32 dstnode;   // node the message goes to; 0 for local delivery
    u32 dstid;     // destination global instance id
    u32 srcid;     // source global instance id
    u16 type;      // TYPE_*
    u16 event;     // event number
    u16 length;    // body bytes, 0 to MAX_MSG_LEN
    u8 *content;   // body; null when length is 0
    u8 *output;    // reply body of a synchronous request
    u16 outlen;    // reply body bytes
    u16 reserved;  // 0 when the platform builds a message; carried across links as is
    u8 *alias;     // alias bytes of an alias-addressed message, else null
    u8 aliaslen;   // alias bytes, 0 to 255
};

// The 44-byte aligned header arrangement as the platform's 32-bit build lays it out;
// the first 39 bytes travel on a link. Pointer slots are 32-bit and always zero here.
// MsgHton and MsgNtoh convert it in place.
struct TMsgWireHead
{
    u32 srcnode;
    u32 dstnode;
    u32 dstid;
    u32 srcid;
    u16 type;
    u16 event;
    u16 length;
    u16 gap;
    u32 content;
    u32 output;
    u16 outlen;
    u16 reserved;
    u32 alias;
    u8 aliaslen;
    u8 pad[3];
};
static_assert(sizeof(TMsgWireHead) == HUX_MSG_HEAD_ALIGNED_LEN, "aligned header arrangement is 44 bytes");

extern "C" {

// Convert srcnode, dstnode, dstid, srcid, type, event, length and outlen in place to
// network order / back to host order. The reserved field is never touched.
HUX_API void MsgHton(TMsgWireHead *ptHead);
HUX_API void MsgNtoh(TMsgWireHead *ptHead);

// Writes the textual dump of pMsg into szBuf (zero-terminated, cut to the buffer).
// Returns the number of characters written; 0 for a length outside 1 to 6,000 or a
// null buffer or message.
HUX_API int MsgDump2Buf(char *szBuf, int nBufLen, const CMessage *pMsg);

// Stores a copy of szName as the description of the event (replacing an earlier one).
// Nothing before the platform's memory is up, for a null name or for event 0xFFFF.
HUX_API void HuxAddEventDesc(const char *szName, u16 wEvent);
// The stored name, null when none, "null" for 0xFFFF.
HUX_API const char *HuxEventDesc(u16 wEvent);
// Prints "Event %4d: %s\n" with the number and the name.
HUX_API void HuxEventDescShow(u16 wEvent);
// Stores a copy of szName as the description of application wAppId (1 to 512).
HUX_API void HuxAppDescAdd(u16 wAppId, const char *szName);
// Stores dwValue and 0 into the pair and returns the pair.
HUX_API u32 *MsgIdChange(u32 *pdwPair, u32 dwValue);

} // extern "C"

namespace platform {

// Wire header codec: pure functions over byte buffers (no socket), used by the node
// code on both directions and by the fuzz target.
namespace wire {

// The aligned arrangement of msg in host order: the numbers and reserved copied, the
// pointer slots, gap, alias length and padding zero.
void headFromMessage(const CMessage &msg, TMsgWireHead *ptHead);
// The 39 bytes that go on a link for msg: big-endian numbers, reserved in host order,
// zero pointer slots and gap.
void encodeHead(const CMessage &msg, u8 *pbyOut39);
// Reads 39 bytes from a link into msg: the numbers in host order, reserved as stored,
// srcnode set to fromNode and dstnode to 0, content, output and alias null, aliaslen 0.
// False (msg still filled) when the length is above MAX_MSG_LEN: the caller refuses it.
bool decodeHead(const u8 *pbyIn39, u32 fromNode, CMessage *pMsg);

} // namespace wire

// Name of application wAppId as stored by HuxAppDescAdd; null when none.
const char *appDesc(u16 wAppId);
// Enters the names of the system events (HuxInit, once the memory pool is up).
void registerSystemEventNames();
// Frees every event and application description (HuxQuit).
void clearDescriptions();

} // namespace platform
