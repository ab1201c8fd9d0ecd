/*
 * Builds the first tab's grid form, then runs prepareLists, initWidgets and loadConfig. Values
 * come from GBINFO and SIPINFO. initWidgets disables every line edit, so only the check-login
 * radio pair can be changed. The local IP row is hidden but is still loaded and saved like the
 * others.
 */
#include "current_platform_dlg.h"

#include "cfg_widget_bindings.h"
#include "page_form.h"

#include <QGridLayout>

using namespace tool_pages;

namespace
{
constexpr PageText tr_("currentPlatDlg");
} // namespace

CCurrentPlatformDlg::CCurrentPlatformDlg(ICfgFileOperator *cfgOperator, QWidget *parent)
    : CCfgUIBaseDlg(cfgOperator, parent)
{
    setupUi();
    prepareLists();
    initWidgets();
    // setupUi must create the widgets before the hooks use them. initWidgets sets defaults before
    // loadConfig, so a missing key leaves its default in place.
    loadConfig();
}

void CCurrentPlatformDlg::setupUi()
{
    setObjectName(QStringLiteral("currentPlatDlg"));
    resize(689, 352);
    setWindowTitle(QString());

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(14);

    m_domainId = makeLineEdit(this, "ledit_PYX_GBDOMAINID");
    m_civilCode = makeLineEdit(this, "ledit_CIVIL_CODE");
    m_localPort = makeLineEdit(this, "ledit_LOCALPORT4GB");
    m_validate = makeRadio(this, "rbtn_VALIDATE_LOGINUSERINFO", tr_("是"));
    m_notValidate = makeRadio(this, "rbtn_NOT_VALIDATE_LOGINUSERINFO", tr_("否"));
    m_checkUserInfo = makePair(this, "bgp_checkuserinfo", m_validate, m_notValidate);
    m_localIp = makeLineEdit(this, "ledit_LOCALIP4GB");
    m_localIpLabel = makeLabel(this, "label_3", tr_("国标对接的本地IP:"));

    // row moves on only after a row's field is placed, so each label shares its field's row.
    int row = 0;
    grid->addWidget(makeLabel(this, "label", tr_("本域国标编码:")), row, 0);
    grid->addWidget(m_domainId, row++, 1);
    grid->addWidget(makeLabel(this, "label_2", tr_("本域行政区划:")), row, 0);
    grid->addWidget(m_civilCode, row++, 1);
    grid->addWidget(makeLabel(this, "label_4", tr_("国标本地端口:")), row, 0);
    grid->addWidget(m_localPort, row++, 1);
    grid->addWidget(makeLabel(this, "label_5", tr_("是否校验用户登录信息:")), row, 0);
    grid->addWidget(pairBox(this, m_validate, m_notValidate), row++, 1);
    grid->addWidget(m_localIpLabel, row, 0);
    grid->addWidget(m_localIp, row++, 1);
    // The empty row below the last field takes the spare height and keeps the fields at the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
}

void CCurrentPlatformDlg::prepareLists() {}

void CCurrentPlatformDlg::initWidgets()
{
    // "否" is the default and stays checked when the key is missing.
    m_notValidate->setChecked(true);
    m_validate->setChecked(false);
    setIntValidator(m_localPort, 0, 655350, this);
    setIpValidator(m_localIp, this);
    // Disabled fields are still saved, so they write back what was loaded. With a missing key that
    // is the empty initial text.
    m_domainId->setEnabled(false);
    m_civilCode->setEnabled(false);
    m_localIp->setEnabled(false);
    m_localPort->setEnabled(false);
    // Hidden, yet still part of loadConfig and saveConfig.
    m_localIp->hide();
    m_localIpLabel->hide();
}

void CCurrentPlatformDlg::loadConfig()
{
    ICfgFileOperator *op = cfgOperator();
    CfgLoadLineEdit(op, "GBINFO", "PYX_GBDOMAINID", m_domainId);
    CfgLoadLineEdit(op, "GBINFO", "CIVIL_CODE", m_civilCode);
    CfgLoadLineEdit(op, "SIPINFO", "LOCALIP4GB", m_localIp);
    CfgLoadLineEdit(op, "SIPINFO", "LOCALPORT4GB", m_localPort);
    // The stored key is the negative one: 1 means "do not check", so "否" is the first button.
    CfgLoadRadioPair(op, "GBINFO", "NOT_VALIDATE_LOGINUSERINFO", m_notValidate, m_validate);
}

void CCurrentPlatformDlg::saveConfig()
{
    ICfgFileOperator *op = cfgOperator();
    CfgSaveLineEdit(op, "GBINFO", "PYX_GBDOMAINID", m_domainId);
    CfgSaveLineEdit(op, "GBINFO", "CIVIL_CODE", m_civilCode);
    CfgSaveLineEdit(op, "SIPINFO", "LOCALIP4GB", m_localIp);
    CfgSaveLineEdit(op, "SIPINFO", "LOCALPORT4GB", m_localPort);
    // "1" when "否" is checked, the counterpart of the load, where 1 checks the first button.
    saveRadioPair(op, "GBINFO", "NOT_VALIDATE_LOGINUSERINFO", m_notValidate, "1", "0");
}
