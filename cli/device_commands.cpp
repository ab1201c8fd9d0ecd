/*
 * Runs the pull and push commands against a device. runDeviceCommand parses the options, gets the
 * password, quiets standard output, starts a QCoreApplication and registers ReplyWait's callback
 * on the CDeviceLink singleton. logIn then posts a 128-byte user and password record, waits for
 * the reply and keeps its value as loginValue. pull downloads the device's file over HTTP into a
 * scratch folder and renames it over the target; push uploads a copy of the file and posts
 * loginValue as the apply notice. Replies cross from the link's task to this thread through
 * ReplyWait, which must be reset before each post and waited on after it.
 */
#include "device_commands.h"

#include "device_link.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace cli {

// Device part of the help text, with the options and environment variables read below.
const char kDeviceUsage[] =
    "  pull --device IP [--port N] --user U -o FILE\n"
    "                              log into the device and download its pyxcfg.ini to FILE\n"
    "  push --device IP [--port N] --user U FILE\n"
    "                              log in, upload FILE and have the device apply it\n"
    "      device options: --port N (default 6682), --password-file F (else $PYX_PASSWORD,\n"
    "      else a prompt), --timeout S (seconds to wait for each answer, default 10);\n"
    "      PYX_HTTP_PORT sets the device's HTTP port (default 80), PYX_VERBOSE=1 shows the\n"
    "      messaging platform's own lines\n";

namespace {

// The same values as kExitOk, kExitNo and kExitUsage in cli_commands.h.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Parsed options; port and timeoutS keep these defaults unless given.
struct DeviceArgs {
    std::string command;
    std::string device;
    int port = 6682;
    std::string user;
    std::string passwordFile;
    std::string file;
    int timeoutS = 10;
};

// Replies from the device, handed over on the client application's task.
struct ReplyWait {
    std::mutex lock;
    std::condition_variable arrived;
    bool have = false;
    int32_t result = 0;
    int32_t value = 0;

    // Reads two int32 values from the reply, result first, then value; memcpy copies 8 bytes, so
    // the content must hold at least that and may be unaligned. The notify happens under the lock,
    // so a waiter cannot miss it.
    static void callback(const void *pContent, void *pContext)
    {
        auto *self = static_cast<ReplyWait *>(pContext);
        int32_t v[2];
        std::memcpy(v, pContent, sizeof v);
        std::lock_guard<std::mutex> guard(self->lock);
        self->have = true;
        self->result = v[0];
        self->value = v[1];
        self->arrived.notify_all();
    }

    // Must come before each post, or a stale reply from the previous exchange would satisfy the
    // next wait at once.
    void reset()
    {
        std::lock_guard<std::mutex> guard(lock);
        have = false;
    }

    // The predicate returns at once when the reply came before wait was called and ignores
    // spurious wake-ups; false means the timeout passed.
    bool wait(int seconds)
    {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, std::chrono::seconds(seconds), [this] { return have; });
    }
};

int usage(FILE *err, const std::string &message)
{
    std::fprintf(err, "pyxcfg: %s (see pyxcfg --help)\n", message.c_str());
    return kExitUsage;
}

// argv[1] is the command name; options start at argv[2].
bool parseArgs(int argc, char **argv, DeviceArgs &a, std::string &error)
{
    a.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it; fails when the option
        // is the last argument.
        auto value = [&](std::string &dest) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            dest = argv[++i];
            return true;
        };
        auto number = [&](int &dest, int low, int high) {
            std::string text;
            if (!value(text))
                return false;
            char *end = nullptr;
            // strtol must consume the whole text and the number must lie in range: "--port 70000"
            // and "--port 80x" both fail with "--port takes a number from 1 to 65535".
            const long n = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || n < low || n > high) {
                error = arg + " takes a number from " + std::to_string(low) + " to " + std::to_string(high);
                return false;
            }
            dest = int(n);
            return true;
        };
        bool ok = true;
        if (arg == "--device") ok = value(a.device);
        else if (arg == "--port") ok = number(a.port, 1, 65535);
        else if (arg == "--user") ok = value(a.user);
        else if (arg == "--password-file") ok = value(a.passwordFile);
        else if (arg == "--timeout") ok = number(a.timeoutS, 1, 3600);
        else if (arg == "-o" && a.command == "pull") ok = value(a.file);
        else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            error = "a password is never taken as an argument: use --password-file, $PYX_PASSWORD or the prompt";
            return false;
        } else if (a.command == "push" && !arg.empty() && arg[0] != '-' && a.file.empty()) a.file = arg;
        else {
            error = "unexpected argument '" + arg + "'";
            return false;
        }
        if (!ok)
            return false;
    }
    // Only the first missing option is reported.
    if (a.device.empty())
        error = "--device IP is required";
    else if (a.user.empty())
        error = "--user NAME is required";
    else if (a.file.empty())
        error = a.command == "pull" ? "-o FILE is required" : "the FILE to push is required";
    return error.empty();
}

