/*
 * Builds the upper-platform settings page in code and moves its values between the widgets and the
 * config operator. The constructor runs setupUi, prepareLists, initWidgets and loadConfig in that
 * order: setupUi fills m_lists and m_listTitles, prepareLists then registers them with the base,
 * and initWidgets sets defaults before loadConfig runs. Scalar settings live under GBINFO, the
 * parent domains under GBDOMAIN_PARENT, and each of the seven ID lists in its own section. List
 * contents travel through listValues by list index, and saveConfig writes them back from there,
 * not from the line edits' text.
 */
#include "higher_platform_dlg.h"

#include "cfg_widget_bindings.h"
#include "page_form.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace tool_pages;

namespace
{
constexpr PageText tr_("parentplatdlg");

// Section per list index: position i here pairs with m_lists[i] as set by the listEdit calls in
// setupUi, so index 0 is the raw-stream list and index 6 the GPS list. Reordering this array
// without changing those calls would load and save a list under another list's section.
const char *const kListSections[7] = {
    "PARENT_NEED_RAWSTREAM_LIST",
    "SIPMSG_BYTCP_LIST",
    "WHOLE_REPORT_GBPLAT_LIST",
    "NOREPORT_REPORT_BUSINGRP_VIRORGNIZATION",
    "GBPARENTIDS_NOREPORT_UPERCIVILCODE",
    "GBPARENTIDS_NOREPORT_CHILDSYSTEMCATALOG",
    "GPS_GBDST_LIST",
};
} // namespace

CHigherPlatformDlg::CHigherPlatformDlg(ICfgFileOperator *cfgOperator, QWidget *parent)
    : CCfgUIBaseDlg(cfgOperator, parent)
{
    // setupUi must come first, because prepareLists reads m_lists and m_listTitles, which stay
    // null and empty until setupUi fills them.
    setupUi();
    prepareLists();
    initWidgets();
    loadConfig();
}

