/*
 * Reads a whole file into memory and replaces a file's content atomically for the store.
 * readWholeFile collects the file in 64 KiB chunks. writeFileAtomically writes the new bytes to a
 * temporary file beside the target and renames it over the target, so a reader sees either the old
 * content or the new. A process-wide flag, set through setDurableWrites, decides whether each
 * write is flushed with fsync before the rename.
 */
#include "file_util.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cfgfile::detail {

bool readWholeFile(const std::string &path, std::string &bytes)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::string data;
    char chunk[65536];
    size_t got = 0;
    // fread returns 0 both at end of file and on an error; ferror afterwards tells the two apart,
    // and bytes is swapped in only on success.
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        data.append(chunk, got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return false;
    }
    bytes.swap(data);
    return true;
}

namespace {
std::atomic<bool> g_durableWrites{true};

bool writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

void setDurableWrites(bool durable)
{
    g_durableWrites = durable;
}

bool writeFileAtomically(const std::string &path, const std::string &bytes)
{
    if (path.empty()) {
        return false;
    }
    // Follow a link so the link stays a link and its target gets the new content.
    std::string target = path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
        target = resolved;
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0)) {
        return false; // an in-place writer could not have opened it either
    }
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // The temporary name sits in the target's directory, so the rename stays on one file system;
    // with no slash, mkstemp creates it in the working directory, beside the relative target.
    std::string tmp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".tmpXXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        return false;
    }
    mode_t mode = 0644;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set to 0 and restored at once; a new
        // file then gets the mode an ordinary open would give it.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && (!g_durableWrites || ::fsync(fd) == 0);
    // close runs even after a failed write, and a failing close also fails the write.
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        ok = std::rename(tmp.c_str(), target.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
    }
    return ok;
}

} // namespace cfgfile::detail
