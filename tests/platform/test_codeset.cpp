// The output boundary: UTF-8 sources leave as GBK unless HUX_OUTPUT_CODESET says otherwise.
#include "codeset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
std::string conv(const std::string &s)
{
    return platform::toOutputCodeset(s.data(), s.size());
}
} // namespace

TEST(Codeset, DefaultIsGbk)
{
    ASSERT_EQ(std::getenv("HUX_OUTPUT_CODESET"), nullptr) << "run without the variable";
    EXPECT_STREQ(platform::outputCodeset(), "GBK");
    const struct
    {
        const char *name;
        std::string in;
        std::string out;
    } cases[] = {
        // 提示 (notice) is CC E1 CA BE in code page 936.
        {"notice", "提示", "\xCC\xE1\xCA\xBE"},
        {"mixed", "HuxSemTake() 调用失败\n", "HuxSemTake() \xB5\xF7\xD3\xC3\xCA\xA7\xB0\xDC\n"},
        {"ascii untouched", "Hux: initial success!\n", "Hux: initial success!\n"},
        {"empty", "", ""},
        {"not in GBK becomes ?", "a\xF0\x9F\x98\x80z", "a?z"},
        {"broken UTF-8 becomes ?", "a\xE6\x8Fz", "a?z"},
        {"stray byte", "\x80ok", "?ok"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(conv(c.in), c.out);
    }
    EXPECT_EQ(platform::toOutputCodeset(nullptr, 3), "");
    // Back to UTF-8 for readers of the log files.
    const std::string gbk = conv("已经有重名的消息");
    EXPECT_EQ(platform::fromOutputCodeset(gbk.data(), gbk.size()), "已经有重名的消息");
}

TEST(Codeset, LongTextsConvertWhole)
{
    std::string in;
    for (int i = 0; i < 3000; ++i)
    {
        in += "消息";
    }
    std::string out = conv(in);
    EXPECT_EQ(out.size(), 3000u * 4u);
    EXPECT_EQ(platform::fromOutputCodeset(out.data(), out.size()), in);
}
