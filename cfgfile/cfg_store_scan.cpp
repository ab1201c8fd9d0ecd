// The store's line scanner, key-line splitting, lookup and the byte edit of one write.
// All of it is bounded by the buffer's size; a NUL is an ordinary line end.
#include <cstring>

#include "cfg_store_detail.h"

namespace cfgfile::detail {

namespace {
// Only CR and LF count as break characters; a NUL also ends a line but is handled apart, because
// it never pairs with a following break character.
bool isBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Scans the line at pos and moves pos past its break run; returns null once pos reaches the end,
// so callers loop until null. The pointer is the caller's own line object, overwritten by the next
// call.
const ScannedLine *nextLine(const std::string &bytes, size_t &pos, ScannedLine &line)
{
    if (pos >= bytes.size()) {
        return nullptr;
    }
    line = scanLine(bytes.data(), bytes.size(), pos);
    pos = line.next;
    return &line;
}

// A view of the line's trimmed content, comment excluded, taken without copying; it stays valid
// only while bytes is unchanged.
std::string_view contentOf(const std::string &bytes, const ScannedLine &line)
{
    return std::string_view(bytes.data() + line.contentBegin, line.contentEnd - line.contentBegin);
}

// Null and empty both select the lines before the first header.
bool hasSection(const char *section)
{
    return section != nullptr && section[0] != '\0';
}
} // namespace

// The same six characters as isspace in the C locale, fixed here so trimming never depends on the
// process locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns a view into text, so the result lives only as long as text does; all-blank text gives an
// empty view.
std::string_view trim(std::string_view text)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && isBlank(text[b])) {
        ++b;
    }
    while (e > b && isBlank(text[e - 1])) {
        --e;
    }
    return text.substr(b, e - b);
}

// Trims before folding, so " main " and "Main" both give "MAIN"; bytes outside a-z, UTF-8
// sequences included, pass unchanged. StoreIndex keys on these strings, so the rule must match
// namesEqual for the index to agree with a scan.
std::string foldName(std::string_view name)
{
    std::string folded(trim(name));
    for (char &c : folded) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return folded;
}

// Compares in place without building folded copies; the answer equals foldName(a) == foldName(b).
bool namesEqual(std::string_view a, std::string_view b)
{
    a = trim(a);
    b = trim(b);
    // Folding keeps one byte per byte, so different trimmed lengths can never compare equal.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') {
            x = static_cast<char>(x - 'a' + 'A');
        }
        if (y >= 'a' && y <= 'z') {
            y = static_cast<char>(y - 'a' + 'A');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

namespace {
/// The common line without quotes or comment characters, in one pass without state.
bool scanPlainLine(const char *data, size_t size, size_t pos, ScannedLine &line)
{
    size_t i = pos;
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n' || c == '\0') {
            break;
        }
        // Any quote or comment character hands the line to the quote-tracking loop in scanLine,
        // which rescans it from pos; nothing has been written into line yet.
        if (c == '"' || c == '\'' || c == '#' || c == ';') {
            return false;
        }
    }
    line.lineEnd = i;
    line.commentPos = i;
    if (i < size) {
        line.next = i + 1;
        // A break run takes at most one more CR or LF after the first, so "a\n\nb" is two lines
        // with no blank line between them, while "a\n\n\nb" has a blank line. A NUL takes no
        // partner.
        if (data[i] != '\0' && line.next < size && isBreak(data[line.next])) {
            ++line.next;
        }
    } else {
        line.next = size;
    }
    size_t b = pos;
    while (b < i && isBlank(data[b])) {
        ++b;
    }
    size_t e = i;
    while (e > b && isBlank(data[e - 1])) {
        --e;
    }
    line.contentBegin = b;
    line.contentEnd = e;
    const size_t length = e - b;
    if (length == 0) {
        line.kind = LineKind::Blank;
        // Empty content is placed at lineEnd, so contentOf gives an empty view there.
        line.contentBegin = line.contentEnd = i;
    } else if (length > kMaxContentBytes) {
        // The length limit is tested before the header and key tests, so a key line whose content
        // is 1024 bytes is invisible to lookups and writes.
        line.kind = LineKind::Other;
    } else if (data[b] == '[' && data[e - 1] == ']' && length >= 2) {
        line.kind = LineKind::Header;
    } else if (std::memchr(data + b, '=', length) != nullptr) {
        line.kind = LineKind::Key;
    } else {
        line.kind = LineKind::Other;
    }
    return true;
}
} // namespace

