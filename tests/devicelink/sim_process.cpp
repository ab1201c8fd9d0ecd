/*
 * Starts the pyxdevsim program for a test, with a data folder holding a copy of the sample file
 * and a password file. It reads the program's merged output until it prints the HTTP and node
 * ports it bound. Ports stay 0, so started() is false, if the program fails to start, exits or
 * prints no matching line within 10 s. The destructor asks it to terminate and kills it if it
 * still runs after 5 s.
 */
#include "sim_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

QString SimProcess::binary(const QString &name)
{
    return qEnvironmentVariable("PYX_BINARY_DIR") + QStringLiteral("/bin/") + name;
}

QString SimProcess::sampleFile()
{
    return qEnvironmentVariable("PYX_SOURCE_DIR") + QStringLiteral("/tests/data/pyxcfg.ini");
}

SimProcess::SimProcess(const QStringList &extraArgs, const QString &bind)
{
    QFile::copy(sampleFile(), currentFile());
    QFile secret(m_root.filePath("password"));
    if (secret.open(QIODevice::WriteOnly)) {
        secret.write(kPassword);
        secret.write("\n");
        secret.close();
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the simulator pick free ports, which it reports in its ready line.
    QStringList args{"--bind", bind, "--http-port", "0", "--node-port", "0", "--root", m_root.path(),
                     "--user", kUser, "--password-file", secret.fileName()};
    m_process->start(binary("pyxdevsim"), args + extraArgs);
    if (!m_process->waitForStarted(5000))
        return;
    static const QRegularExpression ready("HTTP on [^:]+:(\\d+), node on port (\\d+)");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(200);
        m_output += m_process->readAll();
        const auto match = ready.match(QString::fromUtf8(m_output));
        if (match.hasMatch()) {
            m_httpPort = match.captured(1).toInt();
            m_nodePort = match.captured(2).toInt();
            return;
        }
    }
}

QByteArray SimProcess::output()
{
    if (m_process)
        m_output += m_process->readAll();
    return m_output;
}

SimProcess::~SimProcess()
{
    if (m_process && m_process->state() == QProcess::Running) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
}
