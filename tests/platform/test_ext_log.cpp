// Extended log: level names, screen filters, file routing, time stamps, compile info,
// log file rotation, the file-limit setters, the log mailbox and HuxExtLoadConf.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ext_commands_detail.h"
#include "ext_log_detail.h"
#include "hux.h"
#include "hux_ext.h"
#include "log_file.h"
#include "mailbox_ext.h"

namespace fs = std::filesystem;
using namespace platformext::detail;

namespace
{

// One built line, and whether it was also shown on screen.
struct ScreenLine
{
    bool screen;
    std::string text;
};

// Collects every built line (shown or not) while alive.
class ScreenCapture
{
public:
    ScreenCapture()
    {
        setScreenObserver([this](bool screen, const std::string& line) { m_lines.push_back({screen, line}); });
    }
    // The observer lambda captures this, so it is cleared before the vector goes away.
    ~ScreenCapture() { setScreenObserver(nullptr); }
    const std::vector<ScreenLine>& lines() const { return m_lines; }
    void clear() { m_lines.clear(); }
    // The last line that contains `needle`, or null.
    const ScreenLine* find(const std::string& needle) const
    {
        // Searching from the back returns the newest match; the pointer lives in m_lines and stays
        // valid only until the next captured line, since push_back may reallocate.
        for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it)
        {
            if (it->text.find(needle) != std::string::npos)
            {
                return &*it;
            }
        }
        return nullptr;
    }

private:
    std::vector<ScreenLine> m_lines;
};

std::string makeTempDir()
{
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the directory;
    // an empty string means it failed.
    std::string tmpl = (fs::temp_directory_path() / "extlogXXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    return p != nullptr ? std::string(p) : std::string();
}

std::string readAll(const fs::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text of every file with this extension in dir.
std::string filesText(const std::string& dir, const std::string& ext)
{
    std::string all;
    std::error_code ec;
    // The error_code overload makes a missing directory give an empty result instead of throwing.
    // Directory order is unspecified, so callers only search the text and never compare it whole.
    for (const auto& e : fs::directory_iterator(dir, ec))
    {
        if (e.path().extension() == ext)
        {
            all += readAll(e.path());
        }
    }
    return all;
}

size_t countFiles(const std::string& dir, const std::string& ext)
{
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
    {
        // extension() keeps the dot, so callers pass ".runlog" or ".errlog".
        n += e.path().extension() == ext ? 1 : 0;
    }
    return n;
}

class TestTask : public CTask
{
public:
    explicit TestTask(CInstExt* pInst) : CTask(pInst) {}
    const char* GetTaskType() override { return "TestTask"; }
    const char* GetStateName(u32) override { return "S"; }
    u32 ReservedProc(void*) override { return 0; }
};

class TestInst : public CInstExt
{
public:
    // This state name appears in the file prefix, as in inst[2][RUN].
    const char* GetStateName() override { return "RUN"; }
};

// Fresh settings, empty module table and mailbox, log files in a temp dir.
class ExtLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetSettings();
        clearModules();
        historyClear();
        // Lines left in the mailbox by earlier tests are written out before the fresh directory
        // exists, so they cannot land in this test's files.
        while (drainOneItem(0))
        {
        }
        m_dir = makeTempDir();
        ASSERT_FALSE(m_dir.empty());
        // Kind 2 writes .runlog files and kind 1 .errlog files, each with a 1024 KB limit and at
        // most 10 files, in the temp directory.
        runLogFile().Setup(2, m_dir, 1024, 10);
        errLogFile().Setup(1, m_dir, 1024, 10);
    }
    void TearDown() override
    {
        // Queued lines are written before the files are closed and the directory removed.
        while (drainOneItem(0))
        {
        }
        runLogFile().Close();
        errLogFile().Close();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
        resetSettings();
    }
    // Lines reach the files only through the mailbox, so tests drain it before reading files.
    void drain()
    {
        while (drainOneItem(0))
        {
        }
    }
    std::string m_dir;
};

}  // namespace

