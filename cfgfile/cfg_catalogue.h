#pragma once
// Settings catalogue: every section and key of pyxcfg.ini the tool knows, in the order the
// operator registers, reads and writes them. Four scalar sections (43 keys) and eighteen list
// sections (each registers only "EntryNum"; entries are "Entry0", "Entry1", ...).
// Values are text; a value gets its meaning only from the widget that shows it.

#include <cstddef>
#include <string>

#include "pyxcfg_api.h"

/// How a page turns a value into widget state (documentation for pages and tools).
enum class CfgValueForm
{
    Text,      ///< the widget's text as is
    ZeroOne,   ///< "1" first button of a yes/no pair, anything else the second
    Bits,      ///< 1 = audio-output box, 2 = alarm-input box (0 to 3)
    Index,     ///< combo index (CLOCK_SRC: -1 NTP, i >= 0 entry i of GBDOMAIN_PARENT)
    TrueFalse, ///< "true" first button (case-sensitive), anything else the second
    List,      ///< list section: "EntryNum" and the entry keys
};

struct TCfgCatalogueKey
{
    const char *szKey;
    CfgValueForm eForm;
};

struct TCfgCatalogueSection
{
    const char *szSection;
    const TCfgCatalogueKey *ptKeys; ///< scalar keys; null for a list section
    size_t nKeyCount;               ///< 0 for a list section
    bool bList;
    bool bReadOnlyList; ///< GBDOMAIN_CHILD / GBDOMAIN_PARENT: shown, never changed by the tool
};

/// Number of known sections (22) and of scalar keys (43).
constexpr size_t kCfgSectionCount = 22;
constexpr size_t kCfgScalarKeyCount = 43;

/// Key of a list's entry count, and the prefix of its entry keys.
constexpr const char *kCfgEntryNumKey = "EntryNum";
constexpr const char *kCfgEntryKeyPrefix = "Entry";

/// Upper bound on the entries a list may have: a larger "EntryNum" in a file is read as this
/// many, so a damaged count cannot make the tool allocate or scan without end. Real lists hold
/// tens of GB IDs.
constexpr int kCfgMaxListEntries = 4096;

/// The catalogue in its fixed order: GBINFO, SIPINFO, ZTSIP, CMSSDK, then the 18 lists.
PYXCFG_API const TCfgCatalogueSection *CfgCatalogue();

/// The catalogue entry of a section name (exact spelling), or null.
PYXCFG_API const TCfgCatalogueSection *CfgCatalogueFind(const std::string &strSection);

/// "Entry" followed by nIndex in decimal without leading zeros.
PYXCFG_API std::string CfgEntryKey(int nIndex);
