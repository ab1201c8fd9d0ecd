#pragma once
// The output boundary of the platform's texts: sources are UTF-8, while console, telnet
// and log-file texts that contain Chinese characters leave the process as GBK (code page
// 936). The environment variable HUX_OUTPUT_CODESET names another code set (for example
// UTF-8 for a Linux terminal); it is read once, at the first conversion.
//
// Pure ASCII passes through untouched and without iconv. A character the target cannot
// represent, or a byte that is not valid UTF-8, becomes '?'.
#include <stddef.h>

#include <string>

#include "hux_api.h"

namespace platform {

// Name of the output code set: HUX_OUTPUT_CODESET, or "GBK".
HUX_API const char *outputCodeset();
// The text in the output code set. Safe from any thread.
HUX_API std::string toOutputCodeset(const char *text, size_t length);
// The same into a caller's string (reuses its capacity; for the log task).
HUX_API void toOutputCodeset(const char *text, size_t length, std::string &out);
// Converts a text from the output code set back to UTF-8 (tests, tools reading logs).
HUX_API std::string fromOutputCodeset(const char *text, size_t length);

} // namespace platform