// Sources in order: the first line of the password file, then PYX_PASSWORD (even when set to an
// empty value), then a prompt on the terminal.
bool readPassword(const DeviceArgs &a, QByteArray &password, std::string &error)
{
    if (!a.passwordFile.empty()) {
        QFile file(QString::fromLocal8Bit(a.passwordFile.c_str()));
        if (!file.open(QIODevice::ReadOnly)) {
            error = "cannot read the password file " + a.passwordFile;
            return false;
        }
        password = file.readLine();
        // Strips every trailing CR and LF, so "secret\r\n" becomes "secret"; other blanks stay
        // part of the password.
        while (password.endsWith('\n') || password.endsWith('\r'))
            password.chop(1);
        return true;
    }
    if (qEnvironmentVariableIsSet("PYX_PASSWORD")) {
        password = qgetenv("PYX_PASSWORD");
        return true;
    }
    // The prompt uses the terminal directly, so it works while standard input or output are
    // redirected.
    FILE *tty = std::fopen("/dev/tty", "r+");
    if (!tty) {
        error = "no password: give --password-file FILE or set PYX_PASSWORD";
        return false;
    }
    std::fputs("Password: ", tty);
    std::fflush(tty);
    termios saved{};
    // Echo is turned off only when the terminal settings can be read, and they are restored right
    // after the line is read.
    const bool canHide = tcgetattr(fileno(tty), &saved) == 0;
    if (canHide) {
        termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
    }
    char line[256] = {0};
    const bool got = std::fgets(line, sizeof line, tty) != nullptr;
    if (canHide)
        tcsetattr(fileno(tty), TCSAFLUSH, &saved);
    std::fputs("\n", tty);
    std::fclose(tty);
    // trimmed drops the line end and surrounding whitespace; at most 255 bytes were read, and the
    // stack copy is zeroed afterwards.
    password = QByteArray(line).trimmed();
    std::memset(line, 0, sizeof line);
    if (!got) {
        error = "no password given";
        return false;
    }
    return true;
}

// One HTTP transfer through the link's transfer object; its result code.
qint64 runTransfer(bool upload, const QString &address, const QString &path)
{
    // result changes only in the finished signal's handler, and the loop quits only there, so exec
    // returns once the transfer has reported its code.
    CDeviceOperate &op = CDeviceLink::instance().deviceOperate();
    qint64 result = 1;
    QEventLoop loop;
    const auto connection = QObject::connect(&op, &CDeviceOperate::singalDeviceNetworkFinished, &loop,
                                             [&](QString, qint64 code, int) {
                                                 result = code;
                                                 loop.quit();
                                             });
    // The transfer may end before the loop runs (a local file error): start it from the loop.
    QTimer::singleShot(0, &op, [&] {
        if (upload)
            op.slotPushCfgFile2Dev(address, path);
        else
            op.slotPullCfgFileFromDev(address, path);
    });
    loop.exec();
    // Disconnecting keeps a later finished signal from touching loop and result after they go out
    // of scope.
    QObject::disconnect(connection);
    return result;
}