TEST(ExtLogLevels, NamesFoldEverythingAboveSevenToAllLev)
{
    const struct
    {
        u8 level;
        const char* name;
    } cases[] = {{0, "NOLOG_LEV"}, {1, "ERROR_LEV"},    {2, "WARNING_LEV"}, {3, "CRITICAL_LEV"},
                 {4, "EVENT_LEV"}, {5, "PROGRESS_LEV"}, {6, "TIMER_LEV"},   {7, "ALL_LEV"},
                 {8, "ALL_LEV"},   {255, "ALL_LEV"}};
    // Level 7 and every value above it share the name ALL_LEV.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.level));
        EXPECT_STREQ(HuxExtLevelName(c.level), c.name);
    }
}

TEST(ExtLogDirs, BackslashesBecomeSlashesAndATrailingSlashIsAdded)
{
    EXPECT_EQ(normaliseLogDir(".\\cmslog"), "./cmslog/");
    EXPECT_EQ(normaliseLogDir("a\\b\\"), "a/b/");
    EXPECT_EQ(normaliseLogDir("/var/log"), "/var/log/");
    // An empty directory stays empty rather than becoming "/".
    EXPECT_EQ(normaliseLogDir(""), "");
}

TEST_F(ExtLogTest, FilesGetLinesByLevelAndLevel255Never)
{
    const struct
    {
        u8 level;
        bool run;
        bool err;
    } cases[] = {{1, true, true}, {2, true, true}, {3, true, false}, {4, true, false},
                 {5, true, false}, {6, false, false}, {255, false, false}};
    // Under reset settings, levels 1 and 2 reach both files, 3 to 5 only the run file, and 6 and
    // 255 neither.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.level));
        const std::string marker = "file-route-" + std::to_string(c.level) + "\n";
        ExtModLog(HUXEXT_LOG_MOD, c.level, "%s", marker.c_str());
        drain();
        EXPECT_EQ(filesText(m_dir, ".runlog").find(marker) != std::string::npos, c.run);
        EXPECT_EQ(filesText(m_dir, ".errlog").find(marker) != std::string::npos, c.err);
    }
}

TEST_F(ExtLogTest, RunAndErrorSwitchesStopTheirFiles)
{
    // With both switches at 0 not even a file is created.
    HuxWriteRunLog(0);
    HuxWriteErrLog(0);
    ExtLog(ERROR_LEV, "switched off\n");
    drain();
    EXPECT_EQ(countFiles(m_dir, ".runlog") + countFiles(m_dir, ".errlog"), 0u);
    // The run switch takes a level: at 7, a level 6 line that the reset setting leaves out is
    // written.
    HuxWriteRunLog(7);
    ExtLog(6, "run level seven\n");
    drain();
    EXPECT_NE(filesText(m_dir, ".runlog").find("run level seven"), std::string::npos);
}

TEST_F(ExtLogTest, InstModLogOfModuleOneNeedsAModuleLevelForTheScreenButReachesBothFiles)
{
    auto inst = std::make_unique<TestInst>();
    inst->InitForApp(7, 2, 0);
    inst->SetLogLev(7);
    ScreenCapture cap;
    // A module with no level set still builds the line but keeps it off the screen.
    InstModLog(inst.get(), HUXEXT_LOG_MOD, ERROR_LEV, "unconfigured module\n");
    const ScreenLine* line = cap.find("unconfigured module");
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->screen);
    // huxextlog sets the screen level of this module, so the same call now shows, named [unknwon]
    // because the module has no registered name.
    huxextlog(3);
    InstModLog(inst.get(), HUXEXT_LOG_MOD, ERROR_LEV, "configured module\n");
    line = cap.find("configured module");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->screen);
    EXPECT_NE(line->text.find("[unknwon][ERROR_LEV]: "), std::string::npos);
    drain();
    // Both lines reach both files whatever the screen decided, as ERROR_LEV qualifies for each.
    EXPECT_NE(filesText(m_dir, ".runlog").find("unconfigured module"), std::string::npos);
    EXPECT_NE(filesText(m_dir, ".errlog").find("unconfigured module"), std::string::npos);
    // The file line always carries the context prefix.
    EXPECT_NE(filesText(m_dir, ".runlog").find("App[Unknow App Name-7]-inst[2][RUN]: "), std::string::npos);
}

