// The log inside a running platform (HuxInit): HuxPrintf, the log files with their
// names and routing, module lines with time stamp, thread prefix and source position,
// the shell forms of the settings, and silence after HuxQuit.
#include "codeset.h"
#include "event_desc_map.h"
#include "hux.h"
#include "hux_init.h"
#include "log_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Telnet port of this process: inside the log tests' range 20500-20599, by process id,
// since ctest runs each case as its own process, two at a time.
u16 telnetPort()
{
    // For example, process id 12345 gives 20545. The range is always 20500 to 20599.
    return static_cast<u16>(20500 + getpid() % 100);
}

// Guards g_screen, which screenHook appends to and takeScreen drains.
std::mutex g_mutex;
std::string g_screen;

void screenHook(const char *text, size_t length)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copies exactly length bytes; text is not read as a terminated string.
    g_screen.append(text, length);
}

std::string takeScreen()
{
    // Flushes the log first (up to 5000 ms) so every queued line has reached the hook. The swap
    // then leaves g_screen empty, so each call returns only what came since the previous one.
    EXPECT_TRUE(platform::logFlush(5000));
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string s;
    s.swap(g_screen);
    return s;
}

// Ends with "/"; tests append file names to it directly.
std::string g_dir;

std::string readLog(const char *ext)
{
    std::string all;
    // Reads the whole text of every file with the extension. This overload throws if g_dir is
    // missing.
    for (const auto &e : fs::directory_iterator(g_dir))
    {
        if (e.path().extension() == ext)
        {
            std::ifstream in(e.path());
            all += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return all;
}

// One platform for the whole program, shared by all the tests.
class PlatformEnv : public ::testing::Environment
{
public:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "hux_itest_log_XXXXXX").string();
        // mkdtemp rewrites the XXXXXX inside tmpl's own buffer, so tmpl then holds the made path.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        g_dir = tmpl + "/";
        ASSERT_EQ(HuxInit(0, telnetPort(), nullptr, 8, 64), 1);
        // The shell's hook is replaced: this program has no telnet client.
        platform::logSetScreenHook(screenHook);
        // With console output off, the hook is the only screen destination.
        // PrintfWritesOnlyValidLengths turns it on for a moment.
        platform::logSetConsoleEnabled(false);
    }
    void TearDown() override
    {
        // ZzNothingAfterQuit has already quit the platform.
        if (IsHuxInitd())
        {
            HuxQuit();
        }
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    }
};
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new PlatformEnv);

class PlatformLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops lines left over from the previous test.
        takeScreen();
    }
    void TearDown() override
    {
        // Restores every setting a test may change, then drops whatever these setters print.
        HuxSetLogTimeLevel(1);
        HuxSetLogPrefix(0);
        HuxSetLogCompileInfo(0);
        HuxSetGlbLogPrintLevel(1);
        HuxSetWriteRunLog(5);
        HuxSetWriteErrLog(1);
        takeScreen();
    }
};

} // namespace

TEST_F(PlatformLog, PrintfWritesOnlyValidLengths)
{
    // Expected: level 1 prints, level 0 does not, and a null format prints nothing.
    HuxPrintf(1, 0, "hello %d\n", 5);
    HuxPrintf(0, 0, "never\n");
    HuxPrintf(1, 0, nullptr);
    EXPECT_EQ(takeScreen(), "hello 5\n");

    testing::internal::CaptureStdout();
    platform::logSetConsoleEnabled(true);
    // The 6000-character text and the empty one both fail formatting. Each failure is reported on
    // the console with its length, and neither reaches the screen.
    HuxPrintf(1, 0, "%s", std::string(6000, 'x').c_str());
    HuxPrintf(1, 0, "%s", "");
    platform::logFlush(5000);
    platform::logSetConsoleEnabled(false);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("HuxPrintf _vsnprintf fail, len=6000\n"), std::string::npos) << console;
    EXPECT_NE(console.find("HuxPrintf _vsnprintf fail, len=0\n"), std::string::npos) << console;
    EXPECT_EQ(takeScreen(), "");
}

