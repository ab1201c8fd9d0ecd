// The device link against a running simulated device: login, download, upload, apply,
// and the node reuse rules. Every test case runs in a process of its own (ctest), so the
// process-wide link and platform start fresh each time.
#include "device_link.h"
#include "hux.h"
#include "sim_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// Creates the process's one QCoreApplication on first call; argc and argv are static because Qt
// keeps referring to them while the application lives.
QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "itest_device_link";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Replies handed over by the link, as (result, value) pairs.
struct Replies {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::pair<int32_t, int32_t>> queue;

    // Link callback: copies the first two int32 values of the reply, result then value, and queues
    // them under the lock. It then wakes any waiter. pContext must be the Replies registered in
    // SetUp.
    static void callback(const void *pContent, void *pContext)
    {
        auto *self = static_cast<Replies *>(pContext);
        int32_t v[2];
        std::memcpy(v, pContent, sizeof v);
        std::lock_guard<std::mutex> guard(self->lock);
        self->queue.emplace_back(v[0], v[1]);
        self->arrived.notify_all();
    }

    // Pops the oldest reply, waiting up to waitMs for one; false means none came in time, which
    // some tests expect.
    bool next(std::pair<int32_t, int32_t> &out, int waitMs = 5000)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!arrived.wait_for(guard, std::chrono::milliseconds(waitMs), [&] { return !queue.empty(); }))
            return false;
        out = queue.front();
        queue.pop_front();
        return true;
    }
};

// Builds the 128-byte login body: user name from offset 0, password from offset 64, every other
// byte zero.
QByteArray login(const char *user, const char *password)
{
    QByteArray content(128, '\0');
    std::memcpy(content.data(), user, std::strlen(user));
    std::memcpy(content.data() + 64, password, std::strlen(password));
    return content;
}

class DeviceLinkRoad : public ::testing::Test
{
protected:
    // Each test registers a fresh reply queue on the process-wide link; PYX_NODE_PORT 0 is set
    // before any connect.
    void SetUp() override
    {
        app();
        qputenv("PYX_NODE_PORT", "0");
        CDeviceLink::instance().setResultCallback(&Replies::callback, &m_replies);
    }
    // Clears the callback because m_replies is destroyed with the fixture while the link lives on.
    void TearDown() override { CDeviceLink::instance().setResultCallback(nullptr, nullptr); }

    // Only tests that do HTTP transfers need this; it sets PYX_HTTP_PORT to this simulator's HTTP
    // port.
    void useHttpOf(const SimProcess &sim) { qputenv("PYX_HTTP_PORT", QByteArray::number(sim.httpPort())); }

    bool postLogin(const char *user, const char *password)
    {
        const QByteArray content = login(user, password);
        // The device's answer to the login arrives later through the callback, not as this return
        // value.
        return CDeviceLink::instance().postToDevice(content.constData(), 128, CDeviceLink::kEventLogin);
    }

    // Starts a download or upload on the link's CDeviceOperate and returns the result, the second
    // argument of its finished signal. Returns -1 if no signal comes within 10 s.
    qint64 transfer(bool upload, const QString &address, const QString &path)
    {
        CDeviceOperate &op = CDeviceLink::instance().deviceOperate();
        QSignalSpy spy(&op, &CDeviceOperate::singalDeviceNetworkFinished);
        if (upload)
            op.slotPushCfgFile2Dev(address, path);
        else
            op.slotPullCfgFileFromDev(address, path);
        // The spy exists before the call, so a signal sent during the call is already counted and
        // needs no wait.
        if (spy.isEmpty() && !spy.wait(10000))
            return -1;
        return spy.at(0).at(1).toLongLong();
    }

    Replies m_replies;
    QTemporaryDir m_local;
};

} // namespace

