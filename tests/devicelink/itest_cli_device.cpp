// pyxcfg pull and push as a user runs them, against the simulated device: every failure
// gives a clear message and a non-zero exit, and no file is lost on the way.
#include "sim_process.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// exitCode stays -1 when the program does not finish within the wait; both outputs are decoded as
// UTF-8.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs pyxcfg with a controlled environment and waits up to 60 s, returning exit code -1 and no
// output on timeout. The password goes only through PYX_PASSWORD, left unset when empty. The HTTP
// port comes from the simulator when one is given, and PYX_NODE_PORT is always 0.
CliRun pyxcfg(const QStringList &args, const SimProcess *sim, const QByteArray &password = SimProcess::kPassword)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed first so a value already in the test's own environment never reaches the program.
    env.remove("PYX_PASSWORD");
    if (!password.isEmpty())
        env.insert("PYX_PASSWORD", QString::fromUtf8(password));
    if (sim)
        env.insert("PYX_HTTP_PORT", QString::number(sim->httpPort()));
    env.insert("PYX_NODE_PORT", "0");
    p.setProcessEnvironment(env);
    p.start(SimProcess::binary("pyxcfg"), args);
    CliRun r;
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Connection options for the simulator on loopback, with a 3 s timeout; the password is not among
// them, only in the environment.
QStringList device(const SimProcess &sim, const char *user = SimProcess::kUser)
{
    return {"--device", "127.0.0.1", "--port", QString::number(sim.nodePort()), "--user", user, "--timeout", "3"};
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing file reads as "<missing>", so two missing files compare equal and a missing file
    // differs from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(CliDevice, PullThenPushAppliesTheEditedFile)
{
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    QTemporaryDir dir;
    const QString local = dir.filePath("pulled.ini");
    CliRun r = pyxcfg(QStringList{"pull"} + device(sim) + QStringList{"-o", local}, &sim);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Pull writes the device's current file locally, byte for byte.
    EXPECT_EQ(readFile(local), readFile(sim.currentFile()));
    EXPECT_FALSE(r.out.contains(SimProcess::kPassword)) << "the password is never printed";

    // The edit runs on the local file alone, with no simulator.
    r = pyxcfg({"set", local, "GBINFO", "KEEP_ALIVE_INTERVAL4UAC", "77"}, nullptr);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = pyxcfg(QStringList{"push"} + device(sim) + QStringList{local}, &sim);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("更新设备配置信息成功")));
    // After push, the device's current file is the edited local file.
    EXPECT_EQ(readFile(sim.currentFile()), readFile(local));
}

TEST(CliDevice, FailuresAreReportedWithTheirWords)
{
    // Each case makes the simulator fail at one stage (login, download, upload or apply) and
    // expects exit 1, that stage's message on stderr and the local file unchanged.
    struct Case {
        const char *name;
        QStringList simArgs;
        bool push;
        QByteArray password;
        QString expected;
    } cases[] = {
        {"wrong password", {}, false, "wrong", QStringLiteral("连接设备失败，用户名密码信息错误")},
        {"login refused", {"--login-result", "2"}, false, SimProcess::kPassword, "refused the login (result 2)"},
        {"silent device", {"--no-login-reply"}, false, SimProcess::kPassword, "did not answer the login"},
        {"download fails", {"--download-404"}, false, SimProcess::kPassword, "the download failed"},
        {"upload refused", {"--upload-error", "7"}, true, SimProcess::kPassword,
         QStringLiteral("更新设备配置文件失败 (upload failed, code 7)")},
        {"no file to apply", {"--apply-result", "5"}, true, SimProcess::kPassword,
         QStringLiteral("更新设备配置信息失败，配置文件不存在")},
        {"device fails", {"--apply-result", "6"}, true, SimProcess::kPassword,
         QStringLiteral("更新设备配置信息失败，操作设备失败")},
        {"silent apply", {"--no-apply-reply"}, true, SimProcess::kPassword, "did not answer the apply notice"},
    };
    for (const auto &c : cases) {
        SimProcess sim(c.simArgs);
        ASSERT_TRUE(sim.started()) << c.name;
        QTemporaryDir dir;
        const QString local = dir.filePath("pyxcfg.ini");
        QFile::copy(SimProcess::sampleFile(), local);
        const QByteArray before = readFile(local);
        // Push takes the file as an operand and pull names it with -o; either way the same path is
        // checked afterwards.
        const QStringList tail = c.push ? QStringList{local} : QStringList{"-o", local};
        const CliRun r = pyxcfg(QStringList{c.push ? "push" : "pull"} + device(sim) + tail, &sim, c.password);
        EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.expected)) << c.name << ": " << r.err.toStdString();
        EXPECT_EQ(readFile(local), before) << c.name << ": the local file is kept as it was";
    }
}

TEST(CliDevice, UnreachableDevice)
{
    // A simulator is started only to learn a port and is stopped as its scope ends, so nothing
    // listens there afterwards.
    int port = 0;
    {
        SimProcess gone;
        ASSERT_TRUE(gone.started());
        port = gone.nodePort();
    }
    QTemporaryDir dir;
    const CliRun r = pyxcfg({"pull", "--device", "127.0.0.1", "--port", QString::number(port), "--user", "admin", "-o",
                          dir.filePath("x.ini")},
                         nullptr);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("连接设备失败，请检查IP端口信息"))) << r.err.toStdString();
    // A failed pull creates no output file.
    EXPECT_FALSE(QFile::exists(dir.filePath("x.ini")));
}

TEST(CliDevice, UsageErrors)
{
    // Each option error exits with 2 and a message naming the problem. A password passed as
    // --password is refused, and no case may print it.
    const struct {
        QStringList args;
        const char *expected;
    } cases[] = {
        {{"pull", "--device", "127.0.0.1", "-o", "x.ini"}, "--user NAME is required"},
        {{"pull", "--user", "u", "-o", "x.ini"}, "--device IP is required"},
        {{"pull", "--device", "127.0.0.1", "--user", "u"}, "-o FILE is required"},
        {{"push", "--device", "127.0.0.1", "--user", "u", "--password", "secret", "f.ini"}, "never taken as an argument"},
        {{"push", "--device", "127.0.0.1", "--user", "u", "/no/such/file.ini"}, "cannot read /no/such/file.ini"},
        {{"pull", "--device", "127.0.0.1", "--port", "70000", "--user", "u", "-o", "x"}, "--port takes a number"},
    };
    for (const auto &c : cases) {
        const CliRun r = pyxcfg(c.args, nullptr);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.expected)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("secret"));
    }
}
