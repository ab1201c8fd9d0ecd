/*
 * Implements the rotating log file declared in log_file.h. Each write takes the lock, makes sure
 * the directory exists, picks the current file on the first write after construction or Setup (the
 * newest file with this type's extension), and checks that file's size before appending. When the
 * file is full, the write closes it, deletes the least recently written file if the count limit is
 * reached, and names a new timestamped file. The setters and Close share the same lock, and
 * MakeDirs and MakeNewFileName rely on the caller already holding it.
 */
#include "log_file.h"

#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ext_log_detail.h"

namespace fs = std::filesystem;

namespace
{

struct DirEntry
{
    fs::path path;
    fs::file_time_type mtime;
};

// Regular files of `dir` whose name ends with `ext`; names starting with "." and
// subdirectories are skipped.
std::vector<DirEntry> listLogFiles(const std::string& dir, const std::string& ext)
{
    std::vector<DirEntry> out;
    std::error_code ec;
    // A missing or unreadable directory gives an empty list, so the caller starts a new file and
    // deletes nothing.
    fs::directory_iterator it(dir, ec);
    if (ec)
    {
        return out;
    }
    // An error while iterating stops the listing but keeps the entries already found.
    for (; it != fs::directory_iterator(); it.increment(ec))
    {
        if (ec)
        {
            break;
        }
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
        {
            continue;
        }
        std::error_code ec2;
        if (!it->is_regular_file(ec2) || ec2)
        {
            continue;
        }
        // The suffix test keeps the file types apart in a shared directory: with ext ".log",
        // "a.runlog" ends in "nlog" and is skipped.
        if (name.size() < ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
        {
            continue;
        }
        const auto mtime = fs::last_write_time(it->path(), ec2);
        if (ec2)
        {
            continue;
        }
        out.push_back({it->path(), mtime});
    }
    return out;
}

}  // namespace

CXLogFile::CXLogFile()
{
    // The default type is 1, so the base name starts with the ".errlog" extension until Setup
    // changes it.
    m_strBaseName = platformext::detail::programFileName() + GetExtension();
}

CXLogFile::~CXLogFile()
{
    if (m_pFile != nullptr)
    {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
}

std::string CXLogFile::GetExtension() const
{
    switch (m_dwType)
    {
    case 1:
        return ".errlog";
    case 2:
        return ".runlog";
    default:
        return ".log";
    }
}

void CXLogFile::Setup(u32 dwType, const std::string& strDir, u32 dwMaxSizeKB, u32 dwMaxFileNum)
{
    CXAutoLock lock(m_cLock);
    m_dwType = dwType;
    m_strDir = platformext::detail::normaliseLogDir(strDir);
    m_strBaseName = platformext::detail::programFileName() + GetExtension();
    m_dwMaxSizeKB = dwMaxSizeKB;
    m_dwMaxFileNum = dwMaxFileNum;
    if (m_pFile != nullptr)
    {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    // Clearing the name makes the next write search the new directory for its newest file.
    m_strCurFile.clear();
}

void CXLogFile::SetMaxSizeKB(u32 dwMaxSizeKB)
{
    CXAutoLock lock(m_cLock);
    m_dwMaxSizeKB = dwMaxSizeKB;
}

void CXLogFile::SetMaxFileNum(u32 dwMaxFileNum)
{
    CXAutoLock lock(m_cLock);
    m_dwMaxFileNum = dwMaxFileNum;
}

void CXLogFile::Close()
{
    CXAutoLock lock(m_cLock);
    if (m_pFile != nullptr)
    {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
}

bool CXLogFile::MakeDirs()
{
    std::error_code ec;
    if (fs::is_directory(m_strDir, ec))
    {
        return true;
    }
    // Create every missing parent, one level at a time, so a failure names the level.
    std::string partial;
    size_t pos = 0;
    // Tracing "./cmslog/a/": the partial paths are "." (skipped), then "./cmslog", then
    // "./cmslog/a", and the loop stops at the trailing slash. A leading "/" gives an empty partial
    // path, which is skipped.
    while (pos < m_strDir.size())
    {
        const size_t next = m_strDir.find('/', pos);
        const size_t end = next == std::string::npos ? m_strDir.size() : next;
        partial = m_strDir.substr(0, end);
        pos = end + 1;
        if (partial.empty() || partial == "." || partial == "..")
        {
            continue;
        }
        if (fs::is_directory(partial, ec))
        {
            continue;
        }
        // A failed create still counts as success if the directory now exists, for example when
        // another process made it in the meantime.
        if (!fs::create_directory(partial, ec) && !fs::is_directory(partial, ec))
        {
            printf("make dir[%s] fail\n", partial.c_str());
            return false;
        }
    }
    return true;
}

std::string CXLogFile::MakeNewFileName() const
{
    const time_t now = time(nullptr);
    struct tm tmNow
    {
    };
    localtime_r(&now, &tmNow);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "-%04d-%02d-%02d-%02d-%02d-%02d", tmNow.tm_year + 1900, tmNow.tm_mon + 1,
             tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec);
    const std::string ext = GetExtension();
    const std::string program = platformext::detail::programFileName();
    std::string name = m_strDir + program + stamp + ext;
    // Two rotations within one second would give the same name and keep appending to the
    // full file; a counter keeps the new file distinct while the name still sorts by time.
    std::error_code ec;
    // Gives "<stamp>-1", "<stamp>-2" and so on. After 999 the last name is returned even if that
    // file exists.
    for (u32 n = 1; fs::exists(name, ec) && n < 1000; ++n)
    {
        name = m_strDir + program + stamp + "-" + std::to_string(n) + ext;
    }
    return name;
}

void CXLogFile::WriteLogFileNew(const std::string& strLine)
{
    if (strLine.empty())
    {
        return;
    }
    CXAutoLock lock(m_cLock);
    if (!MakeDirs())
    {
        return;
    }
    const std::string ext = GetExtension();
    std::error_code ec;
    // Continuing the newest existing file means a restart does not open a new file each time.
    if (m_strCurFile.empty())
    {
        const std::vector<DirEntry> files = listLogFiles(m_strDir, ext);
        const DirEntry* newest = nullptr;
        for (const DirEntry& e : files)
        {
            if (newest == nullptr || e.mtime > newest->mtime)
            {
                newest = &e;
            }
        }
        // The path is rebuilt from m_strDir and the bare file name so it has the same form as
        // names from MakeNewFileName.
        m_strCurFile = newest != nullptr ? m_strDir + newest->path.filename().string() : MakeNewFileName();
    }
    if (fs::exists(m_strCurFile, ec))
    {
        const uintmax_t size = fs::file_size(m_strCurFile, ec);
        // The size is checked before writing, so one line can take a file past the limit. With
        // 1024 KB (1048576 bytes), a file at 1048570 bytes still takes a 100-byte line, and the
        // next write rotates.
        if (!ec && size >= static_cast<uintmax_t>(m_dwMaxSizeKB) * 1024u)
        {
            if (m_pFile != nullptr)
            {
                fclose(m_pFile);
                m_pFile = nullptr;
            }
            std::vector<DirEntry> files = listLogFiles(m_strDir, ext);
            // The listing includes the full current file. With a limit of 10 and 10 files present,
            // the oldest is removed and the new file brings the count back to 10.
            if (files.size() >= m_dwMaxFileNum && !files.empty())
            {
                const DirEntry* oldest = &files[0];
                for (const DirEntry& e : files)
                {
                    if (e.mtime < oldest->mtime)
                    {
                        oldest = &e;
                    }
                }
                std::error_code ecRm;
                if (!fs::remove(oldest->path, ecRm))
                {
                    // A failed removal is only reported, and rotation goes on.
                    printf("remove file[%s] fail\n", oldest->path.string().c_str());
                }
            }
            // The new name exists only in memory until fopen below creates the file.
            m_strCurFile = MakeNewFileName();
            ++m_dwCurIndex;
        }
    }
    else if (m_pFile != nullptr)
    {
        // Removed from outside: reopen (and so recreate) it by name.
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    if (m_pFile == nullptr)
    {
        // Mode "a+" creates a missing file and always appends at its end.
        m_pFile = fopen(m_strCurFile.c_str(), "a+");
        if (m_pFile == nullptr)
        {
            printf("huxext-CXLogFile::WriteLogFileNew-fopen[%s] fail\n", m_strCurFile.c_str());
            return;
        }
    }
    if (fwrite(strLine.data(), 1, strLine.size(), m_pFile) == strLine.size())
    {
        fflush(m_pFile);
    }
}
