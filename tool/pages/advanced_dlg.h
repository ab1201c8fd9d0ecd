#pragma once
// Fifth tab ("高级配置"): flow limits, the outgoing SIP message size, registration handling
// with two editable peer lists, and the type codes of local and external GB domains.

#include "cfg_ui_base_dlg.h"

class QLineEdit;
class QRadioButton;

class CAdvancedDlg final : public CCfgUIBaseDlg
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CAdvancedDlg)

public:
    explicit CAdvancedDlg(ICfgFileOperator *cfgOperator, QWidget *parent = nullptr);

    void prepareLists() override;
    void initWidgets() override;
    void loadConfig() override;
    void saveConfig() override;

public slots:
    void slotDoubleclicked(QDBClkLineEdit *edit);

private:
    void setupUi();

    QLineEdit *m_limitWrb = nullptr;
    QLineEdit *m_limitQvd = nullptr;
    QLineEdit *m_msgMaxLen = nullptr;
    QDBClkLineEdit *m_refresh401 = nullptr;
    QDBClkLineEdit *m_dateMillis = nullptr;
    QString m_refresh401Title;
    QString m_dateMillisTitle;
    QRadioButton *m_contactYes = nullptr;
    QRadioButton *m_contactNo = nullptr;
    QLineEdit *m_externalDevType = nullptr;
    QLineEdit *m_nextSn = nullptr;
    QLineEdit *m_externalChannelType = nullptr;
    QLineEdit *m_localDevType = nullptr;
    QLineEdit *m_localChannelType = nullptr;
};
