// Message ids, the 39-byte wire header, the textual dump and the description registries.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log.h"
#include "mem_pool.h"
#include "message.h"

namespace {

using Bytes = std::vector<u8>;

CMessage makeMessage(u32 dstid, u16 event, u16 length)
{
    CMessage m;
    // Zeroing the whole struct, padding and pointers included, makes fields not set here encode as
    // zeros.
    std::memset(&m, 0, sizeof(m));
    m.dstid = dstid;
    m.event = event;
    m.length = length;
    return m;
}

Bytes encode(const CMessage &m)
{
    // Pre-filling with 0xEE makes any byte encodeHead leaves unwritten show up in the comparison.
    Bytes out(HUX_MSG_HEAD_LEN, 0xEE);
    platform::wire::encodeHead(m, out.data());
    return out;
}

// The platform's memory (and with it the description registries) is up for the test.
struct PoolUp
{
    PoolUp() { EXPECT_TRUE(platform::memPlatformPoolInit()); }
    ~PoolUp()
    {
        platform::clearDescriptions();
        platform::memPlatformPoolDestroy();
    }
};

TEST(MessageIds, PackApplicationAndInstance)
{
    // The application goes in the high 16 bits and the instance in the low 16: 156 is 0x9C. DAEMON
    // is the instance 0xFFFC.
    EXPECT_EQ(MAKEIID(156, 1), 0x009C0001u);
    EXPECT_EQ(GETAPP(0x0007FFFCu), 7);
    EXPECT_EQ(GETINS(0x0007FFFCu), DAEMON);
    EXPECT_EQ(MAKEIID(7, DAEMON), 0x0007FFFCu);
}

TEST(MessageWire, HeaderBytesFieldByField)
{
    CMessage m = makeMessage(0x0007FFFC, 2007, 128);
    m.srcnode = 0x01020304;
    m.dstnode = 0x05060708;
    m.srcid = MAKEIID(156, 1);
    m.type = TYPE_SEND;
    m.outlen = 0x0A0B;
    m.reserved = 0x0102;
    u8 body[1];
    m.content = body; // pointers never reach the wire
    m.output = body;
    // Numeric fields go out big-endian, and the content and output slots are zero whatever the
    // pointers hold. reserved keeps host byte order, and the total is 39 bytes.
    const Bytes expected = {
        0x01, 0x02, 0x03, 0x04, // srcnode
        0x05, 0x06, 0x07, 0x08, // dstnode
        0x00, 0x07, 0xFF, 0xFC, // dstid: daemon of application 7
        0x00, 0x9C, 0x00, 0x01, // srcid
        0x00, 0x01,             // type
        0x07, 0xD7,             // event 2007
        0x00, 0x80,             // length 128
        0x00, 0x00,             // gap
        0x00, 0x00, 0x00, 0x00, // content slot
        0x00, 0x00, 0x00, 0x00, // output slot
        0x0A, 0x0B,             // outlen
        0x02, 0x01,             // reserved, host order (little-endian host)
        0x00, 0x00, 0x00,       // alias slot
    };
    EXPECT_EQ(encode(m), expected);
}

TEST(MessageWire, DecodeRestoresFieldsAndReplacesNodes)
{
    CMessage m = makeMessage(0x0007FFFC, 2007, 128);
    m.srcnode = 44;
    m.dstnode = 55;
    m.srcid = 0x00790002;
    m.type = TYPE_GLOBAL_SEND_ACK;
    m.outlen = 9;
    m.reserved = 0x0102;
    Bytes raw = encode(m);
    CMessage back;
    // Filling with 0xCD shows any field decodeHead fails to set.
    std::memset(&back, 0xCD, sizeof(back));
    ASSERT_TRUE(platform::wire::decodeHead(raw.data(), 3, &back));
    // The source node comes from decodeHead's argument, not from the wire, and the destination
    // node is set to zero.
    EXPECT_EQ(back.srcnode, 3u);
    EXPECT_EQ(back.dstnode, 0u);
    EXPECT_EQ(back.dstid, m.dstid);
    EXPECT_EQ(back.srcid, m.srcid);
    EXPECT_EQ(back.type, m.type);
    EXPECT_EQ(back.event, 2007);
    EXPECT_EQ(back.length, 128);
    EXPECT_EQ(back.outlen, 9);
    EXPECT_EQ(back.reserved, 0x0102); // same bytes back on a like host
    EXPECT_EQ(back.content, nullptr);
    EXPECT_EQ(back.output, nullptr);
    EXPECT_EQ(back.alias, nullptr);
    EXPECT_EQ(back.aliaslen, 0);
}

TEST(MessageWire, LengthAboveTheLimitIsRefused)
{
    struct Case
    {
        u16 length;
        bool ok;
    } cases[] = {{0, true}, {49152, true}, {49153, false}, {0xFFFF, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        Bytes raw = encode(makeMessage(1, 1, c.length));
        CMessage back;
        EXPECT_EQ(platform::wire::decodeHead(raw.data(), 1, &back), c.ok);
        EXPECT_EQ(back.length, c.length);
    }
}

TEST(MessageWire, HtonOnTheAlignedArrangementGivesTheWireBytes)
{
    CMessage m = makeMessage(0x0007FFFC, 2007, 128);
    m.srcnode = 1;
    m.srcid = 0x00790002;
    m.type = TYPE_POST;
    m.outlen = 3;
    m.reserved = 0x0102;
    TMsgWireHead head;
    // TMsgWireHead is the aligned form of the header. MsgHton converts it in place, giving the
    // same 39 bytes as encodeHead.
    platform::wire::headFromMessage(m, &head);
    MsgHton(&head);
    Bytes viaHton(reinterpret_cast<u8 *>(&head), reinterpret_cast<u8 *>(&head) + HUX_MSG_HEAD_LEN);
    EXPECT_EQ(viaHton, encode(m));
    EXPECT_EQ(head.reserved, 0x0102); // never converted
    MsgNtoh(&head);
    EXPECT_EQ(head.dstid, 0x0007FFFCu);
    EXPECT_EQ(head.event, 2007);
    EXPECT_EQ(head.length, 128);
    EXPECT_EQ(head.outlen, 3);
    EXPECT_EQ(head.reserved, 0x0102);
    // Null arguments are accepted and do nothing.
    MsgHton(nullptr);
    MsgNtoh(nullptr);
}

// ---- dump ----

std::string dump(const CMessage &m, int bufLen = 6000)
{
    // Pre-filling with 'X' shows a missing terminator. A non-positive bufLen still gets a one-byte
    // buffer, so buf.data() is valid.
    std::vector<char> buf(static_cast<size_t>(bufLen > 0 ? bufLen : 1), 'X');
    int n = MsgDump2Buf(buf.data(), bufLen, &m);
    if (n == 0) {
        return {};
    }
    // The return value is the number of characters written, not counting the terminator.
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf.data()));
    return std::string(buf.data(), static_cast<size_t>(n));
}

