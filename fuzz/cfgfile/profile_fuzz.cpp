// Any bytes as a profile file for the exported readers: through an in-memory stream for the
// handle readers, and through a scratch file for the path readers and the list reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "pyxcfg.h"

namespace {

// mkdtemp rewrites the Xs in place, so the template must be a writable array.
char g_scratchDir[] = "/tmp/pyxcfg-fuzz-XXXXXX";

void removeScratchDir()
{
    ::rmdir(g_scratchDir);
}

// The scratch file is set up on the first call. An empty path makes the fuzz entry skip every
// input.
const std::string &scratchFile()
{
    static std::string path;
    if (path.empty()) {
        if (::mkdtemp(g_scratchDir) != nullptr) {
            path = std::string(g_scratchDir) + "/profile.ini";
            std::atexit(removeScratchDir);
        }
        // Keep the diagnostics of over-long key lines out of the output.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            std::abort();
        }
    }
    return path;
}

void checkTerminated(const char *buffer, size_t size)
{
    // Aborting turns an unterminated output buffer into a crash the fuzzer reports.
    if (std::memchr(buffer, '\0', size) == nullptr) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &path = scratchFile();
    if (size == 0 || path.empty()) {
        return 0;
    }
    // A mutable copy of the input, because fmemopen takes a non-const buffer.
    std::string bytes(reinterpret_cast<const char *>(data), size);
    static const std::string longName(51, 'X');
    const char *sections[] = {"HUXEXT", "S", " s ", "L", longName.c_str()};
    const char *keys[] = {"LogLevel", "K", "EntryNum", "Entry0"};
    // The 4-byte buffer is shorter than the "default" fallback, so the readers must truncate it
    // and still terminate it.
    char small[4];
    char large[1100];

    FILE *stream = ::fmemopen(bytes.data(), bytes.size(), "rb");
    if (stream != nullptr) {
        for (const char *section : sections) {
            for (const char *key : keys) {
                int number = 0;
                GetRegKeyInt2(stream, section, key, -1, &number);
                GetRegKeyString2(stream, section, key, "default", small, sizeof(small));
                checkTerminated(small, sizeof(small));
                // Reset before the call because the null default may leave the buffer untouched.
                large[0] = '\0';
                GetRegKeyString2(stream, section, key, nullptr, large, sizeof(large));
                checkTerminated(large, sizeof(large));
            }
        }
        std::fclose(stream);
    }

    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    int number = 0;
    GetRegKeyInt(path.c_str(), "S", "K", 0, &number);
    GetRegKeyString(path.c_str(), "S", "K", "d", small, sizeof(small));
    char entries[3][16];
    char *slots[3] = {entries[0], entries[1], entries[2]};
    // Passes in the number of slots; the reader must never report more than it was given.
    uint32_t count = 3;
    GetRegKeyStringTable(path.c_str(), "L", "-", slots, &count, sizeof(entries[0]));
    if (count > 3) {
        std::abort();
    }
    for (const char *entry : entries) {
        checkTerminated(entry, sizeof(entries[0]));
    }
    // Deleted after each input so the next run starts from a fresh file; the directory itself is
    // removed at exit.
    std::remove(path.c_str());
    return 0;
}
