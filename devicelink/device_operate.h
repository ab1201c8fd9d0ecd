#pragma once
// HTTP transfer of the settings file between the tool and the device.
//
// Driven by Qt signals on the GUI thread: a caller connects its request signals to
// slotPullCfgFileFromDev / slotPushCfgFile2Dev and listens to
// singalDeviceNetworkFinished, which is emitted exactly once per transfer with the
// local path, the result code (0 success, 1 any failure, or the upload reply's
// <errorCode> value) and the kind (0 download, 1 upload). One transfer at a time.

#include <QObject>
#include <QNetworkReply>
#include <QString>

class QFile;
class QHttpMultiPart;
class QNetworkAccessManager;
class QTimer;

class CDeviceOperate : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDownload = 0;
    static constexpr int kUpload = 1;
    static constexpr int kDefaultWatchdogMs = 60000;

    CDeviceOperate();
    ~CDeviceOperate() override;

    // Inactivity limit of an upload; tests shorten it, the product keeps 60 s.
    void setWatchdogInterval(int ms) { m_watchdogMs = ms; }

    // The <errorCode> rule of an upload reply: 1 when either tag is missing,
    // otherwise the decimal number between them (text that is no number reads as 0).
    static qint64 parseErrorCode(const QString &replyText);

signals:
    void singalDeviceNetworkFinished(QString localPath, qint64 result, int kind);

public slots:
    void slotPullCfgFileFromDev(QString address, QString localPath);
    void slotPushCfgFile2Dev(QString address, QString localPath);
    void slotNetworkFinished();
    void slotNetworkReadyRead();
    void slotNetDLProgress(qint64 received, qint64 total);
    void slotNetError(QNetworkReply::NetworkError code);
    void slotNetULProgress(qint64 sent, qint64 total);
    void slotOnTimeout();

private:
    void connectReply();
    void reportOnce(qint64 result);
    void dropFile(bool removeFromDisk);
    static QUrl addressToUrl(const QString &address);

    QNetworkAccessManager *m_manager;
    QNetworkReply *m_reply = nullptr;
    QFile *m_file = nullptr;
    qint64 m_lastCount = 0;
    QTimer *m_watchdog = nullptr;
    QString m_localPath;
    bool m_reported = false;
    int m_kind = kDownload;
    QString m_replyText;
    QHttpMultiPart *m_multiPart = nullptr;
    int m_watchdogMs = kDefaultWatchdogMs;
};
