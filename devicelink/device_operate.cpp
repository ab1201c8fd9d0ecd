/*
 * Moves the settings file over HTTP. A pull GETs the address into a local file, and a push POSTs
 * the local file as a single multipart part and collects the reply text. Each transfer resets
 * m_reported, opens m_file, starts m_reply and wires its signals through connectReply. Data then
 * flows through readyRead, progress signals restart the watchdog, and finished, error or timeout
 * each end in reportOnce. Because those paths can overlap, reportOnce keeps the finished signal to
 * one emission per transfer. All state lives in members, so a new transfer should start only after
 * the previous one has reported.
 */
#include "device_operate.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

// The manager is parented to this object and is deleted with it.
CDeviceOperate::CDeviceOperate()
    : QObject(nullptr), m_manager(new QNetworkAccessManager(this))
{
}

CDeviceOperate::~CDeviceOperate()
{
    // Disconnecting first keeps the signals that abort raises from reaching an object that is
    // being destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    // A file still open at destruction is closed but left on disk.
    dropFile(false);
}

QUrl CDeviceOperate::addressToUrl(const QString &address)
{
    // The address is percent-decoded once before parsing; for example, "a%20b" in the path becomes
    // "a b".
    return QUrl(QUrl::fromPercentEncoding(address.toUtf8()));
}

qint64 CDeviceOperate::parseErrorCode(const QString &replyText)
{
    static const QString open = QStringLiteral("<errorCode>");
    static const QString close = QStringLiteral("</errorCode>");
    // Both searches find the first occurrence. For example, "<errorCode>17</errorCode>" gives
    // begin 0, first 11 and end 13, and mid(11, 2) is "17", so the result is 17. An empty value,
    // or a close tag before the value, gives 0.
    const int begin = replyText.indexOf(open);
    const int end = replyText.indexOf(close);
    if (begin < 0 || end < 0)
        return 1;
    const int first = begin + open.size();
    if (end <= first)
        return 0;
    bool ok = false;
    const qint64 value = replyText.mid(first, end - first).toLongLong(&ok, 10);
    return ok ? value : 0;
}

void CDeviceOperate::dropFile(bool removeFromDisk)
{
    if (!m_file)
        return;
    // Closed before removal, and the pointer is cleared so later calls are no-ops.
    m_file->close();
    if (removeFromDisk)
        m_file->remove();
    delete m_file;
    m_file = nullptr;
}

void CDeviceOperate::reportOnce(qint64 result)
{
    if (m_reported)
        return;
    // The flag is set before the emit, so a slot that re-enters this object cannot trigger a
    // second report.
    m_reported = true;
    emit singalDeviceNetworkFinished(m_localPath, result, m_kind);
}

void CDeviceOperate::connectReply()
{
    // All five reply signals go to this object; the destructor and slotOnTimeout are the places
    // that disconnect them.
    connect(m_reply, &QNetworkReply::finished, this, &CDeviceOperate::slotNetworkFinished);
    connect(m_reply, &QNetworkReply::readyRead, this, &CDeviceOperate::slotNetworkReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &CDeviceOperate::slotNetDLProgress);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &CDeviceOperate::slotNetError);
    connect(m_reply, &QNetworkReply::uploadProgress, this, &CDeviceOperate::slotNetULProgress);
}

void CDeviceOperate::slotPullCfgFileFromDev(QString address, QString localPath)
{
    m_kind = kDownload;
    m_reported = false;
    // Closes any file left from an earlier transfer without deleting it from disk.
    dropFile(false);

    auto *file = new QFile(localPath);
    // Truncate replaces any existing file. If the open fails, the path is removed and 1 is
    // reported without sending any request.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete file;
        QFile::remove(localPath);
        reportOnce(1);
        return;
    }
    m_file = file;
    m_localPath = localPath;

    QNetworkRequest request(addressToUrl(address));
    // AlwaysNetwork makes each pull fetch from the device and not from a cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = m_manager->get(request);
    connectReply();
}

