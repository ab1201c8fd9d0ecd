// Request framing and multipart extraction of the simulated device.
#include "http_request.h"

#include <gtest/gtest.h>

using namespace sim;

namespace {
// Tests parseHttpRequest, which reads one request from the front of a byte buffer. It returns
// Complete, NeedMore or Bad, reports the bytes it consumed and whether the client waits for
// 100-continue. The file also covers the helpers for the target path, query values and the first
// multipart body. Each FramingCase row gives an input and its expected outcome. The body and the
// consumed count are checked only when the row parses as Complete.
struct FramingCase {
    const char *name;
    QByteArray bytes;
    ParseState state;
    QByteArray body;
    bool expectsContinue;
};
} // namespace

TEST(HttpRequestFraming, TableOfRequests)
{
    // A Content-Length of 10 with 5 body bytes is NeedMore. "waits for continue" has complete
    // headers and no body, so it is NeedMore with the continue flag set; the caller can answer
    // before the body arrives. A header of kMaxHeaderBytes + 10 bytes with no blank line is Bad
    // rather than NeedMore, so header bytes are never buffered without limit. Negative or overlong
    // lengths and chunked encoding are refused as Bad.
    const FramingCase cases[] = {
        {"plain get", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", ParseState::Complete, "", false},
        {"headers not finished", "GET /a HTTP/1.1\r\nHost: x\r\n", ParseState::NeedMore, "", false},
        {"body incomplete", "POST /u HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345", ParseState::NeedMore, "", false},
        {"body complete", "POST /u HTTP/1.1\r\nContent-Length: 5\r\n\r\n12345", ParseState::Complete, "12345", false},
        {"waits for continue", "POST /u HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n",
         ParseState::NeedMore, "", true},
        {"negative length", "POST /u HTTP/1.1\r\nContent-Length: -1\r\n\r\n", ParseState::Bad, "", false},
        {"huge length", "POST /u HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", ParseState::Bad, "", false},
        {"chunked refused", "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", ParseState::Bad, "", false},
        {"not http", "HELLO\r\n\r\n", ParseState::Bad, "", false},
        {"header without colon", "GET / HTTP/1.1\r\nbroken\r\n\r\n", ParseState::Bad, "", false},
        {"endless header", QByteArray(kMaxHeaderBytes + 10, 'a'), ParseState::Bad, "", false},
    };
    for (const auto &c : cases) {
        // A fresh request and the sentinel -1 on each row, so no row can pass on values left by
        // the row before it.
        HttpRequest req;
        int consumed = -1;
        bool cont = false;
        const ParseState state = parseHttpRequest(c.bytes, req, consumed, cont);
        EXPECT_EQ(state, c.state) << c.name;
        EXPECT_EQ(cont, c.expectsContinue) << c.name;
        if (state == ParseState::Complete) {
            EXPECT_EQ(req.body, c.body) << c.name;
            // The count equals the whole buffer only because each row holds exactly one request.
            EXPECT_EQ(consumed, c.bytes.size()) << c.name;
        }
    }
}

TEST(HttpRequestFraming, TwoRequestsInOneBufferAreTakenOneByOne)
{
    const QByteArray two = "GET /one HTTP/1.1\r\n\r\nGET /two HTTP/1.1\r\n\r\n";
    HttpRequest req;
    int consumed = 0;
    bool cont = false;
    // consumed stops at the end of the first request, so the second one is still in the buffer.
    ASSERT_EQ(parseHttpRequest(two, req, consumed, cont), ParseState::Complete);
    EXPECT_EQ(req.target, "/one");
    // two.mid(consumed) is computed from the first result before this call overwrites consumed,
    // and req is reused, so the target must be replaced.
    ASSERT_EQ(parseHttpRequest(two.mid(consumed), req, consumed, cont), ParseState::Complete);
    EXPECT_EQ(req.target, "/two");
}

TEST(HttpRequestQuery, PathAndDecodedValues)
{
    // %63 is the percent-encoding of 'c', so the decoded value equals the plain name; "&flag" is a
    // parameter without '='.
    const QByteArray target = "/jxo-bin/upload_fcgi?uploadDir=/dev/shm/tool/up&uploadName=pyx%63fg.ini&flag";
    EXPECT_EQ(targetPath(target), "/jxo-bin/upload_fcgi");
    EXPECT_EQ(queryValue(target, "uploadDir"), "/dev/shm/tool/up");
    EXPECT_EQ(queryValue(target, "uploadName"), "pyxcfg.ini");
    EXPECT_TRUE(queryValue(target, "missing").isEmpty());
    // A target without '?' has no query, so every lookup is empty.
    EXPECT_TRUE(queryValue("/no-query", "uploadDir").isEmpty());
}

TEST(HttpMultipart, FirstPartBody)
{
    // The boundary parameter is quoted; the quotes are not part of the delimiter.
    const QByteArray type = "multipart/form-data; boundary=\"boundary_.oOo._XYZ\"";
    const QByteArray body = "--boundary_.oOo._XYZ\r\nContent-Type: text/xml\r\n\r\n[a]\r\nk=v\r\n"
                            "\r\n--boundary_.oOo._XYZ--\r\n";
    // The CRLF before the closing delimiter belongs to the delimiter; the part keeps its own
    // trailing CRLF.
    EXPECT_EQ(firstMultipartBody(type, body), QByteArray("[a]\r\nk=v\r\n"));

    const QByteArray emptyPart = "--b\r\nContent-Type: text/xml\r\n\r\n\r\n--b--\r\n";
    const QByteArray empty = firstMultipartBody("multipart/form-data; boundary=b", emptyPart);
    // Null means no part was found; empty-but-not-null means a part whose body is empty.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());

    // Null comes back for a non-multipart type, a missing boundary parameter, a boundary absent
    // from the body, or a body with no closing delimiter.
    EXPECT_TRUE(firstMultipartBody("text/plain", body).isNull());
    EXPECT_TRUE(firstMultipartBody("multipart/form-data", body).isNull());
    EXPECT_TRUE(firstMultipartBody("multipart/form-data; boundary=zz", body).isNull());
    EXPECT_TRUE(firstMultipartBody(type, "--boundary_.oOo._XYZ\r\nno end").isNull());
}
