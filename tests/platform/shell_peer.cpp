// A process that runs the platform with its telnet shell, for the shell's
// integration tests. It exports a few command functions of its own so that
// tests can see exactly which arguments a typed line produced.
//
// usage: hux_shell_peer PORT [--author USER PASS] [--prompt TEXT] [--open-all]
// Runs until standard input closes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "hux.h"

extern "C" {

// Prints its ten arguments in decimal.
__attribute__((visibility("default"))) int shelltestargs(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                                          intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8,
                                                          intptr_t a9, intptr_t a10)
{
    HuxPrintf(1, 0, "args=%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld\n", static_cast<long>(a1), static_cast<long>(a2),
              static_cast<long>(a3), static_cast<long>(a4), static_cast<long>(a5), static_cast<long>(a6),
              static_cast<long>(a7), static_cast<long>(a8), static_cast<long>(a9), static_cast<long>(a10));
    return 42;
}

// Prints its first argument as a text.
__attribute__((visibility("default"))) int shellteststr(const char *text)
{
    HuxPrintf(1, 0, "str=[%s]\n", text ? text : "(null)");
    return static_cast<int>(text ? std::strlen(text) : 0);
}

// A data symbol: found by name, but never a command.
__attribute__((visibility("default"))) int shelltestdata = 5;

} // extern "C"

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const u16 port = static_cast<u16>(std::atoi(argv[1]));
    const char *user = nullptr;
    const char *password = nullptr;
    const char *prompt = nullptr;
    bool openAll = false;
    for (int i = 2; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--author") && i + 2 < argc)
        {
            user = argv[++i];
            password = argv[++i];
        }
        else if (!std::strcmp(argv[i], "--prompt") && i + 1 < argc)
        {
            prompt = argv[++i];
        }
        else if (!std::strcmp(argv[i], "--open-all"))
        {
            openAll = true;
        }
    }
    if (user)
        HuxTelAuthor(user, password);
    if (prompt)
        HuxSetPrompt(prompt);
    if (!HuxInit(0, port, nullptr, 16, 64))
        return 1;
    if (openAll)
    {
        // Listen on every address, then turn only-localhost back on: other
        // hosts reach the listener and must be refused.
        HuxSetTeleMode(2);
        HuxSetTeleMode(1);
    }
    std::printf("READY %u\n", static_cast<unsigned>(platform::telnetBoundPort()));
    std::fflush(stdout);
    char buf[64];
    while (read(0, buf, sizeof buf) > 0)
    {
    }
    _exit(0);
}
