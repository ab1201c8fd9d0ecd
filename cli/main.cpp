#include <clocale>
#include <cstdio>

#include "cli_commands.h"
#ifdef PYX_CLI_DEVICE
#include "device_commands.h"
#endif

int main(int argc, char **argv)
{
    // Values are shown and taken in the user's code set; the store converts from and to UTF-8.
    std::setlocale(LC_ALL, "");
#ifdef PYX_CLI_DEVICE
    if (cli::isDeviceCommand(argc, argv))
        return cli::runDeviceCommand(argc, argv, stdout, stderr);
#endif
    return cli::run(argc, argv, stdout, stderr);
}