int logIn(const DeviceArgs &a, const QByteArray &password, ReplyWait &replies, FILE *out, FILE *err,
          int32_t &loginValue)
{
    CDeviceLink &link = CDeviceLink::instance();
    std::fprintf(out, "connecting to %s port %d\n", a.device.c_str(), a.port);
    if (!link.connectDevice(QString::fromLocal8Bit(a.device.c_str()), a.port)) {
        std::fprintf(err, "pyxcfg: 连接设备失败，请检查IP端口信息 (cannot connect to %s port %d)\n", a.device.c_str(),
                     a.port);
        return kExitFailed;
    }
    // User name at byte 0 and password at byte 64, each cut to 63 bytes, so a NUL always follows
    // each within its 64-byte half.
    QByteArray content(128, '\0');
    const QByteArray user = QByteArray(a.user.c_str()).left(63);
    std::memcpy(content.data(), user.constData(), size_t(user.size()));
    std::memcpy(content.data() + 64, password.constData(), size_t(std::min<int>(password.size(), 63)));
    replies.reset();
    const bool posted = link.postToDevice(content.constData(), 128, CDeviceLink::kEventLogin);
    // The record holding the password is cleared right after posting.
    content.fill('\0');
    if (!posted) {
        std::fprintf(err, "pyxcfg: 连接设备失败，请检查IP端口信息 (the login could not be sent)\n");
        return kExitFailed;
    }
    if (!replies.wait(a.timeoutS)) {
        std::fprintf(err, "pyxcfg: the device did not answer the login within %d s\n", a.timeoutS);
        return kExitFailed;
    }
    // Result 1 means wrong user name or password; any other non-zero result is a refusal reported
    // with its number.
    if (replies.result == 1) {
        std::fprintf(err, "pyxcfg: 连接设备失败，用户名密码信息错误 (wrong user name or password)\n");
        return kExitFailed;
    }
    if (replies.result != 0) {
        std::fprintf(err, "pyxcfg: the device refused the login (result %d)\n", replies.result);
        return kExitFailed;
    }
    // Kept for the apply notice that push sends.
    loginValue = replies.value;
    std::fprintf(out, "logged in as %s\n", a.user.c_str());
    return kExitOk;
}

int pull(const DeviceArgs &a, int32_t, FILE *out, FILE *err)
{
    // Download beside the target and rename on success, so a failed download never
    // removes or truncates a file that was there.
    const QFileInfo target(QString::fromLocal8Bit(a.file.c_str()));
    // The scratch folder lies in the target's folder so the final rename stays on one file system;
    // it is removed with its content when scratch goes out of scope.
    QTemporaryDir scratch(target.absolutePath() + QStringLiteral("/.pyxcfg-pull-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(err, "pyxcfg: cannot write in %s\n", target.absolutePath().toLocal8Bit().constData());
        return kExitUsage;
    }
    const QString partial = scratch.filePath(QStringLiteral("pyxcfg.ini"));
    const QString address =
        CDeviceLink::httpBase(QString::fromLocal8Bit(a.device.c_str())) + QStringLiteral("/shm/tool/down/pyxcfg.ini");
    std::fprintf(out, "downloading %s\n", address.toLocal8Bit().constData());
    // Any code other than 0 is a failed download, and the target is not touched.
    if (runTransfer(false, address, partial) != 0) {
        std::fprintf(err, "pyxcfg: 连接设备失败，请检查IP端口信息 (the download failed)\n");
        return kExitFailed;
    }
    // rename replaces an existing target in one step.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target.absoluteFilePath()).constData())
        != 0) {
        std::fprintf(err, "pyxcfg: cannot write %s\n", a.file.c_str());
        return kExitFailed;
    }
    std::fprintf(out, "saved %s (%lld bytes)\n", a.file.c_str(), static_cast<long long>(QFileInfo(target.absoluteFilePath()).size()));
    return kExitOk;
}

