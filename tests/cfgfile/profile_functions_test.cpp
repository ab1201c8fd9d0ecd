// The exported profile functions: lookups, writes with their exact bytes, lists and helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "pyxcfg.h"
#include "temp_dir.h"

using cfgtest::readBytes;
using cfgtest::TempDir;
using cfgtest::writeBytes;

namespace {

// file overwrites the one profile path with the given bytes and returns that path.
class ProfileTest : public ::testing::Test
{
protected:
    std::string file(const std::string &bytes)
    {
        writeBytes(m_path, bytes);
        return m_path;
    }

    TempDir m_dir;
    // m_path is built from m_dir, which works only because m_dir is declared first and so is
    // constructed first.
    std::string m_path = m_dir.path("profile.ini");
};

struct ReadCase
{
    const char *name;
    std::string file;
    const char *section;
    const char *key;
    // rc is the return that both GetRegKeyString and GetRegKeyInt must give for the case.
    int rc;
    const char *text; // GetRegKeyString with default "dflt"
    int number;       // GetRegKeyInt with default -1
};

TEST_F(ProfileTest, Reads)
{
    // The '=' here sits at offset 51.
    const std::string longKeyLine = std::string(51, 'A') + "=1";
    const ReadCase cases[] = {
        {"plain", "[HUXEXT]\r\nLogLevel = 3\r\n", "HUXEXT", "LogLevel", 1, "3", 3},
        {"lower-case header with blanks, mixed-case key", "[ huxext ]\r\n  lOgLeVeL  =  4  \r\n", "HUXEXT",
         "LOGLEVEL", 1, "4", 4},
        {"empty value", "[S]\r\nK =\r\n", "S", "K", 0, "dflt", -1},
        {"inline note belongs to the value", "[S]\r\nK = 12 ; twelve\r\n", "S", "K", 1, "12 ; twelve", 12},
        {"key only in a second section of the name", "[S]\r\nA=1\r\n[S]\r\nK=2\r\n", "S", "K", 0, "dflt", -1},
        {"section body ends at the next header", "[S]\r\n[T]\r\nK=2\r\n", "S", "K", 0, "dflt", -1},
        {"comment lines skipped", "[S]\r\n;K=1\r\n//K=2\r\n--K=3\r\n#K=4\r\nK=5\r\n", "S", "K", 1, "5", 5},
        {"block comment skipped", "[S]\r\n/* start\r\nK=1\r\nend */ K=2\r\nK=3\r\n", "S", "K", 1, "3", 3},
        {"one-line block comment", "[S]\r\n/* K=1 */\r\nK=2\r\n", "S", "K", 1, "2", 2},
        {"equals far into the line aborts the search", "[S]\r\n" + longKeyLine + "\r\nK=2\r\n", "S", "K", 0,
         "dflt", -1},
        {"missing section", "[S]\r\nK=1\r\n", "T", "K", 0, "dflt", -1},
        {"too short to be a header", "[]\r\nK=1\r\n", "", "K", 0, "dflt", -1},
        {"last line without break", "[S]\r\nK=6", "S", "K", 1, "6", 6},
        {"lf breaks", "[S]\nK=7\n", "S", "K", 1, "7", 7},
        {"rest of a long line is a line of its own", "[S]\n" + std::string(1023, 'x') + "K=8\n", "S", "K", 1, "8",
         8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.file);
        // Starting with junk shows that a miss overwrites the buffer with the default.
        char out[64] = "junk";
        EXPECT_EQ(GetRegKeyString(path.c_str(), c.section, c.key, "dflt", out, sizeof(out)), c.rc);
        EXPECT_STREQ(out, c.text);
        int number = 0;
        EXPECT_EQ(GetRegKeyInt(path.c_str(), c.section, c.key, -1, &number), c.rc);
        EXPECT_EQ(number, c.number);
    }
}

TEST_F(ProfileTest, ReadLimitsAndHandles)
{
    const std::string path = file("[S]\r\nK = 0123456789\r\n");
    char out[5] = "";
    // The 5-byte buffer takes four characters and the terminator, and a section or key of 51
    // characters misses outright.
    EXPECT_EQ(GetRegKeyString(path.c_str(), "S", "K", nullptr, out, sizeof(out)), 1);
    EXPECT_STREQ(out, "0123");
    EXPECT_EQ(GetRegKeyString(path.c_str(), std::string(51, 'S').c_str(), "K", nullptr, out, sizeof(out)), 0);
    EXPECT_EQ(GetRegKeyString(path.c_str(), "S", std::string(51, 'K').c_str(), nullptr, out, sizeof(out)), 0);

    // A missing file fails before the default is copied.
    char kept[8] = "kept";
    EXPECT_EQ(GetRegKeyString(m_dir.path("none.ini").c_str(), "S", "K", "dflt", kept, sizeof(kept)), 0);
    EXPECT_STREQ(kept, "kept");
    int number = 0;
    // GetRegKeyInt differs from the string version: it stores the default 42 even when the file is
    // missing.
    EXPECT_EQ(GetRegKeyInt(m_dir.path("none.ini").c_str(), "S", "K", 42, &number), 0);
    EXPECT_EQ(number, 42);

    // The handle versions rewind and leave the handle open.
    FILE *stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    // Reading "0123456789" as a number gives 123456789. The string call after it finds the key
    // again on the same stream.
    EXPECT_EQ(GetRegKeyInt2(stream, "S", "K", 0, &number), 1);
    EXPECT_EQ(number, 123456789);
    EXPECT_EQ(GetRegKeyString2(stream, "S", "K", nullptr, out, sizeof(out)), 1);
    EXPECT_STREQ(out, "0123");
    std::fclose(stream);
}

struct WriteCase
{
    const char *name;
    std::string before;
    const char *section;
    const char *key;
    const char *value;
    int rc;
    std::string after;
};

TEST_F(ProfileTest, WritesExactBytes)
{
    const std::string value255(255, 'v');
    const std::string value256(256, 'v');
    const std::string key51(51, 'K');
    // Written lines are "key = value" with CR LF and the caller's key spelling. A new key goes
    // straight under its header when another section follows, but after the last line when the
    // section ends the file, with a CR LF added first if it is missing. A new section comes after
    // a blank CR LF line. Values of up to 255 characters are accepted; a longer value or a key
    // over 50 characters is refused and the file is left unchanged.
    const WriteCase cases[] = {
        {"replace", "[S]\r\nk = 1\r\nB=2\r\n", "S", "K", "9", 1, "[S]\r\nK = 9\r\nB=2\r\n"},
        {"shorter value leaves no stale bytes", "[S]\r\nK = 123456\r\n", "S", "K", "1", 1, "[S]\r\nK = 1\r\n"},
        {"new key under the header when another section follows", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n", "S", "N", "3", 1,
         "[S]\r\nN = 3\r\nA=1\r\n[T]\r\nB=2\r\n"},
        {"new key at the end of the last section", "[S]\r\nA=1\r\n", "S", "N", "3", 1, "[S]\r\nA=1\r\nN = 3\r\n"},
        {"appended key starts a line of its own", "[S]\r\nA=1", "S", "N", "3", 1, "[S]\r\nA=1\r\nN = 3\r\n"},
        {"new section", "[S]\r\nA=1\r\n", "T", "N", "3", 1, "[S]\r\nA=1\r\n\r\n[T]\r\nN = 3\r\n"},
        {"delete", "[S]\r\nA=1\r\nB=2\r\n", "S", "A", nullptr, 1, "[S]\r\nB=2\r\n"},
        {"delete of a missing key", "[S]\r\nA=1\r\n", "S", "B", nullptr, 0, "[S]\r\nA=1\r\n"},
        {"delete in a missing section leaves the file alone", "[S]\r\nA=1\r\n", "T", "A", nullptr, 0,
         "[S]\r\nA=1\r\n"},
        {"value of 255 characters", "[S]\r\n", "S", "K", value255.c_str(), 1,
         "[S]\r\nK = " + std::string(255, 'v') + "\r\n"},
        {"value over 255 characters", "[S]\r\n", "S", "K", value256.c_str(), 0, "[S]\r\n"},
        {"key over 50 characters", "[S]\r\n", "S", key51.c_str(), "1", 0, "[S]\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.before);
        EXPECT_EQ(SetRegKeyString(path.c_str(), c.section, c.key, c.value), c.rc);
        EXPECT_EQ(readBytes(path), c.after);
    }
}

TEST_F(ProfileTest, WriteHelpers)
{
    const std::string path = file("[S]\r\nA=1\r\n");
    // The integer is written in decimal with its sign, in the same "key = value" form.
    EXPECT_EQ(SetRegKeyInt(path.c_str(), "S", "A", -15), 1);
    EXPECT_EQ(readBytes(path), "[S]\r\nA = -15\r\n");
    EXPECT_EQ(DeleteRegKey(path.c_str(), "S", "A"), 1);
    EXPECT_EQ(readBytes(path), "[S]\r\n");
    // A missing file is not created.
    const std::string none = m_dir.path("none.ini");
    EXPECT_EQ(SetRegKeyString(none.c_str(), "S", "A", "1"), 0);
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST_F(ProfileTest, StringTablePacksPresentEntries)
{
    // EntryNum announces three entries, but Entry1 is absent.
    const std::string path = file("[L]\r\nEntryNum = 3\r\nEntry0 = a\r\nEntry2 = c\r\n");
    char buffers[4][8];
    char *slots[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};
    uint32_t count = 4;
    // Slots are filled in order with the entries found, so Entry0 and Entry2 land in slots 0 and 1
    // and count comes back as 2. Slot 3 shows that a slot with no entry gets the default "-". The
    // last argument is each slot's size.
    EXPECT_EQ(GetRegKeyStringTable(path.c_str(), "L", "-", slots, &count, 8), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(buffers[0], "a");
    EXPECT_STREQ(buffers[1], "c");
    EXPECT_STREQ(buffers[3], "-");

    count = 1; // the caller's count limits the entries read
    EXPECT_EQ(GetRegKeyStringTable(path.c_str(), "L", nullptr, slots, &count, 8), 1);
    EXPECT_EQ(count, 1u);

    count = 4;
    // A missing section returns 0 and sets count to 0.
    EXPECT_EQ(GetRegKeyStringTable(path.c_str(), "M", nullptr, slots, &count, 8), 0);
    EXPECT_EQ(count, 0u);
}

TEST(ProfileHelpers, TrimAndCase)
{
    // Trim removes only blanks and tabs, so the newline in " \n " stays.
    const std::pair<const char *, const char *> trims[] = {
        {"  a b \t", "a b"}, {"\t\t", ""}, {"", ""}, {"x", "x"}, {" \n ", "\n"},
    };
    for (const auto &t : trims) {
        SCOPED_TRACE(t.first);
        std::string text = t.first;
        Trim(text.data());
        EXPECT_STREQ(text.c_str(), t.second);
    }
    testing::internal::CaptureStdout();
    // A null argument is reported on stdout rather than passed over.
    Trim(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "trim parm == NULL\n");

    char mixed[] = "Ab1\xe4z";
    // Both functions return the string's length and change ASCII letters only, so the 0xe4 byte
    // stays as it is.
    EXPECT_EQ(StrUpper(mixed), 5);
    EXPECT_STREQ(mixed, "AB1\xe4Z");
    EXPECT_EQ(StrLower(mixed), 5);
    EXPECT_STREQ(mixed, "ab1\xe4z");
    char empty[] = "";
    EXPECT_EQ(StrUpper(empty), 0);
}

TEST(ProfileHelpers, ValidTimes)
{
    struct Case
    {
        uint16_t year;
        uint8_t month, day, hour, minute, second;
        int valid;
    };
    // Leap days follow the Gregorian rule, so 2000 and 2016 pass while 1900 and 2015 fail. Each
    // field is range-checked, and month lengths are honoured, as April 31 shows.
    const Case cases[] = {
        {2000, 2, 29, 0, 0, 0, 1},   {2016, 2, 29, 12, 30, 30, 1}, {1900, 2, 29, 0, 0, 0, 0},
        {2015, 2, 29, 0, 0, 0, 0},   {2015, 2, 28, 23, 59, 59, 1}, {2015, 1, 0, 0, 0, 0, 0},
        {2015, 13, 1, 0, 0, 0, 0},   {2015, 0, 1, 0, 0, 0, 0},     {2015, 1, 1, 24, 0, 0, 0},
        {2015, 1, 1, 0, 60, 0, 0},   {2015, 1, 1, 0, 0, 60, 0},    {2015, 4, 31, 0, 0, 0, 0},
        {2015, 12, 31, 0, 0, 0, 1},  {2015, 11, 30, 0, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << int(c.month) << "-" << int(c.day) << " "
                                        << int(c.hour) << ":" << int(c.minute) << ":" << int(c.second));
        EXPECT_EQ(IsValidTime(c.year, c.month, c.day, c.hour, c.minute, c.second), c.valid);
    }
}

TEST(ProfileHelpers, VersionText)
{
    const std::string version = GetVorodiVersion();
    // rfind from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(version.rfind("vorodi 4.0 Compiled at ", 0), 0u);
    // The pointer width in bits must appear in the text.
    EXPECT_NE(version.find(" for " + std::to_string(sizeof(void *) * 8) + "bit"), std::string::npos);
}

// The block-comment flag outlives a call; the test closes the comment again so that later reads
// in the same process are not affected.
TEST_F(ProfileTest, BlockCommentFlagOutlivesACall)
{
    // The comment opened here is never closed, so the read misses and the flag stays set.
    const std::string path = file("[S]\r\n/* opened, never closed\r\nK=1\r\n");
    int number = 0;
    EXPECT_EQ(GetRegKeyInt(path.c_str(), "S", "K", 0, &number), 0);
    const std::string other = m_dir.path("other.ini");
    writeBytes(other, "[S]\r\nK=2\r\n*/\r\nK=3\r\n");
    EXPECT_EQ(GetRegKeyInt(other.c_str(), "S", "K", 0, &number), 1);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(GetRegKeyInt(other.c_str(), "S", "K", 0, &number), 1);
    EXPECT_EQ(number, 2);
}

} // namespace