// The sequence number is process-wide; tests compare the text after it.
std::string afterSeq(const std::string &text)
{
    // Text with no " dst: " is returned whole, so a failed dump still compares as itself.
    auto pos = text.find(" dst: ");
    return pos == std::string::npos ? text : text.substr(pos);
}

TEST(MessageDump, BodyOfTwentyBytesMakesTwoLinesTheSecondPadded)
{
    PoolUp pool;
    platform::registerSystemEventNames();
    // Each line shows a four-wide hex offset, 16 bytes in hex and their characters. Twenty bytes
    // make one full line and one of four bytes, padded by 12 x 3 spaces so its character column
    // lines up.
    u8 body[20];
    for (int i = 0; i < 20; ++i) {
        body[i] = static_cast<u8>(0x30 + i); // '0' .. 'C'
    }
    // Both 0x20 and 0x7F print as '.' in the character column.
    body[1] = 0x20; // not printable: shown as '.'
    body[2] = 0x7F;
    CMessage m = makeMessage(MAKEIID(156, 1), HUX_DISCONNECT, 20);
    m.dstnode = 2;
    m.srcnode = 3;
    m.srcid = MAKEIID(7, 4);
    m.content = body;
    std::string text = dump(m);
    EXPECT_EQ(text.rfind("Message Seq=", 0), 0u);
    EXPECT_EQ(afterSeq(text),
              std::string(" dst: Node=2 App=156 Ins=1\n"
                          "event: HUX_DISCONNECT eventid=262 length=20\n"
                          "source: Node=3 App=7 Ins=4\n"
                          "   0h: 30 20 7F 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F ;   0..3456789:;<=>?\n"
                          "  10h: 40 41 42 43 ") +
                  std::string(12 * 3, ' ') + ";   @ABC\n\n");
}