TEST_F(PlatformLog, LogFilesTakeLinesByLevelAndKind)
{
    // A size or count of zero is refused with a screen line.
    EXPECT_EQ(HuxOpenLogFile(nullptr, 0, 5), 0);
    EXPECT_EQ(takeScreen(), "dwMaxSizeKB or dwMaxFiles equal zero!\n");

    // Files of 1 size unit, at most 3 of each kind, in g_dir.
    ASSERT_EQ(HuxOpenLogFileEx("mylog", g_dir.c_str(), 1, 3), 1);
    // Under the default settings, level 20 reaches the file and the screen, and level 21 reaches
    // neither.
    HuxLog(20, "to file and screen\n");
    HuxLog(21, "nowhere\n");
    HuxPrintf(0, 1, "file only\n");
    // Time level 0 removes the time stamp, so lines can be compared exactly.
    HuxSetLogTimeLevel(0);
    // Per the expected text: ERROR reaches the screen and both files, CRITICAL only the run log,
    // and EVENT is above the module's level and goes nowhere.
    HUX_LOG(MOD_HUX, HUX_LOG_ERROR, "module error\n");
    HUX_LOG(MOD_HUX, HUX_LOG_CRITICAL, "module critical\n");
    HUX_LOG(MOD_HUX, HUX_LOG_EVENT, "above the module level\n");
    EXPECT_EQ(takeScreen(), "to file and screen\n[HUX-ERROR]module error\n");

    EXPECT_EQ(readLog(".runlog"), "to file and screen\nfile only\n[HUX-ERROR]module error\n[HUX-CRITICAL]module critical\n");
    EXPECT_EQ(readLog(".errlog"), "[HUX-ERROR]module error\n");
    // The name is prefix, program base name, a six-part time stamp, "-1" and the extension.
    const std::regex name("mylog-" + platform::detail::programBaseName() +
                          "-\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-1\\.(runlog|errlog)");
    int files = 0;
    for (const auto &e : fs::directory_iterator(g_dir))
    {
        EXPECT_TRUE(std::regex_match(e.path().filename().string(), name)) << e.path();
        ++files;
    }
    // One run log and one error log.
    EXPECT_EQ(files, 2);

    HuxLogShow();
    const std::string show = takeScreen();
    // The shown parts follow each other with no separator.
    const std::string dirs = "errlog: logFileDir=\"" + g_dir + "\", maxFileSize=1, maxFileNum=3runlog: logFileDir=\"" +
                             g_dir + "\", maxFileSize=1, maxFileNum=3scrnLogEnable=1";
    EXPECT_NE(show.find("logFileOpen=1, " + dirs), std::string::npos) << show;

    // Run log off, error log off, then file output off altogether.
    HuxSetWriteRunLog(0);
    HuxSetWriteErrLog(0);
    HUX_LOG(MOD_HUX, HUX_LOG_ERROR, "no file\n");
    HuxCloseLogFile();
    HuxLog(1, "closed\n");
    takeScreen();
    EXPECT_EQ(readLog(".runlog").find("no file"), std::string::npos);
    EXPECT_EQ(readLog(".runlog").find("closed"), std::string::npos);
    EXPECT_EQ(readLog(".errlog"), "[HUX-ERROR]module error\n");
}

TEST_F(PlatformLog, ModuleLineParts)
{
    // The prefix shows the calling thread's task id.
    const std::string tid = std::to_string(HuxTaskSelfID());
    HuxSetLogTimeLevel(0);
    HuxSetLogPrefix(1);
    HUX_LOG(MOD_HUXEXT, HUX_LOG_ERROR, "with prefix\n");
    EXPECT_EQ(takeScreen(), "[HUXEXT-ERROR][tid-" + tid + "]: with prefix\n");
    HuxSetLogPrefix(0);

    HuxSetLogCompileInfo(1);
    // The macro's own line, the next one, is what the compile info reports.
    const int line = __LINE__ + 1;
    HUX_LOG(MOD_HUX, HUX_LOG_ERROR, "with position\n");
    HUX_CLASSLOG(MOD_HUX, HUX_LOG_ERROR, "CMyClass", "in class");
    // The source position follows the text: backslash, file name, line in brackets, then the
    // function. The class form has no newline.
    EXPECT_EQ(takeScreen(), "[HUX-ERROR]with position\\itest_log.cpp(" + std::to_string(line) +
                                ") TestBody::\n[HUX-ERROR]in class\\itest_log.cpp(" + std::to_string(line + 1) +
                                ") CMyClass::TestBody()");
    HuxSetLogCompileInfo(0);

    const struct
    {
        u8 timeLevel;
        const char *pattern;
    } stamps[] = {
        {1, "\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\]\\[HUX-WARNING\\]stamped\n"},
        {255, "\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}-\\d{3}\\]\\[HUX-WARNING\\]stamped\n"},
    };
    // Raised to 2 so the WARNING line reaches the screen; TearDown sets it back to 1.
    HuxSetGlbLogPrintLevel(2);
    for (const auto &s : stamps)
    {
        SCOPED_TRACE(s.timeLevel);
        // Level 1 stamps to the second; 255 adds milliseconds.
        HuxSetLogTimeLevel(s.timeLevel);
        HUX_LOG(MOD_HUX, HUX_LOG_WARNING, "stamped\n");
        const std::string got = takeScreen();
        EXPECT_TRUE(std::regex_match(got, std::regex(s.pattern))) << got;
    }
    // Modules never entered are at level 8: their lines up to 8 pass the module check.
    HuxSetLogTimeLevel(0);
    // Module 77 is unnamed, so its tag shows "null".
    HUX_LOG(77, HUX_LOG_ERROR, "unknown module\n");
    EXPECT_EQ(takeScreen(), "[null-ERROR]unknown module\n");
}

