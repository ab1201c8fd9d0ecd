// The configuration file operator, the catalogue and the binding operations, on the shipped
// sample file and on small files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cfg_binding.h"
#include "cfg_catalogue.h"
#include "cfg_file_operator.h"
#include "cfg_store.h"
#include "file_util.h"
#include "temp_dir.h"

using cfgtest::readBytes;
using cfgtest::sourcePath;
using cfgtest::TempDir;
using cfgtest::writeBytes;

namespace {

/// The plain save: one store write per key, each rewriting the file.
void saveKeyByKey(CCfgFileOperator &cfg)
{
    // Builds the reference that SaveFile must match. For each catalogue section the operator
    // holds, it first writes a null value for every old list entry counted by the stored EntryNum.
    // It then writes every record of the table, in the table's order.
    const TCfgCatalogueSection *catalogue = CfgCatalogue();
    for (size_t s = 0; s < kCfgSectionCount; ++s) {
        const char *section = catalogue[s].szSection;
        CfgKeyTable *table = cfg.FindSection(section);
        if (table == nullptr) {
            continue;
        }
        char buffer[512];
        // Reads the count already in the store, not the operator's, so entries of a longer old
        // list are written over even when the new list is shorter. The count is capped at
        // kCfgMaxListEntries.
        if (CfgStoreReadUnquoted(section, "EntryNum", buffer, sizeof(buffer), "notfound") == 1) {
            int old = std::atoi(CfgUtf8ToLocal(buffer).c_str());
            old = old > kCfgMaxListEntries ? kCfgMaxListEntries : old;
            for (int i = 0; i < old; ++i) {
                CfgStoreWrite(section, CfgEntryKey(i).c_str(), nullptr);
            }
        }
        for (const auto &record : *table) {
            CfgStoreWrite(section, record.first.c_str(), record.second.strValue.c_str());
        }
    }
}

/// Page-like edits applied to an operator.
void editLikeThePages(CCfgFileOperator &cfg)
{
    // Covers scalar changes in two sections, lists that grow, a list that is emptied, and a value
    // that holds a semicolon.
    CfgSetValue(&cfg, "GBINFO", "ALARM_SUBSCRIBE", "0");
    CfgSetValue(&cfg, "GBINFO", "KEEP_ALIVE_INTERVAL4UAC", "90");
    CfgSetValue(&cfg, "CMSSDK", "DisableCheckSum", "false");
    CfgSaveList(&cfg, "REC_TO_USE_GBUA", {"34020000001320000101", "34020000001320000199"});
    CfgSaveList(&cfg, "DEVPARENTID_BY_CIVILCODE", {"3402", "3401", "3403"});
    CfgSaveList(&cfg, "GPS_GBSRC_LIST", {});
    CfgSetValue(&cfg, "SIPINFO", "LOCALIP4GB", "a;b");
}

class OperatorTest : public ::testing::Test
{
protected:
    // Frees the store after each test so that no state carries into the next one.
    void TearDown() override { CfgStoreFree(); }

    std::string copySample(const std::string &name)
    {
        const std::string path = m_dir.path(name);
        // Each test works on its own copy of the sample in a temporary folder, so saves never
        // touch the checked-in file.
        writeBytes(path, readBytes(sourcePath("tests/data/pyxcfg.ini")));
        return path;
    }

