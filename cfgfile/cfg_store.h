#pragma once
// In-memory profile store: holds one settings file (pyxcfg.ini) as raw bytes, answers lookups
// by section and key from that copy, and performs every change by rewriting the whole file
// and taking the new bytes as the held copy.
//
// File syntax as the store reads it:
// - a line ends at its first CR or LF; further CR/LF characters belong to the same break, up
//   to two break characters in all ("\r\n", "\n\r", "\r\r", "\n\n"); a NUL also ends a line;
// - outside quotes "#" or ";" starts a comment; a double quote toggles the double-quoted state
//   unless a single-quoted span is open, and the other way round; quotes stay in the content;
// - content longer than 1023 bytes makes a line "other": no lookup or write search sees it;
// - a header's content starts with "[" and ends with "]"; a key line's content holds "=";
// - names compare trimmed, ignoring the case of ASCII A-Z; the first section of a name and
//   the first matching key in it win; "/*...*/" and later "//*...*/" are cut out of key lines.
//
// Text in the file is UTF-8; the caller's text is in the locale's code set
// (nl_langinfo(CODESET) after setlocale). Reads return file bytes unconverted; writes convert
// key and value with CfgLocalToUtf8. The two conversions are the only functions of the
// system that throw (CfgConversionError).
//
// One process-wide store, not thread-safe: the tool uses it from its GUI thread only.

#include <cstddef>
#include <stdexcept>
#include <string>

#include "pyxcfg_api.h"

/// Raised by CfgUtf8ToLocal / CfgLocalToUtf8 (and so by CfgStoreWrite and the operator's
/// ReadFile/SaveFile). what() is one of "Invalid UTF-8 sequence.", "Error in conversion.",
/// "La falla!".
class PYXCFG_API CfgConversionError : public std::runtime_error
{
public:
    explicit CfgConversionError(const char *text);
};

/// Drops any held file, then reads the file at pszPath (shorter than 256 bytes) into memory.
/// Returns 1 on success, 0 if the path is too long or the file cannot be read.
PYXCFG_API int CfgStoreLoad(const char *pszPath);

/// Looks up key pszKey of section pszSection (null or "": the lines before the first header).
/// Returns 1 if found with a non-empty value: pszOut holds at most nOutSize - 1 bytes of it and
/// a NUL. Otherwise 0 and pszOut holds the default (cut the same way) or is empty.
PYXCFG_API int CfgStoreRead(const char *pszSection, const char *pszKey, char *pszOut, size_t nOutSize,
                            const char *pszDefault);

/// As CfgStoreRead; on success a value that starts and ends with the same quote character
/// (both '"' or both '\'') loses those two characters.
PYXCFG_API int CfgStoreReadUnquoted(const char *pszSection, const char *pszKey, char *pszOut, size_t nOutSize,
                                    const char *pszDefault);

/// Replaces, inserts, appends (with its section) or, for a null pszValue, deletes one key line,
/// then rewrites the file atomically and holds the new bytes.
/// - a replaced line keeps its trailing comment, the blanks before it and its break; the key is
///   written in the caller's spelling: "<key> = <value>";
/// - a new key goes after the last key line of the section as "<key> = <value> \n";
/// - a missing section is appended as "[<section>]\n<key> = <value>" (no break at the end);
/// - inserted or appended text always starts on a line of its own;
/// - a value that would not read back unchanged (";" or "#" in it, blanks at its ends,
///   enclosing quotes) is written in quotes.
/// Returns 1 if the file was rewritten; 0 if nothing is loaded, a delete found no key, the
/// section is null/empty, a name could not be found again once written, the value holds a
/// line break, or the file cannot be written (file and held bytes unchanged).
/// Throws CfgConversionError (before touching the file) if section, key or value do not convert.
PYXCFG_API int CfgStoreWrite(const char *pszSection, const char *pszKey, const char *pszValue);

/// Drops the held bytes; reads and writes fail until the next load.
PYXCFG_API void CfgStoreFree();

/// UTF-8 text (up to its first NUL) to the locale's code set. Throws CfgConversionError.
PYXCFG_API std::string CfgUtf8ToLocal(const std::string &strUtf8);

/// Text in the locale's code set (up to its first NUL) to UTF-8. Throws CfgConversionError.
PYXCFG_API std::string CfgLocalToUtf8(const std::string &strLocal);
