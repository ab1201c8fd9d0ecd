// Rotation of a platform log file: names, continuation of the newest file, the size
// limit, the file count and the deletion of the least recently written file.
#include "log_xfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Makes a fresh directory under the system temp path for one test and removes it with everything
// inside when the object goes out of scope. mkdtemp replaces the XXXXXX in place, so tmpl ends up
// holding the created name. If mkdtemp fails, m_path stays empty.
class TempDir
{
public:
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "hux_logfile_XXXXXX").string();
        m_path = mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(m_path, ec);
    }
    std::string path() const
    {
        // The trailing slash lets callers append a file name directly, and Setup receives the
        // directory in this form.
        return m_path + "/";
    }

private:
    std::string m_path;
};

// Returns bare file names, sorted, so results do not depend on the order in which
// directory_iterator visits the entries. Subdirectories are listed too.
std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
    {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path);
    // Reads the whole file byte for byte. A file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// File timestamps are coarse (one kernel tick): keep writes of different files apart.
void tick()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

// For each kind, the name is the prefix, then six dash-separated date-time fields, then sequence
// 1, then the kind's extension. CurrentPath stays empty until the first Write creates the file.
TEST(LogFile, NamesFollowPrefixTimeSequenceAndKind)
{
    const struct
    {
        u32 kind;
        const char *ext;
    } cases[] = {{1, ".errlog"}, {2, ".runlog"}, {7, ".log"}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.ext);
        TempDir dir;
        CHuxXLogFile f;
        ASSERT_TRUE(f.Setup(c.kind, dir.path(), "log_-tool.exe", 1024, 10));
        EXPECT_EQ(f.CurrentPath(), "");
        f.Write("line\n", 5);
        // The trailing "\\" joins the extension's leading dot, so the dot matches only a literal
        // dot.
        const std::regex name(std::string("log_-tool\\.exe-\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-1\\") + c.ext);
        auto names = filesIn(dir.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(std::regex_match(names[0], name)) << names[0];
        EXPECT_EQ(f.CurrentPath(), dir.path() + names[0]);
        // Close comes before readAll so the written line is on disk when the file is read back.
        f.Close();
        EXPECT_EQ(readAll(dir.path() + names[0]), "line\n");
    }
}

// Checks the defaults, then that backslashes become slashes and a trailing slash is added. A
// 200-character directory is refused and leaves the earlier set-up in place.
TEST(LogFile, DirectoryIsNormalisedAndLimitsChecked)
{
    CHuxXLogFile f;
    EXPECT_EQ(f.Dir(), "./huxlog/");
    EXPECT_EQ(f.MaxSizeKB(), 1024u);
    EXPECT_EQ(f.MaxFiles(), 10u);
    ASSERT_TRUE(f.Setup(1, "logs\\sub", "p", 5, 6));
    EXPECT_EQ(f.Dir(), "logs/sub/");
    EXPECT_EQ(f.MaxSizeKB(), 5u);
    EXPECT_FALSE(f.Setup(1, std::string(200, 'd'), "p", 5, 6));
    EXPECT_EQ(f.Dir(), "logs/sub/") << "a refused set-up changes nothing";
}

TEST(LogFile, RotatesAtTheSizeLimitAndKeepsTheFileCount)
{
    TempDir dir;
    // A foreign file and a directory that look alike must never be touched.
    std::ofstream(dir.path() + "other-2017-01-01-00-00-00-1.runlog") << "x";
    fs::create_directory(dir.path() + "log_-prog-dir.runlog");

    CHuxXLogFile f;
    ASSERT_TRUE(f.Setup(2, dir.path(), "log_-prog", 1, 3));
    const std::string line(600, 'a');
    std::vector<std::string> paths;
    // Two 600-byte lines fill a 1 KiB file; the third starts the next file.
    for (int i = 0; i < 8; ++i)
    {
        // The first character of each write is its index, so the surviving contents show which
        // writes each file still holds.
        std::string text = std::to_string(i) + line.substr(1);
        f.Write(text.data(), text.size());
        // Records a path only when Write has moved on to a new file.
        if (paths.empty() || paths.back() != f.CurrentPath())
        {
            paths.push_back(f.CurrentPath());
        }
        // Spaces the writes out so file modification times differ and the least recently written
        // file is well defined.
        tick();
    }
    // Files: {0,1} {2,3} {4,5} {6,7}; the fourth removed the first.
    ASSERT_EQ(paths.size(), 4u);
    const std::regex seq(".*-(\\d)\\.runlog");
    std::vector<std::string> seqs;
    for (const auto &p : paths)
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(p, m, seq)) << p;
        seqs.push_back(m[1]);
    }
    // After files 1, 2 and 3, the fourth reuses sequence 1 once the oldest file is deleted to stay
    // within 3 files.
    EXPECT_EQ(seqs, (std::vector<std::string>{"1", "2", "3", "1"}));
    f.Close();
    auto names = filesIn(dir.path());
    std::size_t ours = 0;
    std::string all;
    for (const auto &n : names)
    {
        // Counts only regular files with our prefix, leaving out the look-alike directory and the
        // foreign file.
        if (n.rfind("log_-prog-", 0) == 0 && !fs::is_directory(dir.path() + n))
        {
            ++ours;
            all += readAll(dir.path() + n);
        }
    }
    EXPECT_EQ(ours, 3u);
    EXPECT_EQ(all.find('0'), std::string::npos) << "the least recently written file is gone";
    for (char c : std::string("234567"))
    {
        EXPECT_NE(all.find(c), std::string::npos) << c;
    }
    EXPECT_TRUE(fs::exists(dir.path() + "other-2017-01-01-00-00-00-1.runlog"));
    EXPECT_TRUE(fs::is_directory(dir.path() + "log_-prog-dir.runlog"));
}

// A second writer with the same prefix appends to the newest existing file instead of starting a
// new one. If that file is removed, the next Write recreates the same path holding only the new
// text.
TEST(LogFile, ContinuesTheNewestFileAndRecreatesARemovedOne)
{
    TempDir dir;
    {
        CHuxXLogFile f;
        ASSERT_TRUE(f.Setup(1, dir.path(), "log_-prog", 1024, 10));
        f.Write("old\n", 4);
    }
    tick();
    std::string newest;
    {
        CHuxXLogFile f;
        ASSERT_TRUE(f.Setup(1, dir.path(), "log_-prog", 1024, 10));
        f.Write("one\n", 4);
        newest = f.CurrentPath();
        EXPECT_EQ(filesIn(dir.path()).size(), 1u) << "continues instead of starting a new file";
        EXPECT_EQ(readAll(newest), "old\none\n");
        fs::remove(newest);
        f.Write("two\n", 4);
        EXPECT_EQ(f.CurrentPath(), newest);
        EXPECT_EQ(readAll(newest), "two\n");
    }
}
