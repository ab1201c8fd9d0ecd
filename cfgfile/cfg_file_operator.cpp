#include "cfg_file_operator.h"

#include <cstring>

#include "cfg_binding.h"
#include "cfg_catalogue.h"
#include "cfg_store.h"
#include "cfg_store_detail.h"

namespace {

/// The operator reads values into a buffer of this size: longer values are cut to 511 bytes.
constexpr size_t kValueBufferBytes = 512;
constexpr const char *kNotFound = "notfound";

/// A cut at 511 bytes may split a UTF-8 character; the broken tail is dropped so that a long
/// but valid value does not turn into a conversion failure.
void dropBrokenUtf8Tail(char *text)
{
    size_t n = std::strlen(text);
    if (n < kValueBufferBytes - 1) {
        return;
    }
    size_t lead = n;
    while (lead > 0 && n - lead < 4 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
        --lead;
    }
    if (lead == 0) {
        return;
    }
    const auto c = static_cast<unsigned char>(text[lead - 1]);
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (need > 1 && n - (lead - 1) < need) {
        text[lead - 1] = '\0';
    }
}

/// One value as ReadFile reads it: true and the converted text if found with a non-empty value.
bool readValue(const std::string &section, const std::string &key, std::string &value)
{
    char buffer[kValueBufferBytes];
    if (CfgStoreReadUnquoted(section.c_str(), key.c_str(), buffer, sizeof(buffer), kNotFound) != 1) {
        return false;
    }
    dropBrokenUtf8Tail(buffer);
    value = CfgUtf8ToLocal(buffer);
    return true;
}

int listCount(const std::string &value)
{
    const int n = CfgValueToInt(value);
    return n > kCfgMaxListEntries ? kCfgMaxListEntries : n;
}

} // namespace

CCfgFileOperator::CCfgFileOperator(const std::string &strFilePath) : m_strFilePath(strFilePath) {}

CCfgFileOperator::~CCfgFileOperator()
{
    for (auto &section : m_mapSections) {
        delete section.second;
    }
}

CfgKeyTable *CCfgFileOperator::FindSection(const std::string &strSection)
{
    auto found = m_mapSections.find(strSection);
    return found == m_mapSections.end() ? nullptr : found->second;
}

CfgKeyTable *CCfgFileOperator::GetSection(const std::string &strSection)
{
    CfgKeyTable *&table = m_mapSections[strSection];
    if (table == nullptr) {
        table = new CfgKeyTable();
    }
    return table;
}

bool CCfgFileOperator::LoadAll()
{
    const bool registered = RegisterKeys();
    ReadFile();
    return registered;
}

bool CCfgFileOperator::RegisterKeys()
{
    const TCfgCatalogueSection *catalogue = CfgCatalogue();
    for (size_t s = 0; s < kCfgSectionCount; ++s) {
        const TCfgCatalogueSection &section = catalogue[s];
        CfgKeyTable *table = GetSection(section.szSection);
        if (table == nullptr) {
            return false;
        }
        auto enter = [table](const char *key) {
            TCfgKeyItem item;
            item.strKey = key;
            table->emplace(key, item); // an existing record stays as it is
        };
        if (section.bList) {
            enter(kCfgEntryNumKey);
        } else {
            for (size_t k = 0; k < section.nKeyCount; ++k) {
                enter(section.ptKeys[k].szKey);
            }
        }
    }
    return true;
}

void CCfgFileOperator::ReadFile()
{
    // The result is not checked: an unreadable file leaves every value as it was.
    CfgStoreLoad(m_strFilePath.c_str());
    const TCfgCatalogueSection *catalogue = CfgCatalogue();
    for (size_t s = 0; s < kCfgSectionCount; ++s) {
        const std::string section = catalogue[s].szSection;
        CfgKeyTable *table = FindSection(section);
        if (table == nullptr) {
            continue;
        }
        int entries = 0;
        for (auto &record : *table) {
            readValue(section, record.first, record.second.strValue);
            if (record.first == kCfgEntryNumKey) {
                entries = listCount(record.second.strValue);
            }
        }
        if (entries <= 0) {
            continue;
        }
        for (int i = 0; i < entries; ++i) {
            const std::string key = CfgEntryKey(i);
            TCfgKeyItem item;
            item.strKey = key;
            table->emplace(key, item);
        }
        for (int i = entries - 1; i >= 0; --i) {
            const std::string key = CfgEntryKey(i);
            readValue(section, key, (*table)[key].strValue);
        }
    }
}

bool CCfgFileOperator::SaveFile()
{
    using namespace cfgfile::detail;
    // Saving could rewrite the file once per key through the store. The same edits are applied
    // here, in the same order, to a copy of the held bytes, and the result is written once:
    // identical bytes, one rewrite instead of hundreds, and a conversion failure half-way
    // leaves the file untouched. Each section is located once; its edits then scan only its
    // body, which they cannot move.
    if (!storeIsLoaded()) {
        return false;
    }
    std::string bytes = storeBytes();
    bool anyWrite = false;
    const TCfgCatalogueSection *catalogue = CfgCatalogue();
    for (size_t s = 0; s < kCfgSectionCount; ++s) {
        const std::string sectionName = catalogue[s].szSection;
        CfgKeyTable *table = FindSection(sectionName);
        if (table == nullptr) {
            continue;
        }
        const std::string section = CfgLocalToUtf8(sectionName);
        SectionSpan span = locateSection(bytes, section);
        // Purge the entries named by the file's current "EntryNum".
        std::string stored;
        if (sectionValue(bytes, span, kCfgEntryNumKey, stored)) {
            char buffer[kValueBufferBytes];
            copyCut(stored, buffer, sizeof(buffer));
            unquoteInPlace(buffer);
            dropBrokenUtf8Tail(buffer);
            const int oldEntries = listCount(CfgUtf8ToLocal(buffer));
            for (int i = 0; i < oldEntries; ++i) {
                anyWrite |= editSection(bytes, span, CfgEntryKey(i), nullptr);
            }
        }
        for (const auto &record : *table) {
            const std::string key = CfgLocalToUtf8(record.first);
            const std::string value = CfgLocalToUtf8(record.second.strValue);
            if (!writableArguments(section, key, value.c_str())) {
                continue; // the single store write would refuse it as well
            }
            if (!span.found) {
                // The first value written creates the section at the end of the file.
                anyWrite |= appendSection(bytes, section, key, value.c_str());
                span = locateSection(bytes, section);
                continue;
            }
            anyWrite |= editSection(bytes, span, key, value.c_str());
        }
    }
    return anyWrite && storeReplace(bytes);
}

void CCfgFileOperator::ClearAll()
{
    CfgStoreFree();
    for (auto &section : m_mapSections) {
        delete section.second;
    }
    m_mapSections.clear();
}
