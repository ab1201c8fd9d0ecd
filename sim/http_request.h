#pragma once
// Minimal HTTP/1.1 request framing for the simulated device: enough for the tool's
// GET and multipart POST, and for curl. Pure functions over bytes so they can be
// tested and fuzzed without a socket.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace sim {

struct HttpRequest {
    QByteArray method;
    QByteArray target;   // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased
    QByteArray body;

    QByteArray header(const QByteArray &lowerName) const;
};

enum class ParseState { NeedMore, Complete, Bad };

// Largest request the simulator accepts (headers plus body).
constexpr int kMaxRequestBytes = 8 * 1024 * 1024;
constexpr int kMaxHeaderBytes = 16 * 1024;

// Tries to take one whole request from the front of `buffer`. On Complete, `consumed`
// is the number of bytes it used. `expectsContinue` is set once the headers are in
// and the client waits for "100 Continue" before it sends the body.
ParseState parseHttpRequest(const QByteArray &buffer, HttpRequest &out, int &consumed,
                            bool &expectsContinue);

// The body of the first part of a multipart/form-data request, or a null array when
// the body is not such a request.
QByteArray firstMultipartBody(const QByteArray &contentType, const QByteArray &body);

// Splits "path?a=b&c=d" and percent-decodes the query values.
QByteArray targetPath(const QByteArray &target);
QByteArray queryValue(const QByteArray &target, const QByteArray &name);

} // namespace sim
