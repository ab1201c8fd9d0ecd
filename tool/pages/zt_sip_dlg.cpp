/*
 * Builds the SIP-stack page with two groups of five numeric limits and a checksum pair each,
 * reading and writing them under the ZTSIP and CMSSDK sections. The constructor keeps the order
 * setupUi, prepareLists, initWidgets, loadConfig; prepareLists is empty because this page has no
 * list edits. Each section's key array is indexed like its edit array, so kPyxKeys[i] belongs to
 * m_pyx[i] and kCmsKeys[i] to m_cms[i].
 */
#include "zt_sip_dlg.h"

#include "cfg_widget_bindings.h"
#include "page_form.h"

#include <QGridLayout>
#include <QVBoxLayout>

using namespace tool_pages;

namespace
{
constexpr PageText tr_("ztsipdlg");

// Key order must match the m_pyx and m_cms indices set in setupUi, not the grid order; the CMSSDK
// grid shows index 1 first.
const char *const kPyxKeys[5] = {"MaxNtfPerSub", "MaxTrans", "MaxRegDlg", "MaxInviteDlg", "MaxSubscribeDlg"};
const char *const kCmsKeys[5] = {"MaxNtfPerSub", "MaxTransNum", "MaxRegTime", "MaxMediaTransNum",
                                 "MaxSubsDevNum"};
} // namespace

CZTSipDlg::CZTSipDlg(ICfgFileOperator *cfgOperator, QWidget *parent) : CCfgUIBaseDlg(cfgOperator, parent)
{
    setupUi();
    prepareLists();
    initWidgets();
    loadConfig();
}

void CZTSipDlg::setupUi()
{
    setObjectName(QStringLiteral("ztsipdlg"));
    resize(733, 304);
    setWindowTitle(tr_("Dialog"));

    // This page sets its own margins and spacing instead of using compactColumn.
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(6, 6, 6, 6);
    page->setSpacing(8);

    // The gateway's own SIP stack: two fields per grid row.
    QGroupBox *pyx = makeGroup(this, "groupBox", tr_("PYX"));
    auto *g1 = new QGridLayout(pyx);
    g1->setHorizontalSpacing(8);
    g1->setVerticalSpacing(6);
    m_pyx[0] = makeLineEdit(pyx, "ledit_PYX_MaxNtfPerSub");
    m_pyx[1] = makeLineEdit(pyx, "ledit_PYX_MaxTrans");
    m_pyx[2] = makeLineEdit(pyx, "leidt_PYX_MaxRegDlg");
    m_pyx[3] = makeLineEdit(pyx, "ledit_PYX_MaxInviteDlg");
    m_pyx[4] = makeLineEdit(pyx, "ledit_PYX_MaxSubscribeDlg");
    m_pyxCheckSumYes = makeRadio(pyx, "rbtn_PYX_DisableCheckSum_YES", tr_("是"));
    m_pyxCheckSumNo = makeRadio(pyx, "rbtn_PYX_DisableCheckSum_NO", tr_("否"));
    makePair(this, "btng_checkipsum", m_pyxCheckSumYes, m_pyxCheckSumNo);
    g1->addWidget(makeLabel(pyx, "label", tr_("订阅对话内通知消息队列大小:")), 0, 0);
    g1->addWidget(m_pyx[0], 0, 1);
    g1->addWidget(makeLabel(pyx, "label_2", tr_("最大事务数量")), 0, 2);
    g1->addWidget(m_pyx[1], 0, 3);
    g1->addWidget(makeLabel(pyx, "label_3", tr_("最大注册对话数量")), 1, 0);
    g1->addWidget(m_pyx[2], 1, 1);
    g1->addWidget(makeLabel(pyx, "label_4", tr_("最大呼叫对话数量")), 1, 2);
    g1->addWidget(m_pyx[3], 1, 3);
    g1->addWidget(makeLabel(pyx, "label_5", tr_("最大订阅对话数量")), 2, 0);
    g1->addWidget(m_pyx[4], 2, 1);
    g1->addWidget(makeLabel(pyx, "label_6", tr_("取消检测IP头校验和")), 2, 2);
    g1->addWidget(pairBox(pyx, m_pyxCheckSumYes, m_pyxCheckSumNo), 2, 3);
    g1->setColumnStretch(1, 1);
    g1->setColumnStretch(3, 1);
    page->addWidget(pyx);

    QGroupBox *cms = makeGroup(this, "groupBox_2", tr_("CMSSDK"));
    auto *g2 = new QGridLayout(cms);
    g2->setHorizontalSpacing(8);
    g2->setVerticalSpacing(6);
    m_cms[0] = makeLineEdit(cms, "ledit_CMS_MaxNtfPerSub");
    m_cms[1] = makeLineEdit(cms, "ledit_CMS_MaxTransNum");
    m_cms[2] = makeLineEdit(cms, "ledit_CMS_MaxRegTime");
    m_cms[3] = makeLineEdit(cms, "ledit_CMS_MaxMediaTransNum");
    m_cms[4] = makeLineEdit(cms, "ledit_CMS_MaxSubsDevNum");
    m_cmsCheckSumYes = makeRadio(cms, "rbtn_CMS_DisableCheckSum_YES", tr_("是"));
    m_cmsCheckSumNo = makeRadio(cms, "rbtn_CMS_DisableCheckSum_NO", tr_("否"));
    makePair(this, "btng_disenableipsun", m_cmsCheckSumYes, m_cmsCheckSumNo);
    // CMSSDK fields are placed by grid position, not by index: row 0 holds m_cms[1] and m_cms[3],
    // and index 0 sits in row 2.
    g2->addWidget(makeLabel(cms, "label_7", tr_("最大事务数量")), 0, 0);
    g2->addWidget(m_cms[1], 0, 1);
    g2->addWidget(makeLabel(cms, "label_8", tr_("最大媒体转发路数")), 0, 2);
    g2->addWidget(m_cms[3], 0, 3);
    g2->addWidget(makeLabel(cms, "label_9", tr_("向注册服务器注册次数")), 1, 0);
    g2->addWidget(m_cms[2], 1, 1);
    g2->addWidget(makeLabel(cms, "label_10", tr_("最大订阅设备信息次数")), 1, 2);
    g2->addWidget(m_cms[4], 1, 3);
    g2->addWidget(makeLabel(cms, "label_11", tr_("订阅对话内通知消息队列大小")), 2, 0);
    g2->addWidget(m_cms[0], 2, 1);
    g2->addWidget(makeLabel(cms, "label_12", tr_("禁用校验和")), 2, 2);
    g2->addWidget(pairBox(cms, m_cmsCheckSumYes, m_cmsCheckSumNo), 2, 3);
    g2->setColumnStretch(1, 1);
    g2->setColumnStretch(3, 1);
    page->addWidget(cms);
    page->addStretch(1);
}