TEST_F(ExtLogTest, TraceFiltersHideOtherLinesFromTheScreenOnly)
{
    auto inst = std::make_unique<TestInst>();
    inst->InitForApp(9, 1, 0);
    inst->SetLogLev(7);
    TestTask* mine = new TestTask(inst.get());
    TestTask* other = new TestTask(inst.get());
    ASSERT_NE(mine->GetTaskNO(), 0u);
    ScreenCapture cap;

    // Task tracing lets only lines of the traced task onto the screen; thread, other-task and
    // instance lines are hidden.
    HuxTraceTask(mine->GetTaskNO());
    ExtLog(ERROR_LEV, "context free\n");
    TaskLog(other, ERROR_LEV, "other task\n");
    TaskLog(mine, ERROR_LEV, "traced task\n");
    InstLog(inst.get(), ERROR_LEV, "instance line\n");
    EXPECT_FALSE(cap.find("context free")->screen);
    EXPECT_FALSE(cap.find("other task")->screen);
    EXPECT_TRUE(cap.find("traced task")->screen);
    EXPECT_FALSE(cap.find("instance line")->screen);

    // Instance 1 of app 9 matches InitForApp(9, 1, 0); a line without context stays hidden while
    // an instance is traced.
    HuxTraceInst(1, 9);
    InstLog(inst.get(), ERROR_LEV, "traced instance\n");
    ExtLog(ERROR_LEV, "thread while tracing\n");
    EXPECT_TRUE(cap.find("traced instance")->screen);
    EXPECT_FALSE(cap.find("thread while tracing")->screen);
    // An instance of 0 turns the filter off.
    HuxTraceInst(0, 9);
    EXPECT_EQ(settings().dwTraceInst, 0u);

    drain();
    // The filters act only on the screen: every line was still written to the run file.
    const std::string run = filesText(m_dir, ".runlog");
    for (const char* text : {"context free", "other task", "traced task", "instance line"})
    {
        EXPECT_NE(run.find(text), std::string::npos) << text;
    }
    delete mine;
    delete other;
}

TEST_F(ExtLogTest, TimeLevelsShapeTheStamp)
{
    ScreenCapture cap;
    // The seconds form needs "]: " right after the seconds, so a millisecond stamp does not match
    // it.
    const std::regex seconds(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]: )");
    const std::regex millis(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d-\d{3}\]: )");

    // Time level 255 adds milliseconds, 1 gives seconds, and 0 drops the stamp so the line starts
    // with its level name.
    HuxSetLogTimeLev(255);
    ExtLog(ERROR_LEV, "with ms\n");
    EXPECT_TRUE(std::regex_search(cap.find("with ms")->text, millis));
    HuxSetLogTimeLev(1);
    ExtLog(ERROR_LEV, "with seconds\n");
    EXPECT_TRUE(std::regex_search(cap.find("with seconds")->text, seconds));
    HuxSetLogTimeLev(0);
    ExtLog(ERROR_LEV, "no stamp\n");
    EXPECT_EQ(cap.find("no stamp")->text.rfind("[ERROR_LEV]", 0), 0u);
    drain();
    // The file line keeps its stamp whatever the time level.
    const std::string err = filesText(m_dir, ".errlog");
    const size_t at = err.find("no stamp");
    ASSERT_NE(at, std::string::npos);
    // Finds the start of the line holding the marker, one past the previous line feed or 0 for the
    // first line, so the anchored regex checks that line's own stamp.
    const size_t lineStart = err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
    EXPECT_TRUE(std::regex_search(err.substr(lineStart), seconds));
}

