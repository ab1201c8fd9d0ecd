// Every key of the catalogue reaches its widget on one of the five pages and comes back in
// the form the pages write.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <set>
#include <string>
#include <utility>

#include "cfg_catalogue.h"
#include "pages_harness.h"

using tool_test::Pages;
using tool_test::TempFiles;

namespace
{
// Tests that the pages bind every key of the catalogue. Tables list the scalar text keys, the
// radio pairs, the editable list sections, the other scalar keys and the read-only lists. The
// first test checks that together they equal exactly what CfgCatalogue reports, so a catalogue key
// without a test row, or a row without a key, fails. Each binding test writes values into the
// harness operator with set, then calls build so the pages read them into widgets, checks the
// widgets, changes them, and calls saveAll to write the widgets back. Setting stale operator
// values after build shows that the saved values come from the widgets.
struct TextKey
{
    // Object name of the widget, matched exactly as written.
    const char *object;
    const char *section;
    const char *key;
};

// Every line edit of the pages that holds one scalar value.
const TextKey kTextKeys[] = {
    {"ledit_PYX_GBDOMAINID", "GBINFO", "PYX_GBDOMAINID"},
    {"ledit_CIVIL_CODE", "GBINFO", "CIVIL_CODE"},
    {"ledit_LOCALPORT4GB", "SIPINFO", "LOCALPORT4GB"},
    {"ledit_LOCALIP4GB", "SIPINFO", "LOCALIP4GB"},
    {"ledit_KEEP_ALIVE_INTERVAL4UAC", "GBINFO", "KEEP_ALIVE_INTERVAL4UAC"},
    {"ledit_GB_INVITE_RSP_TIMEOUT", "GBINFO", "GB_INVITE_RSP_TIMEOUT"},
    {"ledit_CATALOG_QRY_START_TIME", "GBINFO", "CATALOG_QRY_START_TIME"},
    {"ledit_KEEP_ALIVE_INTERVAL4UAS", "GBINFO", "KEEP_ALIVE_INTERVAL4UAS"},
    {"ledit_KEEP_ALIVE_TRY_TIMES4UAS", "GBINFO", "KEEP_ALIVE_TRY_TIMES4UAS"},
    {"ledit_GB_RECQRY_TIMEOUT", "GBINFO", "GB_RECQRY_TIMEOUT"},
    {"ledit_PYX_MaxNtfPerSub", "ZTSIP", "MaxNtfPerSub"},
    {"ledit_PYX_MaxTrans", "ZTSIP", "MaxTrans"},
    {"leidt_PYX_MaxRegDlg", "ZTSIP", "MaxRegDlg"},
    {"ledit_PYX_MaxInviteDlg", "ZTSIP", "MaxInviteDlg"},
    {"ledit_PYX_MaxSubscribeDlg", "ZTSIP", "MaxSubscribeDlg"},
    {"ledit_CMS_MaxNtfPerSub", "CMSSDK", "MaxNtfPerSub"},
    {"ledit_CMS_MaxTransNum", "CMSSDK", "MaxTransNum"},
    {"ledit_CMS_MaxRegTime", "CMSSDK", "MaxRegTime"},
    {"ledit_CMS_MaxMediaTransNum", "CMSSDK", "MaxMediaTransNum"},
    {"ledit_CMS_MaxSubsDevNum", "CMSSDK", "MaxSubsDevNum"},
    {"ledit_LimitFlow4Wrb", "CMSSDK", "LimitFlow4Wrb"},
    {"ledit_LimitFlow4Qvd", "CMSSDK", "LimitFlow4Qvd"},
    {"ledit_GBMSG_MAX_LEN4OUTPUT", "SIPINFO", "GBMSG_MAX_LEN4OUTPUT"},
    {"ledit_LOCAL_ENCODE_DEV_TYPE", "GBINFO", "LOCAL_ENCODE_DEV_TYPE"},
    {"leidt_LOCAL_ENCODE_CHANNEL_TYPE", "GBINFO", "LOCAL_ENCODE_CHANNEL_TYPE"},
    {"ledit_EXTERNAL_ENCODE_DEV_TYPE", "GBINFO", "EXTERNAL_ENCODE_DEV_TYPE"},
    {"ledit_EXTERNAL_ENCODE_CHANNEL_TYPE", "GBINFO", "EXTERNAL_ENCODE_CHANNEL_TYPE"},
    {"ledit_PYX_GB_NEXT_SN", "GBINFO", "PYX_GB_NEXT_SN"},
};

struct PairKey
{
    const char *first; // checked when the value reads as 1
    // The button checked for every other stored value.
    const char *second;
    const char *section;
    const char *key;
};

// Each pair saves "1" when its first button is checked and "0" otherwise.
const PairKey kPairKeys[] = {
    {"rbtn_NOT_VALIDATE_LOGINUSERINFO", "rbtn_VALIDATE_LOGINUSERINFO", "GBINFO",
     "NOT_VALIDATE_LOGINUSERINFO"},
    {"rbtn_SUPPORT_SIPMSG_BYTCP", "rbtn_NOT_SUPPORT_SIPMSG_BYTCP", "GBINFO", "SUPPORT_SIPMSG_BYTCP"},
    {"rbtn_GB_RECQRY_POS_PLAT", "rbtn_GB_RECQRY_POS_PU", "GBINFO", "GB_RECQRY_POS"},
    {"rbtn_ONLY_SELFCREATE_SYSTEMCATALOG_WITHDEV", "rbtn_NOT_ONLY_SELFCREATE_SYSTEMCATALOG_WITHDEV", "GBINFO",
     "ONLY_SELFCREATE_SYSTEMCATALOG_WITHDEV"},
    {"rbtn_ENABLE_GROUP_SUBGB_DEV", "rbtn_NOT_ENABLE_GROUP_SUBGB_DEV", "GBINFO", "ENABLE_GROUP_SUBGB_DEV"},
    {"rbtn_ALARM_SUBSCRIBE_YES", "rbtn_ALARM_SUBSCRIBE_NO", "GBINFO", "ALARM_SUBSCRIBE"},
    {"rbtn_GETDEVICEIDMETHOD_TO", "rbtn_GETDEVICEIDMETHOD_SUBJECT", "GBINFO", "GETDEVICEIDMETHOD"},
    {"rbtn_CATALOG_NTFPARENTDOMAIN_STYLE_RESPONSE", "rbtn_CATALOG_NTFPARENTDOMAIN_STYLE_NOTIFY", "GBINFO",
     "CATALOG_NTFPARENTDOMAIN_STYLE"},
    {"rbtn_USE_GBUAC_REGITER_CONTACTADDR_YES", "rbtn_USE_GBUAC_REGITER_CONTACTADDR_NO", "GBINFO",
     "USE_GBUAC_REGITER_CONTACTADDR"},
    {"rbtn_PYX_DisableCheckSum_YES", "rbtn_PYX_DisableCheckSum_NO", "ZTSIP", "DisableCheckSum"},
};

struct ListKey
{
    // object names a double-click list edit; section holds the entries and EntryNum.
    const char *object;
    const char *section;
};

const ListKey kEditableLists[] = {
    {"ledit_REC_TO_USE_GBUA", "REC_TO_USE_GBUA"},
    {"ledit_UAMSG_UTF8ENCODETYPE_LIST", "UAMSG_UTF8ENCODETYPE_LIST"},
    {"ledit_DEVPARENTID_BY_CIVILCODE", "DEVPARENTID_BY_CIVILCODE"},
    {"ledit_PARENT_NEED_RAWSTREAM_LIST", "PARENT_NEED_RAWSTREAM_LIST"},
    {"leidt_SIPMSG_BYTCP_LIST", "SIPMSG_BYTCP_LIST"},
    {"ledit_NOREPORT_REPORT_BUSINGRP_VIRORGNIZATION", "NOREPORT_REPORT_BUSINGRP_VIRORGNIZATION"},
    {"ledit_GBPARENTIDS_NOREPORT_UPERCIVILCODE", "GBPARENTIDS_NOREPORT_UPERCIVILCODE"},
    {"ledit_GBPARENTIDS_NOREPORT_CHILDSYSTEMCATALOG", "GBPARENTIDS_NOREPORT_CHILDSYSTEMCATALOG"},
    {"ledit_GPS_GBSRC_LIST", "GPS_GBSRC_LIST"},
    {"ledit_GPS_GBDST_LIST", "GPS_GBDST_LIST"},
    {"ledit_REFRESH_REG_NEED_401_GBUA_LIST", "REFRESH_REG_NEED_401_GBUA_LIST"},
    {"ledit_REGISTER_RSP_DATE_WITH_MILLISECOND", "REGISTER_RSP_DATE_WITH_MILLISECOND"},
    {"ledit_CHILD_SEND_RAWSTREAM_LIST", "CHILD_SEND_RAWSTREAM_LIST"},
    {"ledit_WHOLE_REPORT_GBPLAT_LIST", "WHOLE_REPORT_GBPLAT_LIST"},
    {"ledit_REC_QRY_TO_USE_OPPOSITE_CONF_GBUA_LIST", "REC_QRY_TO_USE_OPPOSITE_CONF_GBUA_LIST"},
    {"ledit_REC_IN_LOCAL_PLAT_GBUA_LIST", "REC_IN_LOCAL_PLAT_GBUA_LIST"},
};

// Scalar keys bound by a widget of their own kind, outside the tables above.
const char *const kOtherKeys[][2] = {
    {"CMSSDK", "DisableCheckSum"},
    {"GBINFO", "RECV_SPECIALCHANNEL_TYPE"},
    {"GBINFO", "REPORT_SPECIALCHANNEL_TYPE"},
    {"GBINFO", "DOWNLOAD_VCR_SPEED"},
    {"GBINFO", "CLOCK_SRC"},
};
// List sections shown on the pages but never written back.
const char *const kReadOnlyLists[] = {"GBDOMAIN_CHILD", "GBDOMAIN_PARENT"};

TEST(PagesCoverage, TheTestsTablesCoverTheWholeCatalogue)
{
    std::set<std::pair<std::string, std::string>> bound;
    for (const TextKey &k : kTextKeys) {
        // emplace reports false for a duplicate, so a key listed twice fails here.
        EXPECT_TRUE(bound.emplace(k.section, k.key).second) << k.key;
    }
    for (const PairKey &k : kPairKeys) {
        EXPECT_TRUE(bound.emplace(k.section, k.key).second) << k.key;
    }
    for (const auto &k : kOtherKeys) {
        EXPECT_TRUE(bound.emplace(k[0], k[1]).second) << k[1];
    }
    std::set<std::string> lists;
    for (const ListKey &k : kEditableLists) {
        lists.insert(k.section);
    }
    // The read-only lists count as catalogue lists although no table binds them to an editable
    // widget.
    lists.insert(std::begin(kReadOnlyLists), std::end(kReadOnlyLists));

    std::set<std::pair<std::string, std::string>> catalogueKeys;
    std::set<std::string> catalogueLists;
    const TCfgCatalogueSection *catalogue = CfgCatalogue();
    for (size_t s = 0; s < kCfgSectionCount; ++s) {
        // List sections are compared by name only; their keys are not enumerated.
        if (catalogue[s].bList) {
            catalogueLists.insert(catalogue[s].szSection);
            continue;
        }
        for (size_t k = 0; k < catalogue[s].nKeyCount; ++k) {
            catalogueKeys.emplace(catalogue[s].szSection, catalogue[s].ptKeys[k].szKey);
        }
    }
    // Set equality fails both for a catalogue key no table covers and for a table key the
    // catalogue lacks.
    EXPECT_EQ(bound, catalogueKeys);
    EXPECT_EQ(lists, catalogueLists);
}

class PagesBinding : public tool_test::FormsFileTest
{
};

TEST_F(PagesBinding, EveryTextKeyReachesItsLineEditAndComesBack)
{
    Pages pages(path);
    for (const TextKey &k : kTextKeys) {
        // A distinct "v-" value per key, so a widget bound to the wrong key shows the wrong text.
        pages.set(k.section, k.key, std::string("v-") + k.key);
    }
    pages.build();
    for (const TextKey &k : kTextKeys) {
        SCOPED_TRACE(k.object);
        auto *edit = pages.find<QLineEdit>(k.object);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text().toStdString(), std::string("v-") + k.key);
        edit->setText(QStringLiteral("e-") + QString::fromLatin1(k.key));
        // The operator is overwritten after build, so the saved "e-" value can only come from the
        // edit.
        pages.set(k.section, k.key, "stale");
    }
    pages.saveAll();
    for (const TextKey &k : kTextKeys) {
        SCOPED_TRACE(k.object);
        EXPECT_EQ(pages.value(k.section, k.key), std::string("e-") + k.key);
    }
}

