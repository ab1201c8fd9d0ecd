#pragma once
// Deployment files (icons and the "Resources" folder) live beside the executable, so the
// tool finds them whatever the working directory is.

#include <QString>

// Absolute path of a deployment file given relative to the executable's folder.
QString toolResourcePath(const QString &relativePath);
