#pragma once
// Byte-level pieces of the telnet debug shell: the telnet option filter, the
// 100-byte line editor, the command-line splitter and the argument rules.
// Everything here is a pure function over caller-owned buffers, so the fuzz
// target and the unit tests need neither sockets nor a running platform.
// Callers own every buffer; nothing here allocates or keeps pointers.

#include <cstddef>
#include <cstdint>

namespace platform::detail
{

// Telnet option filter state: one per connection.
struct TelnetFilterState
{
    bool iacPending = false;
    uint8_t negState = 0;     // 0 data, 1 option byte expected, 2 inside a sub-negotiation
    uint32_t subBytes = 0;    // bytes seen inside the current sub-negotiation
};

// A sub-negotiation that runs this long without IAC SE is abandoned, so a
// client cannot keep the filter swallowing data for ever.
constexpr uint32_t kMaxSubNegotiationBytes = 100;

// Feeds one received byte through the filter. Returns the data byte, or 0 when
// the byte belongs to a telnet command. When the byte is a protocol error,
// *diag (if given) is set to the text to print on standard output, else null.
uint8_t telnetFilterByte(TelnetFilterState &state, uint8_t byte, const char **diag);

// The daemon's line buffer: 100 bytes and an 8-bit length.
constexpr size_t kLineBytes = 100;
struct LineBuffer
{
    char text[kLineBytes] = {};
    uint8_t length = 0;
};

// What the daemon must do after one filtered character.
enum class LineAction
{
    None,          // nothing to send (ignored control byte)
    Echo,          // echo the character (unless the password is being typed)
    EchoAndRun,    // echo it, then run the full line as if Enter had been pressed
    Erase,         // a character was removed: send back-blank-back (unless password)
    Enter,         // send CR LF and run the line
    ScreenOn,      // ^R
    ScreenOff,     // ^S
};

// Applies one filtered character to the line. For Enter and EchoAndRun the
// caller runs the line (text, length) and then calls lineClear.
LineAction lineFeedChar(LineBuffer &line, uint8_t c);
void lineClear(LineBuffer &line);

// Login states of the shell.
constexpr uint32_t kLoginUser = 1;
constexpr uint32_t kLoginPassword = 2;
constexpr uint32_t kLoggedIn = 3;

// Trims the line's front: copies from the first letter or digit, at most
// kLineBytes - 1 characters, NUL-terminated, into out (kLineBytes bytes).
// Returns false (out empty) when the line holds no letter or digit.
bool trimCommandLine(const char *line, size_t length, char out[kLineBytes]);

// The shell's command arguments: ten machine words (missing ones are 0).
constexpr int kMaxArgs = 10;
struct CommandWords
{
    const char *name = nullptr;       // points into the split line
    int argCount = 0;
    const char *args[kMaxArgs] = {};  // words, pointing into the split line
    uint8_t kind[kMaxArgs] = {};      // 0 plain word, 1 string, 2 character literal
};

// Splits a trimmed, NUL-terminated line in place (separators become NUL).
// Returns false on unbalanced quotes or a character literal longer than one
// character ("input error."). Words after the tenth are ignored.
bool splitCommandLine(char *line, CommandWords &words);

// The argument value of an unquoted word: its leading decimal value with an
// optional sign; when that is 0 and the word does not begin with '0', the
// address of the word. Hexadecimal is not recognised ("0x10" gives 0).
intptr_t wordValue(const char *word);

// Values of all ten argument slots for a split line.
void commandArgValues(const CommandWords &words, intptr_t values[kMaxArgs]);

// The last component of a path (split at '/' or '\\') up to its first '.',
// cut in place in the given buffer.
char *baseModuleName(char *path);

} // namespace platform::detail