TEST_F(DeviceLinkRoad, LoginDownloadUploadApply)
{
    SimProcess sim;
    ASSERT_TRUE(sim.started()) << sim.output().constData();
    useHttpOf(sim);
    CDeviceLink &link = CDeviceLink::instance();
    ASSERT_TRUE(link.connectDevice("127.0.0.1", sim.nodePort()));
    ASSERT_TRUE(postLogin(SimProcess::kUser, SimProcess::kPassword));
    std::pair<int32_t, int32_t> reply;
    ASSERT_TRUE(m_replies.next(reply)) << sim.output().constData();
    // Result 0 is a successful login; its value is the token that later apply notices must carry.
    ASSERT_EQ(reply.first, 0);
    const int32_t loginValue = reply.second;
    EXPECT_NE(loginValue, 0);

    const QString local = m_local.filePath("pyxcfg.ini");
    const QString base = CDeviceLink::httpBase("127.0.0.1");
    // 0 means the simulator's current file was downloaded.
    ASSERT_EQ(transfer(false, base + "/shm/tool/down/pyxcfg.ini", local), 0);
    QFile original(sim.currentFile());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QFile downloaded(local);
    ASSERT_TRUE(downloaded.open(QIODevice::ReadWrite));
    EXPECT_EQ(downloaded.readAll(), original.readAll());
    // The marker lets the applied file be told apart from the original.
    downloaded.write("\n; edited by the test\n");
    downloaded.close();

    // The upload only stores the file; the simulator's current file changes only after the apply
    // notice below, which carries the login value.
    ASSERT_EQ(transfer(true, base + "/jxo-bin/upload_fcgi?uploadDir=/dev/shm/tool/up&uploadName=pyxcfg.ini", local),
              0);
    ASSERT_TRUE(link.postToDevice(&loginValue, 4, CDeviceLink::kEventApply));
    ASSERT_TRUE(m_replies.next(reply));
    EXPECT_EQ(reply.first, 0);
    QFile applied(sim.currentFile());
    ASSERT_TRUE(applied.open(QIODevice::ReadOnly));
    EXPECT_TRUE(applied.readAll().endsWith("; edited by the test\n"));

    // The same upload is applied once; a second notice finds no file.
    ASSERT_TRUE(link.postToDevice(&loginValue, 4, CDeviceLink::kEventApply));
    ASSERT_TRUE(m_replies.next(reply));
    EXPECT_EQ(reply.first, 5);
}

TEST_F(DeviceLinkRoad, LoginResults)
{
    // A wrong password gives result 1; --login-result makes the simulator answer a correct login
    // with the given result.
    struct Case {
        QStringList simArgs;
        const char *password;
        int32_t result;
    } cases[] = {
        {{}, "wrong", 1},
        {{"--login-result", "2"}, SimProcess::kPassword, 2},
    };
    for (const auto &c : cases) {
        // One simulator per case; the process-wide link simply connects to the new one.
        SimProcess sim(c.simArgs);
        ASSERT_TRUE(sim.started());
        CDeviceLink &link = CDeviceLink::instance();
        ASSERT_TRUE(link.connectDevice("127.0.0.1", sim.nodePort()));
        ASSERT_TRUE(postLogin(SimProcess::kUser, c.password));
        std::pair<int32_t, int32_t> reply;
        ASSERT_TRUE(m_replies.next(reply));
        EXPECT_EQ(reply.first, c.result);
    }
}

TEST_F(DeviceLinkRoad, ApplyAnswers)
{
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    CDeviceLink &link = CDeviceLink::instance();
    ASSERT_TRUE(link.connectDevice("127.0.0.1", sim.nodePort()));
    ASSERT_TRUE(postLogin(SimProcess::kUser, SimProcess::kPassword));
    std::pair<int32_t, int32_t> reply;
    ASSERT_TRUE(m_replies.next(reply));
    ASSERT_EQ(reply.first, 0);

    // Without an upload, a valid value gets 5; a value no login handed out gets 6.
    const int32_t good = reply.second;
    ASSERT_TRUE(link.postToDevice(&good, 4, CDeviceLink::kEventApply));
    ASSERT_TRUE(m_replies.next(reply));
    EXPECT_EQ(reply.first, 5) << "nothing was uploaded";

    const int32_t forged = good + 1;
    ASSERT_TRUE(link.postToDevice(&forged, 4, CDeviceLink::kEventApply));
    ASSERT_TRUE(m_replies.next(reply));
    EXPECT_EQ(reply.first, 6) << "an unknown login value";
}

