#pragma once
// Configuration file operator: every known setting of pyxcfg.ini in memory while the main
// window is open. It registers the catalogue's sections and keys (cfg_catalogue.h), fills their
// values from the file through the in-memory store (cfg_store.h) and writes them all back on
// SaveFile. Pages see it only as ICfgFileOperator through the binding operations
// (cfg_binding.h).
//
// Both maps order names by plain byte comparison, a prefix first ("Entry10" before "Entry2",
// "Entry9" before "EntryNum"); that order is the order of reading and writing.
// Values are text in the locale's code set; a key missing from the file or empty holds "".
// Used from the GUI thread only; nothing is locked.

#include <map>
#include <string>

#include "pyxcfg_api.h"

/// One key of a section.
struct TCfgKeyItem
{
    std::string strKey;   ///< key name, equal to the map key
    std::string strDesc;  ///< second text; the operator leaves it empty
    std::string strValue; ///< value in the locale's code set
    int nData = 0;        ///< not used by the operator (combo item data in CfgFillCombo maps)
};

/// Key table of one section, and the operator's section map.
using CfgKeyTable = std::map<std::string, TCfgKeyItem>;
using CfgSectionMap = std::map<std::string, CfgKeyTable *>;

/// What the settings pages see of the operator. Pages never own or delete it, so the
/// destructor is protected and takes no table slot: FindSection is slot 0, GetSection slot 1.
class PYXCFG_API ICfgFileOperator
{
public:
    /// The section's key table, or null if the section is unknown. The operator owns it.
    virtual CfgKeyTable *FindSection(const std::string &strSection) = 0;

protected:
    ~ICfgFileOperator() = default;
};

class PYXCFG_API CCfgFileOperator : public ICfgFileOperator
{
public:
    /// Stores the path of the local copy; no section exists yet.
    explicit CCfgFileOperator(const std::string &strFilePath);
    CCfgFileOperator(const CCfgFileOperator &) = delete;
    CCfgFileOperator &operator=(const CCfgFileOperator &) = delete;

    CfgKeyTable *FindSection(const std::string &strSection) override;

    /// The section's key table; an unknown section is created empty and entered first.
    virtual CfgKeyTable *GetSection(const std::string &strSection);

    /// Deletes the key tables (the store's copy is freed by ClearAll, not here).
    virtual ~CCfgFileOperator();

    /// RegisterKeys, then ReadFile. Returns RegisterKeys' result.
    /// May throw CfgConversionError (invalid UTF-8 in a value).
    bool LoadAll();

    /// Enters every catalogue section and its keys (list sections: "EntryNum") with empty
    /// values; an existing key keeps its record. False if a section could not be had.
    bool RegisterKeys();

    /// Loads the file into the store and fills the values of the known sections; list
    /// sections get the entry keys 0 .. EntryNum - 1 (at most kCfgMaxListEntries). A file that
    /// cannot be read leaves every value as it was. May throw CfgConversionError.
    void ReadFile();

    /// Writes every value into the file: per section, the entry keys named by the file's old
    /// "EntryNum" are deleted, then every key of the table is written in table order. The
    /// per-key edits are applied to the held bytes and the file is rewritten once (same bytes
    /// as one store write per key). Returns true if the file was rewritten; callers may ignore
    /// it. May throw CfgConversionError before anything is written.
    bool SaveFile();

    /// Frees the store's copy (CfgStoreFree), deletes every key table, empties the section map.
    void ClearAll();

    const std::string &GetFilePath() const { return m_strFilePath; }
    const CfgSectionMap &GetSections() const { return m_mapSections; }

private:
    CfgSectionMap m_mapSections;
    std::string m_strFilePath;
};