TEST_F(ExtLogTest, CompileInfoCutsAtTheFirstLineFeedAndAppendsTheLocation)
{
    ScreenCapture cap;
    // With compile info on, the text is cut at its first line feed and " --- file(line)
    // class::function()" is added; the path loses everything up to its last slash or backslash,
    // and the empty class leaves "::DoWork()".
    HuxLogCompileInfo(1);
    EXPECT_EQ(IsPrintCI(), 1);
    CXMemFunLog("dir\\sub/source.cpp", 42, "", "DoWork").ExtLog(ERROR_LEV, "first\nsecond\n");
    const ScreenLine* line = cap.find("first");
    ASSERT_NE(line, nullptr);
    EXPECT_NE(line->text.find("first --- source.cpp(42) ::DoWork()\n"), std::string::npos);
    EXPECT_EQ(line->text.find("second"), std::string::npos);
    HuxLogCompileInfo(0);
    EXPECT_EQ(IsPrintCI(), 0);
    CXMemFunLog("x.cpp", 1, "", "F").ExtLog(ERROR_LEV, "plain\n");
    EXPECT_EQ(cap.find("plain")->text.find(" --- "), std::string::npos);
}

TEST_F(ExtLogTest, LocatedFormWithoutObjectPrintsTheError)
{
    ScreenCapture cap;
    // Without an object the located form cannot log through an instance, so it prints an error
    // line quoting the formatted text.
    CXMemFunLog("x.cpp", 1, "", "F").InstModLog(1, 1, "lost %d", 5);
    const ScreenLine* line = cap.find("CXMemFunLog error");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, "CXMemFunLog error: m_pObj = 0 || m_pmfLog = 0 [lost 5]\n");
}

TEST_F(ExtLogTest, LongTextIsCutAt4095Characters)
{
    ScreenCapture cap;
    HuxSetLogTimeLev(0);
    const std::string big(5000, 'x');
    // With no stamp, 5000 characters come out as the level name and 4095 of them, with no line
    // feed added.
    ExtLog(ERROR_LEV, "%s", big.c_str());
    ASSERT_FALSE(cap.lines().empty());
    EXPECT_EQ(cap.lines().back().text, "[ERROR_LEV]" + std::string(4095, 'x'));
}

TEST_F(ExtLogTest, FileLimitSettersTakeOnlyTheirRanges)
{
    // Sizes are given in MB from 1 to 1024 and stored in KB: 2 becomes 2048 and 1024 becomes
    // 1048576, and that KB value is returned. 0 and values above 1024 are returned as given and
    // leave the stored size alone; 1025 shows this, as 2048 happens to equal the value already
    // stored.
    const struct
    {
        u32 arg;
        u32 ret;
        u32 storedKB;
    } sizes[] = {{2, 2048, 2048}, {2048, 2048, 2048}, {0, 0, 2048}, {1024, 1048576, 1048576}, {1025, 1025, 1048576}};
    // Starts from a known 1024 KB so the first case is a real change.
    runLogFile().SetMaxSizeKB(1024);
    runLogFile().SetMaxSizeKB(1024);
    u32 expectKB = 1024;
    for (const auto& c : sizes)
    {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(HuxSetRunLogFileSize(c.arg), c.ret);
        expectKB = c.storedKB;
        EXPECT_EQ(runLogFile().GetMaxSizeKB(), expectKB);
    }
    EXPECT_EQ(HuxSetErrLogFileSize(3), 3072u);
    EXPECT_EQ(errLogFile().GetMaxSizeKB(), 3072u);

    const struct
    {
        u32 arg;
        u32 stored;
    } nums[] = {{7, 7}, {0, 7}, {256, 7}, {255, 255}, {1, 1}};
    for (const auto& c : nums)
    {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(HuxSetRunLogFileNum(c.arg), c.arg);
        EXPECT_EQ(runLogFile().GetMaxFileNum(), c.stored);
        EXPECT_EQ(HuxSetErrLogFileNum(c.arg), c.arg);
        EXPECT_EQ(errLogFile().GetMaxFileNum(), c.stored);
    }
    // The four setters are not recorded in the command history.
    EXPECT_TRUE(historyEntries().empty());
}

