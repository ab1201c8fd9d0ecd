#pragma once
// pyxcfg pull / push: the device road of the tool on the command line, over the same
// device link (login over the messaging platform, HTTP transfer, apply notice).

#include <cstdio>

namespace cli {

// True when argv[1] names a device command.
bool isDeviceCommand(int argc, char **argv);

// Runs pull or push. Exit codes: 0 success, 1 the device or the network failed,
// 2 usage errors and unreadable files.
int runDeviceCommand(int argc, char **argv, FILE *out, FILE *err);

extern const char kDeviceUsage[];

} // namespace cli
