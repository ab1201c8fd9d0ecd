// Exported profile functions. Lines are read with fgets into a 1024-byte buffer exactly as the
// library always did, so a line longer than 1023 bytes continues as a line of its own and a NUL
// ends a line's text. Writes compute the new content in memory and replace the file atomically
// instead of editing it in place and truncating it afterwards.
#include "pyxcfg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_util.h"

namespace {

// Size of every fgets buffer: at most 1023 bytes of a line are read per call, and the rest of that
// line is read as a further line.
constexpr size_t kLineBufferBytes = 1024;
// Longest section or key name accepted; in findKey it also bounds the part before "=", and a
// longer one ends the search with Aborted.
constexpr size_t kMaxNameChars = 50;
// Longest value SetRegKeyString writes; a longer value fails before the file is opened.
constexpr size_t kMaxValueChars = 255;
// GetRegKeyInt2 reads the value into a buffer of this size, so a longer value is cut to 255 bytes
// before atoi.
constexpr size_t kIntBufferBytes = 256;
// Key holding the number of "Entry<i>" keys that GetRegKeyStringTable reads.
const char kEntryNumKey[] = "EntryNum";

// Process-wide on purpose: a block comment left open by one search is still open for the next,
// which is how files with a trailing "/*" have always been read.
bool g_inBlockComment = false;

bool isBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

/// Cuts the first "\r\n" (else "\n") and what follows, trims blanks and tabs; in place.
char *cleanLine(char *line)
{
    // Looking for "\r\n" first keeps a Windows line end from leaving a "\r" behind; Trim removes
    // only blanks and tabs, so a "\r" elsewhere stays.
    char *cut = std::strstr(line, "\r\n");
    if (cut == nullptr) {
        cut = std::strchr(line, '\n');
    }
    if (cut != nullptr) {
        *cut = '\0';
    }
    Trim(line);
    return line;
}

bool startsWith(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Trim only moves a NUL into the buffer, so the resize is what shortens the string: without it "
// Key " would stay six characters long and never equal "KEY".
std::string upperTrimmed(const char *text)
{
    std::string copy(text);
    Trim(copy.data());
    copy.resize(std::strlen(copy.c_str()));
    StrUpper(copy.data());
    return copy;
}

/// Header name of a trimmed line, or false if the line is no header.
bool headerName(const char *line, std::string &name)
{
    // Example: "[ net ]" has n = 7 and its inner " net " becomes "NET"; "[]" with n = 2 is no
    // header.
    const size_t n = std::strlen(line);
    if (n < 3 || line[0] != '[' || line[n - 1] != ']') {
        return false;
    }
    name.assign(line + 1, n - 2);
    name = upperTrimmed(name.c_str());
    return true;
}

/// Positions the stream at the body of the first section of that name; false if none.
bool locateSection(FILE *stream, const char *section, long &bodyPos)
{
    // A name over 50 characters is treated as absent without reading the file.
    if (std::strlen(section) > kMaxNameChars) {
        return false;
    }
    const std::string wanted = upperTrimmed(section);
    // The search starts from the file's beginning whatever the stream position was, and the first
    // matching header wins; later sections of the same name are never reached.
    std::rewind(stream);
    char line[kLineBufferBytes];
    std::string name;
    while (std::fgets(line, sizeof(line), stream) != nullptr) {
        if (headerName(cleanLine(line), name) && name == wanted) {
            // After fgets the position is the start of the line after the header, where findKey
            // begins; a failing ftell gives -1 and counts as not found.
            bodyPos = std::ftell(stream);
            return bodyPos >= 0;
        }
    }
    return false;
}

// Outcome of findKey: key line found, a line starting with "[" ended the section, end of file, or
// a name part that is too long.
enum class KeySearch
{
    Found,
    NextHeader,
    EndOfFile,
    Aborted,
};

// Byte offsets of the matched key line, so SetRegKeyString can cut it out or replace it; value is
// the trimmed text after the first "=". For NextHeader only start is set.
struct KeyLine
{
    long start = 0; ///< first byte of the line
    long end = 0;   ///< start of the next line
    std::string value;
};

// Reads line by line from bodyPos; a failed seek is reported as EndOfFile.
KeySearch findKey(FILE *stream, long bodyPos, const char *key, KeyLine &found)
{
    if (std::fseek(stream, bodyPos, SEEK_SET) != 0) {
        return KeySearch::EndOfFile;
    }
    const std::string wanted = upperTrimmed(key);
    char line[kLineBufferBytes];
    for (;;) {
        // start and end bracket exactly the bytes fgets consumed, line end included, so the same
        // range can be cut from the whole-file copy.
        const long start = std::ftell(stream);
        if (std::fgets(line, sizeof(line), stream) == nullptr) {
            return KeySearch::EndOfFile;
        }
        const long end = std::ftell(stream);
        char *text = cleanLine(line);
        // Checked before the comment state, so a line starting with "[" ends the section even
        // inside a block comment, and the comment then stays open.
        if (text[0] == '[') {
            found.start = start;
            return KeySearch::NextHeader;
        }
        if (g_inBlockComment) {
            if (std::strstr(text, "*/") != nullptr) {
                g_inBlockComment = false;
            }
            continue;
        }
        if (startsWith(text, "/*")) {
            if (std::strstr(text, "*/") == nullptr) {
                g_inBlockComment = true;
            }
            continue;
        }
        if (text[0] == '\0' || text[0] == ';' || text[0] == '#' || startsWith(text, "//") || startsWith(text, "--")) {
            continue;
        }
        // Only the first "=" splits name from value, so a value may itself contain "=".
        char *equal = std::strchr(text, '=');
        if (equal == nullptr) {
            continue;
        }
        // The name part, measured from the line's first byte, may be at most 50 bytes; a longer
        // one prints a diagnostic line and stops the search instead of skipping that line.
        if (static_cast<size_t>(equal - text) > kMaxNameChars) {
            std::printf("lpszEqualPos - achRow :%d,lpszEqualPos :%x,achRow :%x ,achRow:%s,*lpszEqualPos :%c\n",
                        static_cast<int>(equal - text), static_cast<unsigned>(reinterpret_cast<uintptr_t>(equal)),
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(text)), text, *equal);
            return KeySearch::Aborted;
        }
        *equal = '\0';
        // Names compare trimmed and upper-cased, so "  host " in the file matches the key "HOST".
        if (upperTrimmed(text) == wanted) {
            std::string value(equal + 1);
            Trim(value.data());
            // Same resize as in upperTrimmed, so the value's length shrinks to the trimmed text.
            value.resize(std::strlen(value.c_str()));
            found.start = start;
            found.end = end;
            found.value = value;
            return KeySearch::Found;
        }
    }
}

// Copies at most size - 1 bytes and always ends with a NUL; for example size 4 and "hello" give
// "hel". A size of 0 leaves the buffer untouched.
void copyBounded(char *out, uint32_t size, const char *text)
{
    if (size == 0) {
        return;
    }
    std::strncpy(out, text, size - 1);
    out[size - 1] = '\0';
}

/// Text inserted at pos starts on a line of its own.
void appendLineStart(std::string &out, const std::string &bytes, size_t pos)
{
    // Example: a file ending in "k=1" without a line end gets "\r\n" before an appended key, so
    // the new key does not join the last line.
    if (pos > 0 && bytes[pos - 1] != '\n') {
        out += "\r\n";
    }
}

} // namespace