TEST_F(ExtLogTest, RotationDeletesTheOldestFileAtTheCountLimit)
{
    CXLogFile file;
    // The backslash becomes a slash, so files go to dir/rot/, with a 1 KB limit and 10 files.
    file.Setup(1, m_dir + "\\rot", 1, 10);
    const std::string dir = m_dir + "/rot/";
    fs::create_directories(dir);
    // Ten full files with distinct ages; the newest is the one the log continues.
    const auto now = fs::file_time_type::clock::now();
    // Each old file holds 2048 bytes, above the limit, and ages run from 20 hours (old-0) to 11
    // hours (old-9); the files appear after Setup, so the directory is scanned at the first write.
    for (int i = 0; i < 10; ++i)
    {
        const fs::path p = dir + "old-" + std::to_string(i) + ".errlog";
        std::ofstream(p) << std::string(2048, 'a');
        fs::last_write_time(p, now - std::chrono::hours(20 - i));
    }
    std::ofstream(dir + "keep.runlog") << "other extension";
    // The newest file is full, so a new one is started and, at 10 .errlog files, the oldest,
    // old-0, is deleted; keep.runlog has another extension and stays. The count remains 10: nine
    // old files and the new one.
    file.WriteLogFileNew("line after rotation\n");
    EXPECT_FALSE(fs::exists(dir + "old-0.errlog"));
    EXPECT_TRUE(fs::exists(dir + "old-1.errlog"));
    EXPECT_TRUE(fs::exists(dir + "keep.runlog"));
    EXPECT_EQ(countFiles(dir, ".errlog"), 10u);
    const std::string cur = file.GetCurFileName();
    // New names end in the date and time down to seconds, with an optional -N when several are
    // made in one second.
    const std::regex name(R"(.*/[^/]+-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d(-\d+)?\.errlog$)");
    EXPECT_TRUE(std::regex_match(cur, name)) << cur;
    EXPECT_EQ(readAll(cur), "line after rotation\n");
}

TEST_F(ExtLogTest, LogFileContinuesTheNewestFileAndRotatesWithinOneSecond)
{
    CXLogFile file;
    file.Setup(2, m_dir, 1, 3);
    const std::string line(600, 'r');
    // The size is checked before each write, so the second 601-byte line still fits (1202 bytes)
    // and the third starts a new file; 8 lines make four files, one of which the 3-file limit
    // deletes. All are made within a second, so names need the -N suffix.
    for (int i = 0; i < 8; ++i)
    {
        file.WriteLogFileNew(line + "\n");
    }
    // 601-byte lines against a 1 KB limit: two lines per file, at most three files.
    EXPECT_EQ(countFiles(m_dir, ".runlog"), 3u);
    CXLogFile again;
    // A second writer with a 1 MB limit appends to the newest existing file instead of starting a
    // fourth.
    again.Setup(2, m_dir, 1024, 3);
    again.WriteLogFileNew("continued\n");
    EXPECT_EQ(countFiles(m_dir, ".runlog"), 3u);
}

TEST_F(ExtLogTest, RemovedFileIsRecreated)
{
    CXLogFile file;
    file.Setup(1, m_dir, 1024, 3);
    file.WriteLogFileNew("one\n");
    const std::string cur = file.GetCurFileName();
    fs::remove(cur);
    // A current file removed from outside is created again under the same name, holding only the
    // new line.
    file.WriteLogFileNew("two\n");
    EXPECT_EQ(readAll(cur), "two\n");
}