TEST_F(PagesBinding, RadioPairsCheckTheFirstButtonOnlyForOne)
{
    struct Case
    {
        const char *stored;
        bool first;
    };
    // Only the exact text "1" checks the first button; "true", "2", "-1", empty and "yes" all pick
    // the second, and saving turns every value into "1" or "0".
    const Case cases[] = {{"1", true},  {"0", false},  {"true", false}, {"", false},
                          {"2", false}, {"-1", false}, {"yes", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("stored '") + c.stored + "'");
        // A new harness per case, so one case's values do not reach the next.
        Pages pages(path);
        for (const PairKey &k : kPairKeys) {
            pages.set(k.section, k.key, c.stored);
        }
        pages.build();
        for (const PairKey &k : kPairKeys) {
            SCOPED_TRACE(k.key);
            auto *first = pages.find<QRadioButton>(k.first);
            auto *second = pages.find<QRadioButton>(k.second);
            ASSERT_NE(first, nullptr);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(first->isChecked(), c.first);
            EXPECT_EQ(second->isChecked(), !c.first);
        }
        pages.saveAll();
        for (const PairKey &k : kPairKeys) {
            SCOPED_TRACE(k.key);
            EXPECT_EQ(pages.value(k.section, k.key), c.first ? "1" : "0");
        }
    }
}

