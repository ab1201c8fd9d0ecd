// Where the simulated device stores uploads, and how it applies them.
#include "device_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace sim;

namespace {
// Tests the simulated device's upload storage inside a temporary folder. uploadTarget turns an
// upload folder and name into a path below root(), or into an empty string when the result would
// leave root(). storeUpload writes the bytes there, applyUpload copies the stored upload over
// currentPath() and uses it up, and readCurrent reads the result back. readAll returns a marker
// when a file cannot be opened, so a missing file cannot compare equal to empty content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(DeviceFiles, UploadTargetsStayBelowTheDataFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DeviceFiles files(dir.path());
    const QString root = files.root();
    struct Case {
        QByteArray uploadDir, uploadName;
        QString expected;  // empty: refused
    } cases[] = {
        {"/dev/shm/tool/up", "pyxcfg.ini", root + "/dev/shm/tool/up/pyxcfg.ini"},
        {"", "pyxcfg.ini", root + "/pyxcfg.ini"},
        {"a//b/./c", "x.ini", root + "/a/b/c/x.ini"},
        {"/../../etc", "passwd", ""},
        {"/dev/shm/../../..", "pyxcfg.ini", ""},
        {"/up", "../pyxcfg.ini", ""},
        {"/up", "..", ""},
        {"/up", "", ""},
        {"/up", "a/b.ini", ""},
        {"/up", QByteArray("a\0b", 3), ""},
        {"\\..\\..", "x.ini", ""},
    };
    // A leading slash, doubled slashes and "." segments are collapsed. The upload is refused when
    // ".." appears in the folder or the name, or when the name is empty, "..", contains a slash or
    // a NUL byte, or when the folder uses backslashes. Expected paths are built from root(), so
    // they hold wherever the temporary folder lives.
    for (const auto &c : cases)
        EXPECT_EQ(files.uploadTarget(c.uploadDir, c.uploadName), c.expected)
            << c.uploadDir.constData() << " / " << c.uploadName.constData();
}

TEST(DeviceFiles, LinkInsideTheFolderDoesNotLeadOut)
{
    QTemporaryDir dir, outside;
    ASSERT_TRUE(dir.isValid() && outside.isValid());
    // A POSIX symlink inside the data folder that points at a second temporary folder; 0 means it
    // was created.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(dir.path() + "/link").constData()), 0);
    DeviceFiles files(dir.path());
    // The path text stays below the folder, yet a target reached through the link is refused, both
    // at the link and below it.
    EXPECT_TRUE(files.uploadTarget("/link", "x.ini").isEmpty());
    EXPECT_TRUE(files.uploadTarget("/link/deeper", "x.ini").isEmpty());
}

TEST(DeviceFiles, ApplyReplacesTheCurrentFileOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DeviceFiles files(dir.path());
    // 5 is the code for "nothing to apply".
    EXPECT_EQ(files.applyUpload(), 5) << "nothing uploaded yet";

    QFile current(files.currentPath());
    ASSERT_TRUE(current.open(QIODevice::WriteOnly));
    current.write("old");
    current.close();

    const QString target = files.uploadTarget("/dev/shm/tool/up", "pyxcfg.ini");
    ASSERT_TRUE(files.storeUpload(target, "new"));
    EXPECT_EQ(readAll(target), "new");
    // 0 means applied; the current file then holds the uploaded bytes.
    EXPECT_EQ(files.applyUpload(), 0);
    EXPECT_EQ(readAll(files.currentPath()), "new");
    // The second apply finds nothing, so each upload is consumed by the apply that uses it.
    EXPECT_EQ(files.applyUpload(), 5) << "an upload is applied once";

    QByteArray content;
    ASSERT_TRUE(files.readCurrent(content));
    EXPECT_EQ(content, "new");
}