TEST(MessageDump, NoBodyEndsAfterTheSourceLine)
{
    CMessage m = makeMessage(MAKEIID(5, 6), 1234, 0);
    // An event without a name prints as null, and without a body the dump ends with a blank line
    // after the source line.
    EXPECT_EQ(afterSeq(dump(m)),
              " dst: Node=0 App=5 Ins=6\n"
              "event: null eventid=1234 length=0\n"
              "source: Node=0 App=0 Ins=0\n"
              "\n");
}

TEST(MessageDump, AliasIsPrintedAsLowerCaseHex)
{
    u8 alias[] = {0xA5, 0x01, 0xFF};
    // With INS_BY_ALIAS as the instance, the destination shows the alias bytes as one lower-case
    // hex number.
    CMessage m = makeMessage(MAKEIID(9, INS_BY_ALIAS), 0xFFFF, 0);
    m.alias = alias;
    m.aliaslen = sizeof(alias);
    std::string text = afterSeq(dump(m));
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), " dst: Node=0 App=9 InstAlias=0xa501ff\n");
    EXPECT_NE(text.find("event: null eventid=65535"), std::string::npos);
}

TEST(MessageDump, SequenceNumberRisesByOnePerDump)
{
    CMessage m = makeMessage(1, 1, 0);
    std::string a = dump(m);
    std::string b = dump(m);
    int sa = std::stoi(a.substr(std::strlen("Message Seq=")));
    int sb = std::stoi(b.substr(std::strlen("Message Seq=")));
    EXPECT_EQ(sb, sa + 1);
}

TEST(MessageDump, BodyIsCutAt160BytesOr1136WithLongTracing)
{
    std::vector<u8> body(2000, 0x41);
    CMessage m = makeMessage(1, 1, static_cast<u16>(body.size()));
    m.content = body.data();
    struct Case
    {
        u8 longTrace;
        size_t lines;
    } cases[] = {{0, 10}, {1, 71}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.longTrace));
        HuxMsgDumpSet(c.longTrace);
        std::string text = dump(m);
        size_t dumpLines = 0;
        for (size_t pos = text.find("h: "); pos != std::string::npos; pos = text.find("h: ", pos + 1)) {
            ++dumpLines;
        }
        EXPECT_EQ(dumpLines, c.lines);
    }
    // The long-trace setting outlives the test, so it is reset.
    HuxMsgDumpSet(0);
}

TEST(MessageDump, BufferLengthLimits)
{
    CMessage m = makeMessage(1, 1, 0);
    char buf[8];
    // A length of zero or below, a length of 6001 or more, a null buffer and a null message each
    // return 0.
    EXPECT_EQ(MsgDump2Buf(buf, 0, &m), 0);
    EXPECT_EQ(MsgDump2Buf(buf, -1, &m), 0);
    std::vector<char> big(6001);
    EXPECT_EQ(MsgDump2Buf(big.data(), 6001, &m), 0);
    EXPECT_EQ(MsgDump2Buf(nullptr, 100, &m), 0);
    EXPECT_EQ(MsgDump2Buf(buf, 8, nullptr), 0);
    // A short buffer takes what fits, zero-terminated.
    EXPECT_EQ(MsgDump2Buf(buf, 8, &m), 7);
    EXPECT_STREQ(buf, "Message");
    EXPECT_EQ(MsgDump2Buf(buf, 1, &m), 0);
    EXPECT_STREQ(buf, "");
}