TEST(ExtMailBox, RefusesBeyondCapacityAndCountsEverything)
{
    // Capacity 3: the fourth and fifth Put return false and those items stay with the caller,
    // which deletes them.
    CXMailBox box("t", 3);
    std::vector<TLogQueItem*> refused;
    for (int i = 0; i < 5; ++i)
    {
        auto* p = new TLogQueItem{2, "line" + std::to_string(i)};
        if (!box.Put(p))
        {
            refused.push_back(p);
        }
    }
    EXPECT_EQ(refused.size(), 2u);
    // PutCount counts only accepted items and PutDropCount the refused ones; WaitTop reads 3 after
    // three items waited at once.
    EXPECT_EQ(box.PutCount(), 3u);
    EXPECT_EQ(box.PutDropCount(), 2u);
    EXPECT_EQ(box.WaitTop(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        // Take returns items in the order they were put, each now owned by the caller; on an empty
        // box it returns null.
        TLogQueItem* p = box.Take(0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->strLine, "line" + std::to_string(i));
        delete p;
    }
    EXPECT_EQ(box.Take(0), nullptr);
    EXPECT_EQ(box.TakeCount(), 3u);
    EXPECT_EQ(box.CurLen(), 0u);
    for (auto* p : refused)
    {
        delete p;
    }
}

TEST_F(ExtLogTest, ShowLogQueAndShowLogParamPrintTheirTexts)
{
    ScreenCapture cap;
    HuxShowLogQue();
    std::string all;
    for (const auto& l : cap.lines())
    {
        all += l.text;
    }
    // The log file mailbox shows as "logfile" with a wait limit of 10000.
    EXPECT_NE(all.find("MBname [logfile], curr ["), std::string::npos);
    EXPECT_NE(all.find("max wait [10000]\n"), std::string::npos);

    cap.clear();
    // Logging for unknown module 42 enters it in the table at NOLOG_LEV with the unknown name;
    // module 5 is named MYMOD at level 4.
    ExtModLog(42, ERROR_LEV, "enters module 42\n");
    HuxSetModLogLev(5, 4, "MYMOD");
    HuxShowLogParam();
    all.clear();
    for (const auto& l : cap.lines())
    {
        all += l.text;
    }
    EXPECT_NE(all.find("全局日志级别: ERROR_LEV\n"), std::string::npos);
    EXPECT_NE(all.find("  TIMER_LEV------6\n"), std::string::npos);
    EXPECT_NE(all.find("[MYMOD(5)] : [EVENT_LEV-4]\n"), std::string::npos);
    EXPECT_NE(all.find("[unknwon(42)] : [NOLOG_LEV-0]\n"), std::string::npos);
    // The last history entry is the show command itself.
    const auto hist = historyEntries();
    ASSERT_GE(hist.size(), 3u);
    EXPECT_EQ(hist.back(), "HuxShowLogParam");
}

TEST(ExtLoadConf, DefaultsAndClamping)
{
    THuxExtParam p;
    // A null path fails; a missing file succeeds and fills the defaults: 10 run and 5 error files,
    // 1024 KB each, run level 0.
    EXPECT_FALSE(HuxExtLoadConf(&p, nullptr));

    const std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(HuxExtLoadConf(&p, (dir + "/missing.ini").c_str()));
    EXPECT_EQ(p.dwRunLogFileNum, 10u);
    EXPECT_EQ(p.dwRunLogFileSizeKB, 1024u);
    EXPECT_EQ(p.dwErrLogFileNum, 5u);
    EXPECT_EQ(p.dwErrLogFileSizeKB, 1024u);
    EXPECT_EQ(p.byRunLogLev, 0u);

    // Sizes are read in MB and stored in KB: 4 gives 4096 and 1024 gives 1048576. In the second
    // body every value is out of range: counts 0 and 256 and sizes 2000 and -3 fall back to the
    // defaults, and level 263 comes back as 7.
    const struct
    {
        const char* body;
        u32 runNum, runKB, errNum, errKB;
        u8 runLev;
    } cases[] = {
        {"[HUXEXT]\nRunLogFileNum=20\nRunLogFileSize=4\nErrLogFileNum=7\nErrLogFileSize=1024\nWriteRunLogLev=5\n", 20,
         4096, 7, 1048576, 5},
        {"[HUXEXT]\nRunLogFileNum=0\nRunLogFileSize=2000\nErrLogFileNum=256\nErrLogFileSize=-3\nWriteRunLogLev=263\n",
         10, 1024, 5, 1024, 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        const std::string path = dir + "/huxext.ini";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is loaded; each case overwrites the same file.
        std::ofstream(path) << c.body;
        THuxExtParam q;
        ASSERT_TRUE(HuxExtLoadConf(&q, path.c_str()));
        EXPECT_EQ(q.dwRunLogFileNum, c.runNum);
        EXPECT_EQ(q.dwRunLogFileSizeKB, c.runKB);
        EXPECT_EQ(q.dwErrLogFileNum, c.errNum);
        EXPECT_EQ(q.dwErrLogFileSizeKB, c.errKB);
        EXPECT_EQ(q.byRunLogLev, c.runLev);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
