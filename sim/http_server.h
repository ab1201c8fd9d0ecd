#pragma once
// The simulated device's HTTP side: the download of the current settings file and
// the multipart upload with its <errorCode> reply. One line on stdout per request.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>

class QTcpSocket;

namespace sim {

class DeviceFiles;

struct HttpBehaviour {
    bool downloadNotFound = false;  // answer 404 to the download
    int uploadErrorCode = 0;        // errorCode of a stored upload (non-zero: failure, nothing stored)
    bool uploadStall = false;       // take the upload and never answer
    QByteArray uploadReply;         // when set, the whole reply body of every upload
};

class HttpServer : public QObject
{
    Q_OBJECT
public:
    HttpServer(DeviceFiles &files, HttpBehaviour behaviour, QObject *parent = nullptr);
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const struct HttpRequest &request);
    void respond(QTcpSocket *socket, int status, const QByteArray &reason,
                 const QByteArray &contentType, const QByteArray &body);

    DeviceFiles &m_files;
    HttpBehaviour m_behaviour;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, bool> m_continued;
    // Last, so it and its sockets go first: their disconnect handlers use the hashes.
    QTcpServer m_server;
};

} // namespace sim
