// HUX_OUTPUT_CODESET chooses the output code set (read once, at the first conversion).
#include "codeset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
// Set before any test runs, as a user would in the environment.
const int g_set = setenv("HUX_OUTPUT_CODESET", "UTF-8", 1);
} // namespace

TEST(CodesetEnv, Utf8PassesThrough)
{
    ASSERT_EQ(g_set, 0);
    EXPECT_STREQ(platform::outputCodeset(), "UTF-8");
    const std::string s = "欢迎使用 Telnet 服务器。\n";
    EXPECT_EQ(platform::toOutputCodeset(s.data(), s.size()), s);
}