    TempDir m_dir;
};

// Pins the catalogue's shape: the total scalar keys, the number of list sections, the first
// section and its last key, and that lookup by name is case-sensitive.
TEST(CfgCatalogueTable, SectionsAndKeys)
{
    const TCfgCatalogueSection *catalogue = CfgCatalogue();
    size_t scalarKeys = 0;
    size_t lists = 0;
    for (size_t s = 0; s < kCfgSectionCount; ++s) {
        scalarKeys += catalogue[s].nKeyCount;
        lists += catalogue[s].bList ? 1 : 0;
        EXPECT_EQ(CfgCatalogueFind(catalogue[s].szSection), &catalogue[s]);
    }
    EXPECT_EQ(scalarKeys, 43u);
    EXPECT_EQ(lists, 18u);
    EXPECT_STREQ(catalogue[0].szSection, "GBINFO");
    EXPECT_EQ(catalogue[0].nKeyCount, 26u);
    EXPECT_STREQ(catalogue[0].ptKeys[25].szKey, "DOWNLOAD_VCR_SPEED");
    EXPECT_STREQ(catalogue[21].szSection, "REC_IN_LOCAL_PLAT_GBUA_LIST");
    EXPECT_TRUE(catalogue[19].bReadOnlyList);
    EXPECT_EQ(CfgCatalogueFind("gbinfo"), nullptr);
    EXPECT_EQ(CfgEntryKey(10), "Entry10");
}

TEST_F(OperatorTest, RegisterKeysAndKeyOrder)
{
    CCfgFileOperator cfg(m_dir.path("none.ini"));
    EXPECT_EQ(cfg.FindSection("GBINFO"), nullptr);
    // LoadAll on an absent file still succeeds and registers every catalogue section with empty
    // values.
    ASSERT_TRUE(cfg.LoadAll()); // a missing file leaves every value empty
    EXPECT_EQ(cfg.GetSections().size(), kCfgSectionCount);
    EXPECT_EQ(cfg.FindSection("GBINFO")->size(), 26u);
    EXPECT_EQ(cfg.FindSection("CMSSDK")->size(), 8u);
    EXPECT_EQ(cfg.FindSection("GBDOMAIN_PARENT")->size(), 1u);
    std::string value = "x";
    EXPECT_TRUE(CfgGetValue(&cfg, "GBINFO", "CLOCK_SRC", value));
    EXPECT_EQ(value, "");

    CfgKeyTable *list = cfg.FindSection("GBDOMAIN_CHILD");
    // Keys inserted out of order come back in plain string order, so Entry10 sorts before Entry2
    // and EntryNum comes last.
    for (const char *key : {"Entry2", "Entry10", "EntryNum", "Entry9", "Entry0", "Entry1"}) {
        (*list)[key].strKey = key;
    }
    std::string order;
    for (const auto &record : *list) {
        order += record.first + " ";
    }
    EXPECT_EQ(order, "Entry0 Entry1 Entry10 Entry2 Entry9 EntryNum ");

    // Registering again keeps existing records; an unknown section is made on demand.
    CfgSetValue(&cfg, "GBINFO", "CLOCK_SRC", "-1");
    // RegisterKeys on a filled operator must not reset values that are already set.
    EXPECT_TRUE(cfg.RegisterKeys());
    EXPECT_TRUE(CfgGetValue(&cfg, "GBINFO", "CLOCK_SRC", value));
    EXPECT_EQ(value, "-1");
    // GetSection creates a missing section, whereas FindSection only looks one up.
    EXPECT_NE(cfg.GetSection("NEW"), nullptr);
    EXPECT_NE(cfg.FindSection("NEW"), nullptr);
    cfg.ClearAll();
    EXPECT_TRUE(cfg.GetSections().empty());
}

TEST_F(OperatorTest, ReadsTheSample)
{
    CCfgFileOperator cfg(copySample("pyxcfg.ini"));
    ASSERT_TRUE(cfg.LoadAll());
    struct Expect
    {
        const char *section;
        const char *key;
        const char *value;
    };
    // Each row checks one normalisation the loader applies to the sample: the case of names,
    // comments, quotes, or gaps in lists.
    const Expect expects[] = {
        {"GBINFO", "CIVIL_CODE", "340200"},            // lower-case spelling, trailing comment
        {"GBINFO", "GB_RECQRY_POS", "1"},              // lower-case spelling
        {"GBINFO", "ENABLE_GROUP_SUBGB_DEV", "1"},     // mixed case
        {"GBINFO", "GB_RECQRY_TIMEOUT", "30"},         // block comment removed
        {"GBINFO", "LOCAL_ENCODE_DEV_TYPE", "132"},    // double quotes removed
        {"GBINFO", "LOCAL_ENCODE_CHANNEL_TYPE", "131"}, // single quotes removed
        {"GBINFO", "EXTERNAL_ENCODE_DEV_TYPE", "111;112"},
        {"GBINFO", "ALARM_SUBSCRIBE", ""},             // absent
        {"ZTSIP", "MaxRegDlg", "1024"},                // "[ ztsip ]", "maxregdlg"
        {"CMSSDK", "DisableCheckSum", "true"},
        {"SIPMSG_BYTCP_LIST", "EntryNum", "4"},        // "entrynum"
        {"SIPMSG_BYTCP_LIST", "Entry3", "34020000002000000034"},
        {"REFRESH_REG_NEED_401_GBUA_LIST", "Entry7", ""}, // the gap
        {"REFRESH_REG_NEED_401_GBUA_LIST", "Entry14", "34020000002000000115"},
    };
    for (const auto &e : expects) {
        SCOPED_TRACE(std::string(e.section) + "/" + e.key);
        std::string value;
        EXPECT_TRUE(CfgGetValue(&cfg, e.section, e.key, value));
        EXPECT_EQ(value, e.value);
    }
    std::string value;
    // CfgGetValue returns false for a key or section outside the catalogue.
    EXPECT_FALSE(CfgGetValue(&cfg, "GBINFO", "DEVICE_ALIAS", value)); // not in the catalogue
    EXPECT_FALSE(CfgGetValue(&cfg, "HUXEXT", "LogLevel", value));
}

TEST_F(OperatorTest, ListReadingBehindTheWidgets)
{
    CCfgFileOperator cfg(copySample("pyxcfg.ini"));
    ASSERT_TRUE(cfg.LoadAll());

    CfgTextList list;
    bool hasCount = false;
    ASSERT_TRUE(CfgReadList(&cfg, "REFRESH_REG_NEED_401_GBUA_LIST", list, &hasCount));
    EXPECT_TRUE(hasCount);
    ASSERT_EQ(list.size(), 14u); // the missing entry 7 is skipped, the rest keep their order
    EXPECT_EQ(list[6], "34020000002000000107");
    EXPECT_EQ(list[7], "34020000002000000109");

    std::string text = "unchanged";
    // CfgTabField keeps only the second tab field of each entry, and CfgReadListText joins the
    // kept fields, each followed by ';'.
    ASSERT_TRUE(CfgReadListText(&cfg, "GBDOMAIN_CHILD", CfgTabField, text, &hasCount));
    EXPECT_EQ(text, "34020000002000000501;34020000002000000502;34020000002000000503;34020000002000000504;");
    ASSERT_TRUE(CfgReadListText(&cfg, "GBDOMAIN_CHILD", nullptr, text));
    EXPECT_EQ(text, ""); // without a filter no entry contributes

    std::vector<TCfgListItem> items;
    // Items carry each entry's index as well as its text.
    ASSERT_TRUE(CfgReadListItems(&cfg, "GBDOMAIN_PARENT", CfgTabField, items));
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(items[0].strText, "34010000002000000001");
    EXPECT_EQ(items[10].strText, "34010000002000010001");
    EXPECT_EQ(items[10].nIndex, 10);
    ASSERT_TRUE(CfgReadListItems(&cfg, "REC_TO_USE_GBUA", CfgTabField, items));
    EXPECT_EQ(items[1].strText, "34020000001320000102"); // no tab: the whole entry

    // Without "EntryNum" the lists are empty and the text stays; unknown sections are refused.
    cfg.FindSection("GPS_GBDST_LIST")->erase("EntryNum");
    // With no count, the call still succeeds but leaves the text as it was and reports hasCount
    // false.
    text = "kept";
    EXPECT_TRUE(CfgReadListText(&cfg, "GPS_GBDST_LIST", CfgTabField, text, &hasCount));
    EXPECT_FALSE(hasCount);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(CfgReadList(&cfg, "GPS_GBDST_LIST", list, &hasCount));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(CfgReadList(&cfg, "NO_SUCH_LIST", list));
    // A null operator and an unknown section are both refused.
    EXPECT_FALSE(CfgReadList(nullptr, "GPS_GBDST_LIST", list));
    EXPECT_FALSE(CfgReadListItems(&cfg, "NO_SUCH_LIST", nullptr, items));
}

TEST(CfgBinding, TabFieldAndValues)
{
    // An entry is accepted only if it holds a tab; it is then cut to the field after the first
    // tab, up to the next tab or the end. Otherwise it stays as given.
    const struct
    {
        const char *text;
        bool accepted;
        const char *shown;
    } cases[] = {
        {"1\t3402\t192.0.2.1", true, "3402"},
        {"1\t3402", true, "3402"},
        {"\t\t", true, ""},
        {"3402", false, "3402"},
        {"", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(CfgTabField(text), c.accepted);
        EXPECT_EQ(text, c.shown);
    }
    // CfgValueToInt reads a leading integer after spaces and stops at the first non-digit. It
    // gives 0 when there is no number and clamps overflow to the int maximum.
    const std::pair<const char *, int> numbers[] = {{"12", 12}, {" -1", -1}, {"3 ; x", 3}, {"", 0},
                                                   {"abc", 0},  {"99999999999", 2147483647}};
    for (const auto &n : numbers) {
        EXPECT_EQ(CfgValueToInt(n.first), n.second) << n.first;
    }

    CCfgFileOperator cfg("unused.ini");
    cfg.RegisterKeys();
    std::string value;
    EXPECT_FALSE(CfgGetValue(&cfg, "GBINFO", "NO_SUCH_KEY", value));
    // Setting an unknown key in a known section adds it as a record, while an unknown section is
    // refused.
    EXPECT_TRUE(CfgSetValue(&cfg, "GBINFO", "NO_SUCH_KEY", "v")); // entered as a new record
    EXPECT_TRUE(CfgGetValue(&cfg, "GBINFO", "NO_SUCH_KEY", value));
    EXPECT_EQ(value, "v");
    EXPECT_FALSE(CfgSetValue(&cfg, "NO_SUCH_SECTION", "K", "v"));
    EXPECT_FALSE(CfgSetValue(nullptr, "GBINFO", "K", "v"));

    // A stale Entry5 beyond the new length must be gone after CfgSaveList, leaving only EntryNum,
    // Entry0 and Entry1.
    cfg.FindSection("GPS_GBSRC_LIST")->emplace("Entry5", TCfgKeyItem{"Entry5", "", "old", 0});
    ASSERT_TRUE(CfgSaveList(&cfg, "GPS_GBSRC_LIST", {"a", "b"}));
    const CfgKeyTable &table = *cfg.FindSection("GPS_GBSRC_LIST");
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at("EntryNum").strValue, "2");
    EXPECT_EQ(table.at("Entry1").strValue, "b");
    EXPECT_FALSE(CfgSaveList(&cfg, "NO_SUCH_SECTION", {"a"}));
}

TEST_F(OperatorTest, NormalizeOfTheSampleGivesTheExpectedBytes)
{
    const std::string path = copySample("pyxcfg.ini");
    CCfgFileOperator cfg(path);
    ASSERT_TRUE(cfg.LoadAll());
    ASSERT_TRUE(cfg.SaveFile());
    // Loading and then saving the sample must match the checked-in normalised file byte for byte.
    EXPECT_EQ(readBytes(path), readBytes(sourcePath("tests/data/pyxcfg.normalized.ini")));
}

// The single-write save must produce exactly the bytes of one store write per key.
TEST_F(OperatorTest, SaveFileEqualsKeyByKeyWrites)
{
    const struct
    {
        const char *name;
        bool edit;
    } cases[] = {{"unchanged", false}, {"edited like the pages", true}};
    // Hundreds of rewrites: not waiting for the disk keeps this quick and changes no byte.
    cfgfile::detail::setDurableWrites(false);
    // Both operators start from identical copies and get identical edits, so any byte difference
    // can only come from the save path.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string once = copySample("once.ini");
        const std::string keyByKey = copySample("keybykey.ini");
        {
            CCfgFileOperator cfg(once);
            cfg.LoadAll();
            if (c.edit) {
                editLikeThePages(cfg);
            }
            ASSERT_TRUE(cfg.SaveFile());
            // Saving twice is the same as well: the second save starts from the first's bytes.
            ASSERT_TRUE(cfg.SaveFile());
            cfg.ClearAll();
        }
        {
            CCfgFileOperator cfg(keyByKey);
            cfg.LoadAll();
            if (c.edit) {
                editLikeThePages(cfg);
            }
            saveKeyByKey(cfg);
            // Saved twice as well, to match the pair of SaveFile calls above.
            saveKeyByKey(cfg);
            cfg.ClearAll();
        }
        const std::string expected = readBytes(keyByKey);
        EXPECT_EQ(readBytes(once), expected);
        // Guards against a pass where nothing happened: the saves must have changed the sample's
        // bytes.
        EXPECT_NE(expected, readBytes(sourcePath("tests/data/pyxcfg.ini")));
    }
    // Restores the default so that later tests write durably.
    cfgfile::detail::setDurableWrites(true);
}

