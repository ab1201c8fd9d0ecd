// pyxdevsim: a simulated device for the configuration tool, on loopback by default.
#include "device_files.h"
#include "device_node.h"
#include "http_server.h"
#include "sim_options.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
// Self-pipe for signals. The handler writes one byte to the write end [1], and a QSocketNotifier
// on the read end [0] makes the event loop quit. Both ends stay -1 until pipe() succeeds.
int g_signalPipe[2] = {-1, -1};

// Only write() is safe in a signal handler; the event loop reads the pipe and quits.
void quitOnSignal(int)
{
    const char byte = 1;
    // The result is deliberately ignored; only write() is used inside the handler.
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// The password file takes precedence over PYX_SIM_PASSWORD. Only the file's first line is used,
// with its surrounding whitespace and line break trimmed. A variable that is set but empty still
// counts as a password.
bool readPassword(const sim::SimOptions &options, QByteArray &password, QString &error)
{
    if (!options.passwordFile.isEmpty()) {
        QFile file(options.passwordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read password file ") + options.passwordFile;
            return false;
        }
        password = file.readLine().trimmed();
        return true;
    }
    if (qEnvironmentVariableIsSet("PYX_SIM_PASSWORD")) {
        password = qgetenv("PYX_SIM_PASSWORD");
        return true;
    }
    error = QStringLiteral("no password: give --password-file FILE or set PYX_SIM_PASSWORD");
    return false;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // Drops the program name, since parseSimOptions expects only the options.
    args.removeFirst();
    // Help is checked before parsing, so it works even without --root.
    if (args.contains("--help") || args.contains("-h")) {
        std::fputs(qPrintable(sim::simUsage()), stdout);
        return 0;
    }
    sim::SimOptions options;
    QString error;
    if (!sim::parseSimOptions(args, options, error)) {
        std::fprintf(stderr, "pyxdevsim: %s\n%s", qPrintable(error), qPrintable(sim::simUsage()));
        // Exit code 2 marks usage or setup errors; listen and node start failures exit with 1.
        return 2;
    }
    if (!QDir(options.root).exists()) {
        std::fprintf(stderr, "pyxdevsim: data folder %s does not exist\n", qPrintable(options.root));
        return 2;
    }
    QByteArray password;
    if (!readPassword(options, password, error)) {
        std::fprintf(stderr, "pyxdevsim: %s\n", qPrintable(error));
        return 2;
    }

    sim::DeviceFiles files(options.root);
    sim::HttpBehaviour behaviour;
    behaviour.downloadNotFound = options.downloadNotFound;
    behaviour.uploadErrorCode = options.uploadErrorCode;
    behaviour.uploadStall = options.uploadStall;
    behaviour.uploadReply = options.uploadReply.toUtf8();
    sim::HttpServer http(files, behaviour);
    const QHostAddress address(options.bind);
    // Bind text that is not an address gives a null QHostAddress and is reported with the same
    // listen message.
    if (address.isNull() || !http.listen(address, quint16(options.httpPort))) {
        std::fprintf(stderr, "pyxdevsim: cannot listen for HTTP on %s:%d: %s\n", qPrintable(options.bind),
                     options.httpPort, qPrintable(http.errorString()));
        return 1;
    }

    int nodePort = 0;
    if (!sim::startDeviceNode(options, password, files, nodePort, error)) {
        std::fprintf(stderr, "pyxdevsim: %s\n", qPrintable(error));
        return 1;
    }

    // Tests read the ports from this line when they asked for free ones.
    std::printf("pyxdevsim: HTTP on %s:%u, node on port %d, data in %s\n", qPrintable(options.bind),
                unsigned(http.port()), nodePort, qPrintable(files.root()));
    std::fflush(stdout);

    // If pipe() fails, the handlers are not installed and SIGINT and SIGTERM keep their default
    // action.
    if (::pipe(g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, quitOnSignal);
        std::signal(SIGTERM, quitOnSignal);
    }
    const int rc = app.exec();
    // The node is stopped once the event loop returns, whatever made it quit.
    sim::stopDeviceNode();
    return rc;
}
