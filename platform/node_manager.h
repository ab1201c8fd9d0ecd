#pragma once
// The node manager: application 122 ("HuxNodeMan"), one instance, the peer of every
// other process's node manager (instance 0x007A0001). It answers heartbeats and
// connection tests, negotiates compression per link, and once a second runs the
// heartbeat step of every link, removing a link that stayed silent for discHBs steps.

#include "hux_types.h"
#include "instance.h"

struct CMessage;

class CNodeManInstance : public CInstance
{
public:
    void InstanceEntry(CMessage* pMsg) override;
    void InstanceExit() override;

    u32 m_dwSeconds = 0;

private:
    void onSecond();
    void heartbeatStep();
};

// HuxInit step 16: creates the node manager (queue 2 x node count + 10) and posts it
// HUX_POWERON; false with the failure's line. nodeCount is the table's.
bool NodeManagerStart(u32 nodeCount);
