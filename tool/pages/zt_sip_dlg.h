#pragma once
// Fourth tab ("ZT SIP配置"): capacity limits of the gateway's SIP stack (section ZTSIP) and
// of its CMS SDK client (section CMSSDK). The two checksum switches are stored in different
// forms: "1"/"0" in ZTSIP, "true"/"false" in CMSSDK.

#include "cfg_ui_base_dlg.h"

class QLineEdit;
class QRadioButton;

class CZTSipDlg final : public CCfgUIBaseDlg
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CZTSipDlg)

public:
    explicit CZTSipDlg(ICfgFileOperator *cfgOperator, QWidget *parent = nullptr);

    void prepareLists() override;
    void initWidgets() override;
    void loadConfig() override;
    void saveConfig() override;

private:
    void setupUi();

    // Field order: MaxNtfPerSub, MaxTrans, MaxRegDlg, MaxInviteDlg, MaxSubscribeDlg.
    QLineEdit *m_pyx[5] = {};
    QRadioButton *m_pyxCheckSumYes = nullptr;
    QRadioButton *m_pyxCheckSumNo = nullptr;
    // Field order: MaxNtfPerSub, MaxTransNum, MaxRegTime, MaxMediaTransNum, MaxSubsDevNum.
    QLineEdit *m_cms[5] = {};
    QRadioButton *m_cmsCheckSumYes = nullptr;
    QRadioButton *m_cmsCheckSumNo = nullptr;
};
