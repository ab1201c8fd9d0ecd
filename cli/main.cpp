#include <clocale>
#include <cstdio>

#include "cli_commands.h"

int main(int argc, char **argv)
{
    // Values are shown and taken in the user's code set; the store converts from and to UTF-8.
    std::setlocale(LC_ALL, "");
    return cli::run(argc, argv, stdout, stderr);
}