int push(const DeviceArgs &a, int32_t loginValue, ReplyWait &replies, FILE *out, FILE *err)
{
    // The transfer removes its source after a network error; upload a copy so the
    // operator's file is never lost.
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("pyxcfg.ini"));
    // The copy goes into a fresh temporary folder, so QFile::copy, which does not overwrite, finds
    // no file in its way.
    if (!scratch.isValid() || !QFile::copy(QString::fromLocal8Bit(a.file.c_str()), copy)) {
        std::fprintf(err, "pyxcfg: cannot read %s\n", a.file.c_str());
        return kExitUsage;
    }
    const QString address = CDeviceLink::httpBase(QString::fromLocal8Bit(a.device.c_str()))
                            + QStringLiteral("/jxo-bin/upload_fcgi?uploadDir=/dev/shm/tool/up&uploadName=pyxcfg.ini");
    std::fprintf(out, "uploading %s\n", a.file.c_str());
    // Only code 0 counts as a finished upload.
    const qint64 code = runTransfer(true, address, copy);
    if (code != 0) {
        std::fprintf(err, "pyxcfg: 更新设备配置文件失败 (upload failed, code %lld)\n", static_cast<long long>(code));
        return kExitFailed;
    }
    std::fprintf(out, "uploaded; asking the device to apply it (this restarts its gateway service)\n");
    replies.reset();
    // The apply notice is the 4-byte login value; the reset just before means only the answer to
    // this notice counts.
    if (!CDeviceLink::instance().postToDevice(&loginValue, 4, CDeviceLink::kEventApply)) {
        std::fprintf(err, "pyxcfg: the apply notice could not be sent\n");
        return kExitFailed;
    }
    if (!replies.wait(a.timeoutS)) {
        std::fprintf(err, "pyxcfg: the device did not answer the apply notice within %d s\n", a.timeoutS);
        return kExitFailed;
    }
    // 0 means applied, 5 no uploaded file found, 6 operating the device failed; other values are
    // printed as they are.
    switch (replies.result) {
    case 0:
        std::fprintf(out, "更新设备配置信息成功 (the device applied the settings)\n");
        return kExitOk;
    case 5:
        std::fprintf(err, "pyxcfg: 更新设备配置信息失败，配置文件不存在 (the device found no uploaded file)\n");
        return kExitFailed;
    case 6:
        std::fprintf(err, "pyxcfg: 更新设备配置信息失败，操作设备失败 (operating the device failed)\n");
        return kExitFailed;
    default:
        std::fprintf(err, "pyxcfg: the device answered the apply notice with %d\n", replies.result);
        return kExitFailed;
    }
}

} // namespace

// True when argv[1] is exactly "pull" or "push".
bool isDeviceCommand(int argc, char **argv)
{
    return argc >= 2 && (std::strcmp(argv[1], "pull") == 0 || std::strcmp(argv[1], "push") == 0);
}

int runDeviceCommand(int argc, char **argv, FILE *out, FILE *err)
{
    DeviceArgs a;
    std::string error;
    if (!parseArgs(argc, argv, a, error))
        return usage(err, error);
    // Checked before the password is asked for, so a wrong path fails without a prompt.
    if (a.command == "push" && !QFileInfo(QString::fromLocal8Bit(a.file.c_str())).isFile())
        return usage(err, "cannot read " + a.file);
    QByteArray password;
    if (!readPassword(a, password, error)) {
        std::fprintf(err, "pyxcfg: %s\n", error.c_str());
        return kExitUsage;
    }

    // The platform reports its start-up on standard output; keep that for --verbose and
    // give the user only this command's own lines.
    FILE *userOut = out;
    // Only when out is the process's stdout: fd 1 is pointed at /dev/null, and userOut writes to a
    // duplicate of the old fd 1, so this command's lines still reach the real output while
    // anything later written to fd 1 is dropped. The flush first keeps earlier buffered output
    // from going to /dev/null.
    if (!qEnvironmentVariableIsSet("PYX_VERBOSE") && out == stdout) {
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (saved >= 0 && null >= 0 && ::dup2(null, STDOUT_FILENO) >= 0) {
            userOut = ::fdopen(saved, "w");
            if (!userOut)
                userOut = out;
        }
        // The /dev/null descriptor can be closed because fd 1 now refers to the same file.
        if (null >= 0)
            ::close(null);
    }
    out = userOut;

    // Qt sees only the program name, never the device options; qtArgc must outlive app because
    // QCoreApplication keeps a reference to it.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    ReplyWait replies;
    // Must happen before logIn so the login reply reaches replies.
    CDeviceLink::instance().setResultCallback(&ReplyWait::callback, &replies);

    int32_t loginValue = 0;
    int rc = logIn(a, password, replies, out, err, loginValue);
    // The password is wiped as soon as the login is over, whatever its outcome.
    password.fill('\0');
    if (rc == kExitOk)
        rc = a.command == "pull" ? pull(a, loginValue, out, err) : push(a, loginValue, replies, out, err);
    // Unregistered before replies goes out of scope, so a late reply cannot write into it.
    CDeviceLink::instance().setResultCallback(nullptr, nullptr);
    // out may be a stream opened with fdopen; flushing pushes its buffered lines out before
    // returning.
    std::fflush(out);
    std::fflush(err);
    return rc;
}

} // namespace cli
