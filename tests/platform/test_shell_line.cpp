// Telnet filter, line editor, command splitter and argument rules of the
// debug shell, driven byte by byte as a client would send them.

#include "telnet_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace platform::detail;

namespace
{

struct FilterResult
{
    std::string data;
    std::vector<std::string> diags;
};

FilterResult filter(const std::vector<uint8_t> &bytes, TelnetFilterState &st)
{
    // Bytes go in one at a time; a nonzero return is a data byte passed through, 0 means the byte
    // was swallowed, and a diagnostic can come with either.
    FilterResult r;
    for (uint8_t b : bytes)
    {
        const char *diag = nullptr;
        uint8_t c = telnetFilterByte(st, b, &diag);
        if (c)
            r.data.push_back(static_cast<char>(c));
        if (diag)
            r.diags.emplace_back(diag);
    }
    return r;
}

TEST(TelnetFilter, SwallowsCommandsAndKeepsData)
{
    struct Case
    {
        const char *name;
        std::vector<uint8_t> in;
        std::string data;
        std::vector<std::string> diags;
    } cases[] = {
        {"plain", {'a', 'b', 'c'}, "abc", {}},
        {"will echo answer", {0xFF, 0xFB, 0x01, 'x'}, "x", {}},
        {"do and dont", {0xFF, 0xFD, 0x22, 0xFF, 0xFE, 0x21, 'y'}, "y", {}},
        {"nop in data", {'a', 0xFF, 0xF1, 'b'}, "ab", {}},
        {"sub negotiation", {0xFF, 0xFA, 0x18, 0x00, 'V', 'T', 0xFF, 0xF0, 'z'}, "z", {}},
        {"stray se", {0xFF, 0xF0, 'q'}, "q", {" illegal sub end.\n"}},
        {"escaped iac is an illegal command", {0xFF, 0xFF, 'q'}, "q", {"illegal command.\n"}},
        {"unknown command byte", {0xFF, 0x10, 'q'}, "q", {"illegal command.\n"}},
        {"negotiation inside sub", {0xFF, 0xFA, 0x18, 0xFF, 0xFB, 0x01, 'k'}, "k", {" illegal negotiation.\n"}},
        {"sb inside sb", {0xFF, 0xFA, 0xFF, 0xFA, 0xFF, 0xF0, 'k'}, "k", {" illegal sub negotiation.\n"}},
        {"nop inside sub", {0xFF, 0xFA, 0xFF, 0xF1, 'k'}, "k", {"illegal command.\n"}},
    };
    // Commands and negotiations are removed, data after a malformed sequence still passes, and
    // only malformed sequences give a diagnostic; each case gets a fresh state.
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        TelnetFilterState st;
        FilterResult r = filter(c.in, st);
        EXPECT_EQ(r.data, c.data);
        EXPECT_EQ(r.diags, c.diags);
    }
}

TEST(TelnetFilter, UnterminatedSubNegotiationEndsAfterHundredBytes)
{
    TelnetFilterState st;
    std::vector<uint8_t> in = {0xFF, 0xFA};
    // The 99 payload bytes after the opening pair are all swallowed, and the filter is still
    // inside the sub-negotiation.
    in.insert(in.end(), 99, 'x');
    EXPECT_EQ(filter(in, st).data, "");
    EXPECT_EQ(st.negState, 2);
    // The 100th payload byte is swallowed too and ends the sub-negotiation, so the a and b after
    // it come through.
    EXPECT_EQ(filter({'x', 'a', 'b'}, st).data, "ab");
}

LineAction feed(LineBuffer &line, const std::string &s)
{
    // Only the action of the last character is returned; the earlier ones are dropped.
    LineAction last = LineAction::None;
    for (char c : s)
        last = lineFeedChar(line, static_cast<uint8_t>(c));
    return last;
}

TEST(LineEditor, ControlCharacters)
{
    struct Case
    {
        const char *name;
        std::string keys;
        LineAction last;
        std::string line;
    } cases[] = {
        {"text", "abc", LineAction::Echo, "abc"},
        {"backspace", "abc\b", LineAction::Erase, "ab"},
        {"del erases too", std::string("ab\x7f"), LineAction::Erase, "a"},
        {"backspace on empty", "\b", LineAction::None, ""},
        {"enter", "ab\r", LineAction::Enter, "ab"},
        {"line feed ignored", "ab\n", LineAction::None, "ab"},
        {"escape ignored", "a\x1b", LineAction::None, "a"},
        {"ctrl r", "\x12", LineAction::ScreenOn, ""},
        {"ctrl s", "\x13", LineAction::ScreenOff, ""},
    };
    // Backspace and DEL each erase one character, an erase on an empty line does nothing, CR runs
    // the line without being stored, and LF and ESC are ignored.
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        LineBuffer line;
        EXPECT_EQ(feed(line, c.keys), c.last);
        EXPECT_EQ(std::string(line.text, line.length), c.line);
    }
}

TEST(LineEditor, HundredAndFirstCharacterRunsTheLineWithoutBeingStored)
{
    LineBuffer line;
    EXPECT_EQ(feed(line, std::string(100, 'a')), LineAction::Echo);
    EXPECT_EQ(line.length, 100);
    // The buffer holds 100 characters; the 101st is echoed and runs the line but is not stored.
    EXPECT_EQ(lineFeedChar(line, 'b'), LineAction::EchoAndRun);
    EXPECT_EQ(line.length, 100);
    EXPECT_EQ(std::string(line.text, line.length), std::string(100, 'a'));
    // lineClear empties the line for the next command.
    lineClear(line);
    EXPECT_EQ(line.length, 0);
}

