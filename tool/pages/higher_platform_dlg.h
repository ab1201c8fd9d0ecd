#pragma once
// Third tab ("上联配置"): how the gateway deals with its superior GB platforms, the clock
// source among several superiors, and seven editable ID lists.

#include "cfg_ui_base_dlg.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

class CHigherPlatformDlg final : public CCfgUIBaseDlg
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CHigherPlatformDlg)

public:
    explicit CHigherPlatformDlg(ICfgFileOperator *cfgOperator, QWidget *parent = nullptr);

    void prepareLists() override;
    void initWidgets() override;
    void loadConfig() override;
    void saveConfig() override;

public slots:
    void slotDoubleclicked(QDBClkLineEdit *edit);

private:
    void setupUi();

    QLineEdit *m_keepAlive = nullptr;
    QLineEdit *m_keepAliveTries = nullptr;
    QLineEdit *m_parentIds = nullptr;
    QRadioButton *m_idSubject = nullptr;
    QRadioButton *m_idTo = nullptr;
    QSpinBox *m_vcrSpeed = nullptr;
    QLineEdit *m_recQryTimeout = nullptr;
    QCheckBox *m_reportAudio = nullptr;
    QCheckBox *m_reportAlarm = nullptr;
    QRadioButton *m_notify = nullptr;
    QRadioButton *m_response = nullptr;
    QComboBox *m_clockSrc = nullptr;
    QDBClkLineEdit *m_lists[7] = {};
    QString m_listTitles[7];
};