// Tries the stateless pass first and falls back to the quote-tracking loop only when a quote or
// comment character appears; both paths classify lines alike, and the index, lookups and edits all
// scan through here.
ScannedLine scanLine(const char *data, size_t size, size_t pos)
{
    ScannedLine line;
    line.start = pos;
    if (scanPlainLine(data, size, pos, line)) {
        return line;
    }
    bool inDouble = false;
    bool inSingle = false;
    size_t contentBegin = std::string_view::npos;
    size_t commentStart = std::string_view::npos;
    size_t i = pos;
    for (; i < size; ++i) {
        const char c = data[i];
        if (isBreak(c) || c == '\0') {
            break;
        }
        // Once a comment has started, the loop only looks for the line end; quotes inside the
        // comment toggle nothing.
        if (commentStart != std::string_view::npos) {
            continue;
        }
        // Inside single quotes a double quote is plain text and the other way round; an unclosed
        // quote runs to the line end and hides any later comment character.
        if (c == '"' && !inSingle) {
            inDouble = !inDouble;
        } else if (c == '\'' && !inDouble) {
            inSingle = !inSingle;
        } else if ((c == '#' || c == ';') && !inDouble && !inSingle) {
            commentStart = i;
            continue;
        }
        if (contentBegin == std::string_view::npos && !isBlank(c) && c != '"' && c != '\'' && c != '#' &&
            c != ';') {
            contentBegin = i;
        }
    }
    line.lineEnd = i;
    if (i < size) {
        // A break is one or two CR/LF characters in any mix; a NUL is a break of its own.
        line.next = i + 1;
        if (data[i] != '\0' && line.next < size && isBreak(data[line.next])) {
            ++line.next;
        }
    } else {
        line.next = size;
    }

    // commentPos backs up over the blanks before the comment character, so an edit that rewrites
    // text up to commentPos keeps those blanks with the comment.
    size_t commentPos = line.lineEnd;
    if (commentStart != std::string_view::npos) {
        commentPos = commentStart;
        while (commentPos > pos && isBlank(data[commentPos - 1])) {
            --commentPos;
        }
    }
    line.commentPos = commentPos;

    // A comment-only line such as "  ; note" is Blank, with its empty content placed at
    // commentPos.
    if (contentBegin == std::string_view::npos || contentBegin >= commentPos) {
        line.kind = LineKind::Blank;
        line.contentBegin = line.contentEnd = commentPos;
        return line;
    }
    size_t contentEnd = commentPos;
    while (contentEnd > contentBegin && isBlank(data[contentEnd - 1])) {
        --contentEnd;
    }
    line.contentBegin = contentBegin;
    line.contentEnd = contentEnd;
    const size_t length = contentEnd - contentBegin;
    // Same order as scanPlainLine: length limit, then header, then key.
    if (length > kMaxContentBytes) {
        line.kind = LineKind::Other;
    } else if (data[contentBegin] == '[' && data[contentEnd - 1] == ']' && length >= 2) {
        line.kind = LineKind::Header;
    } else if (std::memchr(data + contentBegin, '=', length) != nullptr) {
        line.kind = LineKind::Key;
    } else {
        line.kind = LineKind::Other;
    }
    return line;
}

std::string removeBlockComments(std::string_view content)
{
    std::string text(content);
    size_t at = text.find("/*");
    if (at == std::string::npos) {
        return text;
    }
    size_t end = text.find("*/", at + 2);
    text.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    // After the first block only "//*" opens another one.
    while ((at = text.find("//*", at)) != std::string::npos) {
        end = text.find("*/", at + 3);
        text.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    }
    return text;
}

bool keyMatches(std::string_view content, std::string_view key, std::string &scratchKey,
                std::string &scratchValue)
{
    if (content.find("/*") != std::string_view::npos) {
        return splitKeyLine(content, scratchKey, scratchValue) && namesEqual(scratchKey, key);
    }
    const size_t eq = content.find('=');
    return eq != std::string_view::npos && namesEqual(content.substr(0, eq), key);
}