TEST_F(PagesBinding, RadioPairsSaveTheUsersChoice)
{
    Pages pages(path);
    pages.build();
    for (const PairKey &k : kPairKeys) {
        const bool firstBefore = pages.find<QRadioButton>(k.first)->isChecked();
        pages.find<QRadioButton>(firstBefore ? k.second : k.first)->setChecked(true);
    }
    // Built from the same file before saveAll, so it holds the values as loaded, against which
    // each flipped pair is compared.
    Pages before(path);
    pages.saveAll();
    for (const PairKey &k : kPairKeys) {
        SCOPED_TRACE(k.key);
        const std::string old = before.value(k.section, k.key);
        EXPECT_EQ(pages.value(k.section, k.key), old == "1" ? "0" : "1");
    }
}

TEST_F(PagesBinding, CmsChecksumSwitchIsTrueOrFalseText)
{
    struct Case
    {
        const char *stored;
        bool yes;
        const char *saved;
    };
    // The CMSSDK switch is checked case-sensitively: only lowercase "true" selects YES, and it
    // saves as "true" or "false".
    const Case cases[] = {{"true", true, "true"},
                          {"TRUE", false, "false"},
                          {"1", false, "false"},
                          {"false", false, "false"},
                          {"", false, "false"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        Pages pages(path);
        pages.set("CMSSDK", "DisableCheckSum", c.stored);
        // ZTSIP is set to "true" to show that its 0/1 switch does not accept it.
        pages.set("ZTSIP", "DisableCheckSum", "true");
        pages.build();
        EXPECT_EQ(pages.find<QRadioButton>("rbtn_CMS_DisableCheckSum_YES")->isChecked(), c.yes);
        EXPECT_EQ(pages.find<QRadioButton>("rbtn_CMS_DisableCheckSum_NO")->isChecked(), !c.yes);
        // The other section's switch is 0/1: "true" is not 1.
        EXPECT_TRUE(pages.find<QRadioButton>("rbtn_PYX_DisableCheckSum_NO")->isChecked());
        pages.saveAll();
        EXPECT_EQ(pages.value("CMSSDK", "DisableCheckSum"), c.saved);
        // The 0/1 switch saves "0" because its NO button was checked.
        EXPECT_EQ(pages.value("ZTSIP", "DisableCheckSum"), "0");
    }
    Pages pages(path);
    pages.build();
    // Choosing NO on both switches saves each in its own form: "false" and "0".
    pages.find<QRadioButton>("rbtn_CMS_DisableCheckSum_NO")->setChecked(true);
    pages.find<QRadioButton>("rbtn_PYX_DisableCheckSum_NO")->setChecked(true);
    pages.saveAll();
    EXPECT_EQ(pages.value("CMSSDK", "DisableCheckSum"), "false");
    EXPECT_EQ(pages.value("ZTSIP", "DisableCheckSum"), "0");
}

TEST_F(PagesBinding, ChannelBitsMapToTheTwoCheckBoxes)
{
    struct Case
    {
        const char *stored;
        bool audio;
        bool alarm;
        const char *saved;
    };
    // The stored value is a bit set: 1 is audio and 2 is alarm. 7 has both bits set, so both boxes
    // are checked, and it saves as 3 because only those two bits are kept. Empty and "x" read as
    // 0.
    const Case cases[] = {{"0", false, false, "0"}, {"1", true, false, "1"}, {"2", false, true, "2"},
                          {"3", true, true, "3"},   {"7", true, true, "3"},  {"", false, false, "0"},
                          {"x", false, false, "0"}};
    // Each side holds its key, its audio box and its alarm box.
    const char *const sides[][3] = {{"RECV_SPECIALCHANNEL_TYPE", "cbox_RECV_SPECIALCHANNEL_TYPE_AUDIO",
                                     "cbox_RECV_SPECIALCHANNEL_TYPE_ALARM"},
                                    {"REPORT_SPECIALCHANNEL_TYPE", "cbox_REPORT_SPECIALCHANNEL_TYPE_AUDIO",
                                     "cbox_REPORT_SPECIALCHANNEL_TYPE_ALARM"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        Pages pages(path);
        for (const auto &side : sides) {
            pages.set("GBINFO", side[0], c.stored);
        }
        pages.build();
        for (const auto &side : sides) {
            SCOPED_TRACE(side[0]);
            EXPECT_EQ(pages.find<QCheckBox>(side[1])->isChecked(), c.audio);
            EXPECT_EQ(pages.find<QCheckBox>(side[2])->isChecked(), c.alarm);
        }
        pages.saveAll();
        for (const auto &side : sides) {
            EXPECT_EQ(pages.value("GBINFO", side[0]), c.saved);
        }
    }
    Pages pages(path);
    pages.build();
    pages.find<QCheckBox>("cbox_RECV_SPECIALCHANNEL_TYPE_AUDIO")->setChecked(false);
    pages.find<QCheckBox>("cbox_RECV_SPECIALCHANNEL_TYPE_ALARM")->setChecked(true);
    pages.saveAll();
    // Audio off and alarm on saves as 2.
    EXPECT_EQ(pages.value("GBINFO", "RECV_SPECIALCHANNEL_TYPE"), "2");
}

TEST_F(PagesBinding, SpinBoxBringsTheSpeedIntoOneToSixteen)
{
    // The speed is clamped into 1..16: 20 becomes 16; 0, empty and -3 become 1. The shown text is
    // what gets saved.
    const char *const cases[][2] = {{"4", "4"}, {"16", "16"}, {"20", "16"},
                                    {"0", "1"}, {"", "1"},    {"-3", "1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        Pages pages(path);
        pages.set("GBINFO", "DOWNLOAD_VCR_SPEED", c[0]);
        pages.build();
        EXPECT_EQ(pages.find<QSpinBox>("sbox_DOWNLOAD_VCR_SPEED")->text().toStdString(), c[1]);
        pages.saveAll();
        EXPECT_EQ(pages.value("GBINFO", "DOWNLOAD_VCR_SPEED"), c[1]);
    }
}

TEST_F(PagesBinding, ClockSourceOffersNtpAndTheParentDomainsWithTheirEntryIndex)
{
    // The fixture's GBDOMAIN_PARENT has entries 0, 2 and 3 (entry 1 is missing).
    struct Case
    {
        const char *stored;
        int current; // combo position, -1 for none
        const char *saved;
    };
    // Items are matched by their data, not their position: item 0 is NTP with data -1, and the
    // others carry their parent entry index, so "2" selects position 2. "1" matches no item, so
    // the combo shows nothing and the stored "1" is kept. Empty selects the item with data 0 and
    // saves "0".
    const Case cases[] = {{"-1", 0, "-1"},
                          {"0", 1, "0"},
                          {"2", 2, "2"},
                          {"3", 3, "3"},
                          // Names no item (the missing entry): nothing selected, value kept.
                          {"1", -1, "1"},
                          {"", 1, "0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        Pages pages(path);
        pages.set("GBINFO", "CLOCK_SRC", c.stored);
        pages.build();
        auto *combo = pages.find<QComboBox>("cbbx_CLOCK_SRC");
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(combo->count(), 4);
        EXPECT_EQ(combo->itemText(0), QStringLiteral("使用Ntp时钟源"));
        EXPECT_EQ(combo->itemData(0).toInt(), -1);
        EXPECT_EQ(combo->itemText(1), QStringLiteral("11000000002000000001"));
        EXPECT_EQ(combo->itemData(1).toInt(), 0);
        EXPECT_EQ(combo->itemText(2), QStringLiteral("12000000002000000001"));
        EXPECT_EQ(combo->itemData(2).toInt(), 2);
        EXPECT_EQ(combo->itemText(3), QStringLiteral("13000000002000000001"));
        EXPECT_EQ(combo->itemData(3).toInt(), 3);
        EXPECT_EQ(combo->currentIndex(), c.current);
        pages.saveAll();
        EXPECT_EQ(pages.value("GBINFO", "CLOCK_SRC"), c.saved);
    }
    Pages pages(path);
    pages.build();
    // Choosing the NTP item saves -1.
    pages.find<QComboBox>("cbbx_CLOCK_SRC")->setCurrentIndex(0);
    pages.saveAll();
    EXPECT_EQ(pages.value("GBINFO", "CLOCK_SRC"), "-1");
}

TEST_F(PagesBinding, EditableListsShowTheirEntriesAndSaveThem)
{
    Pages pages(path);
    for (const ListKey &k : kEditableLists) {
        // Two entries per section are put into the operator before the pages read it.
        CfgSaveList(&pages.op, k.section,
                    CfgTextList{std::string(k.section) + "-a", std::string(k.section) + "-b"});
    }
    pages.build();
    for (const ListKey &k : kEditableLists) {
        SCOPED_TRACE(k.object);
        auto *edit = pages.find<QDBClkLineEdit>(k.object);
        ASSERT_NE(edit, nullptr);
        const QString a = QString::fromLatin1(k.section) + QStringLiteral("-a");
        const QString b = QString::fromLatin1(k.section) + QStringLiteral("-b");
        // Entries are joined by "; " with a trailing separator, in a read-only edit with a
        // tooltip.
        EXPECT_EQ(edit->text(), a + QStringLiteral("; ") + b + QStringLiteral("; "));
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_EQ(edit->toolTip(), QStringLiteral("双击编辑列表"));
        // The operator's list is cleared after build, so the saved entries must come from the
        // page.
        CfgSaveList(&pages.op, k.section, CfgTextList{});
    }
    pages.saveAll();
    for (const ListKey &k : kEditableLists) {
        SCOPED_TRACE(k.section);
        EXPECT_EQ(pages.list(k.section),
                  (CfgTextList{std::string(k.section) + "-a", std::string(k.section) + "-b"}));
        // Each saved list has its two entries and EntryNum 2.
        EXPECT_EQ(pages.value(k.section, "EntryNum"), "2");
    }
}

TEST_F(PagesBinding, DomainListsAreShownByTheirMiddleFieldAndNeverSaved)
{
    Pages pages(path);
    // An entry without a tab is not shown.
    pages.set("GBDOMAIN_CHILD", "Entry1", "no-tab-here");
    pages.build();
    auto *children = pages.find<QLineEdit>("ledit_childrenIDS");
    auto *parents = pages.find<QLineEdit>("leidt_parentIDS");
    ASSERT_NE(children, nullptr);
    ASSERT_NE(parents, nullptr);
    EXPECT_TRUE(children->isReadOnly());
    EXPECT_TRUE(parents->isReadOnly());
    // Each entry shows its middle tab-separated field, for example "12000000002000000001" from
    // Entry2. Only one child ID is shown because Entry1 has no tab.
    EXPECT_EQ(children->text(), QStringLiteral("34020000002000000301;"));
    EXPECT_EQ(parents->text(),
              QStringLiteral("11000000002000000001;12000000002000000001;13000000002000000001;"));
    children->setText(QStringLiteral("changed"));
    parents->setText(QStringLiteral("changed"));
    // Text put into the read-only edits is never saved: Entry1 keeps its value, and the counts
    // stay 2 and 4 (the parent list has no entry 1).
    pages.saveAll();
    EXPECT_EQ(pages.value("GBDOMAIN_CHILD", "Entry1"), "no-tab-here");
    EXPECT_EQ(pages.value("GBDOMAIN_CHILD", "EntryNum"), "2");
    EXPECT_EQ(pages.value("GBDOMAIN_PARENT", "EntryNum"), "4");
    EXPECT_EQ(pages.value("GBDOMAIN_PARENT", "Entry2"), "province\t12000000002000000001\t10.2.0.2:5060");
}

TEST_F(PagesBinding, InitialStatesBeforeLoadingAndAfterAnEmptyFile)
{
    // An empty file: every key reads as empty, so every pair stands on its second button,
    // whatever initWidgets() prepared; the read-only fields stay disabled or hidden.
    const QString empty = files.add(QStringLiteral("empty.ini"), QByteArray("[GBINFO]\n"));
    Pages pages(empty);
    pages.build();
    for (const PairKey &k : kPairKeys) {
        SCOPED_TRACE(k.key);
        EXPECT_TRUE(pages.find<QRadioButton>(k.second)->isChecked());
    }
    EXPECT_TRUE(pages.find<QRadioButton>("rbtn_CMS_DisableCheckSum_NO")->isChecked());
    for (const char *name :
         {"ledit_PYX_GBDOMAINID", "ledit_CIVIL_CODE", "ledit_LOCALPORT4GB", "ledit_LOCALIP4GB"}) {
        // The four local fields stay disabled whatever the file holds.
        EXPECT_FALSE(pages.find<QLineEdit>(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(pages.find<QLineEdit>("ledit_LOCALIP4GB")->isHidden());
    // label_3 on page 0 is hidden together with the local IP edit.
    EXPECT_TRUE(pages.pages.at(0)->findChild<QLabel *>(QStringLiteral("label_3"))->isHidden());
    pages.saveAll();
    // Empty values read as the second button, so the pairs save "0"; the hidden IP saves as empty.
    EXPECT_EQ(pages.value("GBINFO", "NOT_VALIDATE_LOGINUSERINFO"), "0");
    EXPECT_EQ(pages.value("SIPINFO", "LOCALIP4GB"), "");
    EXPECT_EQ(pages.value("GBINFO", "ALARM_SUBSCRIBE"), "0");
}

TEST_F(PagesBinding, ClosingAPageSavesItIntoTheOperator)
{
    Pages pages(path);
    pages.build();
    pages.find<QLineEdit>("ledit_PYX_MaxTrans")->setText(QStringLiteral("77"));
    // The page is shown inside its host so that closing it acts on a visible page.
    pages.host->show();
    pages.pages.at(3)->close();
    // Closing page 3 alone wrote its value into the operator, without saveAll.
    EXPECT_EQ(pages.value("ZTSIP", "MaxTrans"), "77");
}
} // namespace
