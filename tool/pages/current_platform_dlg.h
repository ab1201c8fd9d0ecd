#pragma once
// First tab ("本域配置"): the gateway's own GB identity, shown read-only, and whether it
// checks the login data of registering devices.

#include "cfg_ui_base_dlg.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;

class CCurrentPlatformDlg final : public CCfgUIBaseDlg
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CCurrentPlatformDlg)

public:
    explicit CCurrentPlatformDlg(ICfgFileOperator *cfgOperator, QWidget *parent = nullptr);

    void prepareLists() override;
    void initWidgets() override;
    void loadConfig() override;
    void saveConfig() override;

private:
    void setupUi();

    QLineEdit *m_domainId = nullptr;
    QLineEdit *m_civilCode = nullptr;
    QLineEdit *m_localPort = nullptr;
    QLineEdit *m_localIp = nullptr;
    QLabel *m_localIpLabel = nullptr;
    QRadioButton *m_validate = nullptr;
    QRadioButton *m_notValidate = nullptr;
    QButtonGroup *m_checkUserInfo = nullptr;
};
