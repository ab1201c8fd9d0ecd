/*
 * Writes log text to a rotating set of files in one directory, each named from the prefix, a local
 * time stamp, a sequence number and an extension chosen by kind. Setup normalises the directory
 * and resets the state. Write resumes the newest matching file or starts one, rotates once the
 * tracked size reaches the KB limit (removing the oldest file when the count limit is reached),
 * and appends with a flush. Setup, Write, Close and the getters take m_cLock, which guards the
 * handle, path, size and settings.
 */
#include "log_xfile.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "log_internal.h"

namespace fs = std::filesystem;

namespace {

// Longest directory, prefix and path of the file record (terminating zero included).
constexpr std::size_t kPathBytes = 200;

// A matching file and its last write time, used to order files oldest first for resuming and
// removal.
struct Candidate
{
    fs::path path;
    fs::file_time_type written;
};

} // namespace

namespace platform::detail {

// Empty string when the /proc/self/exe link cannot be read.
std::string programBaseName()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.filename().string();
}

} // namespace platform::detail

CHuxXLogFile::CHuxXLogFile() = default;

CHuxXLogFile::~CHuxXLogFile()
{
    if (m_pFile != nullptr)
    {
        std::fclose(m_pFile);
    }
}

// "logs\\run" becomes "logs/run/"; a directory or prefix of 200 bytes or more is refused before
// any state changes. Clearing the current path makes the next Write look up the newest file again;
// m_dwSequence is kept.
bool CHuxXLogFile::Setup(u32 dwKind, const std::string &strDir, const std::string &strPrefix, u32 dwMaxSizeKB,
                         u32 dwMaxFiles)
{
    std::string dir = strDir;
    std::replace(dir.begin(), dir.end(), '\\', '/');
    if (!dir.empty() && dir.back() != '/')
    {
        dir += '/';
    }
    if (dir.size() >= kPathBytes || strPrefix.size() >= kPathBytes)
    {
        return false;
    }
    CXAutoLock lock(m_cLock);
    if (m_pFile != nullptr)
    {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_dwKind = dwKind;
    m_strDir = dir;
    m_strPrefix = strPrefix;
    m_dwMaxSizeKB = dwMaxSizeKB;
    m_dwMaxFiles = dwMaxFiles;
    m_dwCurSize = 0;
    m_strCurPath.clear();
    return true;
}

const char *CHuxXLogFile::Extension() const
{
    return m_dwKind == 1 ? ".errlog" : m_dwKind == 2 ? ".runlog" : ".log";
}

// The length check keeps the size minus the extension length from wrapping below zero before the
// suffix compare.
bool CHuxXLogFile::BelongsHere(const std::string &strName) const
{
    const std::string ext = Extension();
    return strName.size() >= m_strPrefix.size() + ext.size() && strName.compare(0, m_strPrefix.size(), m_strPrefix) == 0 &&
           strName.compare(strName.size() - ext.size(), ext.size(), ext) == 0;
}

std::string CHuxXLogFile::NewPath()
{
    // The sequence cycles 1..m_dwMaxFiles, so with a limit of 3 it runs 1,2,3,1; a limit of 0 is
    // treated as 1 so the modulo never divides by zero.
    m_dwSequence = m_dwSequence % (m_dwMaxFiles == 0 ? 1 : m_dwMaxFiles) + 1;
    std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    char stamp[80];
    std::snprintf(stamp, sizeof(stamp), "-%04d-%02d-%02d-%02d-%02d-%02d-%d", tmNow.tm_year + 1900, tmNow.tm_mon + 1,
                  tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec, static_cast<int>(m_dwSequence));
    return m_strDir + m_strPrefix + stamp + Extension();
}

void CHuxXLogFile::Write(const char *szText, size_t len)
{
    CXAutoLock lock(m_cLock);
    if (m_strDir.empty())
    {
        platform::detail::consolePrintf("HUX: WriteLogFile log dir is null\nd");
        return;
    }
    // The files of this log now in the directory, least recently written first.
    auto listFiles = [this] {
        std::vector<Candidate> files;
        std::error_code ec;
        for (fs::directory_iterator it(m_strDir, ec), end; !ec && it != end; it.increment(ec))
        {
            std::error_code ec2;
            if (it->is_directory(ec2) || !BelongsHere(it->path().filename().string()))
            {
                continue;
            }
            files.push_back({it->path(), it->last_write_time(ec2)});
        }
        std::sort(files.begin(), files.end(),
                  [](const Candidate &a, const Candidate &b) {
                      // Timestamps are coarse; the name (time and sequence) breaks ties.
                      return a.written != b.written ? a.written < b.written : a.path < b.path;
                  });
        return files;
    };

    std::error_code ec;
    // The first write after Setup appends to the most recently written matching file instead of
    // starting a new one.
    if (m_strCurPath.empty())
    {
        std::vector<Candidate> files = listFiles();
        m_strCurPath = files.empty() ? NewPath() : files.back().path.string();
    }
    if (!fs::exists(m_strCurPath, ec))
    {
        // Removed under us: the open below makes it again.
        if (m_pFile != nullptr)
        {
            std::fclose(m_pFile);
            m_pFile = nullptr;
        }
    }
    else if (static_cast<unsigned long long>(m_dwCurSize) >= static_cast<unsigned long long>(m_dwMaxSizeKB) * 1024u)
    {
        if (m_pFile != nullptr)
        {
            std::fclose(m_pFile);
            m_pFile = nullptr;
        }
        m_dwCurSize = 0;
        std::vector<Candidate> files = listFiles();
        // The oldest file goes only when the count has reached the limit; a failed removal is
        // reported and rotation goes on.
        if (!files.empty() && files.size() >= m_dwMaxFiles)
        {
            std::error_code ecRm;
            if (!fs::remove(files.front().path, ecRm))
            {
                platform::detail::consolePrintf("remove file[%s] fail\n", files.front().path.c_str());
            }
        }
        m_strCurPath = NewPath();
    }
    if (m_pFile == nullptr)
    {
        m_pFile = std::fopen(m_strCurPath.c_str(), "a");
        if (m_pFile == nullptr)
        {
            platform::detail::consolePrintf("hux-CHuxXLogFile::WriteLogFile-fopen[%s] fail\n", m_strCurPath.c_str());
            return;
        }
        // The size comes from the real end of the file, so a resumed file counts its existing
        // bytes toward the limit; an ftell error counts as 0.
        std::fseek(m_pFile, 0, SEEK_END);
        long size = std::ftell(m_pFile);
        m_dwCurSize = size > 0 ? static_cast<u32>(size) : 0;
    }
    std::fwrite(szText, 1, len, m_pFile);
    // The size is checked before the next write, so a file can pass the limit by up to one line.
    m_dwCurSize += static_cast<u32>(len);
    std::fflush(m_pFile);
}

// m_strCurPath is kept, so the next Write reopens the same file in append mode.
void CHuxXLogFile::Close()
{
    CXAutoLock lock(m_cLock);
    if (m_pFile != nullptr)
    {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

// Each getter reads under the lock, so it may be called while the log task writes.
std::string CHuxXLogFile::Dir()
{
    CXAutoLock lock(m_cLock);
    return m_strDir;
}

u32 CHuxXLogFile::MaxSizeKB()
{
    CXAutoLock lock(m_cLock);
    return m_dwMaxSizeKB;
}

u32 CHuxXLogFile::MaxFiles()
{
    CXAutoLock lock(m_cLock);
    return m_dwMaxFiles;
}

std::string CHuxXLogFile::CurrentPath()
{
    CXAutoLock lock(m_cLock);
    return m_strCurPath;
}
