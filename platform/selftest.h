#pragma once
// Platform self-test: a test server application (120) and a test client
// application (121). The client connects to the server's listening node on the
// given port over loopback, sends it a request and counts the replies.
#include "hux_api.h"
#include "hux_types.h"

#define HUX_AGENT_SERVER_APP 120
#define HUX_AGENT_CLIENT_APP 121
// Events of the exchange: the client asks, the server answers with the same body.
#define HUX_AGENT_EV_START 20101
#define HUX_AGENT_EV_REQ 20102
#define HUX_AGENT_EV_ACK 20103

extern "C" {

// Starts the platform if needed (HuxInit), a listening node on wPort if none
// exists, and the two test applications; the client then connects to the
// listening node (127.0.0.1) and exchanges one message. 0 on success, 1 on failure
// (messaging convention).
HUX_API int HuxAgentStart(u16 wPort);
// Prints the self-test's counters.
HUX_API int HuxAgentShow(void);
// Screen log on, the node-check line for node 0 three times, the self-test on
// port 20000, the platform status and pool statistics.
HUX_API int HuxCmdFuncEnable(void);

} // extern "C"

namespace platform {
// Replies the test client has received (tests and HuxAgentShow).
u32 agentRepliesReceived();
// Node id the test client connected with, 0 before.
u32 agentClientNode();
} // namespace platform
