// The HTTP transfer object against the simulated device's HTTP server on loopback.
#include "device_files.h"
#include "device_operate.h"
#include "http_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

// One QCoreApplication for the process, made on first call, so spy waits and the transfer object
// have an event loop; argc and argv are static because Qt keeps using them.
QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "test_device_operate";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// A missing file reads as empty, so tests that must tell absent from empty also check
// QFile::exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // ASSERT in this void helper returns only from the helper; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class Transfer : public ::testing::Test
{
protected:
    // m_device is the device's file tree served over HTTP; m_local holds the test's own copies.
    void SetUp() override
    {
        app();
        ASSERT_TRUE(m_device.isValid() && m_local.isValid());
        m_files = std::make_unique<sim::DeviceFiles>(m_device.path());
    }

    // Serves m_files on a free loopback port; a second call replaces the first server, as the
    // reply-cases loop relies on.
    void startServer(sim::HttpBehaviour behaviour = {})
    {
        m_server = std::make_unique<sim::HttpServer>(*m_files, behaviour);
        ASSERT_TRUE(m_server->listen(QHostAddress::LocalHost, 0));
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()); }
    QString downloadAddress() const { return base() + "/shm/tool/down/pyxcfg.ini"; }
    QString uploadAddress() const
    {
        return base() + "/jxo-bin/upload_fcgi?uploadDir=/dev/shm/tool/up&uploadName=pyxcfg.ini";
    }
    QString localPath() const { return m_local.filePath("pyxcfg.ini"); }

    // Runs one transfer and returns every end signal it produced (after a grace period
    // that would reveal a second one).
    QList<QList<QVariant>> run(bool upload, const QString &address, const QString &path, int waitMs = 10000)
    {
        // Made before the transfer starts, so an end signal sent during the call is counted.
        QSignalSpy spy(&m_operate, &CDeviceOperate::singalDeviceNetworkFinished);
        if (upload)
            m_operate.slotPushCfgFile2Dev(address, path);
        else
            m_operate.slotPullCfgFileFromDev(address, path);
        // Waits only if nothing came yet; the fixed 200 ms afterwards gives a second, unwanted end
        // signal time to show up.
        if (spy.isEmpty())
            spy.wait(waitMs);
        QTest::qWait(200);
        return QList<QList<QVariant>>(spy.begin(), spy.end());
    }

    QTemporaryDir m_device, m_local;
    std::unique_ptr<sim::DeviceFiles> m_files;
    std::unique_ptr<sim::HttpServer> m_server;
    // Declared last, so it is destroyed before the server and folders it uses.
    CDeviceOperate m_operate;
};

} // namespace

// The first errorCode pair decides: its text read as a number, 0 when that text is empty or not a
// number, and 1 when no complete opening and closing pair exists.
TEST(ErrorCodeRule, ReplyBodies)
{
    const struct {
        const char *body;
        qint64 result;
    } cases[] = {
        {"<root><errorCode>0</errorCode></root>", 0},
        {"<errorCode>7</errorCode>", 7},
        {"<errorCode>abc</errorCode>", 0},
        {"<errorCode></errorCode>", 0},
        {"no tags at all", 1},
        {"<errorCode>3", 1},
        {"3</errorCode>", 1},
        {"<errorCode>12</errorCode><errorCode>9</errorCode>", 12},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CDeviceOperate::parseErrorCode(QString::fromLatin1(c.body)), c.result) << c.body;
}

TEST_F(Transfer, DownloadWritesTheDeviceFile)
{
    writeFile(m_files->currentPath(), "[PyxCfg]\nKey=1\n");
    startServer();
    const auto ends = run(false, downloadAddress(), localPath());
    // One end signal, whose arguments are the local path, the result and the transfer kind.
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0][0].toString(), localPath());
    EXPECT_EQ(ends[0][1].toLongLong(), 0);
    EXPECT_EQ(ends[0][2].toInt(), CDeviceOperate::kDownload);
    EXPECT_EQ(readFile(localPath()), "[PyxCfg]\nKey=1\n");
}

TEST_F(Transfer, DownloadOfAnEmptyFileGivesAnEmptyFile)
{
    writeFile(m_files->currentPath(), "");
    startServer();
    const auto ends = run(false, downloadAddress(), localPath());
    ASSERT_EQ(ends.size(), 1);
    // An empty body still counts as success and must create the file with size 0.
    EXPECT_EQ(ends[0][1].toLongLong(), 0);
    EXPECT_TRUE(QFile::exists(localPath()));
    EXPECT_EQ(QFile(localPath()).size(), 0);
}

