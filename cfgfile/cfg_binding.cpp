/*
 * Moves setting values and list sections between callers and the operator's key tables, reached
 * only through ICfgFileOperator::FindSection. A list section is an "EntryNum" record plus
 * "Entry0", "Entry1", ... records. CfgSaveList writes such a section. The three list readers share
 * readListSection, which resolves the section, reports whether "EntryNum" exists, clamps its count
 * and hands each non-empty entry to a visitor that builds a vector, a ";"-joined text or combo
 * items. The operator must already have filled the tables; nothing here touches the file.
 */
#include "cfg_binding.h"

#include <climits>
#include <cstdlib>

#include "cfg_catalogue.h"

namespace {

// A null operator yields null, so every caller treats a missing operator like a missing section.
CfgKeyTable *sectionOf(ICfgFileOperator *pOperator, const std::string &strSection)
{
    return pOperator == nullptr ? nullptr : pOperator->FindSection(strSection);
}

/// Number of entries named by the table's "EntryNum"; false if that key is missing.
bool entryCount(const CfgKeyTable &table, int &count)
{
    auto found = table.find(kCfgEntryNumKey);
    if (found == table.end()) {
        return false;
    }
    // CfgValueToInt reads "12abc" as 12 and text without a number as 0; a count such as 100000 is
    // cut to 4096, and a zero or negative count later visits nothing.
    count = CfgValueToInt(found->second.strValue);
    if (count > kCfgMaxListEntries) {
        count = kCfgMaxListEntries;
    }
    return true;
}

/// Calls visit(index, text) for every existing entry in index order.
template <typename Visit>
void forEachEntry(const CfgKeyTable &table, int count, Visit visit)
{
    for (int i = 0; i < count; ++i) {
        auto found = table.find(CfgEntryKey(i));
        // An entry with an empty value is skipped but the index still advances, so entries 0 and 2
        // of a list whose entry 1 is empty are visited as indices 0 and 2.
        if (found != table.end() && !found->second.strValue.empty()) {
            visit(i, found->second.strValue);
        }
    }
}

/// The list reading every list binding shares: false if the section is unknown; otherwise
/// *pbHasEntryNum tells whether "EntryNum" is there and visit(index, text) sees each entry.
template <typename Visit>
bool readListSection(ICfgFileOperator *pOperator, const std::string &strSection, bool *pbHasEntryNum, Visit visit)
{
    CfgKeyTable *table = sectionOf(pOperator, strSection);
    // The flag is reset before the section check, so it is defined even when false is returned.
    if (pbHasEntryNum != nullptr) {
        *pbHasEntryNum = false;
    }
    if (table == nullptr) {
        return false;
    }
    int count = 0;
    if (!entryCount(*table, count)) {
        // A known section without "EntryNum" still succeeds; the flag stays false and visit is
        // never called.
        return true;
    }
    if (pbHasEntryNum != nullptr) {
        *pbHasEntryNum = true;
    }
    forEachEntry(*table, count, visit);
    return true;
}

} // namespace

int CfgValueToInt(const std::string &strValue)
{
    // atoi's reading without its undefined overflow: the leading number, clamped.
    const long n = std::strtol(strValue.c_str(), nullptr, 10);
    // On a platform where long is wider than int, "99999999999" becomes INT_MAX instead of being
    // narrowed.
    if (n > INT_MAX) {
        return INT_MAX;
    }
    if (n < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(n);
}

bool CfgGetValue(ICfgFileOperator *pOperator, const std::string &strSection, const std::string &strKey,
                 std::string &strValue)
{
    CfgKeyTable *table = sectionOf(pOperator, strSection);
    if (table == nullptr) {
        return false;
    }
    auto found = table->find(strKey);
    if (found == table->end()) {
        return false;
    }
    strValue = found->second.strValue;
    return true;
}

bool CfgSetValue(ICfgFileOperator *pOperator, const std::string &strSection, const std::string &strKey,
                 const std::string &strValue)
{
    CfgKeyTable *table = sectionOf(pOperator, strSection);
    if (table == nullptr) {
        return false;
    }
    // operator[] enters a missing key; strKey is set so that the record's name matches its map
    // key.
    TCfgKeyItem &item = (*table)[strKey];
    item.strKey = strKey;
    item.strValue = strValue;
    return true;
}

bool CfgSaveList(ICfgFileOperator *pOperator, const std::string &strSection, const CfgTextList &list)
{
    CfgKeyTable *table = sectionOf(pOperator, strSection);
    if (table == nullptr) {
        return false;
    }
    // Clearing first drops stale entries: saving 2 texts over an old list of 5 leaves no Entry2 to
    // Entry4 behind.
    table->clear();
    if (!CfgSetValue(pOperator, strSection, kCfgEntryNumKey, std::to_string(list.size()))) {
        return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        // The results are not checked because the section was found above, and CfgSetValue fails
        // only when the section is missing.
        CfgSetValue(pOperator, strSection, CfgEntryKey(static_cast<int>(i)), list[i]);
    }
    return true;
}

bool CfgTabField(std::string &strText)
{
    const size_t first = strText.find('\t');
    if (first == std::string::npos) {
        return false;
    }
    const size_t second = strText.find('\t', first + 1);
    // With "id\tname\tx", first is 2 and second is 7, so the length is 4 and the text becomes
    // "name"; "id\t" becomes empty.
    strText = strText.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    return true;
}

bool CfgReadList(ICfgFileOperator *pOperator, const std::string &strSection, CfgTextList &list, bool *pbHasEntryNum)
{
    list.clear();
    return readListSection(pOperator, strSection, pbHasEntryNum,
                           [&list](int, const std::string &text) { list.push_back(text); });
}

bool CfgReadListText(ICfgFileOperator *pOperator, const std::string &strSection, CfgTextFilter filter,
                     std::string &strText, bool *pbHasEntryNum)
{
    std::string text;
    bool hasEntryNum = false;
    const bool known = readListSection(pOperator, strSection, &hasEntryNum,
                                       [&text, filter](int, const std::string &entry) {
                                           // The filter needs a mutable string and the entry is
                                           // const, so it works on a copy; an entry it rejects
                                           // adds nothing.
                                           std::string shown = entry;
                                           if (filter != nullptr && filter(shown)) {
                                               text += shown;
                                               text += ';';
                                           }
                                       });
    if (pbHasEntryNum != nullptr) {
        *pbHasEntryNum = hasEntryNum;
    }
    if (hasEntryNum) {  // without "EntryNum" the caller's text stays as it was
        strText = text;
    }
    return known;
}

bool CfgReadListItems(ICfgFileOperator *pOperator, const std::string &strSection, CfgTextFilter filter,
                      std::vector<TCfgListItem> &items, bool *pbHasEntryNum)
{
    items.clear();
    return readListSection(pOperator, strSection, pbHasEntryNum, [&items, filter](int index, const std::string &entry) {
        TCfgListItem item;
        item.strText = entry;
        item.nIndex = index;
        // A rejected entry keeps its raw text and is still added, so the combo gets one item per
        // existing entry whatever the filter decides.
        std::string shown = entry;
        if (filter != nullptr && filter(shown)) {
            item.strText = shown;
        }
        items.push_back(item);
    });
}