void CHigherPlatformDlg::setupUi()
{
    setObjectName(QStringLiteral("parentplatdlg"));
    resize(693, 400);
    setWindowTitle(tr_("Dialog"));

    QVBoxLayout *page = compactColumn(this);

    // Stores each list edit and its title by list index while building, so prepareLists and the
    // load and save loops can find them by that same index later.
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
    m_keepAlive = makeLineEdit(basic, "ledit_KEEP_ALIVE_INTERVAL4UAS");
    m_keepAliveTries = makeLineEdit(basic, "ledit_KEEP_ALIVE_TRY_TIMES4UAS");
    m_parentIds = makeLineEdit(basic, "leidt_parentIDS");
    // Related settings share rows so that all three groups fit the tab.
    g1->addWidget(makeLabel(basic, "label", tr_("与上级心跳")), 0, 0);
    // Traced through inlineRow: the keep-alive edit takes the spare width, the null entry adds a
    // 16-pixel gap, and 6 pixels separate the tries label from the tries edit.
    g1->addLayout(inlineRow({m_keepAlive, makeLabel(basic, "label_2", tr_("秒")), nullptr,
                             makeLabel(basic, "label_3", tr_("与上级心跳尝试次数:")), m_keepAliveTries}),
                  0, 1);
    g1->addWidget(makeLabel(basic, "label_19", tr_("上级域列表")), 1, 0);
    g1->addWidget(m_parentIds, 1, 1);
    g1->setColumnStretch(1, 1);
    page->addWidget(basic);

    // Streams and recordings
    QGroupBox *streams = makeGroup(this, "groupBox_2", tr_("码流、录像类"));
    QGridLayout *g2 = groupGrid(streams);
    m_idSubject = makeRadio(streams, "rbtn_GETDEVICEIDMETHOD_SUBJECT", tr_("subject"));
    m_idTo = makeRadio(streams, "rbtn_GETDEVICEIDMETHOD_TO", tr_("to"));
    makePair(this, "btnsgp_idType", m_idSubject, m_idTo);
    m_vcrSpeed = named(new QSpinBox(streams), "sbox_DOWNLOAD_VCR_SPEED");
    m_recQryTimeout = makeLineEdit(streams, "ledit_GB_RECQRY_TIMEOUT");
    g2->addWidget(makeLabel(streams, "label_4", tr_("建立Dialog获取设备ID的方式")), 0, 0);
    g2->addLayout(inlineRow({pairBox(streams, m_idSubject, m_idTo), nullptr,
                             makeLabel(streams, "label_5", tr_("录像下载控制速度")), m_vcrSpeed,
                             makeLabel(streams, "label_18", tr_("倍"))}),
                  0, 1);
    g2->addWidget(makeLabel(streams, "label_6", tr_("国标录像查询超时时间")), 1, 0);
    g2->addLayout(inlineRow({m_recQryTimeout, makeLabel(streams, "label_7", tr_("秒"))}), 1, 1);
    g2->addWidget(listLabel(0, "label_8", "需要原始码流的国标上级域列表"), 2, 0);
    g2->addWidget(listEdit(0, "ledit_PARENT_NEED_RAWSTREAM_LIST"), 2, 1);
    g2->setColumnStretch(1, 1);
    page->addWidget(streams);

    // Catalogue
    QGroupBox *catalogue = makeGroup(this, "groupBox_3", tr_("目录类"));
    QGridLayout *g3 = groupGrid(catalogue);
    m_reportAudio = makeCheck(catalogue, "cbox_REPORT_SPECIALCHANNEL_TYPE_AUDIO", tr_("音频输出"));
    m_reportAlarm = makeCheck(catalogue, "cbox_REPORT_SPECIALCHANNEL_TYPE_ALARM", tr_("告警输入"));
    m_notify = makeRadio(catalogue, "rbtn_CATALOG_NTFPARENTDOMAIN_STYLE_NOTIFY", tr_("Notify"));
    m_response = makeRadio(catalogue, "rbtn_CATALOG_NTFPARENTDOMAIN_STYLE_RESPONSE", tr_("Response"));
    makePair(this, "btnsgp_notify", m_notify, m_response);
    m_clockSrc = named(new QComboBox(catalogue), "cbbx_CLOCK_SRC");
    // Each row's label is placed with row and its widget with row++, so both land on the same row
    // and the counter moves on only after the pair.
    int row = 0;
    // This row spans both columns: the long list labels leave too little room in column 1.
    g3->addLayout(inlineRow({makeLabel(catalogue, "label_9", tr_("上报特殊通道类型")),
                             pairBox(catalogue, m_reportAudio, m_reportAlarm), nullptr,
                             makeLabel(catalogue, "label_10", tr_("目录通知到上级的方式")),
                             pairBox(catalogue, m_notify, m_response)}),
                  row++, 0, 1, 2);
    g3->addWidget(listLabel(1, "label_11", "使用TCP方式上报的国标上级域列表"), row, 0);
    g3->addWidget(listEdit(1, "leidt_SIPMSG_BYTCP_LIST"), row++, 1);
    g3->addWidget(listLabel(2, "label_12", "使用整体上报的国标上级域列表"), row, 0);
    g3->addWidget(listEdit(2, "ledit_WHOLE_REPORT_GBPLAT_LIST"), row++, 1);
    g3->addWidget(listLabel(3, "label_13", "目录推送无需业务分组和虚拟分组的国标上级域列表"), row, 0);
    g3->addWidget(listEdit(3, "ledit_NOREPORT_REPORT_BUSINGRP_VIRORGNIZATION"), row++, 1);
    g3->addWidget(listLabel(4, "label_14", "禁止上报更高级行政区划的国标上级域列表"), row, 0);
    g3->addWidget(listEdit(4, "ledit_GBPARENTIDS_NOREPORT_UPERCIVILCODE"), row++, 1);
    g3->addWidget(listLabel(5, "label_15", "禁止上报子域系统目录的国标上级域列表"), row, 0);
    g3->addWidget(listEdit(5, "ledit_GBPARENTIDS_NOREPORT_CHILDSYSTEMCATALOG"), row++, 1);
    g3->addWidget(listLabel(6, "label_16", "需要上报设备gps能力的国标上级域列表"), row, 0);
    g3->addWidget(listEdit(6, "ledit_GPS_GBDST_LIST"), row++, 1);
    g3->addWidget(makeLabel(catalogue, "label_17", tr_("国标多上级时钟源配置")), row, 0);
    g3->addWidget(m_clockSrc, row++, 1);
    g3->setColumnStretch(1, 1);
    page->addWidget(catalogue);
    page->addStretch(1);
}

void CHigherPlatformDlg::prepareLists()
{
    for (int index = 0; index < 7; ++index) {
        registerListEdit(index, m_lists[index], m_listTitles[index]);
    }
}

void CHigherPlatformDlg::initWidgets()
{
    // Defaults: device ID from the To field, catalogue by Notify, no special channels reported;
    // they are set before loadConfig runs.
    m_idTo->setChecked(true);
    m_idSubject->setChecked(false);
    m_notify->setChecked(true);
    m_response->setChecked(false);
    m_reportAudio->setChecked(false);
    m_reportAlarm->setChecked(false);
    m_vcrSpeed->setMinimum(1);
    m_vcrSpeed->setMaximum(16);
    // Read-only because saveConfig never writes it; it only shows the parent domain IDs loaded
    // from GBDOMAIN_PARENT.
    m_parentIds->setReadOnly(true);
    // The three numeric edits take integers from 0 to 3600.
    setIntValidator(m_keepAlive, 0, 3600, this);
    setIntValidator(m_keepAliveTries, 0, 3600, this);
    setIntValidator(m_recQryTimeout, 0, 3600, this);
    prepareListEdits(this, &CHigherPlatformDlg::slotDoubleclicked);
}