TEST_F(Transfer, NotFoundLeavesNoLocalFile)
{
    writeFile(m_files->currentPath(), "x");
    sim::HttpBehaviour behaviour;
    behaviour.downloadNotFound = true;
    startServer(behaviour);
    // The stale copy must be gone after the not-found download, not left behind.
    writeFile(localPath(), "stale copy");
    const auto ends = run(false, downloadAddress(), localPath());
    ASSERT_EQ(ends.size(), 1) << "error then finished must give one end signal";
    EXPECT_EQ(ends[0][1].toLongLong(), 1);
    EXPECT_FALSE(QFile::exists(localPath()));
}

TEST_F(Transfer, RefusedConnectionEndsOnceWithFailure)
{
    // Listening and closing again leaves a loopback port that refuses connections.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    const auto ends = run(false, QStringLiteral("http://127.0.0.1:%1/shm/tool/down/pyxcfg.ini").arg(closedPort),
                          localPath());
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0][1].toLongLong(), 1);
    EXPECT_FALSE(QFile::exists(localPath()));
}

TEST_F(Transfer, DownloadTargetThatCannotBeOpened)
{
    startServer();
    // Folders that don't exist make the target impossible to open; the transfer fails with 1 and
    // is still reported as a download.
    const QString path = m_local.filePath("no/such/folder/pyxcfg.ini");
    const auto ends = run(false, downloadAddress(), path);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0][1].toLongLong(), 1);
    EXPECT_EQ(ends[0][2].toInt(), CDeviceOperate::kDownload);
}

TEST_F(Transfer, UploadIsStoredAndAnsweredWithZero)
{
    startServer();
    const QByteArray content = "[PyxCfg]\r\nDeviceID=34020000001320000001\r\n";
    writeFile(localPath(), content);
    const auto ends = run(true, uploadAddress(), localPath());
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0][1].toLongLong(), 0);
    EXPECT_EQ(ends[0][2].toInt(), CDeviceOperate::kUpload);
    // The file lands under the device root, at the uploadDir and uploadName given in the address.
    EXPECT_EQ(readFile(m_files->root() + "/dev/shm/tool/up/pyxcfg.ini"), content);
    EXPECT_EQ(readFile(localPath()), content) << "the upload source is kept";
}

TEST_F(Transfer, UploadReplyDecidesTheResult)
{
    // The reply body alone sets the result, by the same errorCode rule, and the local file stays
    // in every case.
    const struct {
        QByteArray reply;
        qint64 result;
    } cases[] = {
        {"<errorCode>7</errorCode>", 7},
        {"<errorCode>abc</errorCode>", 0},
        {"<html>no tags</html>", 1},
    };
    for (const auto &c : cases) {
        sim::HttpBehaviour behaviour;
        behaviour.uploadReply = c.reply;
        startServer(behaviour);
        writeFile(localPath(), "[a]\n");
        const auto ends = run(true, uploadAddress(), localPath());
        ASSERT_EQ(ends.size(), 1) << c.reply.constData();
        EXPECT_EQ(ends[0][1].toLongLong(), c.result) << c.reply.constData();
        EXPECT_TRUE(QFile::exists(localPath())) << "kept after a reply: " << c.reply.constData();
    }
}

TEST_F(Transfer, MissingUploadSource)
{
    startServer();
    const auto ends = run(true, uploadAddress(), m_local.filePath("absent.ini"));
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0][1].toLongLong(), 1);
    EXPECT_EQ(ends[0][2].toInt(), CDeviceOperate::kUpload);
}

TEST_F(Transfer, StalledUploadEndsAfterTheWatchdog)
{
    sim::HttpBehaviour behaviour;
    behaviour.uploadStall = true;
    startServer(behaviour);
    writeFile(localPath(), "[a]\n");
    // With the watchdog at 400 ms, the stalled upload must end within the 10 s wait, exactly once,
    // with result 1.
    m_operate.setWatchdogInterval(400);
    const auto ends = run(true, uploadAddress(), localPath(), 10000);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0][1].toLongLong(), 1);
    EXPECT_FALSE(QFile::exists(localPath())) << "a timed-out upload source is removed";
}

TEST_F(Transfer, TransfersFollowEachOther)
{
    writeFile(m_files->currentPath(), "v1");
    startServer();
    // Each transfer starts only after the previous one ended, all on the same CDeviceOperate.
    ASSERT_EQ(run(false, downloadAddress(), localPath()).value(0).value(1).toLongLong(), 0);
    writeFile(localPath(), "v2");
    ASSERT_EQ(run(true, uploadAddress(), localPath()).value(0).value(1).toLongLong(), 0);
    // Once applyUpload returns 0, the next download must give the uploaded v2 rather than v1.
    ASSERT_EQ(m_files->applyUpload(), 0);
    ASSERT_EQ(run(false, downloadAddress(), localPath()).value(0).value(1).toLongLong(), 0);
    EXPECT_EQ(readFile(localPath()), "v2");
}