// ---- registries ----

TEST(MessageDesc, NothingIsStoredBeforeTheMemoryIsUp)
{
    // Without the platform pool, neither registry stores anything.
    HuxAddEventDesc("EARLY", 1000);
    HuxAppDescAdd(3, "early");
    EXPECT_EQ(HuxEventDesc(1000), nullptr);
    EXPECT_EQ(platform::appDesc(3), nullptr);
}

TEST(MessageDesc, SystemEventNamesAndReplacement)
{
    PoolUp pool;
    platform::registerSystemEventNames();
    struct Case
    {
        u16 event;
        const char *name;
    } cases[] = {{255, "HUX_CONFIRM"},        {256, "HUX_POWERON"},       {259, "HUX_OVERFLOW"},
                 {262, "HUX_DISCONNECT"},     {265, "HUX_NETBRAECHO"},    {272, "HUX_NETBRAECHOACK"},
                 {288, "HUX_QUIT"},           {291, "HUX_APPCONN_ACK"},   {546, "HUX_COMPRESS_SUPPORT"},
                 {547, "HUX_COMPRESS_MSG"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.event);
        ASSERT_NE(HuxEventDesc(c.event), nullptr);
        EXPECT_STREQ(HuxEventDesc(c.event), c.name);
    }
    EXPECT_STREQ(HuxEventDesc(0xFFFF), "null");
    EXPECT_EQ(HuxEventDesc(1000), nullptr);

    char name[] = "LOGIN";
    HuxAddEventDesc(name, 1000);
    name[0] = 'X'; // the registry keeps its own copy
    EXPECT_STREQ(HuxEventDesc(1000), "LOGIN");
    HuxAddEventDesc("LOGIN_V2", 1000);
    EXPECT_STREQ(HuxEventDesc(1000), "LOGIN_V2");
    HuxAddEventDesc(nullptr, 1001);
    EXPECT_EQ(HuxEventDesc(1001), nullptr);
    HuxAddEventDesc("NEVER", 0xFFFF);
    EXPECT_STREQ(HuxEventDesc(0xFFFF), "null");

    // Clearing removes the system names as well.
    platform::clearDescriptions();
    EXPECT_EQ(HuxEventDesc(262), nullptr);
}

TEST(MessageDesc, ApplicationNamesOneTo512)
{
    PoolUp pool;
    // Only ids 1 to 512 are stored. Ids 0 and 513 and a null name are ignored, and adding an id
    // again replaces its name.
    HuxAppDescAdd(1, "first");
    HuxAppDescAdd(512, "last");
    HuxAppDescAdd(0, "zero");
    HuxAppDescAdd(513, "beyond");
    HuxAppDescAdd(7, nullptr);
    EXPECT_STREQ(platform::appDesc(1), "first");
    EXPECT_STREQ(platform::appDesc(512), "last");
    EXPECT_EQ(platform::appDesc(0), nullptr);
    EXPECT_EQ(platform::appDesc(513), nullptr);
    EXPECT_EQ(platform::appDesc(7), nullptr);
    HuxAppDescAdd(1, "again");
    EXPECT_STREQ(platform::appDesc(1), "again");
}

TEST(MessageDesc, IdChangeFillsThePair)
{
    u32 pair[2] = {7, 7};
    // Writes the value into the first word and zero into the second, then returns the same
    // pointer. A null pointer gives null.
    EXPECT_EQ(MsgIdChange(pair, 0xDEADBEEF), pair);
    EXPECT_EQ(pair[0], 0xDEADBEEFu);
    EXPECT_EQ(pair[1], 0u);
    EXPECT_EQ(MsgIdChange(nullptr, 1), nullptr);
}

} // namespace
