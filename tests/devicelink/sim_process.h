#pragma once
// Starts the simulated device (build/bin/pyxdevsim) for a test, on free loopback ports,
// with its own data folder holding a copy of the shipped sample pyxcfg.ini.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class SimProcess
{
public:
    static constexpr const char *kUser = "admin";
    static constexpr const char *kPassword = "sim-secret";

    explicit SimProcess(const QStringList &extraArgs = {}, const QString &bind = QStringLiteral("127.0.0.1"));
    ~SimProcess();

    bool started() const { return m_httpPort > 0 && m_nodePort > 0; }
    int httpPort() const { return m_httpPort; }
    int nodePort() const { return m_nodePort; }
    QString root() const { return m_root.path(); }
    QString currentFile() const { return m_root.filePath("pyxcfg.ini"); }
    QByteArray output();  // everything printed so far

    static QString binary(const QString &name);
    static QString sampleFile();

private:
    QTemporaryDir m_root;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    int m_httpPort = 0;
    int m_nodePort = 0;
};