void CZTSipDlg::prepareLists() {}

void CZTSipDlg::initWidgets()
{
    // All ten numeric edits take integers from 0 to 655350.
    for (QLineEdit *edit : m_pyx) {
        setIntValidator(edit, 0, 655350, this);
    }
    // Both checksum pairs default to No before loadConfig runs.
    m_pyxCheckSumYes->setChecked(false);
    m_pyxCheckSumNo->setChecked(true);
    for (QLineEdit *edit : m_cms) {
        setIntValidator(edit, 0, 655350, this);
    }
    m_cmsCheckSumYes->setChecked(false);
    m_cmsCheckSumNo->setChecked(true);
}

void CZTSipDlg::loadConfig()
{
    ICfgFileOperator *op = cfgOperator();
    // Key and edit share the index i, so each key loads into its own field.
    for (int i = 0; i < 5; ++i) {
        CfgLoadLineEdit(op, "ZTSIP", kPyxKeys[i], m_pyx[i]);
    }
    // The ZTSIP flag loads as a radio pair, while the CMSSDK flag below is matched against the
    // text "true", so the two sections keep the same flag in different forms.
    CfgLoadRadioPair(op, "ZTSIP", "DisableCheckSum", m_pyxCheckSumYes, m_pyxCheckSumNo);
    for (int i = 0; i < 5; ++i) {
        CfgLoadLineEdit(op, "CMSSDK", kCmsKeys[i], m_cms[i]);
    }
    CfgLoadPairByText(op, "CMSSDK", "DisableCheckSum", m_cmsCheckSumYes, m_cmsCheckSumNo, "true");
}

void CZTSipDlg::saveConfig()
{
    ICfgFileOperator *op = cfgOperator();
    for (int i = 0; i < 5; ++i) {
        CfgSaveLineEdit(op, "ZTSIP", kPyxKeys[i], m_pyx[i]);
    }
    // ZTSIP passes 1 and 0 for the checksum flag; CMSSDK passes true and false, the text its load
    // compares against.
    saveRadioPair(op, "ZTSIP", "DisableCheckSum", m_pyxCheckSumYes, "1", "0");
    for (int i = 0; i < 5; ++i) {
        CfgSaveLineEdit(op, "CMSSDK", kCmsKeys[i], m_cms[i]);
    }
    saveRadioPair(op, "CMSSDK", "DisableCheckSum", m_cmsCheckSumYes, "true", "false");
}