// Splits at the first "=" left after comment removal, so "a = b = c" gives key "a" and value "b =
// c"; quotes stay in the value for the unquoted read to strip.
bool splitKeyLine(std::string_view content, std::string &key, std::string &value)
{
    const std::string cleaned = removeBlockComments(content);
    const size_t eq = cleaned.find('=');
    if (eq == std::string::npos) {
        return false;
    }
    const std::string_view view(cleaned);
    key.assign(trim(view.substr(0, eq)));
    value.assign(trim(view.substr(eq + 1)));
    return true;
}

// Expects a Header line's content, at least two bytes with brackets at both ends; "[ Main ]" gives
// "Main".
std::string_view headerName(std::string_view content)
{
    return trim(content.substr(1, content.size() - 2));
}

void StoreIndex::clear()
{
    m_sections.clear();
    m_noSection.clear();
}

// One pass that mirrors scanValue: keys before any header go to m_noSection, the first header of
// each name opens a map, and a repeated header sets current to null so that its keys are skipped.
void StoreIndex::build(const std::string &bytes)
{
    clear();
    KeyMap *current = &m_noSection;
    size_t pos = 0;
    ScannedLine line;
    std::string key;
    std::string value;
    while (nextLine(bytes, pos, line) != nullptr) {
        if (line.kind == LineKind::Header) {
            // Only the first section of a name is ever seen.
            auto inserted = m_sections.emplace(foldName(headerName(contentOf(bytes, line))), KeyMap());
            current = inserted.second ? &inserted.first->second : nullptr;
        } else if (line.kind == LineKind::Key && current != nullptr) {
            // An empty value is stored as well, so it still shadows later lines with the same key,
            // just as scanValue stops at the first match even when that match's value is empty.
            if (splitKeyLine(contentOf(bytes, line), key, value)) {
                current->emplace(foldName(key), value); // the first matching line wins
            }
        }
    }
}

// A missing section gives null; it never falls back to the keys before the first header.
const std::string *StoreIndex::find(const char *section, const char *key) const
{
    const KeyMap *keys = &m_noSection;
    if (hasSection(section)) {
        auto found = m_sections.find(foldName(section));
        if (found == m_sections.end()) {
            return nullptr;
        }
        keys = &found->second;
    }
    auto value = keys->find(foldName(key));
    return value == keys->end() ? nullptr : &value->second;
}

bool scanValue(const std::string &bytes, const char *section, const char *key, std::string &value)
{
    bool inSection = !hasSection(section);
    size_t pos = 0;
    ScannedLine line;
    std::string lineKey;
    std::string lineValue;
    while (nextLine(bytes, pos, line) != nullptr) {
        if (line.kind == LineKind::Header) {
            // Leaving the wanted section, or the lines before the first header, ends the search: a
            // later section of the same name is never read, as in StoreIndex::build.
            if (inSection) {
                return false;
            }
            inSection = namesEqual(headerName(contentOf(bytes, line)), section);
        } else if (line.kind == LineKind::Key && inSection) {
            // keyMatches filters cheaply; splitKeyLine then extracts the value, and only for the
            // matching line.
            if (keyMatches(contentOf(bytes, line), key, lineKey, lineValue) &&
                splitKeyLine(contentOf(bytes, line), lineKey, lineValue)) {
                // The first matching line decides even when its value is empty; later duplicates
                // are never consulted.
                if (lineValue.empty()) {
                    return false;
                }
                value = lineValue;
                return true;
            }
        }
    }
    return false;
}

