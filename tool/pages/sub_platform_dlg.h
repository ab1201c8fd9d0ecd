#pragma once
// Second tab ("下联配置"): how the gateway treats subordinate GB platforms and devices,
// with seven editable ID lists.

#include "cfg_ui_base_dlg.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

class CSubPlatformDlg final : public CCfgUIBaseDlg
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CSubPlatformDlg)

public:
    explicit CSubPlatformDlg(ICfgFileOperator *cfgOperator, QWidget *parent = nullptr);

    void prepareLists() override;
    void initWidgets() override;
    void loadConfig() override;
    void saveConfig() override;

public slots:
    void slotDoubleclicked(QDBClkLineEdit *edit);

private:
    void setupUi();

    QLineEdit *m_keepAlive = nullptr;
    QRadioButton *m_tcpYes = nullptr;
    QRadioButton *m_tcpNo = nullptr;
    QLineEdit *m_childrenIds = nullptr;
    QLineEdit *m_inviteTimeout = nullptr;
    QRadioButton *m_recQryPu = nullptr;
    QRadioButton *m_recQryPlat = nullptr;
    QCheckBox *m_recvAudio = nullptr;
    QCheckBox *m_recvAlarm = nullptr;
    QRadioButton *m_onlyWithDevYes = nullptr;
    QRadioButton *m_onlyWithDevNo = nullptr;
    QRadioButton *m_groupYes = nullptr;
    QRadioButton *m_groupNo = nullptr;
    QLineEdit *m_catalogDelay = nullptr;
    QRadioButton *m_alarmYes = nullptr;
    QRadioButton *m_alarmNo = nullptr;
    // List line edits by list index (0 to 6) with the labels that title them.
    QDBClkLineEdit *m_lists[7] = {};
    QString m_listTitles[7];
};
