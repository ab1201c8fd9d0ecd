// Feeds client bytes through the shell's telnet filter and line editor, and
// every completed line through the trimming, splitting and argument rules.
#include "telnet_line.h"

#include <cstdlib>
#include <cstring>

using namespace platform::detail;

namespace
{
// Each stage runs only if the one before accepted the line; the words must point inside the
// trimmed buffer, which they are split from.
void runLine(const LineBuffer &line)
{
    char trimmed[kLineBytes];
    if (!trimCommandLine(line.text, line.length, trimmed))
        return;
    if (std::strlen(trimmed) >= kLineBytes)
        std::abort();
    CommandWords words;
    if (!splitCommandLine(trimmed, words))
        return;
    if (words.argCount < 0 || words.argCount > kMaxArgs)
        std::abort();
    intptr_t values[kMaxArgs];
    // The values are not checked; the call is exercised for memory errors only.
    commandArgValues(words, values);
    for (int i = 0; i < words.argCount; ++i)
        if (words.args[i] < trimmed || words.args[i] >= trimmed + kLineBytes)
            std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TelnetFilterState filter;
    LineBuffer line;
    for (size_t i = 0; i < size; ++i)
    {
        const char *diag = nullptr;
        uint8_t c = telnetFilterByte(filter, data[i], &diag);
        // The telnet negotiation state must stay within 0 to 2 whatever byte arrives.
        if (filter.negState > 2)
            std::abort();
        LineAction a = lineFeedChar(line, c);
        if (line.length > kLineBytes)
            std::abort();
        // A completed line is run and then cleared, so the next byte starts a new line.
        if (a == LineAction::Enter || a == LineAction::EchoAndRun)
        {
            runLine(line);
            lineClear(line);
        }
    }
    // A last line with no terminator is also run.
    runLine(line);
    return 0;
}
