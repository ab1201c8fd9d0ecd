// Telnet filter, line editor and command splitter of the debug shell.
// Every index is checked against the fixed buffer sizes: these functions see
// raw client bytes.

#include "telnet_line.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace platform::detail
{

namespace
{
// Telnet command codes: WILL through DONT span 251 to 254, and 241 to 249 are the one-byte
// commands.
constexpr uint8_t kIac = 255;
constexpr uint8_t kSe = 240;
constexpr uint8_t kSb = 250;
constexpr uint8_t kWill = 251;
constexpr uint8_t kDont = 254;
} // namespace

// IAC sets iacPending, and the following byte is read as a command. negState 1 swallows exactly
// one option byte. negState 2 swallows data until IAC SE, or until the sub-negotiation byte limit
// returns the filter to data.
uint8_t telnetFilterByte(TelnetFilterState &state, uint8_t byte, const char **diag)
{
    if (diag)
        *diag = nullptr;
    if (!state.iacPending)
    {
        if (byte == kIac)
        {
            state.iacPending = true;
            return 0;
        }
        switch (state.negState)
        {
        case 0:
            return byte;
        case 1:
            state.negState = 0;
            return 0;
        default:
            // Example: after 100 bytes inside a sub-negotiation without IAC SE, data passes
            // through again.
            if (++state.subBytes >= kMaxSubNegotiationBytes)
                state.negState = 0;
            return 0;
        }
    }

    const char *text = nullptr;
    if (byte == kSe)
    {
        if (state.negState != 2)
            text = " illegal sub end.\n";
        state.negState = 0;
    }
    else if (byte == kSb)
    {
        if (state.negState != 0)
            text = " illegal sub negotiation.\n";
        state.subBytes = 0;
        state.negState = 2;
    }
    else if (byte >= kWill && byte <= kDont)
    {
        if (state.negState != 0)
            text = " illegal negotiation.\n";
        state.negState = 1;
    }
    else if (byte > kSe && byte < kSb && state.negState == 0)
    {
        // NOP, data mark, break, ... carry nothing for a line shell.
    }
    else
    {
        text = "illegal command.\n";
        state.negState = 0;
    }
    // Every command byte clears the pending flag, so each IAC consumes exactly one following byte.
    state.iacPending = false;
    if (diag)
        *diag = text;
    return 0;
}

LineAction lineFeedChar(LineBuffer &line, uint8_t c)
{
    switch (c)
    {
    case 8:
    case 127: // most terminals send DEL for the backspace key
        // Backspace on an empty line changes nothing and sends nothing.
        if (line.length == 0)
            return LineAction::None;
        --line.length;
        line.text[line.length] = 0;
        return LineAction::Erase;
    // LF is ignored, so a CR LF from the client yields a single Enter.
    case 10:
    case 27:
    case 28:
    case 29:
    case 30:
        return LineAction::None;
    case 13:
        return LineAction::Enter;
    case 18:
        return LineAction::ScreenOn;
    case 19:
        return LineAction::ScreenOff;
    default:
        break;
    }
    // Once length reaches 100 the text holds no terminator, and the next character is not stored;
    // the caller runs the full line by its length.
    if (line.length >= kLineBytes)
        return LineAction::EchoAndRun;
    line.text[line.length++] = static_cast<char>(c);
    return LineAction::Echo;
}

void lineClear(LineBuffer &line)
{
    std::memset(line.text, 0, sizeof line.text);
    line.length = 0;
}

bool trimCommandLine(const char *line, size_t length, char out[kLineBytes])
{
    out[0] = 0;
    if (!line)
        return false;
    size_t start = 0;
    // Leading characters that are not letters or digits are skipped. Example: "  ?help" gives
    // "help".
    while (start < length && !std::isalnum(static_cast<unsigned char>(line[start])))
        ++start;
    if (start >= length)
        return false;
    size_t n = 0;
    // The copy stops at the line's end or at an embedded NUL, like a C string copy.
    while (start + n < length && n < kLineBytes - 1 && line[start + n] != 0)
    {
        out[n] = line[start + n];
        ++n;
    }
    out[n] = 0;
    return true;
}

// Separators and quote marks become NUL. Each non-NUL character that follows a NUL starts an
// argument, while the line's first word is the name. Since i must be above 0, the name never
// counts as an argument.
bool splitCommandLine(char *line, CommandWords &words)
{
    words = CommandWords{};
    if (!line)
        return false;
    words.name = line;
    bool inString = false;
    bool inChar = false;
    size_t charOpen = 0;
    const size_t n = std::strlen(line);
    for (size_t i = 0; i < n; ++i)
    {
        char &ch = line[i];
        if (ch == '"')
        {
            // Inside a string the separators stay, so "a b" is one argument.
            ch = 0;
            inString = !inString;
        }
        else if (ch == '\'')
        {
            ch = 0;
            // charOpen holds the opening quote's index. Example: 'a' closes at distance 2 and is
            // accepted, while 'ab' is at distance 3 and fails.
            if (inChar && i - charOpen > 2)
                return false;
            inChar = !inChar;
            charOpen = i;
        }
        else if (!inString && (ch == '\t' || ch == '\n' || ch == ' ' || ch == '(' || ch == ')' || ch == ','))
        {
            ch = 0;
        }
        // kind comes from the quote state at the word's first character: 1 string, 2 character
        // literal, else 0.
        if (ch != 0 && i > 0 && line[i - 1] == 0 && words.argCount < kMaxArgs)
        {
            words.args[words.argCount] = &line[i];
            words.kind[words.argCount] = inString ? 1 : (inChar ? 2 : 0);
            ++words.argCount;
        }
    }
    return !inString && !inChar;
}

intptr_t wordValue(const char *word)
{
    const char *p = word;
    // Leading blanks and tab to carriage return are skipped, as strtol does.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    long long value = 0;
    while (*p >= '0' && *p <= '9')
    {
        // Saturate instead of overflowing: a client may type any number of digits.
        if (value <= static_cast<long long>(INT_MAX) + 1)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    // Example: "007" gives 7 and "0" gives 0, but "abc" or "-0" gives the word's address.
    if (value == 0 && word[0] != '0')
        return reinterpret_cast<intptr_t>(word);
    return static_cast<intptr_t>(static_cast<int>(value));
}

void commandArgValues(const CommandWords &words, intptr_t values[kMaxArgs])
{
    for (int i = 0; i < kMaxArgs; ++i)
    {
        values[i] = 0;
        if (i >= words.argCount || !words.args[i])
            continue;
        const char *w = words.args[i];
        if (words.kind[i] == 1)
            values[i] = reinterpret_cast<intptr_t>(w);
        else if (words.kind[i] == 2)
            values[i] = static_cast<intptr_t>(static_cast<signed char>(w[0]));
        else
            values[i] = wordValue(w);
    }
}

// Example: "lib/net.mod.so" becomes "net", cut in place at the first '.' after the last separator.
char *baseModuleName(char *path)
{
    if (!path)
        return nullptr;
    char *base = path;
    for (char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    if (char *dot = std::strchr(base, '.'))
        *dot = 0;
    return base;
}

} // namespace platform::detail