namespace {
// Text inserted at pos starts on a line of its own: a break is added unless pos starts a line.
void appendLineStart(std::string &out, const std::string &bytes, size_t pos)
{
    if (pos > 0 && !isBreak(bytes[pos - 1])) {
        out += '\n';
    }
}

bool hasBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

/// What the unquoted read returns for the value of a key line (key, " = ", text, tail).
bool readsBack(const std::string &key, const std::string &text, std::string_view tail, const std::string &value)
{
    std::string line = key + " = " + text;
    line.append(tail.data(), tail.size());
    const ScannedLine scanned = scanLine(line.data(), line.size(), 0);
    std::string readKey;
    std::string readValue;
    if (scanned.kind != LineKind::Key ||
        !splitKeyLine(std::string_view(line).substr(scanned.contentBegin, scanned.contentEnd - scanned.contentBegin),
                      readKey, readValue) ||
        !namesEqual(readKey, key)) {
        return false;
    }
    // A NUL inside the string's own size lets unquoteInPlace write its shorter terminator within
    // bounds through data(); strcmp then compares up to that NUL.
    readValue.push_back('\0');
    unquoteInPlace(readValue.data());
    return std::strcmp(readValue.c_str(), value.c_str()) == 0;
}

/// The value as written: as is when it reads back unchanged (the normal case), else enclosed
/// in double or single quotes, so that a ";" or "#" in it, blanks at its ends or quotes around
/// it survive a save. A value no form preserves is written as is.
std::string encodeValue(const std::string &key, const std::string &value, std::string_view tail)
{
    if (readsBack(key, value, tail, value)) {
        return value;
    }
    for (const char quote : {'"', '\''}) {
        const std::string quoted = quote + value + quote;
        if (readsBack(key, quoted, tail, value)) {
            return quoted;
        }
    }
    return value;
}

/// A name that would not be found again once written (line breaks, a key with "=" or a
/// comment character, ...) is refused rather than written.
bool writableNames(const std::string &section, const std::string &key)
{
    if (hasBreak(section) || hasBreak(key) || key.find('=') != std::string::npos) {
        return false;
    }
    const std::string header = "[" + section + "]";
    const ScannedLine scanned = scanLine(header.data(), header.size(), 0);
    if (scanned.kind != LineKind::Header ||
        !namesEqual(headerName(std::string_view(header).substr(scanned.contentBegin,
                                                              scanned.contentEnd - scanned.contentBegin)),
                    section)) {
        return false;
    }
    return readsBack(key, "1", std::string_view(), "1");
}
} // namespace

// Runs before any scan of the buffer, so a refused write leaves bytes untouched; a null value (a
// delete) skips the break check.
bool writableArguments(const std::string &section, const std::string &key, const char *value)
{
    return !section.empty() && !key.empty() && writableNames(section, key) &&
           (value == nullptr || !hasBreak(value));
}

// The body ends at the start of the next header's line, so it includes the break run of its own
// last line; with no later header it runs to the end of the buffer. Only the first header of a
// name is taken, as in the index.
SectionSpan locateSection(const std::string &bytes, const std::string &section)
{
    SectionSpan span;
    size_t pos = 0;
    ScannedLine line;
    while (nextLine(bytes, pos, line) != nullptr) {
        if (line.kind != LineKind::Header) {
            continue;
        }
        // The first header after the found one closes the body, whatever its name.
        if (span.found) {
            span.bodyEnd = line.start;
            return span;
        }
        if (namesEqual(headerName(contentOf(bytes, line)), section)) {
            span.found = true;
            span.bodyStart = line.next;
        }
    }
    span.bodyEnd = bytes.size();
    return span;
}

bool sectionValue(const std::string &bytes, const SectionSpan &span, const char *key, std::string &value)
{
    if (!span.found) {
        return false;
    }
    ScannedLine line;
    std::string lineKey;
    std::string lineValue;
    // A body never holds a header, and it ends where its last break run ends, so scanning up to
    // bodyEnd sees exactly the lines a scan of the whole file sees.
    for (size_t pos = span.bodyStart; pos < span.bodyEnd; pos = line.next) {
        // Passing bodyEnd as the size stops the last line at the body's end; it cannot run into
        // the next header, whose line starts exactly at bodyEnd.
        line = scanLine(bytes.data(), span.bodyEnd, pos);
        if (line.kind == LineKind::Key && keyMatches(contentOf(bytes, line), key, lineKey, lineValue) &&
            splitKeyLine(contentOf(bytes, line), lineKey, lineValue)) {
            if (lineValue.empty()) {
                return false;
            }
            value = lineValue;
            return true;
        }
    }
    return false;
}

