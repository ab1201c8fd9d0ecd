/*
 * Keeps the process's one device connection. connectDevice starts what is still missing (messaging
 * platform, listening node, TCP node to the device, client application) and then posts event 1002
 * carrying dispatchToLink and this object, so replies handled on the client application's task
 * come back through deliverReply. deliverReply passes them to whichever callback a window
 * installed with setResultCallback. A single mutex guards that callback pair for the setters and
 * for delivery alike. postToDevice sends requests from client instance 1 over the device node and
 * names the listening node as the source.
 */
#include "device_link.h"

#include "client_inst.h"
#include "dispatch.h"
#include "hux_init.h"
#include "inst_ext.h"
#include "node.h"

#include <arpa/inet.h>

namespace {
void dispatchToLink(const void *pContent, void *pContext)
{
    // The context is the CDeviceLink registered by connectDevice; a reply with a null context is
    // dropped.
    if (pContext)
        static_cast<CDeviceLink *>(pContext)->deliverReply(pContent);
}
} // namespace

CDeviceLink &CDeviceLink::instance()
{
    // Function-local static: built on the first call and never destroyed before exit.
    static CDeviceLink link;
    return link;
}

uint16_t CDeviceLink::listenPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("PYX_NODE_PORT", &ok);
    // Falls back to 6682 when the variable is unset, not an integer, or outside 0..65535; for
    // example, PYX_NODE_PORT=70000 gives 6682.
    return (ok && port >= 0 && port < 65536) ? uint16_t(port) : kListenPort;
}

QString CDeviceLink::httpBase(const QString &ip)
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("PYX_HTTP_PORT", &ok);
    if (ok && port > 0 && port != 80)
        return QStringLiteral("http://%1:%2").arg(ip).arg(port);
    return QStringLiteral("http://") + ip;
}

void CDeviceLink::setResultCallback(ResultCallback callback, void *context)
{
    std::lock_guard<std::mutex> guard(m_callbackLock);
    m_callback = callback;
    m_callbackContext = context;
}

void CDeviceLink::clearResultCallback(void *context)
{
    std::lock_guard<std::mutex> guard(m_callbackLock);
    if (m_callbackContext == context) {
        m_callback = nullptr;
        m_callbackContext = nullptr;
    }
}

void CDeviceLink::deliverReply(const void *pContent)
{
    // Called under the lock so a window cannot go away while its callback runs: its
    // destructor removes the callback and waits here.
    std::lock_guard<std::mutex> guard(m_callbackLock);
    if (m_callback)
        m_callback(pContent, m_callbackContext);
}

QByteArray CDeviceLink::deviceIp() const
{
    return m_deviceIp;
}

bool CDeviceLink::connectDevice(const QString &ip, int port)
{
    if (!IsHuxInitd())
        HuxInit(0, 2500, nullptr, 512, 1024);
    // A negative value means the listening node was never created, so it is made only once per
    // process.
    if (m_listenNode < 0)
        m_listenNode = HuxCreateTcpNode(INADDR_ANY, listenPort(), 0);

    const QByteArray ipLocal = ip.toLocal8Bit();
    // A node the device has dropped (it restarted, say) is connected again rather than
    // reused: posts over a dead node would never arrive.
    if (m_deviceNode <= 0 || ipLocal != m_deviceIp || !HuxIsValidTcpNode(u32(m_deviceNode))) {
        in_addr addr{};
        // Text that is not a dotted IPv4 address is passed on as INADDR_NONE rather than left as
        // zero.
        if (::inet_pton(AF_INET, ipLocal.constData(), &addr) != 1)
            addr.s_addr = INADDR_NONE;
        m_deviceNode = int(HuxConnectTcpNode(addr.s_addr, u16(port), 10, 3, 0, nullptr));
    }
    if (m_deviceNode <= 0)
        return false;
    // Recorded only once a node is up, so a failed attempt leaves the previous address in place.
    m_deviceIp = ipLocal;

    // Created at most once; if creation fails, the flag stays false and the next connect tries
    // again.
    if (!m_appCreated) {
        if (!CreateHuxApp(&clientApp(), "Client", kClientAppId, 80, 10000, 204800))
            return false;
        m_appCreated = true;
    }

    // Sent on every successful connect, so the client instance's stored dispatch function and
    // context are refreshed each time.
    const TClientDispatchReg reg{&dispatchToLink, this};
    HuxPost(kClientDaemonId, kEventRegister, &reg, u16(sizeof reg), 0, 0x0000FFFB, 0, kPostTimeoutMs);
    return true;
}

bool CDeviceLink::postToDevice(const void *pContent, uint16_t length, uint16_t event)
{
    // A listening node that is not yet created (-1) is named as source 0.
    const u32 source = m_listenNode > 0 ? u32(m_listenNode) : 0;
    // Uses m_deviceNode as it stands, so connectDevice must have succeeded first; success means
    // HuxPost returned 0.
    return HuxPost(kDeviceDaemonId, event, pContent, length, u32(m_deviceNode), kClientRequestId, source,
                   kPostTimeoutMs) == 0;
}
