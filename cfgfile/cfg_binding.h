#pragma once
// Binding operations that need no widget. The widget versions (CfgLoadLineEdit,
// CfgLoadListEdit, CfgLoadListText, CfgLoadListCombo, ...) live with the pages and only move
// text between a widget and these; values are byte strings in the locale's code set.
//
// Every operation finds the section with FindSection and does nothing (result false) if the
// operator or the section is missing. A key is missing when the section's table has no record
// of that name. A list entry "exists" when its record is there with a non-empty value: the
// operator enters records 0 .. EntryNum - 1 for every list, also for entries the file lacks.
// GUI thread only, like the operator.

#include <string>
#include <vector>

#include "cfg_file_operator.h"
#include "pyxcfg_api.h"

using CfgTextList = std::vector<std::string>;

/// A list filter: true if it accepts the text, which it may rewrite in place (CfgTabField).
using CfgTextFilter = bool (*)(std::string &strText);

/// One combo-box item made from a list entry: its text and its entry index (the item data).
struct TCfgListItem
{
    std::string strText;
    int nIndex = 0;
};

/// Copies the value into strValue; false (strValue unchanged) if the key is missing.
PYXCFG_API bool CfgGetValue(ICfgFileOperator *pOperator, const std::string &strSection, const std::string &strKey,
                            std::string &strValue);

/// Sets the value; a missing key is entered as a new record with that value.
PYXCFG_API bool CfgSetValue(ICfgFileOperator *pOperator, const std::string &strSection, const std::string &strKey,
                            const std::string &strValue);

/// Removes every key of the list section, sets "EntryNum" to the number of texts, then
/// "Entry0", "Entry1", ... to the texts in list order.
PYXCFG_API bool CfgSaveList(ICfgFileOperator *pOperator, const std::string &strSection, const CfgTextList &list);

/// The tab filter: accepts a text holding a tab and replaces it by the part between its first
/// tab and the next tab (or the end); rejects a text without a tab (left unchanged).
PYXCFG_API bool CfgTabField(std::string &strText);

/// A value read as a decimal integer the way the pages do (leading number as atoi; text that
/// is not a number reads as 0).
PYXCFG_API int CfgValueToInt(const std::string &strValue);

/// Behind CfgLoadListEdit: empties list, then appends the existing entries 0 .. EntryNum - 1 in
/// index order. *pbHasEntryNum (optional) tells whether "EntryNum" is there; when it is not,
/// list stays empty and the widget is to be left unchanged. False only if the operator or the
/// section is missing.
PYXCFG_API bool CfgReadList(ICfgFileOperator *pOperator, const std::string &strSection, CfgTextList &list,
                            bool *pbHasEntryNum = nullptr);

/// Behind CfgLoadListText: strText = each existing entry that the filter accepts, in its
/// filtered form, followed by ";" (no filter: empty text). When "EntryNum" is missing strText
/// is left unchanged and *pbHasEntryNum is false (the widget keeps its text). False only if the
/// operator or the section is missing.
PYXCFG_API bool CfgReadListText(ICfgFileOperator *pOperator, const std::string &strSection, CfgTextFilter filter,
                                std::string &strText, bool *pbHasEntryNum = nullptr);

/// Behind CfgLoadListCombo: items = one per existing entry i, in index order, with the entry's
/// text (its filtered form when a filter is given and accepts it) and i. Empty when
/// "EntryNum" is missing. False only if the operator or the section is missing.
PYXCFG_API bool CfgReadListItems(ICfgFileOperator *pOperator, const std::string &strSection, CfgTextFilter filter,
                                 std::vector<TCfgListItem> &items, bool *pbHasEntryNum = nullptr);
