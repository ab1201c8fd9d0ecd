// The main window's device road: upload after OK, the apply notice, the device's reply.
#include "pyx_config_tool_main_wnd.h"

#include "device_link.h"

#include <QMessageBox>

#include <cstring>

void CPyxConfigToolMainWnd::attachDevice()
{
    if (m_deviceAttached)
        return;
    m_deviceAttached = true;
    CDeviceLink &link = CDeviceLink::instance();
    link.setResultCallback(&CPyxConfigToolMainWnd::resultCallback, this);
    connect(this, &CPyxConfigToolMainWnd::signalPushFile2Dev, &link.deviceOperate(),
            &CDeviceOperate::slotPushCfgFile2Dev);
    connect(&link.deviceOperate(), &CDeviceOperate::singalDeviceNetworkFinished, this,
            &CPyxConfigToolMainWnd::slotPushCfgFile2DevFinished);
}

void CPyxConfigToolMainWnd::detachDevice()
{
    if (!m_deviceAttached)
        return;
    CDeviceLink::instance().clearResultCallback(this);
}

void CPyxConfigToolMainWnd::resultCallback(const void *pContent, void *pContext)
{
    // On the client application's task: no widget here, only the queued signal.
    if (!pContent || !pContext)
        return;
    int32_t code = 0;
    std::memcpy(&code, pContent, sizeof code);
    emit static_cast<CPyxConfigToolMainWnd *>(pContext)->signalHUXFinished(code);
}

void CPyxConfigToolMainWnd::uploadAfterSave(bool written)
{
    if (!written) {
        // Uploading would send the device the old file and report it as the edited one.
        QMessageBox::information(this, tr("提示"), tr("更新设备配置文件失败"), QMessageBox::Yes);
        return;
    }
    const QString address = CDeviceLink::httpBase(QString::fromLocal8Bit(CDeviceLink::instance().deviceIp()))
                            + QStringLiteral("/jxo-bin/upload_fcgi?uploadDir=/dev/shm/tool/up&uploadName=pyxcfg.ini");
    setEnabled(false);
    emit signalPushFile2Dev(address, QString::fromLocal8Bit(cfgOperator().GetFilePath().c_str()));
}

void CPyxConfigToolMainWnd::slotPushCfgFile2DevFinished(QString /*file*/, qint64 code, int /*kind*/)
{
    setEnabled(true);
    if (code != 0) {
        QMessageBox::information(this, tr("提示"), tr("更新设备配置文件失败"), QMessageBox::Yes);
        return;
    }
    const int32_t value = loginValue();
    CDeviceLink::instance().postToDevice(&value, sizeof value, CDeviceLink::kEventApply);
}
