/*
 * Frames HTTP/1.1 requests out of a byte buffer and splits up request targets and multipart
 * bodies, all without a socket. parseHttpRequest waits for the blank line that ends the headers,
 * then splits the request line and the headers. It uses Content-Length to decide whether the whole
 * body has arrived. The caller keeps feeding the growing buffer and removes `consumed` bytes on
 * Complete. firstMultipartBody, targetPath and queryValue then work on the fields it filled in.
 */
#include "http_request.h"

#include <QUrl>

namespace sim {

// Linear scan that returns the first header with this name. The name must be passed lower-cased
// because that is how parseHttpRequest stores names. A missing header gives an empty array, so an
// empty value and an absent header look the same.
QByteArray HttpRequest::header(const QByteArray &lowerName) const
{
    for (const auto &h : headers)
        if (h.first == lowerName)
            return h.second;
    return QByteArray();
}

ParseState parseHttpRequest(const QByteArray &buffer, HttpRequest &out, int &consumed,
                            bool &expectsContinue)
{
    // Reset up front so that every early return, Bad included, leaves it false unless the body is
    // still awaited.
    expectsContinue = false;
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    // With no header terminator yet, a buffer already over the header limit can never become
    // valid, so it is rejected instead of growing further; 16385 bytes with no blank line gives
    // Bad.
    if (headerEnd < 0)
        return buffer.size() > kMaxHeaderBytes ? ParseState::Bad : ParseState::NeedMore;
    if (headerEnd > kMaxHeaderBytes)
        return ParseState::Bad;

    // Lines are split on LF alone and trimmed afterwards, so trimmed() drops the CR of each CRLF
    // and bare-LF headers are accepted too.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Exactly three space-separated tokens are required, so a double space or a missing version
    // makes the request Bad.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return ParseState::Bad;

    HttpRequest req;
    req.method = requestLine[0];
    req.target = requestLine[1];
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        // A line with no colon, or one that starts with a colon (an empty name), makes the whole
        // request Bad. An empty line cannot reach this point because headerEnd stops at the first
        // blank line.
        if (colon <= 0)
            return ParseState::Bad;
        req.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    if (!req.header("transfer-encoding").isEmpty())
        return ParseState::Bad;  // the tool and curl both send a length

    qint64 length = 0;
    const QByteArray lengthText = req.header("content-length");
    if (!lengthText.isEmpty()) {
        bool ok = false;
        length = lengthText.toLongLong(&ok);
        // The length is checked against the overall request limit before it is narrowed to int
        // below, which keeps the int casts in range.
        if (!ok || length < 0 || length > kMaxRequestBytes)
            return ParseState::Bad;
    }
    const int bodyStart = headerEnd + 4;
    // The headers are complete but the body is short, so this returns NeedMore and flags Expect:
    // 100-continue for the caller. For example, Content-Length 10 with 4 body bytes buffered gives
    // NeedMore.
    if (buffer.size() - bodyStart < length) {
        expectsContinue = req.header("expect").toLower() == "100-continue";
        return ParseState::NeedMore;
    }
    req.body = buffer.mid(bodyStart, int(length));
    // Bytes after the body, such as a pipelined next request, stay in the buffer for the caller's
    // next parse.
    consumed = bodyStart + int(length);
    out = req;
    return ParseState::Complete;
}

QByteArray firstMultipartBody(const QByteArray &contentType, const QByteArray &body)
{
    if (!contentType.toLower().startsWith("multipart/form-data"))
        return QByteArray();
    // The boundary runs from after "boundary=" up to an optional ';', then is trimmed and
    // unquoted; `multipart/form-data; boundary="xyz"` yields xyz.
    const int b = contentType.indexOf("boundary=");
    if (b < 0)
        return QByteArray();
    QByteArray boundary = contentType.mid(b + 9);
    const int semi = boundary.indexOf(';');
    if (semi >= 0)
        boundary = boundary.left(semi);
    boundary = boundary.trimmed();
    if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    if (boundary.isEmpty())
        return QByteArray();

    const QByteArray delimiter = "--" + boundary;
    const int first = body.indexOf(delimiter);
    if (first < 0)
        return QByteArray();
    // The part's headers begin after the line holding the first delimiter and end at the first
    // blank line. The content runs up to the CRLF before the next delimiter, and that CRLF is not
    // part of the data.
    const int partStart = body.indexOf("\r\n", first);
    if (partStart < 0)
        return QByteArray();
    const int headersEnd = body.indexOf("\r\n\r\n", partStart);
    if (headersEnd < 0)
        return QByteArray();
    const int contentStart = headersEnd + 4;
    const int next = body.indexOf("\r\n" + delimiter, contentStart);
    if (next < 0)
        return QByteArray();
    QByteArray content = body.mid(contentStart, next - contentStart);
    if (content.isNull())
        content = QByteArray("");  // an empty part is still a part
    return content;
}

QByteArray targetPath(const QByteArray &target)
{
    // Returns everything before the first '?'; a target without a query comes back unchanged.
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray queryValue(const QByteArray &target, const QByteArray &name)
{
    const int q = target.indexOf('?');
    if (q < 0)
        return QByteArray();
    // Keys are compared after percent-decoding and the first match wins. A key with no '=' matches
    // with an empty value, and a missing name or query gives an empty array.
    for (const QByteArray &pair : target.mid(q + 1).split('&')) {
        const int eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        if (QByteArray::fromPercentEncoding(key) == name)
            return QByteArray::fromPercentEncoding(eq < 0 ? QByteArray() : pair.mid(eq + 1));
    }
    return QByteArray();
}

} // namespace sim
