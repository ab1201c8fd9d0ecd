/*
 * Joins the given path to the executable's folder, not the working directory.
 */
#include "tool_resources.h"

#include <QCoreApplication>
#include <QDir>

QString toolResourcePath(const QString &relativePath)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(relativePath);
}
