// A second process running the platform, for the two-process node tests. It listens on
// a node port and/or connects to one, and its application 200 ("PeerEcho") answers the
// test's requests:
//   1000  echo the body back to the sender as event 1001
//   1002  HuxSend request: reply with the body (or nothing)
//   1003  flood: body {u32 count, u16 bodyBytes}; posts count messages of event 1004
//         with that many bytes to the sender
//   1005  stop answering the sender node's heartbeats
//   1006  end the process at once, without HuxQuit
//   1007  summary: answers 1008 with {u32 length, u32 byteSum, u32 allZero}
//   1011  wait 300 ms, then reply like 1002
// Usage: node_peer --telnet PORT [--listen PORT] [--ready-fd FD]
// "READY <listen port>\n" is written to the ready descriptor once the platform is up;
// the process quits the platform when its standard input ends.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hux.h"

namespace {

constexpr u16 kPeerApp = 200;

class PeerInst : public CInstance
{
public:
    void InstanceEntry(CMessage* msg) override
    {
        switch (msg->event) {
            case 1000: post(msg->srcid, 1001, msg->content, msg->length, msg->srcnode); break;
            case 1002:
                if (msg->length != 0) {
                    reply(msg->content, msg->length);
                }
                break;
            case 1003: {
                u32 count = 0;
                u16 bytes = 0;
                if (msg->length >= 6) {
                    memcpy(&count, msg->content, 4);
                    memcpy(&bytes, msg->content + 4, 2);
                }
                std::vector<u8> body(bytes, 0x5A);
                for (u32 i = 0; i < count; ++i) {
                    memcpy(body.data(), &i, bytes >= 4 ? 4 : 0);
                    post(msg->srcid, 1004, body.data(), bytes, msg->srcnode);
                }
                break;
            }
            case 1005: HuxDisableNodeCheck(msg->srcnode); break;
            case 1006: _exit(0);
            case 1007: {
                u32 summary[3] = {msg->length, 0, 1};
                for (u16 i = 0; i < msg->length; ++i) {
                    summary[1] += msg->content[i];
                    if (msg->content[i] != 0) {
                        summary[2] = 0;
                    }
                }
                post(msg->srcid, 1008, summary, sizeof(summary), msg->srcnode);
                break;
            }
            case 1011:
                HuxTaskDelay(300);
                if (msg->length != 0) {
                    reply(msg->content, msg->length);
                }
                break;
            default: break;
        }
    }
};

CHuxApp<PeerInst, 4> g_peerApp;

}  // namespace

int main(int argc, char** argv)
{
    u16 telnetPort = 0;
    u16 listenPort = 0;
    int readyFd = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        int value = atoi(argv[i + 1]);
        if (opt == "--telnet") {
            telnetPort = u16(value);
        } else if (opt == "--listen") {
            listenPort = u16(value);
        } else if (opt == "--ready-fd") {
            readyFd = value;
        }
    }
    platform::logSetConsoleEnabled(getenv("NODE_PEER_VERBOSE") != nullptr);
    if (!HuxInit(0, telnetPort, "node_peer", 64, 1024)) {
        fprintf(stderr, "node_peer: HuxInit failed\n");
        return 1;
    }
    if (g_peerApp.CreateApp("PeerEcho", kPeerApp, 100, 4096) != 0) {
        fprintf(stderr, "node_peer: CreateApp failed\n");
        return 1;
    }
    if (listenPort != 0 && HuxCreateTcpNode(0, listenPort, 1) < 0) {
        fprintf(stderr, "node_peer: listen on %u failed\n", listenPort);
        return 1;
    }
    char line[32];
    int n = snprintf(line, sizeof(line), "READY %u\n", listenPort);
    if (write(readyFd, line, size_t(n)) != n) {
        return 1;
    }
    char buf[64];
    while (read(0, buf, sizeof(buf)) > 0) {
    }
    HuxQuit();
    return 0;
}