void CDeviceOperate::slotPushCfgFile2Dev(QString address, QString localPath)
{
    m_kind = kUpload;
    m_reported = false;
    // Only uploads read m_replyText, so only a push clears it.
    m_replyText.clear();
    dropFile(false);

    auto *file = new QFile(localPath);
    m_localPath = localPath;
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        reportOnce(1);
        return;
    }
    m_file = file;

    // One part, Content-Type only: the device takes the part body as the file.
    delete m_multiPart;
    // Kept as a member because post reads the multipart while sending; the next push deletes it.
    m_multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml"));
    // The part body is read from m_file, so the file must stay open until finished, error or
    // timeout drops it.
    part.setBodyDevice(m_file);
    m_multiPart->append(part);

    QNetworkRequest request(addressToUrl(address));
    m_reply = m_manager->post(request, m_multiPart);

    // Created lazily by the first push and reused afterwards; after that, download progress also
    // restarts it.
    if (!m_watchdog) {
        m_watchdog = new QTimer(this);
        m_watchdog->setSingleShot(true);
        connect(m_watchdog, &QTimer::timeout, this, &CDeviceOperate::slotOnTimeout);
    }
    m_watchdog->start(m_watchdogMs);
    // Set to -1 so that the first progress report, even one of 0 bytes, restarts the timer.
    m_lastCount = -1;
    connectReply();
}

void CDeviceOperate::slotNetworkReadyRead()
{
    // Data that arrives after the file was dropped on the error path is discarded, for uploads
    // too.
    if (!m_reply || !m_file)
        return;
    if (m_kind == kUpload) {
        // Latin-1 maps each byte to one character, so the tag search sees the raw reply.
        m_replyText += QString::fromLatin1(m_reply->readAll());
    } else if (m_file->isOpen()) {
        m_file->write(m_reply->readAll());
    }
}

void CDeviceOperate::slotNetDLProgress(qint64 received, qint64 /*total*/)
{
    // Only a changed count restarts the timer; with 60000 ms and the count stuck at 512, the
    // timeout fires 60 s after the last change.
    if (received != m_lastCount && m_watchdog) {
        m_watchdog->start(m_watchdogMs);
        m_lastCount = received;
    }
}

void CDeviceOperate::slotNetULProgress(qint64 sent, qint64 /*total*/)
{
    if (sent != m_lastCount && m_watchdog) {
        m_watchdog->start(m_watchdogMs);
        m_lastCount = sent;
    }
}

void CDeviceOperate::slotNetError(QNetworkReply::NetworkError /*code*/)
{
    // Closes m_file and removes it from disk, then reports 1; a later finished signal is absorbed
    // by reportOnce.
    dropFile(true);
    reportOnce(1);
}

void CDeviceOperate::slotNetworkFinished()
{
    if (m_watchdog)
        m_watchdog->stop();
    // m_reply is cleared before deleteLater, so neither the destructor nor slotOnTimeout touches
    // this reply again.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (reply) {
        // Bytes that arrived with the end of the reply and no readyRead of their own.
        if (m_file && reply->bytesAvailable() > 0) {
            if (m_kind == kUpload)
                m_replyText += QString::fromLatin1(reply->readAll());
            else if (m_file->isOpen())
                m_file->write(reply->readAll());
        }
        reply->deleteLater();
    }
    // An upload's reply text may have arrived while the file was already gone
    // (error path); the result then is already reported.
    dropFile(false);
    // A download that finishes without an earlier report counts as 0. An upload takes its result
    // from the reply text, so an empty reply gives 1.
    const qint64 result = (m_kind == kDownload) ? 0 : parseErrorCode(m_replyText);
    reportOnce(result);
}

void CDeviceOperate::slotOnTimeout()
{
    if (m_watchdog)
        m_watchdog->stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        // Only finished is disconnected, so the abort cannot compute a result from partial text;
        // slotNetError may still report 1 first.
        disconnect(reply, &QNetworkReply::finished, this, &CDeviceOperate::slotNetworkFinished);
        m_reply = nullptr;
        reply->abort();
        reply->deleteLater();
    }
    // The local file is closed and deleted before the failure is reported.
    dropFile(true);
    // The abort normally arrives as a network error; make sure the transfer ends
    // even when the reply had already finished its error path.
    reportOnce(1);
}
