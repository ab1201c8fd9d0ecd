/*
 * Turns one pyxcfg command line into a call of the settings-file layer and an exit code. run looks
 * the command name up in kCommands, requires exactly argCount arguments after it, and hands the
 * handler argv from FILE onward. get, set and del load the file into the store with CfgStoreLoad
 * and then read or write one value through it. show and normalize instead load every section
 * through a CCfgFileOperator and release it with ClearAll. An exception from a handler is reported
 * as exit 2 after the store is freed.
 */
#include "cli_commands.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cfg_catalogue.h"
#include "cfg_file_operator.h"
#include "cfg_store.h"

namespace cli {
namespace {

const char kUsage[] =
    "Usage: pyxcfg COMMAND FILE [ARGS]\n"
    "Reads and edits a pyxcfg.ini settings file the way the configuration tool does.\n"
    "\n"
    "  get FILE SECTION KEY        print the value (quotes around it removed); exit 1 if the\n"
    "                              key is missing or empty\n"
    "  set FILE SECTION KEY VALUE  write one value; exit 1 if the file was not rewritten\n"
    "  del FILE SECTION KEY        remove one key line; exit 1 if there was none\n"
    "  show FILE                   every known section and key as the tool holds them\n"
    "  normalize FILE              load and save the file as the tool's OK does when no page\n"
    "                              changed anything\n"
    "  pull --device IP [--port N] --user U -o FILE\n"
    "                              log into the device and download its pyxcfg.ini\n"
    "  push --device IP [--port N] --user U FILE\n"
    "                              log in, upload FILE and have the device apply it\n"
    "                              (password: --password-file F, $PYX_PASSWORD or a prompt,\n"
    "                              never an argument; --timeout S per answer, default 10)\n"
    "  --help                      this text\n"
    "\n"
    "Names of sections and keys match in any ASCII case. Values are taken and shown in the\n"
    "locale's code set; the file is UTF-8. Every rewrite replaces the file atomically.\n"
    "Exit status: 0 success, 1 not found or not rewritten, 2 usage error, unreadable file or\n"
    "text that does not convert (the file is left untouched).\n";

// One entry of the dispatch table; the handler gets args starting at FILE, so args[0] is the file
// and args[1], args[2] are section and key where the command has them.
struct Command
{
    const char *name;
    int argCount; // arguments after the command name, FILE included
    const char *synopsis;
    int (*handler)(char **args, FILE *out, FILE *err);
};

// Returns kExitUsage so that callers can end with "return fail(...)".
int fail(FILE *err, const std::string &message)
{
    std::fprintf(err, "pyxcfg: %s\n", message.c_str());
    return kExitUsage;
}

/// The file must exist and be readable before anything else happens.
bool checkReadable(const char *path, FILE *err)
{
    // The order sets the message: a missing file reports errno from stat, a folder is refused
    // before access is tried, and the 255-byte path limit is checked last.
    struct stat st {};
    if (::stat(path, &st) != 0) {
        fail(err, std::string("cannot read ") + path + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(err, std::string("cannot read ") + path + ": not a regular file");
        return false;
    }
    if (::access(path, R_OK) != 0) {
        fail(err, std::string("cannot read ") + path + ": " + std::strerror(errno));
        return false;
    }
    if (std::strlen(path) > 255) {
        fail(err, std::string("cannot read ") + path + ": path longer than 255 bytes");
        return false;
    }
    return true;
}

bool load(const char *path, FILE *err)
{
    if (!checkReadable(path, err)) {
        return false;
    }
    // Anything but 1 from CfgStoreLoad counts as an unreadable file, exit 2.
    if (CfgStoreLoad(path) != 1) {
        fail(err, std::string("cannot read ") + path);
        return false;
    }
    return true;
}

int cmdGet(char **args, FILE *out, FILE *err)
{
    if (!load(args[0], err)) {
        return kExitUsage;
    }
    struct stat st {};
    ::stat(args[0], &st);
    // Large enough for any value of the file: nothing is cut.
    std::vector<char> value(static_cast<size_t>(st.st_size) + 1);
    // A missing or empty key gives exit 1 rather than 2.
    if (CfgStoreReadUnquoted(args[1], args[2], value.data(), value.size(), nullptr) != 1) {
        return kExitNo;
    }
    // Converting to the locale's code set may throw; run catches that and exits with 2.
    const std::string shown = CfgUtf8ToLocal(value.data());
    std::fprintf(out, "%s\n", shown.c_str());
    return kExitOk;
}

// A null value makes CfgStoreWrite remove the key line, which is how del works; exit 1 means the
// file was not rewritten.
int writeValue(char **args, const char *value, FILE *err)
{
    if (!load(args[0], err)) {
        return kExitUsage;
    }
    if (CfgStoreWrite(args[1], args[2], value) != 1) {
        std::fprintf(err, "pyxcfg: %s was not changed\n", args[0]);
        return kExitNo;
    }
    return kExitOk;
}

int cmdSet(char **args, FILE *, FILE *err)
{
    return writeValue(args, args[3], err);
}

int cmdDel(char **args, FILE *, FILE *err)
{
    return writeValue(args, nullptr, err);
}

int cmdShow(char **args, FILE *out, FILE *err)
{
    if (!checkReadable(args[0], err)) {
        return kExitUsage;
    }
    CCfgFileOperator cfg(args[0]);
    cfg.LoadAll();
    const TCfgCatalogueSection *catalogue = CfgCatalogue();
    // Sections print in catalogue order, and only those the file holds; the blank-line separator
    // depends on the catalogue index, so a file without the catalogue's first section starts with
    // an empty line.
    for (size_t s = 0; s < kCfgSectionCount; ++s) {
        const CfgKeyTable *table = cfg.FindSection(catalogue[s].szSection);
        if (table == nullptr) {
            continue;
        }
        std::fprintf(out, "%s[%s]\n", s == 0 ? "" : "\n", catalogue[s].szSection);
        for (const auto &record : *table) {
            // Only each record's strValue is printed, one "key = value" line per record.
            std::fprintf(out, "%s = %s\n", record.first.c_str(), record.second.strValue.c_str());
        }
    }
    cfg.ClearAll();
    return kExitOk;
}

int cmdNormalize(char **args, FILE *, FILE *err)
{
    if (!checkReadable(args[0], err)) {
        return kExitUsage;
    }
    CCfgFileOperator cfg(args[0]);
    cfg.LoadAll();
    // The file is saved even when nothing differs, so its layout comes out the way the tool writes
    // it.
    const bool saved = cfg.SaveFile();
    cfg.ClearAll();
    if (!saved) {
        std::fprintf(err, "pyxcfg: %s could not be rewritten\n", args[0]);
        return kExitNo;
    }
    return kExitOk;
}

const Command kCommands[] = {
    {"get", 3, "get FILE SECTION KEY", cmdGet},
    {"set", 4, "set FILE SECTION KEY VALUE", cmdSet},
    {"del", 3, "del FILE SECTION KEY", cmdDel},
    {"show", 1, "show FILE", cmdShow},
    {"normalize", 1, "normalize FILE", cmdNormalize},
};

} // namespace

// pull and push are not in kCommands; reaching this function with them ends as an unknown command.
int run(int argc, char **argv, FILE *out, FILE *err)
{
    if (argc < 2) {
        std::fputs(kUsage, err);
        return kExitUsage;
    }
    const std::string name = argv[1];
    // Help goes to out with exit 0, while a call with no command at all prints the text to err
    // with exit 2.
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(kUsage, out);
        return kExitOk;
    }
    for (const Command &command : kCommands) {
        if (name != command.name) {
            continue;
        }
        // The count must match exactly: "get F S" and "get F S K X" both fail as usage errors.
        if (argc - 2 != command.argCount) {
            return fail(err, std::string("usage: pyxcfg ") + command.synopsis + " (see pyxcfg --help)");
        }
        char **args = argv + 2;
        // Any std::exception from a handler frees the store and produces a message naming the
        // file.
        try {
            return command.handler(args, out, err);
        } catch (const std::exception &e) {
            // Text that does not convert (or memory running out): nothing was written.
            CfgStoreFree();
            return fail(err, std::string(args[0]) + ": " + e.what() + " (file left unchanged)");
        }
    }
    return fail(err, "unknown command '" + name + "' (see pyxcfg --help)");
}

} // namespace cli
