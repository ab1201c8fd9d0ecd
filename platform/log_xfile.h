#pragma once
// CHuxXLogFile: one rotating log file of the platform (the error log or the run log).
//
// Files lie directly in one directory and are named
//   <directory><prefix>-YYYY-MM-DD-hh-mm-ss-<sequence><extension>
// (local time; extension ".errlog" for kind 1, ".runlog" for kind 2, ".log" otherwise;
// the sequence runs 1 to the file count). A write continues the most recently written
// file of this log; once the current file holds the size limit a new one is started,
// and when the directory already holds the file count of this log the least recently
// written one is deleted first. Only the log task writes; the lock guards the
// configuration against the setting functions on other threads.
#include <cstdio>
#include <string>

#include "hux_types.h"
#include "xlock.h"

class CHuxXLogFile
{
public:
    CHuxXLogFile();
    ~CHuxXLogFile();
    CHuxXLogFile(const CHuxXLogFile &) = delete;
    CHuxXLogFile &operator=(const CHuxXLogFile &) = delete;

    // Kind, directory (backslashes become "/", a trailing "/" is added), name prefix
    // (complete: the caller's name, "-" and the program name), limits. Closes the open
    // file so that the next write picks its file again. False for a directory or prefix
    // of 200 characters or more (nothing changes).
    bool Setup(u32 dwKind, const std::string &strDir, const std::string &strPrefix, u32 dwMaxSizeKB,
               u32 dwMaxFiles);
    // Appends the text (already in the output code set).
    void Write(const char *szText, size_t len);
    void Close();

    std::string Dir();
    u32 MaxSizeKB();
    u32 MaxFiles();
    // Path of the file written last ("" before the first write).
    std::string CurrentPath();
    const char *Extension() const;

private:
    bool BelongsHere(const std::string &strName) const;
    std::string NewPath();

    u32 m_dwKind = 1;
    u32 m_dwSequence = 0;
    std::string m_strDir = "./huxlog/";
    std::string m_strPrefix = "huxlog_";
    u32 m_dwMaxSizeKB = 1024;
    u32 m_dwMaxFiles = 10;
    u32 m_dwCurSize = 0;
    std::string m_strCurPath;
    std::FILE *m_pFile = nullptr;
    CXSemLock m_cLock;
};

namespace platform::detail {
// Base name of the running executable ("" when unknown).
std::string programBaseName();
} // namespace platform::detail
