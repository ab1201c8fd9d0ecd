// The process-wide store: the held bytes, their lookup table and the remembered path.
// Lookups answer from a table built once per load instead of rescanning the buffer; the table
// gives exactly the answers of a scan from the start (see StoreIndex).
#include "cfg_store.h"

#include <cstring>

#include "cfg_store_detail.h"
#include "file_util.h"

namespace cfgfile::detail {
namespace {

/// Paths of 256 bytes or more are refused, as the original fixed path field did.
constexpr size_t kMaxPathBytes = 255;

struct Store
{
    bool loaded = false;
    std::string path;
    std::string bytes;
    StoreIndex index;
};

Store &store()
{
    static Store instance;
    return instance;
}

void hold(Store &s, std::string bytes)
{
    s.bytes.swap(bytes);
    s.index.build(s.bytes);
    s.loaded = true;
}

int readInto(const char *section, const char *key, char *out, size_t outSize, const char *defaultText,
             bool unquote)
{
    const Store &s = store();
    const std::string *value = nullptr;
    if (s.loaded && key != nullptr) {
        value = s.index.find(section, key);
    }
    if (value != nullptr && !value->empty()) {
        copyCut(*value, out, outSize);
        if (unquote && out != nullptr && outSize > 0) {
            unquoteInPlace(out);
        }
        return 1;
    }
    if (out != nullptr && outSize > 0) {
        copyCut(defaultText != nullptr ? std::string(defaultText) : std::string(), out, outSize);
    }
    return 0;
}

} // namespace

bool storeIsLoaded()
{
    return store().loaded;
}

const std::string &storeBytes()
{
    return store().bytes;
}

bool storeReplace(const std::string &bytes)
{
    Store &s = store();
    if (!s.loaded || !writeFileAtomically(s.path, bytes)) {
        return false;
    }
    hold(s, bytes);
    return true;
}

} // namespace cfgfile::detail

using namespace cfgfile::detail;

int CfgStoreLoad(const char *pszPath)
{
    Store &s = store();
    CfgStoreFree();
    if (pszPath == nullptr || std::strlen(pszPath) > kMaxPathBytes) {
        return 0;
    }
    s.path = pszPath;
    std::string bytes;
    if (!readWholeFile(s.path, bytes)) {
        return 0;
    }
    hold(s, std::move(bytes));
    return 1;
}

int CfgStoreRead(const char *pszSection, const char *pszKey, char *pszOut, size_t nOutSize, const char *pszDefault)
{
    return readInto(pszSection, pszKey, pszOut, nOutSize, pszDefault, false);
}

int CfgStoreReadUnquoted(const char *pszSection, const char *pszKey, char *pszOut, size_t nOutSize,
                         const char *pszDefault)
{
    return readInto(pszSection, pszKey, pszOut, nOutSize, pszDefault, true);
}

int CfgStoreWrite(const char *pszSection, const char *pszKey, const char *pszValue)
{
    Store &s = store();
    if (!s.loaded || pszSection == nullptr || pszKey == nullptr) {
        return 0;
    }
    // Convert before anything is touched: a conversion failure leaves file and copy as they were.
    const std::string section = CfgLocalToUtf8(pszSection);
    const std::string key = CfgLocalToUtf8(pszKey);
    std::string value;
    if (pszValue != nullptr) {
        value = CfgLocalToUtf8(pszValue);
    }
    std::string bytes = s.bytes;
    if (!applyWrite(bytes, section, key, pszValue != nullptr ? value.c_str() : nullptr)) {
        return 0;
    }
    return storeReplace(bytes) ? 1 : 0;
}

void CfgStoreFree()
{
    Store &s = store();
    s.loaded = false;
    s.bytes.clear();
    s.bytes.shrink_to_fit();
    s.index.clear();
}