TEST(CommandLine, TrimSkipsLeadingNonAlphanumerics)
{
    char out[kLineBytes];
    const char withNul[] = {0, 0, ' ', '#', 'H', 'i', ' ', '1'};
    // Leading NULs, blanks and punctuation are skipped up to the first alphanumeric; because the
    // length is passed, embedded NULs can be given.
    EXPECT_TRUE(trimCommandLine(withNul, sizeof withNul, out));
    EXPECT_STREQ(out, "Hi 1");
    // A line with no alphanumeric gives false and an empty output.
    EXPECT_FALSE(trimCommandLine("  --  ", 6, out));
    EXPECT_STREQ(out, "");
    std::string longLine(150, 'x');
    EXPECT_TRUE(trimCommandLine(longLine.data(), longLine.size(), out));
    // Longer input is cut to kLineBytes - 1 characters plus the terminator.
    EXPECT_EQ(std::strlen(out), kLineBytes - 1);
}

struct SplitCase
{
    const char *name;
    const char *line;
    bool ok;
    const char *cmd;
    std::vector<std::string> words;
    // One kind per argument: 0 for a plain word, 1 for a double-quoted string and 2 for a
    // single-quoted character, as the cases use them.
    std::vector<int> kinds;
};

TEST(CommandLine, SplitForms)
{
    // A character literal must hold exactly one character and quotes must close, or the split
    // fails; past ten arguments the rest are dropped and the split still succeeds.
    const SplitCase cases[] = {
        {"call form", "HuxInstShow(3)", true, "HuxInstShow", {"3"}, {0}},
        {"blank form", "HuxInstShow 3", true, "HuxInstShow", {"3"}, {0}},
        {"commas and tabs", "f 1,2\t3 ,4", true, "f", {"1", "2", "3", "4"}, {0, 0, 0, 0}},
        {"string keeps blanks", "f \"a b,(c)\" 2", true, "f", {"a b,(c)", "2"}, {1, 0}},
        {"char literal", "f 'A'", true, "f", {"A"}, {2}},
        {"two char literal", "f 'AB'", false, "f", {}, {}},
        {"unclosed string", "f \"abc", false, "f", {}, {}},
        {"unclosed char", "f 'A", false, "f", {}, {}},
        {"no args", "huxhelp", true, "huxhelp", {}, {}},
        {"eleven args", "f 1 2 3 4 5 6 7 8 9 10 11", true, "f",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        char buf[kLineBytes] = {};
        // The zeroed buffer and the size - 1 limit keep the copy terminated, and the split is
        // given a writable buffer.
        std::strncpy(buf, c.line, sizeof buf - 1);
        CommandWords w;
        EXPECT_EQ(splitCommandLine(buf, w), c.ok);
        if (!c.ok)
            continue;
        EXPECT_STREQ(w.name, c.cmd);
        ASSERT_EQ(w.argCount, static_cast<int>(c.words.size()));
        for (int i = 0; i < w.argCount; ++i)
        {
            EXPECT_EQ(w.args[i], c.words[i]);
            EXPECT_EQ(w.kind[i], c.kinds[i]);
        }
    }
}

TEST(CommandLine, ArgumentValues)
{
    char buf[kLineBytes] = "f 12abc abc 0x10 -7 'A' \"s t\" 0 '\xe9'";
    CommandWords w;
    ASSERT_TRUE(splitCommandLine(buf, w));
    intptr_t v[kMaxArgs];
    commandArgValues(w, v);
    // 12abc gives its leading 12, a word such as abc gives its own pointer, 0x10 gives only 0, 'A'
    // gives 65 and a quoted string gives its pointer.
    EXPECT_EQ(v[0], 12);
    EXPECT_EQ(v[1], reinterpret_cast<intptr_t>(w.args[1]));
    EXPECT_STREQ(reinterpret_cast<const char *>(v[1]), "abc");
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], -7);
    EXPECT_EQ(v[4], 65);
    EXPECT_STREQ(reinterpret_cast<const char *>(v[5]), "s t");
    EXPECT_EQ(v[6], 0);
    EXPECT_EQ(v[7], -23); // 0xE9 as a signed 8-bit value
    // Slots after the eight given words are 0.
    EXPECT_EQ(v[8], 0);
    EXPECT_EQ(v[9], 0);
}

TEST(CommandLine, WordValueSaturatesLongNumbers)
{
    // Numbers beyond 32 bits are clamped to the signed 32-bit range.
    EXPECT_EQ(wordValue("99999999999999999999"), 2147483647);
    EXPECT_EQ(wordValue("-99999999999999999999"), -2147483647 - 1);
    const char *minus0 = "-0";
    // -0 is not taken as a number, so its value is the word's own pointer.
    EXPECT_EQ(wordValue(minus0), reinterpret_cast<intptr_t>(minus0));
}

TEST(CommandLine, BaseModuleName)
{
    struct Case
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"C:\\tools\\tool.exe", "tool"},
        {"/usr/bin/pyxcfgtool", "pyxcfgtool"},
        {"plain", "plain"},
        {"/a/b.c.d", "b"},
        {"/dir/", ""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.in);
        char buf[64];
        // The name is copied into a writable buffer because baseModuleName takes a non-const
        // pointer; it drops everything up to the last slash or backslash and everything from the
        // first dot on, so a trailing slash leaves an empty name.
        std::strcpy(buf, c.in);
        EXPECT_STREQ(baseModuleName(buf), c.out);
    }
}

} // namespace
