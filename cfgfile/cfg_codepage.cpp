// Code-set conversions of the store. Like the original two-step conversion through a wide
// form, the text first goes to UTF-32 (an invalid source sequence is "Invalid UTF-8
// sequence.") and then to the target code set (a character without a mapping is "Error in
// conversion."). These are the only functions of the system that throw.
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <map>
#include <utility>

#include "cfg_store.h"
#include "cfg_store_detail.h"

CfgConversionError::CfgConversionError(const char *text) : std::runtime_error(text) {}

namespace cfgfile::detail {
namespace {

const char kInvalidSequence[] = "Invalid UTF-8 sequence.";
const char kConversionError[] = "Error in conversion.";
const char kLengthMismatch[] = "La falla!";

const char kWide[] = "UTF-32LE";

// iconv_open loads conversion modules and costs far more than a short conversion, so each
// thread keeps its descriptors. The store is used from one thread; the cache is per thread
// only so that a second user can never share a descriptor's shift state.
class DescriptorCache
{
public:
    ~DescriptorCache()
    {
        for (auto &entry : m_descriptors) {
            iconv_close(entry.second);
        }
    }

    iconv_t get(const char *from, const char *to)
    {
        auto key = std::make_pair(std::string(from), std::string(to));
        auto found = m_descriptors.find(key);
        if (found != m_descriptors.end()) {
            iconv(found->second, nullptr, nullptr, nullptr, nullptr); // reset the shift state
            return found->second;
        }
        iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return cd;
        }
        m_descriptors.emplace(std::move(key), cd);
        return cd;
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> m_descriptors;
};

DescriptorCache &descriptors()
{
    thread_local DescriptorCache cache;
    return cache;
}

/// Converts all of in; returns 0 or the errno iconv stopped with.
int convertAll(iconv_t cd, const std::string &in, std::string &out)
{
    out.clear();
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char buffer[4096];
    for (;;) {
        char *dst = buffer;
        size_t dstLeft = sizeof(buffer);
        const size_t rc = iconv(cd, srcLeft > 0 ? &src : nullptr, &srcLeft, &dst, &dstLeft);
        out.append(buffer, sizeof(buffer) - dstLeft);
        if (rc != static_cast<size_t>(-1)) {
            if (srcLeft == 0) {
                // Flush any shift sequence of a stateful target.
                dst = buffer;
                dstLeft = sizeof(buffer);
                iconv(cd, nullptr, nullptr, &dst, &dstLeft);
                out.append(buffer, sizeof(buffer) - dstLeft);
                return 0;
            }
            continue;
        }
        if (errno != E2BIG) {
            return errno;
        }
    }
}

} // namespace

std::string localCodeset()
{
    const char *codeset = nl_langinfo(CODESET);
    // The C/POSIX locale says ASCII, which would turn every Chinese value of the file into a
    // conversion failure: a process that chose no locale works in UTF-8 instead.
    if (codeset == nullptr || codeset[0] == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
        std::strcmp(codeset, "ASCII") == 0 || std::strcmp(codeset, "US-ASCII") == 0) {
        return "UTF-8";
    }
    return codeset;
}

std::string convertCodeset(const std::string &text, const char *fromCode, const char *toCode)
{
    // The text ends at its first NUL, as a C string would.
    const std::string source(text.c_str());
    if (source.empty()) {
        return std::string();
    }
    // Plain ASCII reads the same in every code set a locale can have: no conversion needed.
    bool ascii = true;
    for (const char c : source) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        return source;
    }
    iconv_t toWide = descriptors().get(fromCode, kWide);
    if (toWide == reinterpret_cast<iconv_t>(-1)) {
        throw CfgConversionError(kConversionError);
    }
    std::string wide;
    const int err = convertAll(toWide, source, wide);
    if (err == EILSEQ || err == EINVAL) {
        throw CfgConversionError(kInvalidSequence);
    }
    if (err != 0) {
        throw CfgConversionError(kConversionError);
    }
    if (wide.size() % 4 != 0) {
        throw CfgConversionError(kLengthMismatch);
    }
    iconv_t fromWide = descriptors().get(kWide, toCode);
    if (fromWide == reinterpret_cast<iconv_t>(-1)) {
        throw CfgConversionError(kConversionError);
    }
    std::string result;
    if (convertAll(fromWide, wide, result) != 0) {
        throw CfgConversionError(kConversionError);
    }
    return result;
}

} // namespace cfgfile::detail

std::string CfgUtf8ToLocal(const std::string &strUtf8)
{
    return cfgfile::detail::convertCodeset(strUtf8, "UTF-8", cfgfile::detail::localCodeset().c_str());
}

std::string CfgLocalToUtf8(const std::string &strLocal)
{
    return cfgfile::detail::convertCodeset(strLocal, cfgfile::detail::localCodeset().c_str(), "UTF-8");
}
