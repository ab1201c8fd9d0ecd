#include "client_inst.h"

#include "device_link.h"
#include "message.h"

#include <cstring>

namespace {
// Written by event 1002 and read by the replies, both on the client application's task.
void (*g_dispatch)(const void *, void *) = nullptr;
void *g_dispatchContext = nullptr;
} // namespace

CClientApp &clientApp()
{
    static CClientApp app;
    return app;
}

CClientInst::~CClientInst() = default;

u32 CClientInst::PreProcMsg(CMessage *pMsg)
{
    // The registration carries two native pointers (16 bytes on this host).
    if (pMsg && pMsg->event == kEventRegister && pMsg->content && pMsg->length >= sizeof(TClientDispatchReg)) {
        TClientDispatchReg reg;
        std::memcpy(&reg, pMsg->content, sizeof reg);
        g_dispatch = reg.pfnDispatch;
        g_dispatchContext = reg.pContext;
    }
    return 0;
}

void CClientInst::handleReply(CMessage *pMsg)
{
    if (!pMsg || !pMsg->content)
        return;
    if (pMsg->event != kEventReplyA && pMsg->event != kEventReplyB && pMsg->event != kEventReplyC)
        return;
    // The callbacks read a result code and, after a login, the login value: make sure
    // eight bytes are there even when the device sent fewer.
    u8 padded[8] = {0};
    const void *content = pMsg->content;
    if (pMsg->length < sizeof padded) {
        std::memcpy(padded, pMsg->content, pMsg->length);
        content = padded;
    }
    if (g_dispatch)
        g_dispatch(content, g_dispatchContext);
}

void CClientInst::DaemonEntry(CMessage *pMsg)
{
    handleReply(pMsg);
}

void CClientInst::NormalEntry(CMessage *pMsg)
{
    handleReply(pMsg);
}