void CHigherPlatformDlg::loadConfig()
{
    ICfgFileOperator *op = cfgOperator();
    CfgLoadLineEdit(op, "GBINFO", "KEEP_ALIVE_INTERVAL4UAS", m_keepAlive);
    CfgLoadLineEdit(op, "GBINFO", "KEEP_ALIVE_TRY_TIMES4UAS", m_keepAliveTries);
    CfgLoadLineEdit(op, "GBINFO", "GB_RECQRY_TIMEOUT", m_recQryTimeout);
    CfgLoadListText(op, "GBDOMAIN_PARENT", m_parentIds, CfgTabField);
    CfgLoadSpinBox(op, "GBINFO", "DOWNLOAD_VCR_SPEED", m_vcrSpeed);
    CfgLoadRadioPair(op, "GBINFO", "GETDEVICEIDMETHOD", m_idTo, m_idSubject);
    CfgLoadRadioPair(op, "GBINFO", "CATALOG_NTFPARENTDOMAIN_STYLE", m_response, m_notify);

    // The NTP entry's text is translated in this class's context rather than through tr_, and
    // converted to local 8-bit because the key table holds std::string; the same text is both its
    // key and its first field.
    const std::string ntpText =
        QCoreApplication::translate("CHigherPlatformDlg", "使用Ntp时钟源").toLocal8Bit().toStdString();
    CfgKeyTable ntpItem;
    ntpItem[ntpText] = TCfgKeyItem{ntpText, std::string(), std::string(), -1};
    CfgFillCombo(ntpItem, m_clockSrc, true);
    // The parent domains are added after the NTP entry's fill, so the CLOCK_SRC lookup below
    // searches the combined item list.
    CfgLoadListCombo(op, "GBDOMAIN_PARENT", m_clockSrc, false, CfgTabField);
    std::string clockSource;
    if (CfgGetValue(op, "GBINFO", "CLOCK_SRC", clockSource)) {
        // Select by item data, not by position value + 1: a gap in the parent entries moves
        // later domains up, and the position would pick (and later save) the wrong domain.
        // A value that names no item selects nothing, and saving then keeps the value.
        m_clockSrc->setCurrentIndex(m_clockSrc->findData(CfgValueToInt(clockSource)));
    }

    // Loads each list into its edit and into listValues at the same index, which saveConfig later
    // writes back.
    for (int index = 0; index < 7; ++index) {
        CfgLoadListEdit(op, kListSections[index], m_lists[index], listValues[index]);
    }
    // Both channel check boxes come from the one REPORT_SPECIALCHANNEL_TYPE key.
    loadChannelBits(op, "GBINFO", "REPORT_SPECIALCHANNEL_TYPE", m_reportAudio, m_reportAlarm);
}

// Writes the keys loadConfig reads except the GBDOMAIN_PARENT section, which this page reads but
// never writes.
void CHigherPlatformDlg::saveConfig()
{
    ICfgFileOperator *op = cfgOperator();
    CfgSaveLineEdit(op, "GBINFO", "KEEP_ALIVE_INTERVAL4UAS", m_keepAlive);
    CfgSaveLineEdit(op, "GBINFO", "KEEP_ALIVE_TRY_TIMES4UAS", m_keepAliveTries);
    CfgSaveLineEdit(op, "GBINFO", "GB_RECQRY_TIMEOUT", m_recQryTimeout);
    CfgSaveSpinBox(op, "GBINFO", "DOWNLOAD_VCR_SPEED", m_vcrSpeed);
    CfgSaveCombo(op, "GBINFO", "CLOCK_SRC", m_clockSrc);
    // The button given first here is the one given first to CfgLoadRadioPair, so To and Response
    // sit on the same side on load and on save.
    saveRadioPair(op, "GBINFO", "GETDEVICEIDMETHOD", m_idTo, "1", "0");
    saveRadioPair(op, "GBINFO", "CATALOG_NTFPARENTDOMAIN_STYLE", m_response, "1", "0");
    for (int index = 0; index < 7; ++index) {
        // Lists are saved from listValues by index, not from the line edits' text.
        CfgSaveList(op, kListSections[index], listValues.value(index));
    }
    saveChannelBits(op, "GBINFO", "REPORT_SPECIALCHANNEL_TYPE", m_reportAudio, m_reportAlarm);
}

// One slot serves all seven list edits; it hands whichever edit was double-clicked to the base
// editList.
void CHigherPlatformDlg::slotDoubleclicked(QDBClkLineEdit *edit)
{
    editList(edit);
}
