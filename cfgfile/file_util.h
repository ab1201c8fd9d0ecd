#pragma once
// Whole-file reading and atomic rewriting shared by the store and the profile functions.

#include <string>

namespace cfgfile::detail {

/// Reads the whole file in binary mode; false if it cannot be opened or read.
bool readWholeFile(const std::string &path, std::string &bytes);

/// Replaces the file's content: the bytes go to a temporary file in the same folder, which is
/// flushed to disk and renamed over the file (a symbolic link is followed, the target's mode is
/// kept). A crash leaves the old or the new content, never a mix. Fails, leaving the file as it
/// was, when an existing file is not writable for this process or anything on the way fails.
bool writeFileAtomically(const std::string &path, const std::string &bytes);

/// Whether writeFileAtomically waits for the disk (fsync) before the rename; on by default.
/// Only tests that rewrite a file hundreds of times turn it off; the rename stays atomic.
void setDurableWrites(bool durable);

} // namespace cfgfile::detail