extern "C" {

// Returns 1 only for a found key with a non-empty value; after the default copy, every failure
// leaves the default (or, for a null default, the earlier content) in the buffer.
int GetRegKeyString2(FILE *stream, const char *lpszSectionName, const char *lpszKeyName, const char *lpszDefault,
                     char *lpszReturnedString, uint32_t dwSize)
{
    if (stream == nullptr || lpszSectionName == nullptr || lpszKeyName == nullptr || lpszReturnedString == nullptr) {
        return 0;
    }
    // The default is copied before the key's length is checked, so an over-long key still leaves
    // the default in the buffer.
    if (lpszDefault != nullptr) {
        copyBounded(lpszReturnedString, dwSize, lpszDefault);
    }
    if (std::strlen(lpszKeyName) > kMaxNameChars) {
        return 0;
    }
    long bodyPos = 0;
    if (!locateSection(stream, lpszSectionName, bodyPos)) {
        return 0;
    }
    KeyLine line;
    // An empty value counts as not found, so a line written as "k =" reads as the default.
    if (findKey(stream, bodyPos, lpszKeyName, line) != KeySearch::Found || line.value.empty()) {
        return 0;
    }
    copyBounded(lpszReturnedString, dwSize, line.value.c_str());
    return 1;
}

int GetRegKeyString(const char *lpszProfileName, const char *lpszSectionName, const char *lpszKeyName,
                    const char *lpszDefault, char *lpszReturnedString, uint32_t dwSize)
{
    if (lpszProfileName == nullptr) {
        return 0;
    }
    // Binary mode keeps ftell positions equal to byte offsets.
    FILE *stream = std::fopen(lpszProfileName, "rb");
    if (stream == nullptr) {
        return 0;
    }
    const int found =
        GetRegKeyString2(stream, lpszSectionName, lpszKeyName, lpszDefault, lpszReturnedString, dwSize);
    std::fclose(stream);
    return found;
}

int GetRegKeyInt2(FILE *stream, const char *lpszSectionName, const char *lpszKeyName, int nDefault, int *pnValue)
{
    if (pnValue == nullptr) {
        return 0;
    }
    *pnValue = nDefault;
    char value[kIntBufferBytes];
    // No default is passed because *pnValue already holds it; the local buffer is only used after
    // a return of 1.
    if (GetRegKeyString2(stream, lpszSectionName, lpszKeyName, nullptr, value, sizeof(value)) != 1) {
        return 0;
    }
    *pnValue = std::atoi(value);
    return 1;
}

int GetRegKeyInt(const char *lpszProfileName, const char *lpszSectionName, const char *lpszKeyName, int nDefault,
                 int *pnValue)
{
    if (pnValue == nullptr) {
        return 0;
    }
    *pnValue = nDefault;
    if (lpszProfileName == nullptr) {
        return 0;
    }
    FILE *stream = std::fopen(lpszProfileName, "rb");
    if (stream == nullptr) {
        return 0;
    }
    const int found = GetRegKeyInt2(stream, lpszSectionName, lpszKeyName, nDefault, pnValue);
    std::fclose(stream);
    return found;
}

// Every Entry<i> is looked up with its own open and scan of the file, so n entries cost n + 1
// reads of the file.
int GetRegKeyStringTable(const char *lpszProfileName, const char *lpszSectionName, const char *lpszDefault,
                         char *const *lpszEntryArray, uint32_t *pdwEntryNum, uint32_t dwBufSize)
{
    if (lpszEntryArray == nullptr || pdwEntryNum == nullptr) {
        return 0;
    }
    const uint32_t capacity = *pdwEntryNum;
    if (lpszDefault != nullptr) {
        // The default goes into all capacity buffers, even those beyond the number that will be
        // filled.
        for (uint32_t i = 0; i < capacity; ++i) {
            copyBounded(lpszEntryArray[i], dwBufSize, lpszDefault);
        }
    }
    int entryNum = 1;
    // A missing or empty EntryNum sets the count to 0 and returns 0.
    if (GetRegKeyInt(lpszProfileName, lpszSectionName, kEntryNumKey, 1, &entryNum) != 1) {
        *pdwEntryNum = 0;
        return 0;
    }
    // A negative count reads nothing. Example: EntryNum 5 and capacity 3 read Entry0 to Entry2; if
    // Entry1 is missing, Entry2 lands in buffer 1 and the count returned is 2.
    const uint32_t wanted = entryNum < 0 ? 0 : static_cast<uint32_t>(entryNum);
    const uint32_t n = wanted < capacity ? wanted : capacity;
    uint32_t filled = 0;
    char key[32];
    for (uint32_t i = 0; i < n; ++i) {
        // Names are "Entry0", "Entry1" and so on, decimal and counting from 0.
        std::snprintf(key, sizeof(key), "%s%u", "Entry", i);
        if (GetRegKeyString(lpszProfileName, lpszSectionName, key, nullptr, lpszEntryArray[filled], dwBufSize) ==
            1) {
            ++filled; // missing or empty entries use up no buffer
        }
    }
    *pdwEntryNum = filled;
    return 1;
}

// The file is first scanned through stdio to get the line offsets, closed, then read whole and
// rebuilt in memory; binary-mode offsets index the read bytes directly.
int SetRegKeyString(const char *lpszProfileName, const char *lpszSectionName, const char *lpszKeyName,
                    const char *lpszValue)
{
    if (lpszProfileName == nullptr || lpszSectionName == nullptr || lpszKeyName == nullptr) {
        return 0;
    }
    if (std::strlen(lpszSectionName) > kMaxNameChars || std::strlen(lpszKeyName) > kMaxNameChars ||
        (lpszValue != nullptr && std::strlen(lpszValue) > kMaxValueChars)) {
        return 0;
    }
    FILE *stream = std::fopen(lpszProfileName, "rb+"); // the file must exist and be writable
    if (stream == nullptr) {
        return 0;
    }
    long bodyPos = 0;
    const bool sectionFound = locateSection(stream, lpszSectionName, bodyPos);
    KeyLine line;
    // Without the section there is no body to search; EndOfFile then marks the append case.
    const KeySearch search = sectionFound ? findKey(stream, bodyPos, lpszKeyName, line) : KeySearch::EndOfFile;
    std::fclose(stream);
    if (search == KeySearch::Aborted || (lpszValue == nullptr && search != KeySearch::Found)) {
        // Nothing to change; unlike the in-place editor, a delete in a missing section does not
        // leave an empty header behind.
        return 0;
    }
    std::string bytes;
    // The offsets from the scan assume the file did not change between that scan and this read.
    if (!cfgfile::detail::readWholeFile(lpszProfileName, bytes)) {
        return 0;
    }
    std::string keyLine;
    if (lpszValue != nullptr) {
        // For a delete keyLine stays empty, so the found line is cut out with nothing in its
        // place.
        keyLine = std::string(lpszKeyName) + " = " + lpszValue + "\r\n";
    }
    std::string out;
    if (!sectionFound) {
        // Example: setting k to v in section S of a file without [S] appends "\r\n[S]\r\nk =
        // v\r\n" to the old bytes.
        out = bytes + "\r\n[" + lpszSectionName + "]\r\n" + keyLine;
    } else if (search == KeySearch::Found) {
        out.assign(bytes, 0, static_cast<size_t>(line.start));
        out += keyLine; // empty for a delete
        out.append(bytes, static_cast<size_t>(line.end), std::string::npos);
    } else {
        // When another header follows the section, the new key goes directly after the section's
        // own header line (bodyPos); when the section runs to the end of file, it goes at the end.
        const size_t at = search == KeySearch::NextHeader ? static_cast<size_t>(bodyPos) : bytes.size();
        out.assign(bytes, 0, at);
        appendLineStart(out, bytes, at);
        out += keyLine;
        out.append(bytes, at, std::string::npos);
    }
    // 1 only when the atomic rewrite succeeded; on failure the old file stays as it was.
    return cfgfile::detail::writeFileAtomically(lpszProfileName, out) ? 1 : 0;
}

int SetRegKeyInt(const char *lpszProfileName, const char *lpszSectionName, const char *lpszKeyName, int nValue)
{
    char value[16];
    // 16 bytes hold any 32-bit int in "%d", for example "-2147483648" and its NUL.
    std::snprintf(value, sizeof(value), "%d", nValue);
    return SetRegKeyString(lpszProfileName, lpszSectionName, lpszKeyName, value);
}

int DeleteRegKey(const char *lpszProfileName, const char *lpszSectionName, const char *lpszKeyName)
{
    return SetRegKeyString(lpszProfileName, lpszSectionName, lpszKeyName, nullptr);
}

// The trimmed text is shifted to the buffer's start with memmove because source and destination
// overlap; for example "\t a b \t" becomes "a b".
void Trim(char *lpszString)
{
    if (lpszString == nullptr) {
        std::printf("trim parm == NULL\n");
        return;
    }
    char *begin = lpszString;
    while (isBlankOrTab(*begin)) {
        ++begin;
    }
    size_t n = std::strlen(begin);
    while (n > 0 && isBlankOrTab(begin[n - 1])) {
        --n;
    }
    std::memmove(lpszString, begin, n);
    lpszString[n] = '\0';
}

// Returns the number of characters walked, not the number changed.
int StrUpper(char *lpszString)
{
    if (lpszString == nullptr) {
        return 0;
    }
    int n = 0;
    for (char *p = lpszString; *p != '\0'; ++p, ++n) {
        if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<char>(*p - 'a' + 'A');
        }
    }
    return n;
}

