/*
 * Converts texts between UTF-8 and the output code set named by HUX_OUTPUT_CODESET, with GBK as
 * the default. Both public directions first pass the text through unchanged when it is pure ASCII
 * or when the code set name normalizes to UTF8. Otherwise they use a thread_local Converter for
 * that direction, which wraps one iconv descriptor and turns each character it cannot convert into
 * '?'. When iconv does not know the code set, the text is passed through as it came.
 */
#include "codeset.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

namespace platform {
namespace {

const std::string &codesetName()
{
    // The lambda runs once, at the first call from any thread. A variable that is set but empty
    // counts as unset, so the result is "GBK".
    static const std::string name = [] {
        const char *env = std::getenv("HUX_OUTPUT_CODESET");
        return std::string(env != nullptr && env[0] != '\0' ? env : "GBK");
    }();
    return name;
}

// Drops '-' and '_' and upper-cases ASCII letters, so "utf-8", "UTF_8" and "Utf8" all match.
bool sameAsUtf8(const std::string &name)
{
    std::string n;
    for (char c : name)
    {
        if (c != '-' && c != '_')
        {
            n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
    }
    return n == "UTF8";
}

bool isAscii(const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
        {
            return false;
        }
    }
    return true;
}

// Length of the UTF-8 sequence that starts with byte c (1 for a stray byte).
size_t utf8SeqLen(unsigned char c)
{
    // Examples: 0xF0 gives 4, 0xE4 gives 3, 0xC3 gives 2. 0xF8 to 0xFF and continuation bytes 0x80
    // to 0xBF give 1.
    if (c >= 0xF0 && c < 0xF8)
    {
        return 4;
    }
    if (c >= 0xE0)
    {
        return c < 0xF0 ? 3 : 1;
    }
    if (c >= 0xC0)
    {
        return 2;
    }
    return 1;
}

// One converter per thread and direction: iconv descriptors keep shift state and must
// not be shared, and opening one costs far more than a log line.
class Converter
{
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from))
    {
    }
    ~Converter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
        {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // False when the code set is unknown to iconv.
    bool convert(const char *text, size_t length, std::string &out, bool fromUtf8)
    {
        out.clear();
        if (m_cd == reinterpret_cast<iconv_t>(-1))
        {
            return false;
        }
        // The descriptor is reused across calls on the same thread, so its shift state is reset
        // before each text.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char *in = const_cast<char *>(text);
        size_t inLeft = length;
        char buf[1024];
        while (inLeft > 0)
        {
            char *o = buf;
            size_t oLeft = sizeof(buf);
            size_t r = iconv(m_cd, &in, &inLeft, &o, &oLeft);
            // Whatever iconv wrote before stopping is kept before the error is examined.
            out.append(buf, static_cast<size_t>(o - buf));
            if (r == static_cast<size_t>(-1))
            {
                if (errno == E2BIG)
                {
                    // E2BIG only means the 1024-byte buffer is full; the loop drains it and
                    // continues from the same input position.
                    continue;
                }
                // EILSEQ or EINVAL: one unconvertible character becomes '?'.
                out += '?';
                // From UTF-8 the lead byte takes its continuation bytes along, but never
                // a byte that starts the next character.
                size_t skip = 1;
                const size_t seq = fromUtf8 ? utf8SeqLen(static_cast<unsigned char>(*in)) : 1;
                // Example: the bytes E4 41 start a 3-byte sequence, but 0x41 is not a continuation
                // byte, so skip stays 1 and 'A' is converted normally.
                while (skip < seq && skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80)
                {
                    ++skip;
                }
                in += skip;
                inLeft -= skip;
                // Clears any partial shift state left by the failed character before resuming.
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        char *o = buf;
        size_t oLeft = sizeof(buf);
        // A call with null input flushes any closing shift sequence into the buffer.
        iconv(m_cd, nullptr, nullptr, &o, &oLeft);
        out.append(buf, static_cast<size_t>(o - buf));
        return true;
    }

private:
    iconv_t m_cd;
};

} // namespace

const char *outputCodeset()
{
    return codesetName().c_str();
}

void toOutputCodeset(const char *text, size_t length, std::string &out)
{
    if (text == nullptr)
    {
        out.clear();
        return;
    }
    if (isAscii(text, length) || sameAsUtf8(codesetName()))
    {
        out.assign(text, length);
        return;
    }
    // Each thread opens its descriptor on its first non-ASCII call and keeps it for the thread's
    // lifetime.
    thread_local Converter conv(codesetName().c_str(), "UTF-8");
    // This fails only when iconv_open failed; the original bytes are then returned unchanged.
    if (!conv.convert(text, length, out, true))
    {
        out.assign(text, length);
    }
}

std::string toOutputCodeset(const char *text, size_t length)
{
    std::string out;
    toOutputCodeset(text, length, out);
    return out;
}

std::string fromOutputCodeset(const char *text, size_t length)
{
    if (text == nullptr)
    {
        return std::string();
    }
    if (isAscii(text, length) || sameAsUtf8(codesetName()))
    {
        return std::string(text, length);
    }
    thread_local Converter conv("UTF-8", codesetName().c_str());
    std::string out;
    // With fromUtf8 false, each unconvertible byte of the source becomes its own '?'.
    if (!conv.convert(text, length, out, false))
    {
        out.assign(text, length);
    }
    return out;
}

} // namespace platform
