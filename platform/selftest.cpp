// Platform self-test applications 120 (server) and 121 (client).

#include "selftest.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "app_table.h"
#include "dispatch.h"
#include "hux_init.h"
#include "log.h"
#include "mem_pool.h"
#include "message.h"
#include "node.h"
#include "node_pool.h"
#include "shell.h"
#include "ztemplate.h"

namespace platform::detail
{

namespace
{
// Port of the self-test that HuxCmdFuncEnable starts.
constexpr u16 kCmdFuncAgentPort = 20000;
// Heartbeat of the client's link: 10 node-manager seconds, 3 misses.
constexpr u16 kAgentDiscTime = 10;
constexpr u8 kAgentDiscHBs = 3;
constexpr u32 kAgentConnectMs = 3000;

std::atomic<u32> g_replies{0};
std::atomic<u32> g_requests{0};
std::atomic<u32> g_clientNode{0};

class AgentInst : public CInstance
{
public:
    void InstanceEntry(CMessage *pMsg) override
    {
        if (GetAppID() == HUX_AGENT_SERVER_APP)
            serverEntry(pMsg);
        else
            clientEntry(pMsg);
    }

private:
    void serverEntry(CMessage *pMsg)
    {
        if (pMsg->event != HUX_AGENT_EV_REQ)
            return;
        ++g_requests;
        post(pMsg->srcid, HUX_AGENT_EV_ACK, pMsg->content, pMsg->length, pMsg->srcnode);
    }

    void clientEntry(CMessage *pMsg)
    {
        if (pMsg->event == HUX_AGENT_EV_START && pMsg->length == sizeof(u16))
        {
            u16 port = 0;
            std::memcpy(&port, pMsg->content, sizeof port);
            u32 node = HuxConnectTcpNode(htonl(INADDR_LOOPBACK), port, kAgentDiscTime, kAgentDiscHBs,
                                         kAgentConnectMs, nullptr);
            if (node == 0)
            {
                HuxLog(1, "Hux: agent client cannot connect to port %u\n", static_cast<unsigned>(port));
                return;
            }
            g_clientNode = node;
            static const char kHello[] = "hux agent test";
            post(MAKEIID(HUX_AGENT_SERVER_APP, 1), HUX_AGENT_EV_REQ, kHello, sizeof kHello, node);
        }
        else if (pMsg->event == HUX_AGENT_EV_ACK)
        {
            ++g_replies;
            HuxLog(3, "Hux: agent client got the test reply from node %u\n", static_cast<unsigned>(pMsg->srcnode));
        }
    }
};

using AgentApp = CHuxApp<AgentInst, 1>;

AgentApp &serverApp()
{
    static AgentApp app;
    return app;
}

AgentApp &clientApp()
{
    static AgentApp app;
    return app;
}

std::mutex g_startMutex;

// Port of the process's listening node, 0 when there is none.
u16 listeningNodePort()
{
    CNodePool &pool = NodePool();
    std::lock_guard<std::mutex> g(pool.m_lock);
    return pool.m_listenSock >= 0 ? pool.m_listenPort : 0;
}

} // namespace
} // namespace platform::detail

using namespace platform::detail;

namespace platform
{
u32 agentRepliesReceived()
{
    return g_replies;
}

u32 agentClientNode()
{
    return g_clientNode;
}
} // namespace platform

extern "C" {

int HuxAgentStart(u16 wPort)
{
    if (!IsHuxInitd() && !HuxInit(0, 0, nullptr, 512, 1024))
        return 1;
    std::lock_guard<std::mutex> g(g_startMutex);
    // A process listens on one port only: with a listening node already
    // there, the test client goes to that one.
    u16 port = listeningNodePort();
    if (port == 0)
    {
        if (HuxCreateTcpNode(0, wPort, 1) < 0)
            return 1;
        port = wPort;
    }
    // The applications end with HuxQuit; a later start makes them again.
    if (!AppTableGet(HUX_AGENT_SERVER_APP) && serverApp().CreateApp("HuxAgentServer", HUX_AGENT_SERVER_APP) != 0)
        return 1;
    if (!AppTableGet(HUX_AGENT_CLIENT_APP) && clientApp().CreateApp("HuxAgentClient", HUX_AGENT_CLIENT_APP) != 0)
        return 1;
    return HuxPost(MAKEIID(HUX_AGENT_CLIENT_APP, 1), HUX_AGENT_EV_START, &port, sizeof port, 0,
                   MAKEIID(0, INS_BY_ALIAS), 0, 0) == 0
               ? 0
               : 1;
}

int HuxAgentShow(void)
{
    HuxPrintf(1, 0, "agent: requests served %u, replies received %u, client node %u\n",
              static_cast<unsigned>(g_requests.load()), static_cast<unsigned>(g_replies.load()),
              static_cast<unsigned>(g_clientNode.load()));
    return static_cast<int>(g_replies.load());
}

int HuxCmdFuncEnable(void)
{
    HuxResumeScrnLog();
    // Node 0 is never a link: each of the three checks prints its invalid-id line.
    HuxIsNodeCheckEnable(0);
    HuxEnableNodeCheck(0);
    HuxDisableNodeCheck(0);
    int rc = HuxAgentStart(kCmdFuncAgentPort);
    huxver();
    HuxMemShow();
    // The telnet login stays as configured: clearing it here would open the
    // shell to every local user with an empty name and password.
    return rc;
}

} // extern "C"
