#pragma once
// Internals of the in-memory profile store, kept apart from the public header so the unit
// tests, the fuzz targets and the operator reach them without exporting them. Everything here
// works on byte buffers and touches no file.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cfgfile::detail {

/// Content of more than this many bytes makes a line "other" (the original line buffer).
constexpr size_t kMaxContentBytes = 1023;

enum class LineKind
{
    Blank,  ///< no content (also comment-only lines)
    Header, ///< content "[...]"
    Key,    ///< content holds "="
    Other,
};

/// One line as the scanner sees it; positions are offsets into the buffer.
struct ScannedLine
{
    LineKind kind = LineKind::Blank;
    size_t start = 0;        ///< first byte of the line
    size_t contentBegin = 0; ///< content is [contentBegin, contentEnd)
    size_t contentEnd = 0;
    size_t commentPos = 0;   ///< where the blanks before a comment begin, else lineEnd
    size_t lineEnd = 0;      ///< before the break characters
    size_t next = 0;         ///< start of the next line
};

/// Scans the line that starts at pos (< size). Never reads past size.
ScannedLine scanLine(const char *data, size_t size, size_t pos);

bool isBlank(char c);
std::string_view trim(std::string_view text);

/// Folds ASCII a-z to A-Z (the only case-insensitivity names have).
std::string foldName(std::string_view name);
bool namesEqual(std::string_view a, std::string_view b);

/// Cuts "/*...*/" (or "/*" to the end) once, then every "//*...*/" from its first "/".
std::string removeBlockComments(std::string_view content);

/// Splits a key line's content (block comments removed) at its first "=" into trimmed key and
/// value; false if no "=" remains.
bool splitKeyLine(std::string_view content, std::string &key, std::string &value);

/// Whether a key line's content (block comments removed when it has any) names key; the
/// scratch strings spare an allocation per line in the common case.
bool keyMatches(std::string_view content, std::string_view key, std::string &scratchKey,
                std::string &scratchValue);

/// Header name of a header line's content: between the brackets, trimmed.
std::string_view headerName(std::string_view content);

/// Lookup table over a buffer: for every section name (folded; the first header of a name
/// only) and for the lines before the first header, the first value of every folded key.
/// Answers exactly what a scan from the start would answer.
class StoreIndex
{
public:
    void build(const std::string &bytes);
    void clear();
    /// Null if the section or key is absent; the value may be empty.
    const std::string *find(const char *section, const char *key) const;

private:
    using KeyMap = std::unordered_map<std::string, std::string>;
    std::unordered_map<std::string, KeyMap> m_sections;
    KeyMap m_noSection;
};

/// The value a scan from the start finds for (section, key); section null or "" means the lines
/// before the first header. True if found with a non-empty value. Same answers as StoreIndex.
bool scanValue(const std::string &bytes, const char *section, const char *key, std::string &value);

/// One store write applied to a buffer; section, key and value are file text (UTF-8), value
/// null deletes. Returns false (bytes unchanged) when there is nothing to write: a delete that
/// finds no key or section, an empty section or key, a name that could not be found again once
/// written, or a value with a line break. A value that would not read back unchanged through
/// the unquoted read (a ";" or "#" in it, blanks at its ends, enclosing quotes) is written in
/// quotes; every other value is written as is.
bool applyWrite(std::string &bytes, const std::string &section, const std::string &key, const char *value);

/// Where the first section of a name lies: its body runs from the line after its header up to
/// the next header (or the end of the buffer).
struct SectionSpan
{
    bool found = false;
    size_t bodyStart = 0;
    size_t bodyEnd = 0;
};

/// Pieces of applyWrite, so that a run of writes to one section scans only that section: an
/// edit never moves the section's header or any other section, it only moves bodyEnd.
bool writableArguments(const std::string &section, const std::string &key, const char *value);
SectionSpan locateSection(const std::string &bytes, const std::string &section);
/// scanValue restricted to a located section.
bool sectionValue(const std::string &bytes, const SectionSpan &span, const char *key, std::string &value);
/// Replace, insert or delete inside a located section; updates span.bodyEnd.
bool editSection(std::string &bytes, SectionSpan &span, const std::string &key, const char *value);
/// The write of a value into a section the buffer lacks: header and key line at the end.
bool appendSection(std::string &bytes, const std::string &section, const std::string &key, const char *value);

/// Copies value into out as the store's reads do (at most outSize - 1 bytes and a NUL).
void copyCut(const std::string &value, char *out, size_t outSize);

/// Removes one pair of enclosing quotes ('"' or '\'') from a NUL-terminated buffer in place.
void unquoteInPlace(char *text);

/// The store's held state, for the operator's single-write save.
bool storeIsLoaded();
const std::string &storeBytes();
/// Writes bytes to the remembered path atomically and holds them; false (nothing changed) if
/// nothing is loaded or the file cannot be written.
bool storeReplace(const std::string &bytes);

/// Code-set conversion with iconv, raising the store's error texts. Exposed so tests can use a
/// fixed code set independent of the process locale.
std::string convertCodeset(const std::string &text, const char *fromCode, const char *toCode);
/// The locale's code set; the C/POSIX locale's ASCII counts as UTF-8.
std::string localCodeset();

} // namespace cfgfile::detail