// One pass finds the first matching key line and, failing that, the point after the body's last
// key line (bodyStart if there is none), so a new key lands beside its siblings rather than after
// trailing blank or comment lines.
bool editSection(std::string &bytes, SectionSpan &span, const std::string &key, const char *value)
{
    if (!span.found) {
        return false;
    }
    size_t insertAt = span.bodyStart;
    bool matched = false;
    ScannedLine match;
    ScannedLine line;
    std::string lineKey;
    std::string lineValue;
    for (size_t pos = span.bodyStart; pos < span.bodyEnd; pos = line.next) {
        line = scanLine(bytes.data(), span.bodyEnd, pos);
        if (line.kind != LineKind::Key) {
            continue;
        }
        insertAt = line.next;
        if (keyMatches(contentOf(bytes, line), key, lineKey, lineValue)) {
            match = line;
            matched = true;
            break; // the insertion point only matters when no line matches
        }
    }

    // Edits stay inside the body: the headers around it keep their places, only bodyEnd moves.
    const size_t oldSize = bytes.size();
    if (matched && value != nullptr) {
        // The trailing comment, the blanks before it and the old break survive.
        const std::string text =
            key + " = " +
            encodeValue(key, value, std::string_view(bytes).substr(match.commentPos, match.lineEnd - match.commentPos));
        // Only [start, commentPos) is replaced: "Old = 1  ; note\r\n" written as key "old" with
        // value 2 becomes "old = 2  ; note\r\n".
        bytes.replace(match.start, match.commentPos - match.start, text);
    } else if (matched) {
        // A delete removes the whole line with its break run, so no blank line is left behind.
        bytes.erase(match.start, match.next - match.start);
    } else if (value != nullptr) {
        std::string text;
        appendLineStart(text, bytes, insertAt);
        text += key;
        text += " = ";
        // The tail " " is the blank written before the new line's break, so the value is checked
        // against the line as it will stand.
        text += encodeValue(key, value, " ");
        text += " \n";
        bytes.insert(insertAt, text);
    } else {
        return false;
    }
    // Computed as (bodyEnd + new size) - old size, so a shrinking edit never goes below zero:
    // deleting a 6-byte line from a body that ends at 40 gives 34.
    span.bodyEnd = span.bodyEnd + bytes.size() - oldSize;
    return true;
}

// Deleting from a missing section has nothing to remove and fails. Otherwise the header and key
// line are appended without a final break, so encodeValue gets an empty tail.
bool appendSection(std::string &bytes, const std::string &section, const std::string &key, const char *value)
{
    if (value == nullptr) {
        return false;
    }
    std::string text;
    appendLineStart(text, bytes, bytes.size());
    text += '[';
    text += section;
    text += "]\n";
    text += key;
    text += " = ";
    text += encodeValue(key, value, std::string_view());
    bytes += text;
    return true;
}

// Validation comes first, and each later step changes bytes only when it succeeds, so a false
// return leaves bytes as they were.
bool applyWrite(std::string &bytes, const std::string &section, const std::string &key, const char *value)
{
    if (!writableArguments(section, key, value)) {
        return false;
    }
    SectionSpan span = locateSection(bytes, section);
    return span.found ? editSection(bytes, span, key, value) : appendSection(bytes, section, key, value);
}

// Example: "abcdef" with outSize 4 gives "abc" and a NUL; outSize 1 gives an empty string.
void copyCut(const std::string &value, char *out, size_t outSize)
{
    if (out == nullptr || outSize == 0) {
        return;
    }
    // The value may hold no NUL (a NUL ends its line), so a plain cut is enough.
    const size_t n = value.size() < outSize - 1 ? value.size() : outSize - 1;
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
}

// Strips one pair only: "\"\"x\"\"" becomes "\"x\"". A single quote character and mismatched ends
// such as 'x" stay as they are. The memmove shifts the n - 2 inner bytes left by one.
void unquoteInPlace(char *text)
{
    const size_t n = std::strlen(text);
    if (n >= 2 && (text[0] == '"' || text[0] == '\'') && text[n - 1] == text[0]) {
        std::memmove(text, text + 1, n - 2);
        text[n - 2] = '\0';
    }
}

} // namespace cfgfile::detail
