/*
 * Builds the subordinate-platform settings page in code and moves its values between the widgets
 * and the config operator. The constructor runs setupUi, prepareLists, initWidgets and loadConfig
 * in that order, since prepareLists registers the edits and titles that setupUi stores by list
 * index. Scalar settings live under GBINFO, the child domain IDs under GBDOMAIN_CHILD, and each of
 * the seven ID lists in its own section from kListSections. The lists are laid out out of index
 * order, so an edit's index comes from kListSections, not from its place on screen.
 */
#include "sub_platform_dlg.h"

#include "cfg_widget_bindings.h"
#include "page_form.h"

#include <QGridLayout>
#include <QVBoxLayout>

using namespace tool_pages;

namespace
{
constexpr PageText tr_("childrenplatdlg");

// List sections by list index.
const char *const kListSections[7] = {
    "REC_TO_USE_GBUA",
    "CHILD_SEND_RAWSTREAM_LIST",
    "GPS_GBSRC_LIST",
    "UAMSG_UTF8ENCODETYPE_LIST",
    "DEVPARENTID_BY_CIVILCODE",
    "REC_QRY_TO_USE_OPPOSITE_CONF_GBUA_LIST",
    "REC_IN_LOCAL_PLAT_GBUA_LIST",
};
} // namespace

CSubPlatformDlg::CSubPlatformDlg(ICfgFileOperator *cfgOperator, QWidget *parent)
    : CCfgUIBaseDlg(cfgOperator, parent)
{
    // setupUi must run before prepareLists, which would otherwise register null edits and empty
    // titles.
    setupUi();
    prepareLists();
    initWidgets();
    loadConfig();
}