TEST_F(OperatorTest, ShrunkListLosesItsOldEntries)
{
    const std::string path = m_dir.path("list.ini");
    // A small list of three entries followed by another section, so the point where the list ends
    // stays visible in the rewritten bytes.
    writeBytes(path, "[GPS_GBSRC_LIST]\r\nEntryNum = 3\r\nEntry0 = a\r\nEntry1 = b\r\nEntry2 = c\r\n\r\n[X]\r\n");
    CCfgFileOperator cfg(path);
    cfg.LoadAll();
    CfgTextList list;
    CfgReadList(&cfg, "GPS_GBSRC_LIST", list);
    EXPECT_EQ(list, (CfgTextList{"a", "b", "c"}));
    CfgSaveList(&cfg, "GPS_GBSRC_LIST", {"c"});
    ASSERT_TRUE(cfg.SaveFile());
    const std::string bytes = readBytes(path);
    // Compares only up to just past "[X]\r\n". The rewritten entry ends in " \n" rather than CRLF,
    // and the expected bytes pin that down.
    EXPECT_EQ(bytes.substr(0, bytes.find("[X]") + 5),
              "[GPS_GBSRC_LIST]\r\nEntryNum = 1\r\nEntry0 = c \n\r\n[X]\r\n");

    // Emptying the list keeps EntryNum, now 0, and deletes every entry line.
    CfgSaveList(&cfg, "GPS_GBSRC_LIST", {});
    ASSERT_TRUE(cfg.SaveFile());
    const std::string emptied = readBytes(path);
    // The inserted line's "\n" and the next line's "\r" formed one break, so the delete took the
    // "\r" with it: the scanner's break rule as it stands.
    EXPECT_EQ(emptied.substr(0, emptied.find("[X]") + 5), "[GPS_GBSRC_LIST]\r\nEntryNum = 0\r\n\n[X]\r\n");
}

