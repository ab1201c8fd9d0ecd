// Arbitrary bytes as an HTTP request to the simulated device: framing, the multipart body
// and the query must never read out of bounds, whatever arrives.
#include "http_request.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    sim::HttpRequest request;
    int consumed = 0;
    bool expectsContinue = false;
    if (sim::parseHttpRequest(bytes, request, consumed, expectsContinue) == sim::ParseState::Complete) {
        sim::firstMultipartBody(request.header("content-type"), request.body);
        sim::queryValue(request.target, "uploadDir");
        sim::queryValue(request.target, "uploadName");
        sim::targetPath(request.target);
    }
    // The body parser on its own, with the input's first line as the content type.
    const int newline = bytes.indexOf('\n');
    if (newline > 0)
        sim::firstMultipartBody(bytes.left(newline), bytes.mid(newline + 1));
    return 0;
}