void CSubPlatformDlg::setupUi()
{
    setObjectName(QStringLiteral("childrenplatdlg"));
    resize(701, 477);
    setWindowTitle(tr_("Dialog"));

    QVBoxLayout *page = compactColumn(this);

    // Keeps each list edit and its translated title at its list index; the register, load and save
    // loops all use that index.
    auto listEdit = [this](int index, const char *objectName) {
        m_lists[index] = makeListEdit(this, objectName);
        return m_lists[index];
    };
    auto listLabel = [this](int index, const char *objectName, const char *text) {
        m_listTitles[index] = tr_(text);
        return makeLabel(this, objectName, m_listTitles[index]);
    };

    // Basic
    QGroupBox *basic = makeGroup(this, "groupBox", tr_("基本"));
    QGridLayout *g1 = groupGrid(basic);
    m_keepAlive = makeLineEdit(basic, "ledit_KEEP_ALIVE_INTERVAL4UAC");
    m_tcpYes = makeRadio(basic, "rbtn_SUPPORT_SIPMSG_BYTCP", tr_("是"));
    m_tcpNo = makeRadio(basic, "rbtn_NOT_SUPPORT_SIPMSG_BYTCP", tr_("否"));
    makePair(this, "bgp_supportTcp", m_tcpYes, m_tcpNo);
    m_childrenIds = makeLineEdit(basic, "ledit_childrenIDS");
    // Two settings share the first row so that all three groups fit the tab.
    g1->addWidget(makeLabel(basic, "label", tr_("下级或本域国标前端保活间隔:")), 0, 0);
    // Through inlineRow the keep-alive edit takes the spare width, the TCP pair sits 6 pixels
    // after its label, and the row gets no end stretch.
    g1->addLayout(inlineRow({m_keepAlive, makeLabel(basic, "label_2", tr_("秒")), nullptr,
                             makeLabel(basic, "label_3", tr_("是否支持下级tcp目录上报和录像检索:")),
                             pairBox(basic, m_tcpYes, m_tcpNo)}),
                  0, 1);
    g1->addWidget(makeLabel(basic, "label_18", tr_("下级域ID")), 1, 0);
    g1->addWidget(m_childrenIds, 1, 1);
    g1->setColumnStretch(1, 1);
    page->addWidget(basic);

    // Streams and recordings
    QGroupBox *streams = makeGroup(this, "groupBox_2", tr_("码流、录像类"));
    QGridLayout *g2 = groupGrid(streams);
    m_inviteTimeout = makeLineEdit(streams, "ledit_GB_INVITE_RSP_TIMEOUT");
    m_recQryPu = makeRadio(streams, "rbtn_GB_RECQRY_POS_PU", tr_("前端"));
    m_recQryPlat = makeRadio(streams, "rbtn_GB_RECQRY_POS_PLAT", tr_("平台"));
    makePair(this, "bgp_queryvideoplace", m_recQryPu, m_recQryPlat);
    g2->addWidget(makeLabel(streams, "label_4", tr_("国标浏览应答超时时限:")), 0, 0);
    g2->addLayout(inlineRow({m_inviteTimeout, makeLabel(streams, "label_5", tr_("秒")), nullptr,
                             makeLabel(streams, "label_6", tr_("国标子域录像查询位置:")),
                             pairBox(streams, m_recQryPu, m_recQryPlat)}),
                  0, 1);
    // Screen order here is 5, 0, 6, 1: index 5 is the REC_QRY_TO_USE_OPPOSITE_CONF_GBUA_LIST
    // section, matching this edit's object name.
    g2->addWidget(listLabel(5, "label_19", "国标录像业务To字段使用相反配置的gbua列表"), 1, 0);
    g2->addWidget(listEdit(5, "ledit_REC_QRY_TO_USE_OPPOSITE_CONF_GBUA_LIST"), 1, 1);
    g2->addWidget(listLabel(0, "label_7", "录像码流调度请求To字段使用GBUA的国标子域列表"), 2, 0);
    g2->addWidget(listEdit(0, "ledit_REC_TO_USE_GBUA"), 2, 1);
    g2->addWidget(listLabel(6, "label_20", "跨国标域录像的国标下级gbua"), 3, 0);
    g2->addWidget(listEdit(6, "ledit_REC_IN_LOCAL_PLAT_GBUA_LIST"), 3, 1);
    g2->addWidget(listLabel(1, "label_8", "支持发送原始码流的国标子域列表"), 4, 0);
    g2->addWidget(listEdit(1, "ledit_CHILD_SEND_RAWSTREAM_LIST"), 4, 1);
    g2->setColumnStretch(1, 1);
    page->addWidget(streams);

    // Catalogue
    QGroupBox *catalogue = makeGroup(this, "groupBox_3", tr_("目录类"));
    QGridLayout *g3 = groupGrid(catalogue);
    m_recvAudio = makeCheck(catalogue, "cbox_RECV_SPECIALCHANNEL_TYPE_AUDIO", tr_("音频输出"));
    m_recvAlarm = makeCheck(catalogue, "cbox_RECV_SPECIALCHANNEL_TYPE_ALARM", tr_("告警输入"));
    m_onlyWithDevYes = makeRadio(catalogue, "rbtn_ONLY_SELFCREATE_SYSTEMCATALOG_WITHDEV", tr_("是"));
    m_onlyWithDevNo = makeRadio(catalogue, "rbtn_NOT_ONLY_SELFCREATE_SYSTEMCATALOG_WITHDEV", tr_("否"));
    makePair(this, "bgp_createpathonlyforpartregion", m_onlyWithDevYes, m_onlyWithDevNo);
    m_groupYes = makeRadio(catalogue, "rbtn_ENABLE_GROUP_SUBGB_DEV", tr_("是"));
    m_groupNo = makeRadio(catalogue, "rbtn_NOT_ENABLE_GROUP_SUBGB_DEV", tr_("否"));
    makePair(this, "buttonGroup", m_groupYes, m_groupNo);
    m_catalogDelay = makeLineEdit(catalogue, "ledit_CATALOG_QRY_START_TIME");
    m_alarmYes = makeRadio(catalogue, "rbtn_ALARM_SUBSCRIBE_YES", tr_("是"));
    m_alarmNo = makeRadio(catalogue, "rbtn_ALARM_SUBSCRIBE_NO", tr_("否"));
    // Labels go on row and their widgets on row++, so each pair shares a row and the counter
    // advances after it.
    int row = 0;
    g3->addWidget(makeLabel(catalogue, "label_9", tr_("接收特殊通道类型:")), row, 0);
    g3->addLayout(inlineRow({pairBox(catalogue, m_recvAudio, m_recvAlarm), nullptr,
                             makeLabel(catalogue, "label_17", tr_("是否订阅告警")),
                             pairBox(catalogue, m_alarmYes, m_alarmNo)}),
                  row++, 1);
    // The catalogue lists use indices 4, 2 and 3 in that screen order.
    g3->addWidget(listLabel(4, "label_10", "按照civilcode来组织层级的国标子域列表"), row, 0);
    g3->addWidget(listEdit(4, "ledit_DEVPARENTID_BY_CIVILCODE"), row++, 1);
    g3->addWidget(makeLabel(catalogue, "label_11", tr_("仅为有设备的行政区划创建系统目录")), row, 0);
    g3->addLayout(inlineRow({pairBox(catalogue, m_onlyWithDevYes, m_onlyWithDevNo), nullptr,
                             makeLabel(catalogue, "label_12", tr_("允许分组下级国标的设备")),
                             pairBox(catalogue, m_groupYes, m_groupNo)}),
                  row++, 1);
    g3->addWidget(makeLabel(catalogue, "label_13", tr_("目录查询延迟时间")), row, 0);
    g3->addLayout(inlineRow({m_catalogDelay, makeLabel(catalogue, "label_14", tr_("秒"))}), row++, 1);
    g3->addWidget(listLabel(2, "label_15", "平台2.0做上级时，需要订阅gps数据的国标下级域列表"), row, 0);
    g3->addWidget(listEdit(2, "ledit_GPS_GBSRC_LIST"), row++, 1);
    g3->addWidget(listLabel(3, "label_16", "使用UTF8字符编码类型的Ua列表"), row, 0);
    g3->addWidget(listEdit(3, "ledit_UAMSG_UTF8ENCODETYPE_LIST"), row++, 1);
    g3->setColumnStretch(1, 1);
    page->addWidget(catalogue);
    page->addStretch(1);
}

