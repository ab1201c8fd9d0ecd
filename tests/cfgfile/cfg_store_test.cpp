// The in-memory profile store: line scanner, lookups, writes with their exact bytes, atomic
// rewrites and the code-set conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sys/stat.h>

#include "cfg_store.h"
#include "cfg_store_detail.h"
#include "temp_dir.h"

using namespace cfgfile::detail;
using cfgtest::readBytes;
using cfgtest::TempDir;
using cfgtest::writeBytes;

namespace {

// One scanLine input with what the scanner must report: the line's kind, its content span,
// commentPos and next, all as offsets from the start of bytes.
struct ScanCase
{
    const char *name;
    std::string bytes;
    LineKind kind;
    std::string content;
    // With a comment present, commentPos is where the blanks before it begin (5 in "k = v   ;
    // note", 0 in the comment-only line). Without one it is the end of the line before its break,
    // so a header's trailing blanks stay ahead of it (14 in the header case).
    size_t commentPos;
    // next is the offset where the following line begins, past the break bytes.
    size_t next;
};

TEST(CfgLineScanner, KindsContentAndBreaks)
{
    // The break cases show that CR LF, LF LF and LF CR are each taken as one two-byte break, while
    // a third byte starts a new line. A lone CR or a NUL is a one-byte break. Content of 1023
    // bytes is still a key line, and at 1024 it becomes Other. A leading double quote is skipped
    // and not counted as content.
    const ScanCase cases[] = {
        {"crlf", "a=1\r\nb", LineKind::Key, "a=1", 3, 5},
        {"two line feeds are one break", "a=1\n\nb", LineKind::Key, "a=1", 3, 5},
        {"a third break starts a line", "a=1\n\n\nb", LineKind::Key, "a=1", 3, 5},
        {"lf cr", "a=1\n\rb", LineKind::Key, "a=1", 3, 5},
        {"cr only", "a=1\rb", LineKind::Key, "a=1", 3, 4},
        {"nul ends the line", std::string("a=1\0b", 5), LineKind::Key, "a=1", 3, 4},
        {"last line without break", "a=1", LineKind::Key, "a=1", 3, 3},
        {"trailing comment", "k = v   ; note\n", LineKind::Key, "k = v", 5, 15},
        {"hash comment", "k = v#x\n", LineKind::Key, "k = v", 5, 8},
        {"quoted semicolon", "k = \"a;b\" ; c\n", LineKind::Key, "k = \"a;b\"", 9, 14},
        {"single-quoted hash", "k = 'a#b'\n", LineKind::Key, "k = 'a#b'", 9, 10},
        {"single quote inside double quotes", "k = \"it's;\" # c", LineKind::Key, "k = \"it's;\"", 11, 15},
        {"leading quote is not content", "\"k = 1\n", LineKind::Key, "k = 1", 6, 7},
        {"comment only", "   ; note\r\n", LineKind::Blank, "", 0, 11},
        {"blank", " \t \n", LineKind::Blank, "", 3, 4},
        {"header", "  [ GBINFO ]  \n", LineKind::Header, "[ GBINFO ]", 14, 15},
        {"header with equals", "[a=b]\n", LineKind::Header, "[a=b]", 5, 6},
        {"other", "just words\n", LineKind::Other, "just words", 10, 11},
        {"content of 1023 bytes", "k=" + std::string(1021, 'x'), LineKind::Key, "k=" + std::string(1021, 'x'),
         1023, 1023},
        {"content over 1023 bytes", "k=" + std::string(1022, 'x'), LineKind::Other, "k=" + std::string(1022, 'x'),
         1024, 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Scanning starts at offset 0, so the returned offsets index c.bytes directly.
        const ScannedLine line = scanLine(c.bytes.data(), c.bytes.size(), 0);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(c.bytes.substr(line.contentBegin, line.contentEnd - line.contentBegin), c.content);
        EXPECT_EQ(line.commentPos, c.commentPos);
        EXPECT_EQ(line.next, c.next);
    }
}

TEST(CfgLineScanner, BlockCommentsInKeyLines)
{
    const std::pair<const char *, const char *> cases[] = {
        {"K = 1 /* x */", "K = 1 "},
        {"K = 1 /* never closed", "K = 1 "},
        {"K = a /* x */ b //* y */ c", "K = a  b  c"},
        {"K = a /* x */ b /* y */ c", "K = a  b /* y */ c"},
        {"/* K = 1 */", ""},
        {"K = //* y", "K = /"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(removeBlockComments(c.first), c.second);
    }
}

// rc is the read's return, 1 for found and 0 for a miss; value is what the output buffer holds
// afterwards, which is the default "dflt" on a miss.
struct ReadCase
{
    const char *name;
    std::string file;
    const char *section;
    const char *key;
    int rc;
    std::string value;
};

// Each test loads its own file, and TearDown frees the store so a profile held by one test never
// answers reads in the next.
class StoreTest : public ::testing::Test
{
protected:
    void TearDown() override { CfgStoreFree(); }

    // Writes the bytes to one fixed name in the temporary folder and loads it. Calling it again in
    // a loop replaces both the file and the held profile, which the per-case reads rely on.
    std::string load(const std::string &bytes)
    {
        const std::string path = m_dir.path("pyxcfg.ini");
        writeBytes(path, bytes);
        EXPECT_EQ(CfgStoreLoad(path.c_str()), 1);
        return path;
    }

    TempDir m_dir;
};

TEST_F(StoreTest, ReadsAsTheScannerSees)
{
    // At 1104 bytes this line is over the 1023-byte limit, so the scanner calls it Other and the
    // key line after it is still found.
    const std::string longLine = "K = " + std::string(1100, 'x');
    // Lookups match only the first header of the name and compare names without ASCII case or
    // surrounding blanks. They stop at the first key line of the name, so an empty value there
    // reads as absent even when a later line has one. A null section means the lines before the
    // first header.
    const ReadCase cases[] = {
        {"plain", "[S]\nK=1\n", "S", "K", 1, "1"},
        {"names ignore ascii case and blanks", "[ gbInfo ]\n  civil_code  =  340200  \n", "GBINFO", "CIVIL_CODE",
         1, "340200"},
        {"trailing comment cut", "[S]\nK = v   ; note\n", "S", "K", 1, "v"},
        {"quoted comment characters kept", "[S]\nK = \"a;b#c\" ; n\n", "S", "K", 1, "\"a;b#c\""},
        {"empty value reads as absent", "[S]\nK =\nK = 2\n", "S", "K", 0, "dflt"},
        {"first key line wins", "[S]\nK = 1\nk = 2\n", "S", "K", 1, "1"},
        {"second section of a name unseen", "[S]\nA=1\n[T]\n[S]\nK=2\n", "S", "K", 0, "dflt"},
        {"body ends at next header", "[S]\n[T]\nK=1\n", "S", "K", 0, "dflt"},
        {"missing section", "[S]\nK=1\n", "X", "K", 0, "dflt"},
        {"lines before the first header", "K=0\n[S]\nK=1\n", nullptr, "K", 1, "0"},
        {"block comment hides a whole key line", "[S]\n/* K = 1 */\n", "S", "K", 0, "dflt"},
        {"block comment in the value", "[S]\nK = 7 /* s */\n", "S", "K", 1, "7"},
        {"over-long line ignored", "[S]\n" + longLine + "\nK = 2\n", "S", "K", 1, "2"},
        {"cr-only breaks", "[S]\rA=1\rK=2", "S", "K", 1, "2"},
        {"nul ends a line", std::string("[S]\0K=3\0", 8), "S", "K", 1, "3"},
        {"last line without break", "[S]\nK=4", "S", "K", 1, "4"},
        {"equals in the value", "[S]\nK = a=b\n", "S", "K", 1, "a=b"},
        {"header-shaped comment is not a header", "[S]\n;[T]\nK=5\n", "S", "K", 1, "5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.file);
        // Starting with junk shows that every read overwrites the buffer, with either the value or
        // the default.
        char out[64] = "junk";
        EXPECT_EQ(CfgStoreRead(c.section, c.key, out, sizeof(out), "dflt"), c.rc);
        EXPECT_EQ(std::string(out), c.value);
        // The lookup table must give the same answer as a scan from the start.
        std::string scanned;
        // scanValue walks the raw bytes from the start, and its answer must agree with the indexed
        // read for every case.
        EXPECT_EQ(scanValue(c.file, c.section, c.key, scanned), c.rc == 1);
    }
}

// A 5-byte buffer holds four characters and the terminator, and a default is cut the same way. A
// null default leaves an empty string and a null key is a miss. Once the store is freed, every
// read misses and gives the default.
TEST_F(StoreTest, CutsToTheBufferAndDefaults)
{
    load("[S]\nK = 0123456789\n");
    char out[5];
    EXPECT_EQ(CfgStoreRead("S", "K", out, sizeof(out), nullptr), 1);
    EXPECT_STREQ(out, "0123");
    EXPECT_EQ(CfgStoreRead("S", "X", out, sizeof(out), "defaultvalue"), 0);
    EXPECT_STREQ(out, "defa");
    EXPECT_EQ(CfgStoreRead("S", "X", out, sizeof(out), nullptr), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(CfgStoreRead("S", nullptr, out, sizeof(out), "d"), 0);
    CfgStoreFree();
    EXPECT_EQ(CfgStoreRead("S", "K", out, sizeof(out), "d"), 0);
    EXPECT_STREQ(out, "d");
}

// One pair is dropped only when the first and last characters are the same quote. A lone or
// mismatched quote stays, and a doubled pair loses just its outer quotes.
TEST_F(StoreTest, UnquotedReadDropsOneEnclosingPair)
{
    const std::pair<const char *, const char *> cases[] = {
        {"\"abc\"", "abc"}, {"'abc'", "abc"},     {"\"abc", "\"abc"},   {"abc\"", "abc\""},
        {"\"abc'", "\"abc'"}, {"\"\"x\"\"", "\"x\""}, {"'a;b'", "a;b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        load(std::string("[S]\nK = ") + c.first + "\n");
        char out[32];
        EXPECT_EQ(CfgStoreReadUnquoted("S", "K", out, sizeof(out), nullptr), 1);
        EXPECT_STREQ(out, c.second);
    }
}

// A missing file, a 256-character path and a null path all fail. With nothing loaded, reads give
// the default and writes return 0.
TEST_F(StoreTest, LoadFailures)
{
    EXPECT_EQ(CfgStoreLoad(m_dir.path("missing.ini").c_str()), 0);
    EXPECT_EQ(CfgStoreLoad(std::string(256, 'a').c_str()), 0);
    EXPECT_EQ(CfgStoreLoad(nullptr), 0);
    char out[8];
    EXPECT_EQ(CfgStoreRead("S", "K", out, sizeof(out), "d"), 0);
    EXPECT_EQ(CfgStoreWrite("S", "K", "1"), 0);
}

struct WriteCase
{
    const char *name;
    std::string before;
    const char *section;
    const char *key;
    const char *value; // null deletes
    int rc;
    // after is the whole file as it must be on disk once the write returns.
    std::string after;
};

// A replacement writes the caller's key spelling as "key = value" and keeps the old comment and
// the blanks before it; with no comment, trailing blanks go. An inserted key line is "key = value
// " with an LF break, whatever breaks the file uses, and is placed after the section's last key
// line. An appended section ends with no break, and an LF is added first if the file lacks a final
// one.
TEST_F(StoreTest, WritesExactBytes)
{
    // A semicolon or blanks at the ends make a value quoted, unless an open double quote already
    // covers the semicolon. Single quotes are used when double ones would not hold, and an already
    // quoted value gets one more pair. Refused writes return 0 and leave the bytes as they were.
    const WriteCase cases[] = {
        {"replace keeps comment, blanks and break; caller's key spelling", "[S]\r\nkey = 1   ; note\r\nx=2\r\n",
         "S", "KEY", "22", 1, "[S]\r\nKEY = 22   ; note\r\nx=2\r\n"},
        {"replace drops trailing blanks without comment", "[S]\nK = 1   \n", "S", "K", "2", 1, "[S]\nK = 2\n"},
        {"replace with empty value", "[S]\nK=1\n", "S", "K", "", 1, "[S]\nK = \n"},
        {"replace in a lower-case header", "[ s ]\nk=1\n", "S", "K", "2", 1, "[ s ]\nK = 2\n"},
        {"delete removes line and break", "[S]\r\nA=1\r\nB=2\r\n", "S", "A", nullptr, 1, "[S]\r\nB=2\r\n"},
        {"delete of a missing key", "[S]\nA=1\n", "S", "B", nullptr, 0, "[S]\nA=1\n"},
        {"delete in a missing section", "[S]\nA=1\n", "T", "A", nullptr, 0, "[S]\nA=1\n"},
        {"insert after last key line, before blank and comment lines", "[S]\r\nA=1\r\n\r\n; c\r\n[T]\r\n", "S",
         "B", "2", 1, "[S]\r\nA=1\r\nB = 2 \n\r\n; c\r\n[T]\r\n"},
        {"insert into a section without keys", "[S]\r\n[T]\r\n", "S", "B", "2", 1, "[S]\r\nB = 2 \n[T]\r\n"},
        {"insert after a last line without break", "[S]\nA=1", "S", "B", "2", 1, "[S]\nA=1\nB = 2 \n"},
        {"insert after a header without break", "[S]", "S", "B", "2", 1, "[S]\nB = 2 \n"},
        {"insert goes to the first section of the name", "[S]\nA=1\n[S]\nB=1\n", "S", "B", "2", 1,
         "[S]\nA=1\nB = 2 \n[S]\nB=1\n"},
        {"append section", "[S]\nA=1\n", "T", "B", "2", 1, "[S]\nA=1\n[T]\nB = 2"},
        {"append section after a last line without break", "[S]\nA=1", "T", "B", "2", 1,
         "[S]\nA=1\n[T]\nB = 2"},
        {"append section to an empty file", "", "T", "B", "2", 1, "[T]\nB = 2"},
        {"insert into an appended section", "[S]\nA=1\n[T]\nB = 2", "T", "C", "3", 1,
         "[S]\nA=1\n[T]\nB = 2\nC = 3 \n"},
        {"semicolon in a value is quoted", "[S]\n", "S", "K", "a;b", 1, "[S]\nK = \"a;b\" \n"},
        {"semicolon inside an open double quote needs nothing", "[S]\n", "S", "K", "x\"y;z", 1,
         "[S]\nK = x\"y;z \n"},
        {"double quotes would not hold: single quotes", "[S]\n", "S", "K", "a\";b\"c;d", 1,
         "[S]\nK = 'a\";b\"c;d' \n"},
        {"quoted value kept enclosed", "[S]\nK=1\n", "S", "K", "\"q\"", 1, "[S]\nK = \"\"q\"\"\n"},
        {"blanks at the ends kept", "[S]\nK=1\n", "S", "K", " v ", 1, "[S]\nK = \" v \"\n"},
        {"unbalanced quote before an old comment", "[S]\nK = 1 ; c\n", "S", "K", "a\"b", 1,
         "[S]\nK = 'a\"b' ; c\n"},
        {"line break in a value refused", "[S]\nK=1\n", "S", "K", "a\nB=2", 0, "[S]\nK=1\n"},
        {"key with equals refused", "[S]\n", "S", "K=X", "1", 0, "[S]\n"},
        {"key with comment character refused", "[S]\n", "S", "K;X", "1", 0, "[S]\n"},
        {"empty section refused", "[S]\n", "", "K", "1", 0, "[S]\n"},
        {"binary bytes around survive", std::string("\x01\xff\n[S]\n\0K=1\n\xfe", 13), "S", "K", "2", 1,
         std::string("\x01\xff\n[S]\n\0K = 2\n\xfe", 15)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = load(c.before);
        EXPECT_EQ(CfgStoreWrite(c.section, c.key, c.value), c.rc);
        EXPECT_EQ(readBytes(path), c.after);
        // The held copy follows the file.
        std::string bytes = c.after;
        // This holds for refused writes too, where the file and the held copy both keep the old
        // bytes.
        EXPECT_EQ(storeBytes(), bytes);
    }
}

// The unquoted read returns "a;b" after the write quoted it, and a delete makes the next read miss
// at once, with no reload in between.
TEST_F(StoreTest, ReadsSeeTheLastWrite)
{
    load("[S]\nK=1\n");
    ASSERT_EQ(CfgStoreWrite("S", "K", "a;b"), 1);
    char out[16];
    EXPECT_EQ(CfgStoreReadUnquoted("S", "K", out, sizeof(out), nullptr), 1);
    EXPECT_STREQ(out, "a;b");
    ASSERT_EQ(CfgStoreWrite("S", "K", nullptr), 1);
    EXPECT_EQ(CfgStoreRead("S", "K", out, sizeof(out), nullptr), 0);
}

// The rewrite must keep the file's permission bits; 0640 differs from a usual default, so a
// replacement file with fresh bits would show.
TEST_F(StoreTest, RewriteIsAtomicAndKeepsTheFileMode)
{
    const std::string path = load("[S]\nK=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(CfgStoreWrite("S", "K", "2"), 1);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    size_t files = 0;
    // Counting every entry of the folder checks that only the profile remains after the rewrite.
    for (const auto &entry : std::filesystem::directory_iterator(m_dir.dir())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// Writing through a link must change the target's bytes and keep the link a link, not replace it
// with a plain file.
TEST_F(StoreTest, FollowsASymbolicLink)
{
    const std::string target = m_dir.path("real.ini");
    writeBytes(target, "[S]\nK=1\n");
    const std::string link = m_dir.path("link.ini");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(CfgStoreLoad(link.c_str()), 1);
    ASSERT_EQ(CfgStoreWrite("S", "K", "2"), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readBytes(target), "[S]\nK = 2\n");
}

TEST_F(StoreTest, UnwritableFileIsLeftAsItWas)
{
    // Root can write a 0444 file, so the expected failure would not happen.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes read-only files";
    }
    const std::string path = load("[S]\nK=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // The failed rewrite leaves both the file and the held copy at the old bytes.
    EXPECT_EQ(CfgStoreWrite("S", "K", "2"), 0);
    EXPECT_EQ(readBytes(path), "[S]\nK=1\n");
    EXPECT_EQ(storeBytes(), "[S]\nK=1\n");
}

// With the folder gone, the rewrite cannot create its file, and the held copy must not take the
// new value.
TEST_F(StoreTest, WriteIntoAMissingFolderFails)
{
    const std::string path = load("[S]\nK=1\n");
    std::filesystem::remove(path);
    std::filesystem::remove(m_dir.dir());
    EXPECT_EQ(CfgStoreWrite("S", "K", "2"), 0);
    EXPECT_EQ(storeBytes(), "[S]\nK=1\n");
    std::filesystem::create_directory(m_dir.dir());
}

// convertCodeset takes the text, the source code set and the target. Empty text gives empty text,
// and output ends at an embedded NUL, so "ab\0cd" comes back as "ab".
TEST(CfgCodeset, ConversionsAndTheirErrors)
{
    const std::string chinese = "\xe7\xbd\x91\xe5\x85\xb3"; // two Han characters in UTF-8
    EXPECT_EQ(convertCodeset(chinese, "UTF-8", "GBK"), "\xcd\xf8\xb9\xd8");
    EXPECT_EQ(convertCodeset("\xcd\xf8\xb9\xd8", "GBK", "UTF-8"), chinese);
    EXPECT_EQ(convertCodeset("", "UTF-8", "GBK"), "");
    EXPECT_EQ(convertCodeset(std::string("ab\0cd", 5), "UTF-8", "UTF-8"), "ab");

    struct Failure
    {
        const char *name;
        std::string text;
        const char *from;
        const char *to;
        const char *message;
    };
    // Each malformed UTF-8 input gives "Invalid UTF-8 sequence.", while a character with no
    // mapping in the target and an unknown code-set name both give "Error in conversion.".
    const Failure failures[] = {
        {"invalid byte", "a\xff", "UTF-8", "UTF-8", "Invalid UTF-8 sequence."},
        {"truncated sequence", "a\xe7\xbd", "UTF-8", "UTF-8", "Invalid UTF-8 sequence."},
        {"overlong form", "\xc0\xaf", "UTF-8", "UTF-8", "Invalid UTF-8 sequence."},
        {"no mapping in the target", chinese, "UTF-8", "ISO-8859-1", "Error in conversion."},
        {"unknown code set", "\xe7\xbd\x91", "NO-SUCH-CODESET", "UTF-8", "Error in conversion."},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        // A conversion that returns instead of throwing counts as a failure.
        try {
            convertCodeset(f.text, f.from, f.to);
            ADD_FAILURE() << "no exception";
        } catch (const CfgConversionError &e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
}

// CfgUtf8ToLocal and CfgLocalToUtf8 convert between UTF-8 and localCodeset(), so here valid UTF-8
// passes through unchanged and malformed input still throws.
TEST(CfgCodeset, PublicConversionsUseTheLocale)
{
    // Tests run in the C locale, whose ASCII is taken as UTF-8.
    EXPECT_EQ(localCodeset(), "UTF-8");
    EXPECT_EQ(CfgUtf8ToLocal("\xe7\xbd\x91"), "\xe7\xbd\x91");
    EXPECT_THROW(CfgUtf8ToLocal("\xe7\xbd"), CfgConversionError);
    EXPECT_THROW(CfgLocalToUtf8("\xff"), CfgConversionError);
}

// A value that cannot be converted throws out of CfgStoreWrite before anything is written, and the
// old value still reads.
TEST_F(StoreTest, FailedConversionLeavesTheFileUntouched)
{
    const std::string path = load("[S]\nK=1\n");
    EXPECT_THROW(CfgStoreWrite("S", "K", "bad\xff"), CfgConversionError);
    EXPECT_EQ(readBytes(path), "[S]\nK=1\n");
    char out[8];
    EXPECT_EQ(CfgStoreRead("S", "K", out, sizeof(out), nullptr), 1);
}

// The lookup table answers every lookup exactly as a scan from the start would, on files made
// of the syntax's awkward pieces.
TEST(CfgStoreIndex, AgreesWithAScanOnRandomFiles)
{
    // The pieces mix lower-case and empty headers, empty values, comments, block comments both
    // closed and left open, a header behind a hash, a leading quote and a line with no key.
    const char *pieces[] = {"[S]", "[ s ]", "[T]", "[]", "K=1", "k = 2", "K =", "L=3 ; c", "L='x;y'",
                            "/* K=9 */", "K = a /* b", "junk", ";c", "#[S]", "\"K=4", "=5", " ", "\t"};
    // "(nul)" only marks a slot: index 5 is swapped for a real NUL byte below, since a C string
    // cannot carry one. The empty entry lets two pieces run together on one line.
    const char *breaks[] = {"\n", "\r\n", "\r", "\n\n", "\r\r\n", "(nul)", ""};
    // A fixed seed makes every run build the same 500 files, so a failure printed with its file
    // can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 500; ++round) {
        std::string file;
        const int lines = static_cast<int>(rng() % 12);
        for (int i = 0; i < lines; ++i) {
            file += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
            const size_t b = rng() % 7;
            file += b == 5 ? std::string("\0", 1) : std::string(breaks[b]);
        }
        StoreIndex index;
        index.build(file);
        // A null section asks for the lines before the first header. The empty section and key are
        // tried too, against pieces such as [] and =5.
        for (const char *section : {static_cast<const char *>(nullptr), "S", "T", ""}) {
            for (const char *key : {"K", "L", ""}) {
                std::string scanned;
                const bool found = scanValue(file, section, key, scanned);
                const std::string *indexed = index.find(section, key);
                // The index may hold an empty string for a key whose first line has no value. That
                // counts as not found, the same way a read treats it.
                const bool indexFound = indexed != nullptr && !indexed->empty();
                ASSERT_EQ(found, indexFound) << "file: " << testing::PrintToString(file);
                if (found) {
                    ASSERT_EQ(scanned, *indexed);
                }
            }
        }
    }
}

} // namespace
