// Any bytes as a settings file: the store's scanner, lookups and edits, and the operator's load.
// The lookup table must agree with a scan, and a written value must read back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cfg_file_operator.h"
#include "cfg_store.h"
#include "cfg_store_detail.h"

using namespace cfgfile::detail;

namespace {

// Aborts on a false condition so the fuzzing engine records the input as a crash, with the reason
// printed first.
void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "store fuzz: %s\n", what);
        std::abort();
    }
}

// mkdtemp rewrites the trailing XXXXXX of this array in place, so it must stay a writable array;
// removeScratchDir then uses the rewritten name.
char g_scratchDir[] = "/tmp/pyxcfg-fuzz-XXXXXX";

// rmdir removes only an empty directory, which holds because each run removes its file at the end.
void removeScratchDir()
{
    ::rmdir(g_scratchDir);
}

std::string &scratchFile()
{
    // Made once per process; if mkdtemp fails the path stays empty, the next call tries again, and
    // the file part of the run is skipped.
    static std::string path;
    if (path.empty() && ::mkdtemp(g_scratchDir) != nullptr) {
        path = std::string(g_scratchDir) + "/pyxcfg.ini";
        std::atexit(removeScratchDir);
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    // Termination rests on every scan moving past pos, which the first check enforces before pos
    // is advanced.
    for (size_t pos = 0; pos < bytes.size();) {
        const ScannedLine line = scanLine(bytes.data(), bytes.size(), pos);
        check(line.next > pos && line.next <= bytes.size(), "scanner made no progress");
        // The positions of one line must nest: content inside the part before any comment, that
        // part inside the line, and the line inside the step to the next one.
        check(line.contentBegin <= line.contentEnd && line.contentEnd <= line.commentPos &&
                  line.commentPos <= line.lineEnd && line.lineEnd <= line.next,
              "scanner positions out of order");
        pos = line.next;
    }

    // The table is built from the whole buffer and then compared with a fresh scan for every
    // section and key pair, including a null section.
    StoreIndex index;
    index.build(bytes);
    const char *sections[] = {nullptr, "GBINFO", "S", "ztsip"};
    const char *keys[] = {"K", "EntryNum", "CIVIL_CODE", "Entry0"};
    for (const char *section : sections) {
        for (const char *key : keys) {
            std::string scanned;
            const bool found = scanValue(bytes, section, key, scanned);
            const std::string *indexed = index.find(section, key);
            // A table entry holding an empty value counts as absent, because the scan does not
            // report an empty value as found.
            check(found == (indexed != nullptr && !indexed->empty()), "table and scan disagree");
            check(!found || scanned == *indexed, "table and scan values differ");
        }
    }

    // Values with a separator, quotes, outer spaces and an empty one, chosen by the input size so
    // that different inputs try different values.
    const char *values[] = {"v", "a;b", "'q'", " x ", ""};
    for (size_t i = 0; i < 4; ++i) {
        std::string edited = bytes;
        // The section cycles over the three named sections (i = 0, 1, 2, 3 gives sections 1, 2, 3,
        // 1).
        const std::string section = sections[1 + i % 3];
        const char *value = values[(size + i) % 5];
        if (applyWrite(edited, section, keys[i], value)) {
            std::string readBack;
            const bool found = scanValue(edited, section.c_str(), keys[i], readBack);
            // The terminating NUL gives unquoteInPlace a writable C string; the comparison below
            // then uses the unquoted text.
            readBack.push_back('\0');
            unquoteInPlace(readBack.data());
            // Writing an empty value must leave the key unreadable, and any other value must read
            // back byte for byte after unquoting.
            check(found == (value[0] != '\0'), "written value not found");
            check(!found || std::strcmp(readBack.c_str(), value) == 0, "written value reads back changed");
        }
        std::string deleted = bytes;
        // The delete result is not checked; only sanitizer findings count here.
        applyWrite(deleted, section, keys[i], nullptr);
    }

    // A run of edits to one located section gives the bytes of the same edits made one by one
    // on the whole buffer (the single-write save relies on it).
    {
        const std::string section = size % 2 == 0 ? "S" : "GBINFO";
        // K and Entry0 appear twice, so later steps edit keys that an earlier step wrote or
        // deleted.
        const char *runKeys[] = {"Entry0", "K", "EntryNum", "Entry1", "K", "Entry0"};
        std::string oneByOne = bytes;
        std::string located = bytes;
        // The span is located once and located again only after appendSection has created the
        // section.
        SectionSpan span = locateSection(located, section);
        for (size_t i = 0; i < 6; ++i) {
            // Steps 2 and 5 (EntryNum and Entry0) delete; the others write.
            const char *value = i % 3 == 2 ? nullptr : values[(size + i) % 5];
            const bool a = applyWrite(oneByOne, section, runKeys[i], value);
            bool b = false;
            if (span.found) {
                b = editSection(located, span, runKeys[i], value);
            } else if (value != nullptr) {
                b = appendSection(located, section, runKeys[i], value);
                span = locateSection(located, section);
            }
            check(a == b, "section edit and whole-buffer edit disagree on the result");
            check(oneByOne == located, "section edit and whole-buffer edit give different bytes");
        }
    }

    // Only memory errors matter here; a conversion failure is expected for arbitrary bytes.
    try {
        (void)convertCodeset(bytes, "UTF-8", "GBK");
    } catch (const CfgConversionError &) {
    }

    // The operator's load over the same bytes from a file.
    const std::string &path = scratchFile();
    // An empty path means the scratch directory could not be made.
    if (!path.empty()) {
        FILE *file = std::fopen(path.c_str(), "wb");
        if (file != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
            CCfgFileOperator cfg(path);
            try {
                cfg.LoadAll();
            } catch (const CfgConversionError &) {
            }
            // The file is removed after each run so that the directory is empty when it is removed
            // at exit.
            cfg.ClearAll();
            std::remove(path.c_str());
        }
    }
    return 0;
}
