/*
 * Serves the simulated device's two HTTP endpoints over a QTcpServer. A GET returns the current
 * settings file, and a multipart POST stores an upload and answers with an XML errorCode. Each
 * connection keeps a receive buffer in m_buffers and a 100-Continue flag in m_continued, and both
 * entries are dropped on disconnect. onReadyRead appends the incoming bytes, runs parseHttpRequest
 * until it needs more, and passes each whole request to handle, which answers through respond.
 * HttpBehaviour switches let tests force 404s, error codes, stalls or a fixed reply body.
 */
#include "http_server.h"

#include "device_files.h"
#include "http_request.h"

#include <QTcpSocket>

#include <cstdio>

namespace sim {

namespace {
const QByteArray kDownloadPath = "/shm/tool/down/pyxcfg.ini";
const QByteArray kUploadPath = "/jxo-bin/upload_fcgi";

// Reply body for uploads: the number inside <errorCode> is 0 for a stored upload and non-zero for
// a failure.
QByteArray errorCodeBody(int code)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><errorCode>" + QByteArray::number(code)
           + "</errorCode></root>\n";
}

void logLine(const QByteArray &line)
{
    // Flushed per line so that a process reading stdout through a pipe sees each request as it is
    // handled.
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}
} // namespace

HttpServer::HttpServer(DeviceFiles &files, HttpBehaviour behaviour, QObject *parent)
    : QObject(parent), m_files(files), m_behaviour(behaviour)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void HttpServer::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal may stand for several
    // sockets.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            m_continued.remove(socket);
            // deleteLater rather than delete, because the socket is still inside its own
            // disconnected signal.
            socket->deleteLater();
        });
    }
}

void HttpServer::onReadyRead(QTcpSocket *socket)
{
    // Reference into the hash, which creates an empty buffer if the socket has none.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // Loops so that several pipelined requests arriving in one read are all handled.
    for (;;) {
        HttpRequest request;
        int consumed = 0;
        bool expectsContinue = false;
        const ParseState state = parseHttpRequest(buffer, request, consumed, expectsContinue);
        if (state == ParseState::NeedMore) {
            // The interim reply goes out at most once per request. NeedMore repeats for every body
            // chunk, so m_continued stays true until the request completes.
            if (expectsContinue && !m_continued.value(socket)) {
                m_continued[socket] = true;
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }
        if (state == ParseState::Bad) {
            logLine("HTTP bad request from " + socket->peerAddress().toString().toUtf8());
            respond(socket, 400, "Bad Request", "text/plain", "bad request\n");
            socket->disconnectFromHost();
            // Cleared so that bytes already buffered are not parsed again before the disconnect
            // takes effect.
            buffer.clear();
            return;
        }
        buffer.remove(0, consumed);
        // Reset so the next request on the same connection can get its own 100 Continue.
        m_continued[socket] = false;
        handle(socket, request);
    }
}

void HttpServer::respond(QTcpSocket *socket, int status, const QByteArray &reason,
                         const QByteArray &contentType, const QByteArray &body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Keep-alive is always announced; the connection stays open until the client closes it or a
    // bad request ends it.
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + body);
}

void HttpServer::handle(QTcpSocket *socket, const HttpRequest &request)
{
    const QByteArray path = targetPath(request.target);
    const QByteArray who = request.method + ' ' + request.target;

    if (request.method == "GET" && path == kDownloadPath) {
        QByteArray content;
        // The forced 404 is tested first, so readCurrent is not called when that switch is set.
        if (m_behaviour.downloadNotFound || !m_files.readCurrent(content)) {
            logLine("HTTP " + who + " -> 404");
            respond(socket, 404, "Not Found", "text/plain", "not found\n");
            return;
        }
        logLine("HTTP " + who + " -> 200 (" + QByteArray::number(content.size()) + " bytes)");
        respond(socket, 200, "OK", "application/octet-stream", content);
        return;
    }

    if (request.method == "POST" && path == kUploadPath) {
        // An empty target from uploadTarget means the query's folder and name were refused; that
        // is answered with HTTP 403 and errorCode 3.
        const QString target = m_files.uploadTarget(queryValue(request.target, "uploadDir"),
                                                     queryValue(request.target, "uploadName"));
        if (target.isEmpty()) {
            logLine("HTTP " + who + " -> 403 (path leaves the data folder)");
            respond(socket, 403, "Forbidden", "text/xml", errorCodeBody(3));
            return;
        }
        const QByteArray part = firstMultipartBody(request.header("content-type"), request.body);
        // A null array, not an empty one, marks a missing part, because an empty first part is a
        // valid empty upload.
        if (part.isNull()) {
            logLine("HTTP " + who + " -> 400 (no multipart body)");
            respond(socket, 400, "Bad Request", "text/xml", errorCodeBody(2));
            return;
        }
        // The test switches are checked in a fixed order. A stall beats a fixed reply, which beats
        // a forced errorCode. All three come after the path and body checks and before anything is
        // stored.
        if (m_behaviour.uploadStall) {
            logLine("HTTP " + who + " -> no answer (stalling)");
            // Neither a reply nor a disconnect is sent, so the client is left waiting.
            return;
        }
        if (!m_behaviour.uploadReply.isEmpty()) {
            logLine("HTTP " + who + " -> fixed reply");
            respond(socket, 200, "OK", "text/xml", m_behaviour.uploadReply);
            return;
        }
        if (m_behaviour.uploadErrorCode != 0) {
            logLine("HTTP " + who + " -> errorCode " + QByteArray::number(m_behaviour.uploadErrorCode));
            respond(socket, 200, "OK", "text/xml", errorCodeBody(m_behaviour.uploadErrorCode));
            return;
        }
        // A storage failure is still HTTP 200, with errorCode 4 in the body.
        if (!m_files.storeUpload(target, part)) {
            logLine("HTTP " + who + " -> errorCode 4 (cannot store)");
            respond(socket, 200, "OK", "text/xml", errorCodeBody(4));
            return;
        }
        logLine("HTTP " + who + " -> errorCode 0 (stored " + QByteArray::number(part.size())
                + " bytes as " + target.toUtf8() + ")");
        respond(socket, 200, "OK", "text/xml", errorCodeBody(0));
        return;
    }

    // Any other method or path gets 404, including a POST to the download path.
    logLine("HTTP " + who + " -> 404");
    respond(socket, 404, "Not Found", "text/plain", "not found\n");
}

} // namespace sim
