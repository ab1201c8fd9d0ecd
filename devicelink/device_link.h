#pragma once
// CDeviceLink: the one connection of the process to the device. On first use it starts
// the messaging platform, listens as a node, connects a TCP node to the device and
// creates the tool's client application (156, "Client"); it posts requests to the
// device's control application (158) and hands the device's replies (events 2004, 2008,
// 2010, on the client application's task) to whichever window installed its callback.
// It also owns the HTTP transfer object. Nothing here is ever torn down before exit.

#include "device_operate.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>

// Called on the client application's task with the reply's content (valid only during
// the call) and the context given to setResultCallback.
typedef void (*ResultCallback)(const void *pContent, void *pContext);

class CDeviceLink
{
public:
    static constexpr uint16_t kClientAppId = 156;
    static constexpr uint32_t kClientRequestId = 0x009C0001;  // application 156, instance 1
    static constexpr uint32_t kClientDaemonId = 0x009CFFFC;
    static constexpr uint32_t kDeviceDaemonId = 0x009EFFFC;   // application 158, daemon
    static constexpr uint16_t kListenPort = 6682;
    static constexpr uint16_t kEventRegister = 1002;
    static constexpr uint16_t kEventLogin = 2007;
    static constexpr uint16_t kEventApply = 2009;
    static constexpr uint32_t kPostTimeoutMs = 2000;

    static CDeviceLink &instance();

    CDeviceOperate &deviceOperate() { return m_operate; }

    // Replaces the callback and its context as one pair; (nullptr, nullptr) removes it.
    void setResultCallback(ResultCallback callback, void *context);
    // Removes the callback only if it is still the one installed with this context, so a
    // window going away never removes its successor's.
    void clearResultCallback(void *context);

    // Starts what is missing (platform, listening node, device node, client application)
    // and refreshes the reply registration. True when the device node is up.
    bool connectDevice(const QString &ip, int port);

    // Posts an event from the client's instance 1 to the device's control daemon.
    bool postToDevice(const void *pContent, uint16_t length, uint16_t event);

    QByteArray deviceIp() const;
    int deviceNode() const { return m_deviceNode; }
    int listenNode() const { return m_listenNode; }

    // Hands a reply to the installed callback (called by the client instance's dispatch).
    void deliverReply(const void *pContent);

    // Where the tool listens as a node: 6682 unless PYX_NODE_PORT says otherwise (so a
    // device simulated on the same machine can keep 6682).
    static uint16_t listenPort();

    // The device's HTTP base address, "http://IP" (with ":port" when PYX_HTTP_PORT is set).
    static QString httpBase(const QString &ip);

private:
    CDeviceLink() = default;
    CDeviceLink(const CDeviceLink &) = delete;
    CDeviceLink &operator=(const CDeviceLink &) = delete;

    CDeviceOperate m_operate;
    int m_listenNode = -1;
    int m_deviceNode = -1;
    QByteArray m_deviceIp;
    bool m_appCreated = false;

    // The GUI thread writes the pair, the client application's task reads it.
    mutable std::mutex m_callbackLock;
    ResultCallback m_callback = nullptr;
    void *m_callbackContext = nullptr;
};

// The registration carried by event 1002: the dispatch function and its context.
struct TClientDispatchReg {
    void (*pfnDispatch)(const void *pContent, void *pContext);
    void *pContext;
};
