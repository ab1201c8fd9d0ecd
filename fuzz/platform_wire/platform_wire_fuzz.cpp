// Input: 39 header bytes, then one byte of dump buffer length (x 32), one byte of alias
// length, then body bytes. Checks that decoding reads only the header, that re-encoding
// gives back every field the receiver keeps, that the aligned arrangement converts to
// the same bytes, and that the dump stays inside its buffer whatever the message holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < HUX_MSG_HEAD_LEN) {
        return 0;
    }
    // The header on its own heap allocation, so a read past byte 39 is caught.
    std::vector<u8> raw(data, data + HUX_MSG_HEAD_LEN);
    CMessage msg;
    bool ok = platform::wire::decodeHead(raw.data(), 7, &msg);
    if (ok != (msg.length <= MAX_MSG_LEN) || msg.srcnode != 7 || msg.dstnode != 0) {
        std::abort();
    }

    u8 again[HUX_MSG_HEAD_LEN];
    platform::wire::encodeHead(msg, again);
    // dstid, srcid, type, event, length, then outlen and reserved survive the round trip.
    if (std::memcmp(again + 8, raw.data() + 8, 14) != 0 || std::memcmp(again + 32, raw.data() + 32, 4) != 0) {
        std::abort();
    }

    TMsgWireHead head;
    std::memcpy(&head, raw.data(), HUX_MSG_HEAD_LEN);
    std::memset(reinterpret_cast<u8 *>(&head) + HUX_MSG_HEAD_LEN, 0, sizeof(head) - HUX_MSG_HEAD_LEN);
    MsgNtoh(&head);
    if (head.dstid != msg.dstid || head.event != msg.event || head.length != msg.length ||
        head.reserved != msg.reserved) {
        std::abort();
    }

    const u8 *rest = data + HUX_MSG_HEAD_LEN;
    size_t restLen = size - HUX_MSG_HEAD_LEN;
    int bufLen = restLen > 0 ? 1 + rest[0] * 32 : 6000;
    u8 aliasLen = restLen > 1 ? rest[1] : 0;
    const u8 *tail = restLen > 2 ? rest + 2 : nullptr;
    size_t tailLen = restLen > 2 ? restLen - 2 : 0;

    // Body and alias exactly as long as the message says, from the input's tail.
    std::vector<u8> body(msg.length);
    for (size_t i = 0; i < body.size() && tailLen > 0; ++i) {
        body[i] = tail[i % tailLen];
    }
    std::vector<u8> alias(aliasLen);
    for (size_t i = 0; i < alias.size() && tailLen > 0; ++i) {
        alias[i] = tail[(i * 7) % tailLen];
    }
    msg.content = body.empty() ? nullptr : body.data();
    msg.alias = alias.empty() ? nullptr : alias.data();
    msg.aliaslen = aliasLen;

    std::vector<char> buf(static_cast<size_t>(bufLen));
    int n = MsgDump2Buf(buf.data(), bufLen, &msg);
    if (n < 0 || n >= bufLen || std::strlen(buf.data()) != static_cast<size_t>(n)) {
        std::abort();
    }
    return 0;
}