void CSubPlatformDlg::prepareLists()
{
    for (int index = 0; index < 7; ++index) {
        registerListEdit(index, m_lists[index], m_listTitles[index]);
    }
}

void CSubPlatformDlg::initWidgets()
{
    // Keep-alive and catalogue delay take 0 to 3600; the invite timeout allows up to 655350.
    setIntValidator(m_keepAlive, 0, 3600, this);
    setIntValidator(m_inviteTimeout, 0, 655350, this);
    setIntValidator(m_catalogDelay, 0, 3600, this);
    // Read-only: filled from GBDOMAIN_CHILD on load and never written by saveConfig.
    m_childrenIds->setReadOnly(true);
    // Defaults set before loadConfig runs: TCP supported, record query at the front end, the
    // only-with-devices option off, grouping off, alarms subscribed, no special channels.
    m_tcpYes->setChecked(true);
    m_recQryPu->setChecked(true);
    m_onlyWithDevNo->setChecked(true);
    m_groupNo->setChecked(true);
    m_alarmYes->setChecked(true);
    m_recvAudio->setChecked(false);
    m_recvAlarm->setChecked(false);
    prepareListEdits(this, &CSubPlatformDlg::slotDoubleclicked);
}

void CSubPlatformDlg::loadConfig()
{
    ICfgFileOperator *op = cfgOperator();
    CfgLoadLineEdit(op, "GBINFO", "KEEP_ALIVE_INTERVAL4UAC", m_keepAlive);
    CfgLoadLineEdit(op, "GBINFO", "CATALOG_QRY_START_TIME", m_catalogDelay);
    CfgLoadLineEdit(op, "GBINFO", "GB_INVITE_RSP_TIMEOUT", m_inviteTimeout);
    CfgLoadRadioPair(op, "GBINFO", "ALARM_SUBSCRIBE", m_alarmYes, m_alarmNo);
    // The platform button comes first here and is the button saveConfig passes, though the
    // front-end button is shown first on screen.
    CfgLoadRadioPair(op, "GBINFO", "GB_RECQRY_POS", m_recQryPlat, m_recQryPu);
    CfgLoadRadioPair(op, "GBINFO", "SUPPORT_SIPMSG_BYTCP", m_tcpYes, m_tcpNo);
    CfgLoadRadioPair(op, "GBINFO", "ENABLE_GROUP_SUBGB_DEV", m_groupYes, m_groupNo);
    CfgLoadRadioPair(op, "GBINFO", "ONLY_SELFCREATE_SYSTEMCATALOG_WITHDEV", m_onlyWithDevYes,
                     m_onlyWithDevNo);
    CfgLoadListText(op, "GBDOMAIN_CHILD", m_childrenIds, CfgTabField);
    // Each list loads into its edit and into listValues at the same index for saveConfig.
    for (int index = 0; index < 7; ++index) {
        CfgLoadListEdit(op, kListSections[index], m_lists[index], listValues[index]);
    }
    // One RECV_SPECIALCHANNEL_TYPE key feeds both check boxes.
    loadChannelBits(op, "GBINFO", "RECV_SPECIALCHANNEL_TYPE", m_recvAudio, m_recvAlarm);
}

// Writes every key loadConfig reads except GBDOMAIN_CHILD, which this page shows but never writes.
void CSubPlatformDlg::saveConfig()
{
    ICfgFileOperator *op = cfgOperator();
    CfgSaveLineEdit(op, "GBINFO", "KEEP_ALIVE_INTERVAL4UAC", m_keepAlive);
    CfgSaveLineEdit(op, "GBINFO", "CATALOG_QRY_START_TIME", m_catalogDelay);
    CfgSaveLineEdit(op, "GBINFO", "GB_INVITE_RSP_TIMEOUT", m_inviteTimeout);
    // Each pair passes the same first button as its load, so a pair reads and writes from one
    // side.
    saveRadioPair(op, "GBINFO", "ALARM_SUBSCRIBE", m_alarmYes, "1", "0");
    saveRadioPair(op, "GBINFO", "GB_RECQRY_POS", m_recQryPlat, "1", "0");
    saveRadioPair(op, "GBINFO", "SUPPORT_SIPMSG_BYTCP", m_tcpYes, "1", "0");
    saveRadioPair(op, "GBINFO", "ENABLE_GROUP_SUBGB_DEV", m_groupYes, "1", "0");
    saveRadioPair(op, "GBINFO", "ONLY_SELFCREATE_SYSTEMCATALOG_WITHDEV", m_onlyWithDevYes, "1", "0");
    for (int index = 0; index < 7; ++index) {
        // Lists are saved from listValues, not from the edits' text.
        CfgSaveList(op, kListSections[index], listValues.value(index));
    }
    saveChannelBits(op, "GBINFO", "RECV_SPECIALCHANNEL_TYPE", m_recvAudio, m_recvAlarm);
}

// One slot serves all seven list edits; it passes the double-clicked edit to editList.
void CSubPlatformDlg::slotDoubleclicked(QDBClkLineEdit *edit)
{
    editList(edit);
}