int StrLower(char *lpszString)
{
    if (lpszString == nullptr) {
        return 0;
    }
    int n = 0;
    for (char *p = lpszString; *p != '\0'; ++p, ++n) {
        if (*p >= 'A' && *p <= 'Z') {
            *p = static_cast<char>(*p - 'A' + 'a');
        }
    }
    return n;
}

int IsValidTime(uint16_t wYear, uint8_t byMonth, uint8_t byDay, uint8_t byHour, uint8_t byMinute, uint8_t bySecond)
{
    // The year is not range-checked; the day's upper bound depends on the month below.
    if (byMonth < 1 || byMonth > 12 || byHour > 23 || byMinute > 59 || bySecond > 59 || byDay < 1) {
        return 0;
    }
    unsigned days = 31;
    if (byMonth == 4 || byMonth == 6 || byMonth == 9 || byMonth == 11) {
        days = 30;
    } else if (byMonth == 2) {
        // Example: 2000 is a leap year (divisible by 400), 1900 is not (divisible by 100 only),
        // 2024 is.
        const bool leap = (wYear % 400 == 0) || (wYear % 4 == 0 && wYear % 100 != 0);
        days = leap ? 29 : 28;
    }
    return byDay <= days ? 1 : 0;
}

const char *GetVorodiVersion(void)
{
    // One static buffer, rewritten on each call, so every caller gets the same pointer.
    static char version[128];
    // The build's real word size: the library was only ever built for 32 bits before.
    std::snprintf(version, sizeof(version), "vorodi %s Compiled at %s %s for %ubit", "4.0", __DATE__, __TIME__,
                  static_cast<unsigned>(sizeof(void *) * 8));
    return version;
}

} // extern "C"