TEST_F(OperatorTest, DamagedCountsAndLongValues)
{
    const std::string path = m_dir.path("damaged.ini");
    const std::string han = "\xe7\xbd\x91"; // a three-byte character
    std::string longValue;
    // Builds a value well over 511 bytes out of whole characters, so the cut-off lands inside a
    // character.
    while (longValue.size() < 600) {
        longValue += han;
    }
    // An oversized EntryNum plus an entry index past the limit. The section ends up with
    // kCfgMaxListEntries plus one records, and the list yields only the Entry4095 value.
    writeBytes(path, "[GBINFO]\nPYX_GB_NEXT_SN = " + longValue + "\n[GPS_GBSRC_LIST]\nEntryNum = 2000000000\n" +
                         "Entry4095 = last\nEntry4096 = beyond\n");
    CCfgFileOperator cfg(path);
    ASSERT_TRUE(cfg.LoadAll());
    std::string value;
    ASSERT_TRUE(CfgGetValue(&cfg, "GBINFO", "PYX_GB_NEXT_SN", value));
    EXPECT_EQ(value.size(), 510u); // cut to 511 bytes, then back to a whole character
    EXPECT_EQ(cfg.FindSection("GPS_GBSRC_LIST")->size(), static_cast<size_t>(kCfgMaxListEntries) + 1);
    CfgTextList list;
    CfgReadList(&cfg, "GPS_GBSRC_LIST", list);
    EXPECT_EQ(list, (CfgTextList{"last"}));
}

TEST_F(OperatorTest, InvalidUtf8RaisesAndTheSaveWritesNothing)
{
    const std::string path = m_dir.path("bad.ini");
    // A byte that is not valid UTF-8 makes LoadAll throw CfgConversionError.
    const std::string bytes = "[GBINFO]\nCIVIL_CODE = 34\xff\n";
    writeBytes(path, bytes);
    CCfgFileOperator cfg(path);
    try {
        cfg.LoadAll();
        ADD_FAILURE() << "no exception";
    } catch (const CfgConversionError &e) {
        EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence.");
    }

    writeBytes(path, "[GBINFO]\nCIVIL_CODE = 34\n");
    CCfgFileOperator good(path);
    good.LoadAll();
    // Bad bytes set after loading are caught at save time, and the file on disk is left exactly as
    // it was.
    CfgSetValue(&good, "GBINFO", "PYX_GBDOMAINID", "bad\xfe");
    EXPECT_THROW(good.SaveFile(), CfgConversionError);
    EXPECT_EQ(readBytes(path), "[GBINFO]\nCIVIL_CODE = 34\n");
}

} // namespace
