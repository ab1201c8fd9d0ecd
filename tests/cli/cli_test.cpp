// The pyxcfg command line, run as a separate program on copies of the shipped sample.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "temp_dir.h"

using cfgtest::readBytes;
using cfgtest::sourcePath;
using cfgtest::TempDir;
using cfgtest::writeBytes;

namespace {

// Outcome of one run: the exit status, or -1 when the program did not exit normally, and the bytes
// it wrote to stdout and stderr.
struct Result
{
    int status = -1;
    std::string out;
    std::string err;
};

// Single-quotes an argument for the POSIX shell. Each quote inside becomes '\'' (close, escaped
// quote, reopen), so a'b reaches the program unchanged.
std::string quoted(const std::string &arg)
{
    std::string q = "'";
    for (char c : arg) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

class CliTest : public ::testing::Test
{
protected:
    // Runs the program through std::system with stdin from /dev/null. Both outputs go to two files
    // in the test folder, which each run overwrites and then reads back.
    Result run(const std::vector<std::string> &args)
    {
        std::string command = quoted(PYXCFG_PROGRAM);
        for (const auto &arg : args) {
            command += " " + quoted(arg);
        }
        const std::string out = m_dir.path("stdout");
        const std::string err = m_dir.path("stderr");
        command += " >" + quoted(out) + " 2>" + quoted(err) + " </dev/null";
        Result result;
        const int raw = std::system(command.c_str());
        // WEXITSTATUS only means something after a normal exit; a run ended by a signal gets -1,
        // which no case expects.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = readBytes(out);
        result.err = readBytes(err);
        return result;
    }

    // Works on a copy in the test folder, so commands that write never touch the shipped sample.
    std::string sample()
    {
        const std::string path = m_dir.path("pyxcfg.ini");
        writeBytes(path, readBytes(sourcePath("tests/data/pyxcfg.ini")));
        return path;
    }

    TempDir m_dir;
};

// True only for text with exactly one newline, at its very end: "x\n" passes, while "" and
// "a\nb\n" fail.
bool oneLine(const std::string &text)
{
    return !text.empty() && text.find('\n') == text.size() - 1;
}

TEST_F(CliTest, UsageErrors)
{
    const std::string file = sample();
    // A readable file whose path is too long for the store.
    std::filesystem::create_directory(m_dir.path(std::string(250, 'x')));
    // The ../ leads back to the copied sample, so only the length of the path can make these
    // commands fail.
    const std::string longPath = m_dir.path(std::string(250, 'x')) + "/../pyxcfg.ini";
    // Usage and input errors: no arguments, an unknown command, missing or extra operands, a
    // missing file, a folder given as the file and the overlong path.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", file},
        {"get", file, "GBINFO"},
        {"set", file, "GBINFO", "CLOCK_SRC"},
        {"del", file, "GBINFO", "CLOCK_SRC", "extra"},
        {"show"},
        {"normalize", file, file},
        {"get", m_dir.path("missing.ini"), "GBINFO", "CLOCK_SRC"},
        {"show", m_dir.path("missing.ini")},
        {"normalize", m_dir.dir().string()},
        {"show", longPath},
        {"get", longPath, "GBINFO", "CLOCK_SRC"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty());
        // The no-argument case skips the stderr checks; every other error must be one line
        // starting with "pyxcfg: ".
        if (!args.empty()) {
            EXPECT_TRUE(oneLine(r.err)) << r.err;
            EXPECT_EQ(r.err.rfind("pyxcfg: ", 0), 0u) << r.err;
        }
    }
    EXPECT_EQ(readBytes(file), readBytes(sourcePath("tests/data/pyxcfg.ini")));

    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("normalize FILE"), std::string::npos);
}

