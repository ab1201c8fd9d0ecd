#pragma once
// The simulated device's files: the current settings file below the data folder and
// the uploads, which are always stored below the same folder whatever the request says.

#include <QByteArray>
#include <QMutex>
#include <QString>

namespace sim {

class DeviceFiles
{
public:
    explicit DeviceFiles(const QString &rootDir);

    QString root() const { return m_root; }
    QString currentPath() const;

    // The current settings file, or false when there is none.
    bool readCurrent(QByteArray &out) const;

    // Where an upload with this query would be stored, or an empty string when the
    // directory or name would leave the data folder or is not a plain file name.
    QString uploadTarget(const QByteArray &uploadDir, const QByteArray &uploadName) const;

    // Stores the bytes at uploadTarget (atomically) and remembers them for apply.
    bool storeUpload(const QString &target, const QByteArray &bytes);

    // Replaces the current file with the last upload. 0 applied, 5 no uploaded file,
    // 6 the file could not be replaced.
    int applyUpload();

private:
    QString m_root;
    QString m_lastUpload;
    mutable QMutex m_lock;  // HTTP thread stores, platform task applies
};

} // namespace sim
