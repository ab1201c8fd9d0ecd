#pragma once
// Exported profile functions: read and write single values of INI-style files directly on
// disk, one call per value, plus a few string and time helpers. Each call opens, scans and
// closes the file; nothing is cached between calls except the block-comment flag below.
//
// File rules (they differ from the in-memory store of cfg_store.h):
// - bytes only, no code-set conversion; case folding touches ASCII letters only;
// - lines are read 1023 bytes at a time (a longer line continues as a line of its own), cut
//   at the first "\r\n" (else "\n") and trimmed of blanks and tabs;
// - a header is a trimmed line of at least 3 characters "[...]"; section and key names
//   compare trimmed and upper-cased, and may have at most 50 characters;
// - inside a section body, empty lines, lines starting with ";", "//", "--" or "#", lines
//   without "=" and block comments ("/*" at the start of a line up to the first line holding
//   "*/") are skipped; the in-comment flag is process-wide and survives between calls;
// - written key lines are "<key> = <value>\r\n", new sections "\r\n[<section>]\r\n".
//
// Every rewrite goes to a temporary file in the same folder that is flushed and renamed over
// the old file, so a crash leaves either the old or the new file.
//
// Not thread-safe (shared block-comment flag, static version text).
// Results: 1 for success, 0 for failure, unless stated.

#include <cstdint>
#include <cstdio>

#include "pyxcfg_api.h"

extern "C" {

/// Reads an integer (atoi of the value). *pnValue is set to nDefault before the file is opened.
/// Returns 1 if the key was found with a non-empty value.
PYXCFG_API int GetRegKeyInt(const char *lpszProfileName, const char *lpszSectionName, const char *lpszKeyName,
                            int nDefault, int *pnValue);

/// As GetRegKeyInt on a file the caller opened for reading; the handle stays open.
PYXCFG_API int GetRegKeyInt2(FILE *stream, const char *lpszSectionName, const char *lpszKeyName, int nDefault,
                             int *pnValue);

/// Reads a value into lpszReturnedString (at most dwSize - 1 bytes and a NUL). A non-null
/// default is copied into the buffer first; when the file cannot be opened the call fails
/// before that and the buffer is left as it was.
PYXCFG_API int GetRegKeyString(const char *lpszProfileName, const char *lpszSectionName, const char *lpszKeyName,
                               const char *lpszDefault, char *lpszReturnedString, uint32_t dwSize);

/// As GetRegKeyString on a file the caller opened for reading; the handle stays open.
PYXCFG_API int GetRegKeyString2(FILE *stream, const char *lpszSectionName, const char *lpszKeyName,
                                const char *lpszDefault, char *lpszReturnedString, uint32_t dwSize);

/// Reads the list section's "Entry0".."Entry<n-1>" (n = min("EntryNum", *pdwEntryNum)) into
/// the buffers, packed: missing or empty entries use up no buffer. *pdwEntryNum returns the
/// number of entries read. A non-null default is first copied into each of the first
/// *pdwEntryNum buffers. Returns 1 if "EntryNum" was found.
PYXCFG_API int GetRegKeyStringTable(const char *lpszProfileName, const char *lpszSectionName,
                                    const char *lpszDefault, char *const *lpszEntryArray, uint32_t *pdwEntryNum,
                                    uint32_t dwBufSize);

/// Writes the integer as "%d" through SetRegKeyString.
PYXCFG_API int SetRegKeyInt(const char *lpszProfileName, const char *lpszSectionName, const char *lpszKeyName,
                            int nValue);

/// Replaces, inserts or (value null) removes one key line; a missing section is appended.
/// The file must already exist. Values have at most 255 characters. Returns 1 if the file was
/// rewritten.
PYXCFG_API int SetRegKeyString(const char *lpszProfileName, const char *lpszSectionName, const char *lpszKeyName,
                               const char *lpszValue);

/// SetRegKeyString with a null value: 1 if a key line was removed.
PYXCFG_API int DeleteRegKey(const char *lpszProfileName, const char *lpszSectionName, const char *lpszKeyName);

/// Removes leading and trailing blanks and tabs in place; prints "trim parm == NULL\n" for null.
PYXCFG_API void Trim(char *lpszString);

/// ASCII a-z to A-Z in place; returns the length, 0 for an empty string.
PYXCFG_API int StrUpper(char *lpszString);

/// ASCII A-Z to a-z in place; returns the length, 0 for an empty string.
PYXCFG_API int StrLower(char *lpszString);

/// 1 if the calendar date and time exist (Gregorian leap years), else 0.
PYXCFG_API int IsValidTime(uint16_t wYear, uint8_t byMonth, uint8_t byDay, uint8_t byHour, uint8_t byMinute,
                           uint8_t bySecond);

/// Static text "vorodi 4.0 Compiled at <date> <time> for <bits>bit".
PYXCFG_API const char *GetVorodiVersion(void);

} // extern "C"