TEST_F(CliTest, Get)
{
    const std::string file = sample();
    // Section and key match regardless of case, and a found value is printed as stored plus a
    // newline. Status 1 with no output covers a missing section or key, and also an empty value
    // such as ALARM_SUBSCRIBE.
    const struct
    {
        const char *section;
        const char *key;
        int status;
        const char *out;
    } cases[] = {
        {"GBINFO", "CIVIL_CODE", 0, "340200\n"},
        {"gbinfo", "civil_code", 0, "340200\n"},
        {"GBINFO", "LOCAL_ENCODE_DEV_TYPE", 0, "132\n"},
        {"GBINFO", "EXTERNAL_ENCODE_DEV_TYPE", 0, "111;112\n"},
        {"GBINFO", "DEVICE_ALIAS", 0, "\xe7\xbd\x91\xe5\x85\xb3\xe4\xb8\x80\xe5\x8f\xb7\n"},
        {"GBINFO", "ALARM_SUBSCRIBE", 1, ""},
        {"GBDOMAIN_PARENT", "Entry10", 0, "11\t34010000002000010001\t198.51.100.20:5060\tUDP\n"},
        {"REFRESH_REG_NEED_401_GBUA_LIST", "Entry7", 1, ""},
        {"NO_SECTION", "K", 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const Result r = run({"get", file, c.section, c.key});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(CliTest, SetAndDelete)
{
    const std::string file = m_dir.path("small.ini");
    // CRLF line ends, a trailing comment and wide spacing that the edits must keep.
    writeBytes(file, "[GBINFO]\r\nCLOCK_SRC = 0   ; clock\r\nKEEP = 1\r\n\r\n[SIPINFO]\r\n");
    // Steps run in order on one file, each with the exact bytes expected after it. An edit keeps
    // spacing, comment and CRLF; added lines end in a bare LF, a new section goes at the end, and
    // a value holding ';' is quoted. A repeated delete (1), invalid UTF-8 (2) and a newline in the
    // value (1) leave the bytes unchanged.
    const struct
    {
        std::vector<std::string> args;
        int status;
        const char *bytes;
    } steps[] = {
        {{"set", file, "gbinfo", "CLOCK_SRC", "-1"}, 0,
         "[GBINFO]\r\nCLOCK_SRC = -1   ; clock\r\nKEEP = 1\r\n\r\n[SIPINFO]\r\n"},
        {{"set", file, "SIPINFO", "LOCALPORT4GB", "5060"}, 0,
         "[GBINFO]\r\nCLOCK_SRC = -1   ; clock\r\nKEEP = 1\r\n\r\n[SIPINFO]\r\nLOCALPORT4GB = 5060 \n"},
        {{"del", file, "GBINFO", "KEEP"}, 0,
         "[GBINFO]\r\nCLOCK_SRC = -1   ; clock\r\n\r\n[SIPINFO]\r\nLOCALPORT4GB = 5060 \n"},
        {{"del", file, "GBINFO", "KEEP"}, 1,
         "[GBINFO]\r\nCLOCK_SRC = -1   ; clock\r\n\r\n[SIPINFO]\r\nLOCALPORT4GB = 5060 \n"},
        {{"set", file, "GBINFO", "CLOCK_SRC", "bad\xff"}, 2,
         "[GBINFO]\r\nCLOCK_SRC = -1   ; clock\r\n\r\n[SIPINFO]\r\nLOCALPORT4GB = 5060 \n"},
        {{"set", file, "GBINFO", "CLOCK_SRC", "two\nlines"}, 1,
         "[GBINFO]\r\nCLOCK_SRC = -1   ; clock\r\n\r\n[SIPINFO]\r\nLOCALPORT4GB = 5060 \n"},
        {{"set", file, "ZTSIP", "MaxTrans", "a;b"}, 0,
         "[GBINFO]\r\nCLOCK_SRC = -1   ; clock\r\n\r\n[SIPINFO]\r\nLOCALPORT4GB = 5060 \n[ZTSIP]\nMaxTrans = \"a;b\""},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(testing::PrintToString(s.args));
        const Result r = run(s.args);
        EXPECT_EQ(r.status, s.status) << r.err;
        EXPECT_EQ(readBytes(file), s.bytes);
    }
    const Result r = run({"get", file, "ZTSIP", "MaxTrans"});
    EXPECT_EQ(r.out, "a;b\n");
}

TEST_F(CliTest, ShowListsTheOperatorsView)
{
    const Result r = run({"show", sample()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("[GBINFO]\nALARM_SUBSCRIBE = \nCATALOG_NTFPARENTDOMAIN_STYLE = 0\n", 0), 0u);
    EXPECT_NE(r.out.find("\n[ZTSIP]\nDisableCheckSum = 0\nMaxInviteDlg = 512\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n[SIPMSG_BYTCP_LIST]\nEntry0 = 34020000002000000031\n"), std::string::npos);
    EXPECT_NE(r.out.find("Entry6 = 34020000002000000107\nEntry7 = \nEntry8 = "), std::string::npos);
    // Sections come in the catalogue's order, keys in byte order.
    EXPECT_LT(r.out.find("[CMSSDK]"), r.out.find("[REC_TO_USE_GBUA]"));
    EXPECT_LT(r.out.find("[GBDOMAIN_PARENT]"), r.out.find("[REC_QRY_TO_USE_OPPOSITE_CONF_GBUA_LIST]"));
    EXPECT_EQ(r.out.find("HUXEXT"), std::string::npos);
    // Counts headers that follow a newline; the first header, at offset 0, is not counted, hence
    // the + 1 for 22 sections.
    size_t headers = 0;
    for (size_t at = r.out.find("\n["); at != std::string::npos; at = r.out.find("\n[", at + 1)) {
        ++headers;
    }
    EXPECT_EQ(headers + 1, 22u);
}

TEST_F(CliTest, NormalizeWritesWhatTheToolWrites)
{
    const std::string file = sample();
    const Result r = run({"normalize", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(file), readBytes(sourcePath("tests/data/pyxcfg.normalized.ini")));
}

TEST_F(CliTest, InvalidUtf8IsAClearErrorAndLeavesTheFile)
{
    const std::string file = m_dir.path("bad.ini");
    // The value ends in 0xC3, a UTF-8 lead byte with no continuation byte after it.
    const std::string bytes = "[GBINFO]\nCIVIL_CODE = 34\xc3\n";
    writeBytes(file, bytes);
    // Whether the command would write or only read, it must stop with 2, one line of error and the
    // file untouched.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"normalize", file}, {"show", file}, {"get", file, "GBINFO", "CIVIL_CODE"}}) {
        SCOPED_TRACE(args[0]);
        const Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Invalid UTF-8 sequence."), std::string::npos) << r.err;
        EXPECT_TRUE(oneLine(r.err));
        EXPECT_EQ(readBytes(file), bytes);
    }
}

} // namespace