TEST_F(DeviceLinkRoad, SilentDeviceLeavesTheCallerWaiting)
{
    SimProcess sim({"--no-login-reply"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(CDeviceLink::instance().connectDevice("127.0.0.1", sim.nodePort()));
    ASSERT_TRUE(postLogin(SimProcess::kUser, SimProcess::kPassword));
    std::pair<int32_t, int32_t> reply;
    // The login gets no answer, so nothing may reach the callback within 1.5 s.
    EXPECT_FALSE(m_replies.next(reply, 1500));
}

TEST_F(DeviceLinkRoad, NodesAreReusedPerAddress)
{
    SimProcess first;
    // A second loopback address gives the link a different device IP.
    SimProcess second({}, QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(second.started()) << second.output().constData();
    CDeviceLink &link = CDeviceLink::instance();

    ASSERT_TRUE(link.connectDevice("127.0.0.1", first.nodePort()));
    const int node = link.deviceNode();
    ASSERT_TRUE(postLogin(SimProcess::kUser, "wrong"));
    std::pair<int32_t, int32_t> reply;
    ASSERT_TRUE(m_replies.next(reply));
    EXPECT_EQ(reply.first, 1);

    // Reconnecting to the same IP after a failed login must hand back the same node.
    ASSERT_TRUE(link.connectDevice("127.0.0.1", first.nodePort()));
    EXPECT_EQ(link.deviceNode(), node) << "the same IP reuses its node";
    ASSERT_TRUE(postLogin(SimProcess::kUser, SimProcess::kPassword));
    ASSERT_TRUE(m_replies.next(reply));
    EXPECT_EQ(reply.first, 0) << "a fresh login over the same node";

    ASSERT_TRUE(link.connectDevice("127.0.0.2", second.nodePort()));
    EXPECT_NE(link.deviceNode(), node) << "another IP gets a node of its own";
    EXPECT_EQ(link.deviceIp(), QByteArray("127.0.0.2"));
    // Moving to another IP does not close the first node.
    EXPECT_TRUE(HuxIsValidTcpNode(u32(node))) << "the old node stays up";
}

TEST_F(DeviceLinkRoad, RefusedConnectionCanBeRetried)
{
    CDeviceLink &link = CDeviceLink::instance();
    int freePort = 0;
    {
        SimProcess probe;
        ASSERT_TRUE(probe.started());
        freePort = probe.nodePort();
    }  // the simulator is gone: nothing listens there now
    // Nothing listens on that port now, so this connect is refused. The next one, to a live
    // simulator, must still succeed and give a positive node.
    EXPECT_FALSE(link.connectDevice("127.0.0.1", freePort));
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    EXPECT_TRUE(link.connectDevice("127.0.0.1", sim.nodePort()));
    EXPECT_GT(link.deviceNode(), 0);
}

TEST_F(DeviceLinkRoad, OnlyReplyEventsReachTheWindow)
{
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(CDeviceLink::instance().connectDevice("127.0.0.1", sim.nodePort()));
    const int32_t body[2] = {0, 1234};
    // A 2006 from anywhere is ignored; a 2008 with result 0 and value 1234 is handed on.
    ASSERT_EQ(HuxPost(CDeviceLink::kClientRequestId, 2006, body, 8, 0, 0x009EFFFC, 0, 2000), 0);
    ASSERT_EQ(HuxPost(CDeviceLink::kClientRequestId, 2008, body, 8, 0, 0x009EFFFC, 0, 2000), 0);
    std::pair<int32_t, int32_t> reply;
    ASSERT_TRUE(m_replies.next(reply));
    EXPECT_EQ(reply.first, 0);
    EXPECT_EQ(reply.second, 1234);
    // Both posts carry the same body, so the checks above cannot tell them apart; only the absence
    // of a second reply within 300 ms shows the 2006 was dropped.
    EXPECT_FALSE(m_replies.next(reply, 300)) << "the 2006 must not have been handed on";
}
