#pragma once
// The commands of pyxcfg over the settings file layer. Exit codes: 0 success; 1 the lookup found
// nothing or the file was not rewritten; 2 usage errors, unreadable files and text that does
// not convert (the file is then left untouched).

#include <cstdio>

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitNo = 1;
constexpr int kExitUsage = 2;

/// Runs one command line (argv[0] is the program). Output goes to out, messages to err.
int run(int argc, char **argv, FILE *out, FILE *err);

} // namespace cli
