#pragma once
// CXLogFile: one rotating log file of the extension (the run log or the error log).
//
// Files live in one directory and are named
//   <directory><program>-YYYY-MM-DD-hh-mm-ss<extension>
// (extension ".errlog" for type 1, ".runlog" for type 2, ".log" otherwise). A write
// continues the newest file of the directory with this extension; when the current file
// has reached the size limit a new one is started, and when the directory already holds
// the maximum count of such files the least recently written one is deleted first.
// Only the extension's log task writes; the lock guards the file state against the
// setters called from other threads.

#include <cstdio>
#include <string>

#include "hux_types.h"
#include "xlock.h"

class CXLogFile
{
public:
    CXLogFile();
    ~CXLogFile();
    CXLogFile(const CXLogFile&) = delete;
    CXLogFile& operator=(const CXLogFile&) = delete;

    // Type (1 error, 2 run, other plain), directory ("\\" turned into "/", trailing "/"
    // added), size limit in KB and file count. Closes the current file so that the next
    // write picks its file again.
    void Setup(u32 dwType, const std::string& strDir, u32 dwMaxSizeKB, u32 dwMaxFileNum);
    void SetMaxSizeKB(u32 dwMaxSizeKB);
    void SetMaxFileNum(u32 dwMaxFileNum);

    // Appends one line (nothing for an empty line). Failures are printed on standard
    // output and the line is lost; the next write tries again.
    void WriteLogFileNew(const std::string& strLine);

    // Closes the open file (it is reopened by the next write).
    void Close();

    u32 GetType() const { return m_dwType; }
    std::string GetDir() const { return m_strDir; }
    u32 GetMaxSizeKB() const { return m_dwMaxSizeKB; }
    u32 GetMaxFileNum() const { return m_dwMaxFileNum; }
    std::string GetCurFileName() const { return m_strCurFile; }
    std::string GetExtension() const;

private:
    std::string MakeNewFileName() const;
    bool MakeDirs();

    u32 m_dwType = 1;
    std::string m_strDir = "./cmslog/";
    std::string m_strBaseName;   // program file name + extension
    u32 m_dwMaxSizeKB = 1024;
    u32 m_dwMaxFileNum = 10;
    u32 m_dwCurIndex = 0;
    std::string m_strCurFile;
    FILE* m_pFile = nullptr;
    CXSemLock m_cLock;
};
