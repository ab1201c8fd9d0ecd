#pragma once
// CClientInst: the tool's platform instance (application 156, "Client"). It learns the
// dispatch function from event 1002 and hands the device's replies (2004, 2008, 2010)
// to it; everything else is ignored. Runs on the client application's task.

#include "inst_ext.h"
#include "ztemplate.h"

class CClientInst : public CInstExt
{
public:
    static constexpr u16 kEventRegister = 1002;
    static constexpr u16 kEventReplyA = 2004;
    static constexpr u16 kEventReplyB = 2008;
    static constexpr u16 kEventReplyC = 2010;

    ~CClientInst() override;

    u32 PreProcMsg(CMessage *pMsg) override;
    void DaemonEntry(CMessage *pMsg) override;
    void NormalEntry(CMessage *pMsg) override;

private:
    void handleReply(CMessage *pMsg);
};

typedef CHuxApp<CClientInst, 64, CAppNoData, 0> CClientApp;

// The process's client application object.
CClientApp &clientApp();
