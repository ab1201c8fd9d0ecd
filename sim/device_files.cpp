/*
 * Keeps the simulated device's settings file pyxcfg.ini below a root folder and handles the
 * uploads that replace it. uploadTarget turns a requested directory and name into a path kept
 * under the root. storeUpload writes the bytes there and remembers the path, and applyUpload
 * copies that file over the current one. m_lock serialises reading, storing and applying between
 * threads; uploadTarget reads only m_root and takes no lock.
 */
#include "device_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#include <cstdio>

namespace sim {

DeviceFiles::DeviceFiles(const QString &rootDir)
    : m_root(QDir(rootDir).canonicalPath().isEmpty() ? QDir::cleanPath(QDir(rootDir).absolutePath())
                                                      : QDir(rootDir).canonicalPath())
{
}

QString DeviceFiles::currentPath() const
{
    return m_root + QStringLiteral("/pyxcfg.ini");
}

bool DeviceFiles::readCurrent(QByteArray &out) const
{
    QMutexLocker guard(&m_lock);
    QFile file(currentPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    out = file.readAll();
    return true;
}

QString DeviceFiles::uploadTarget(const QByteArray &uploadDir, const QByteArray &uploadName) const
{
    if (uploadName.contains('\0') || uploadDir.contains('\0'))
        return QString();
    const QString name = QString::fromUtf8(uploadName);
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\\')
        || name.contains(QChar(0)))
        return QString();
    const QString dir = QString::fromUtf8(uploadDir);
    if (dir.contains('\\') || dir.contains(QChar(0)))
        return QString();
    // Any ".." component is refused outright; for example, "a/../b" is rejected even though it
    // would stay inside the root.
    for (const QString &component : dir.split('/', Qt::SkipEmptyParts))
        if (component == "..")
            return QString();
    const QString target = QDir::cleanPath(m_root + '/' + dir + '/' + name);
    // The trailing '/' matters: with root "/data", the path "/data2/x" is rejected.
    if (!target.startsWith(m_root + '/'))
        return QString();
    // A link placed inside the folder must not lead the write outside it either.
    QString existing = QFileInfo(target).absolutePath();
    // A canonical path is empty for a path that does not exist, so the loop climbs to the nearest
    // existing ancestor. For example, if only root/a exists, the target root/a/b/f is checked
    // through root/a.
    while (!QFileInfo::exists(existing) && existing.size() > m_root.size())
        existing = QFileInfo(existing).absolutePath();
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical != m_root && !canonical.startsWith(m_root + '/'))
        return QString();
    return target;
}

bool DeviceFiles::storeUpload(const QString &target, const QByteArray &bytes)
{
    QMutexLocker guard(&m_lock);
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    QSaveFile file(target);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return false;
    m_lastUpload = target;
    return true;
}

int DeviceFiles::applyUpload()
{
    QMutexLocker guard(&m_lock);
    if (m_lastUpload.isEmpty() || !QFileInfo::exists(m_lastUpload))
        return 5;
    // QFile::copy does not overwrite an existing file, so a leftover .new file from an earlier
    // attempt is removed first.
    QFile::remove(currentPath() + ".new");
    if (!QFile::copy(m_lastUpload, currentPath() + ".new"))
        return 6;
    // rename replaces the current file in one step, so a reader sees either the old file or the
    // new one, never a partial copy.
    if (::rename(QFile::encodeName(currentPath() + ".new").constData(),
                 QFile::encodeName(currentPath()).constData()) != 0)
        return 6;
    // The upload is consumed, so a second apply without a new upload returns 5.
    QFile::remove(m_lastUpload);
    m_lastUpload.clear();
    return 0;
}

} // namespace sim
