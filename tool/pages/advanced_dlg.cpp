/*
 * Builds a page for the advanced settings and moves values between its widgets and the shared
 * configuration operator. The constructor order matters: widgets are made first, then the two list
 * edits are registered as slots 0 and 1, then validators and defaults are set, and only then are
 * values loaded, so loaded values replace the defaults. listValues index 0 holds the refresh-401
 * list and index 1 the millisecond-date list. registerListEdit, loadConfig and saveConfig all use
 * those same indexes. saveConfig writes the same keys back in the same order that loadConfig reads
 * them.
 */
#include "advanced_dlg.h"

#include "cfg_widget_bindings.h"
#include "page_form.h"

#include <QGridLayout>
#include <QVBoxLayout>

using namespace tool_pages;

namespace
{
// The translation context matches the page's object name set in setupUi.
constexpr PageText tr_("advanceddlg");
} // namespace

CAdvancedDlg::CAdvancedDlg(ICfgFileOperator *cfgOperator, QWidget *parent)
    : CCfgUIBaseDlg(cfgOperator, parent)
{
    setupUi();
    prepareLists();
    initWidgets();
    loadConfig();
}

void CAdvancedDlg::setupUi()
{
    setObjectName(QStringLiteral("advanceddlg"));
    resize(701, 285);
    setWindowTitle(tr_("Dialog"));

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(6, 6, 6, 6);
    // Every field, label and radio button in the grid is created as a child of this one group box.
    QGroupBox *group = makeGroup(this, "groupBox", tr_("高级配置"));
    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(9, 6, 9, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    m_limitWrb = makeLineEdit(group, "ledit_LimitFlow4Wrb");
    m_limitQvd = makeLineEdit(group, "ledit_LimitFlow4Qvd");
    m_msgMaxLen = makeLineEdit(group, "ledit_GBMSG_MAX_LEN4OUTPUT");
    m_refresh401 = makeListEdit(group, "ledit_REFRESH_REG_NEED_401_GBUA_LIST");
    m_dateMillis = makeListEdit(group, "ledit_REGISTER_RSP_DATE_WITH_MILLISECOND");
    m_contactYes = makeRadio(group, "rbtn_USE_GBUAC_REGITER_CONTACTADDR_YES", tr_("是"));
    m_contactNo = makeRadio(group, "rbtn_USE_GBUAC_REGITER_CONTACTADDR_NO", tr_("否"));
    m_externalDevType = makeLineEdit(group, "ledit_EXTERNAL_ENCODE_DEV_TYPE");
    m_nextSn = makeLineEdit(group, "ledit_PYX_GB_NEXT_SN");
    m_externalChannelType = makeLineEdit(group, "ledit_EXTERNAL_ENCODE_CHANNEL_TYPE");
    m_localDevType = makeLineEdit(group, "ledit_LOCAL_ENCODE_DEV_TYPE");
    m_localChannelType = makeLineEdit(group, "leidt_LOCAL_ENCODE_CHANNEL_TYPE");
    // Kept as members so they can be passed to registerListEdit after setupUi.
    m_refresh401Title = tr_("刷新注册要求回复401的国标对端列表");
    m_dateMillisTitle = tr_("注册应答的Date字段精确到毫秒列表");

    int row = 0;
    // When a row has a unit, the field goes in column 1 and the unit label in column 2. Otherwise
    // the field spans both columns. For example, the WRB row is row 0 with a "个/秒" label, while
    // the 401 list row is row 3 and spans columns 1 and 2.
    auto addRow = [&](const char *labelName, const char *text, QWidget *field, const char *unitName,
                      const char *unit) {
        grid->addWidget(makeLabel(group, labelName, tr_(text)), row, 0);
        if (unitName != nullptr) {
            grid->addWidget(field, row, 1);
            grid->addWidget(makeLabel(group, unitName, tr_(unit)), row, 2);
        } else {
            grid->addWidget(field, row, 1, 1, 2);
        }
        ++row;
    };
    addRow("label", "向WRB发送请求的流控:", m_limitWrb, "label_13", "个/秒");
    addRow("label_2", "向QVD发送请求的流控:", m_limitQvd, "label_14", "个/秒");
    addRow("label_3", "SIP消息,对外大小限制:", m_msgMaxLen, "label_15", "字节");
    addRow("label_6", "刷新注册要求回复401的国标对端列表", m_refresh401, nullptr, nullptr);
    addRow("label_7", "注册应答的Date字段精确到毫秒列表", m_dateMillis, nullptr, nullptr);
    // The Yes/No radio pair is placed in one container so it fills the field cell of a single row.
    addRow("label_5", "是否使用Ua注册消息中Contact字段的地址:", pairBox(group, m_contactYes, m_contactNo),
           nullptr, nullptr);
    addRow("label_10", "外部国标域的类型配置:", m_externalDevType, nullptr, nullptr);
    addRow("label_12", "本域下个可用SN编号:", m_nextSn, nullptr, nullptr);
    addRow("label_11", "外部国标域编码通道类型:", m_externalChannelType, nullptr, nullptr);
    addRow("label_8", "本地国标域的类型配置:", m_localDevType, nullptr, nullptr);
    addRow("label_9", "本域编码通道类型:", m_localChannelType, nullptr, nullptr);
    // Only the field column takes extra width. The label and unit columns stay as narrow as their
    // text.
    grid->setColumnStretch(1, 1);
    page->addWidget(group);
    page->addStretch(1);
}

void CAdvancedDlg::prepareLists()
{
    // These indexes must stay the same as the listValues indexes used in loadConfig and
    // saveConfig.
    registerListEdit(0, m_refresh401, m_refresh401Title);
    registerListEdit(1, m_dateMillis, m_dateMillisTitle);
}

void CAdvancedDlg::initWidgets()
{
    // These ranges limit what can be typed. The WRB and QVD limits allow 0..99999 and the message
    // length allows 0..655350.
    setIntValidator(m_msgMaxLen, 0, 655350, this);
    setIntValidator(m_limitWrb, 0, 99999, this);
    setIntValidator(m_limitQvd, 0, 99999, this);
    // Yes is the default and stays selected unless the load sets the pair otherwise.
    m_contactYes->setChecked(true);
    m_contactNo->setChecked(false);
    prepareListEdits(this, &CAdvancedDlg::slotDoubleclicked);
}

void CAdvancedDlg::loadConfig()
{
    ICfgFileOperator *op = cfgOperator();
    CfgLoadLineEdit(op, "CMSSDK", "LimitFlow4Wrb", m_limitWrb);
    CfgLoadLineEdit(op, "CMSSDK", "LimitFlow4Qvd", m_limitQvd);
    CfgLoadLineEdit(op, "SIPINFO", "GBMSG_MAX_LEN4OUTPUT", m_msgMaxLen);
    CfgLoadRadioPair(op, "GBINFO", "USE_GBUAC_REGITER_CONTACTADDR", m_contactYes, m_contactNo);
    // listValues[0] belongs to the edit registered as slot 0, and [1] to slot 1.
    CfgLoadListEdit(op, "REFRESH_REG_NEED_401_GBUA_LIST", m_refresh401, listValues[0]);
    CfgLoadListEdit(op, "REGISTER_RSP_DATE_WITH_MILLISECOND", m_dateMillis, listValues[1]);
    CfgLoadLineEdit(op, "GBINFO", "LOCAL_ENCODE_DEV_TYPE", m_localDevType);
    CfgLoadLineEdit(op, "GBINFO", "LOCAL_ENCODE_CHANNEL_TYPE", m_localChannelType);
    CfgLoadLineEdit(op, "GBINFO", "EXTERNAL_ENCODE_DEV_TYPE", m_externalDevType);
    CfgLoadLineEdit(op, "GBINFO", "EXTERNAL_ENCODE_CHANNEL_TYPE", m_externalChannelType);
    CfgLoadLineEdit(op, "GBINFO", "PYX_GB_NEXT_SN", m_nextSn);
}

void CAdvancedDlg::saveConfig()
{
    ICfgFileOperator *op = cfgOperator();
    CfgSaveLineEdit(op, "CMSSDK", "LimitFlow4Wrb", m_limitWrb);
    CfgSaveLineEdit(op, "CMSSDK", "LimitFlow4Qvd", m_limitQvd);
    CfgSaveLineEdit(op, "SIPINFO", "GBMSG_MAX_LEN4OUTPUT", m_msgMaxLen);
    saveRadioPair(op, "GBINFO", "USE_GBUAC_REGITER_CONTACTADDR", m_contactYes, "1", "0");
    // value() returns an empty list when the index is missing, where [] in loadConfig indexes
    // directly.
    CfgSaveList(op, "REFRESH_REG_NEED_401_GBUA_LIST", listValues.value(0));
    CfgSaveList(op, "REGISTER_RSP_DATE_WITH_MILLISECOND", listValues.value(1));
    CfgSaveLineEdit(op, "GBINFO", "LOCAL_ENCODE_DEV_TYPE", m_localDevType);
    CfgSaveLineEdit(op, "GBINFO", "LOCAL_ENCODE_CHANNEL_TYPE", m_localChannelType);
    CfgSaveLineEdit(op, "GBINFO", "EXTERNAL_ENCODE_DEV_TYPE", m_externalDevType);
    CfgSaveLineEdit(op, "GBINFO", "EXTERNAL_ENCODE_CHANNEL_TYPE", m_externalChannelType);
    CfgSaveLineEdit(op, "GBINFO", "PYX_GB_NEXT_SN", m_nextSn);
}

// Connected to both list edits by prepareListEdits. A double-click opens editList for the edit
// that was clicked.
void CAdvancedDlg::slotDoubleclicked(QDBClkLineEdit *edit)
{
    editList(edit);
}