TEST_F(PlatformLog, ShellFormsConfirm)
{
    const struct
    {
        const char *name;
        int (*fn)(u8);
        u8 arg;
        const char *text;
    } cases[] = {
        {"glb print", huxsetglblogprintlev, 2, "\n--set global log print level as 2-WARNING\n"},
        {"time", huxsetlogtimelevel, 255, "\n--set log print level as 255 ok\n"},
        {"compile on", huxsetlogcompileinfo, 1, "\n--set ok, will print compile info\n"},
        {"compile off", huxsetlogcompileinfo, 0, "\n--set ok, won't print compile info\n"},
        {"prefix", huxsetlogprefix, 1, "\n--set ok, will include log prefix info\n"},
        {"run log", huxsetwrlog, 4, "\n--set ok, write run log level 4-EVENT\n"},
        {"run log off", huxsetwrlog, 0, "\n--set ok, won't write run log\n"},
        {"err log", huxsetwelog, 0, "\n--set ok, won't write error log\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each shell form prints a confirmation, compared exactly.
        c.fn(c.arg);
        EXPECT_EQ(takeScreen(), c.text);
    }
    // The last compile-info case switched it off.
    EXPECT_EQ(IsHuxPrintCI(), 0);
}

TEST_F(PlatformLog, ModuleRenameLogsTheOldName)
{
    ASSERT_EQ(HuxOpenLogFileEx("rename", g_dir.c_str(), 1024, 3), 1);
    HuxSetLogTimeLevel(0);
    // The rename line is a level-4 line of module 0: filtered while module 0 is at 3.
    EXPECT_EQ(HuxSetModuleLogLev(MOD_HUXSIP, 4, "SIP1"), 1);
    // Raising module 0 to 4 lets the following rename lines through.
    EXPECT_EQ(HuxSetModuleLogLev(MOD_HUX, 4, nullptr), 1);
    EXPECT_EQ(HuxSetModuleLogLev(MOD_HUXSIP, 4, "SIP2"), 1);
    // Module 9 was never set and gets no name, so it is refused and an ERROR line is written.
    EXPECT_EQ(HuxSetModuleLogLev(9, 4, nullptr), 0);
    takeScreen();
    const std::string run = readLog(".runlog");
    EXPECT_EQ(run.find("changed as SIP1"), std::string::npos) << run;
    EXPECT_NE(run.find("[HUX-EVENT]Log Module[0-HUX] already set, module name changed as HUX\n"), std::string::npos)
        << run;
    EXPECT_NE(run.find("[HUX-EVENT]Log Module[3-SIP1] already set, module name changed as SIP2\n"),
              std::string::npos)
        << run;
    EXPECT_NE(run.find("[HUX-ERROR]szModName is null but this log module[9] not set ever\n"), std::string::npos)
        << run;
    // Restores the levels and the SIP module's name for later tests.
    HuxSetModuleLogLev(MOD_HUX, 3, nullptr);
    HuxSetModuleLogLev(MOD_HUXSIP, 3, "HUXSIP");
    HuxCloseLogFile();
}

TEST_F(PlatformLog, ChineseLinesAndCat)
{
    CEventDescMap m;
    // A second name with the same id 1 is refused with a screen line, given in the output codeset.
    m.AddDesc("A", 1);
    m.AddDesc("B", 1);
    const std::string dup = "已经有重名的消息[A--1]添加到CEventDescMap中了!!!消息[B--1]添加失败\n";
    EXPECT_EQ(takeScreen(), platform::toOutputCodeset(dup.data(), dup.size()));

    const std::string path = g_dir + "cat.txt";
    std::ofstream(path) << "first line\nsecond\n";
    HuxCat(path.c_str());
    // A missing file prints an open-failure line instead of content.
    HuxCat((g_dir + "missing.txt").c_str());
    EXPECT_EQ(takeScreen(), "first line\nsecond\nHux: open file " + g_dir + "missing.txt failed.\n");
}

// Last: the platform goes down.
TEST_F(PlatformLog, ZzNothingAfterQuit)
{
    // Quitting prints one line. After that, printing, logging and opening a log file produce
    // nothing, and the open returns 0.
    HuxQuit();
    EXPECT_EQ(IsHuxInitd(), 0);
    EXPECT_EQ(takeScreen(), "Hux:  User quit Hux, please wait...\n");
    HuxPrintf(1, 1, "after quit\n");
    HuxLog(1, "after quit\n");
    EXPECT_EQ(HuxOpenLogFile(g_dir.c_str(), 10, 10), 0);
    EXPECT_EQ(takeScreen(), "");
}
