// Loading a file into all five pages and saving them unchanged writes exactly what the
// operator alone writes (the command line's normalize); values outside the pages' own forms
// come back in those forms, and nothing else in the file changes.

#include <gtest/gtest.h>

#include <QProcess>

#include "pages_harness.h"

using tool_test::Pages;
using tool_test::TempFiles;

namespace
{
// Loads path into the pages, saves them unchanged and writes the file.
QByteArray throughPages(const QString &path)
{
    Pages pages(path);
    pages.build();
    pages.saveAll();
    EXPECT_TRUE(pages.op.SaveFile());
    pages.op.ClearAll();
    return tool_test::readBytes(path);
}

// Replaces the one line `from` inside [section] of text by `to`.
QByteArray replaceInSection(const QByteArray &text, const QByteArray &section, const QByteArray &from,
                            const QByteArray &to)
{
    const int start = text.indexOf("[" + section + "]");
    EXPECT_GE(start, 0) << section.constData();
    int end = text.indexOf("\n[", start + 1);
    if (end < 0) {
        end = text.size();
    }
    const int at = text.indexOf(from, start);
    EXPECT_TRUE(at >= 0 && at < end) << from.constData();
    EXPECT_EQ(text.indexOf(from, at + 1) < 0 || text.indexOf(from, at + 1) >= end, true) << from.constData();
    QByteArray out = text;
    if (at >= 0 && at < end) {
        out.replace(at, from.size(), to);
    }
    return out;
}

TEST(PagesRoundTrip, ValuesInThePagesFormsGiveTheNormalizedBytes)
{
    TempFiles files;
    ASSERT_TRUE(files.ok());
    const QByteArray original = tool_test::readBytes(tool_test::formsFixture());
    ASSERT_FALSE(original.isEmpty());
    const QByteArray expected = tool_test::normalized(files, original);
    ASSERT_FALSE(expected.isEmpty());

    const QString path = files.add(QStringLiteral("pyxcfg.ini"), original);
    const QByteArray saved = throughPages(path);
    EXPECT_EQ(saved.toStdString(), expected.toStdString());

    // The same bytes as the command line's normalize.
    const QString cli = tool_test::binaryPath(QStringLiteral("bin/pyxcfg"));
    if (QFile::exists(cli)) {
        const QString byCli = files.add(QStringLiteral("cli.ini"), original);
        QProcess process;
        process.start(cli, {QStringLiteral("normalize"), byCli});
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_EQ(tool_test::readBytes(byCli).toStdString(), saved.toStdString());
    }
    // The keys the tool does not know survive.
    EXPECT_TRUE(saved.contains("VENDOR_EXTRA = keep me   ; not a key the tool knows"));
    EXPECT_TRUE(saved.contains("[VENDOR_SECTION]\nUntouched = yes"));
}

TEST(PagesRoundTrip, ValuesOutsideThePagesFormsComeBackInThem)
{
    struct Change
    {
        const char *section;
        const char *fileLine;  // in the file given to the tool
        const char *savedLine; // what the pages write
    };
    const Change changes[] = {
        {"GBINFO", "NOT_VALIDATE_LOGINUSERINFO = true", "NOT_VALIDATE_LOGINUSERINFO = 0"},
        {"GBINFO", "SUPPORT_SIPMSG_BYTCP = 01", "SUPPORT_SIPMSG_BYTCP = 1"},
        {"GBINFO", "ALARM_SUBSCRIBE = yes", "ALARM_SUBSCRIBE = 0"},
        {"GBINFO", "RECV_SPECIALCHANNEL_TYPE = 7", "RECV_SPECIALCHANNEL_TYPE = 3"},
        {"GBINFO", "REPORT_SPECIALCHANNEL_TYPE = 2abc", "REPORT_SPECIALCHANNEL_TYPE = 2"},
        {"GBINFO", "DOWNLOAD_VCR_SPEED = 20", "DOWNLOAD_VCR_SPEED = 16"},
        {"GBINFO", "CLOCK_SRC = -01", "CLOCK_SRC = -1"},
        {"ZTSIP", "DisableCheckSum = true", "DisableCheckSum = 0"},
        {"CMSSDK", "DisableCheckSum = TRUE", "DisableCheckSum = false"},
    };
    TempFiles files;
    ASSERT_TRUE(files.ok());
    QByteArray input = tool_test::readBytes(tool_test::formsFixture());
    QByteArray normalForm = input;
    for (const Change &c : changes) {
        const QByteArray key = QByteArray(c.fileLine).left(QByteArray(c.fileLine).indexOf(" = ") + 3);
        // Put the odd value into the fixture, replacing the key's line there.
        const int start = input.indexOf(QByteArray("[") + c.section + "]");
        const int at = input.indexOf("\n" + key, start) + 1;
        ASSERT_GT(at, 0) << c.fileLine;
        const int lineEnd = input.indexOf('\n', at);
        input.replace(at, lineEnd - at, c.fileLine);
    }
    // The expected result is the normalized odd file with only the changed lines rewritten.
    QByteArray expected = tool_test::normalized(files, input);
    for (const Change &c : changes) {
        expected = replaceInSection(expected, c.section, c.fileLine, c.savedLine);
    }

    const QString path = files.add(QStringLiteral("pyxcfg.ini"), input);
    EXPECT_EQ(throughPages(path).toStdString(), expected.toStdString());
}

TEST(PagesRoundTrip, AMissingKeyIsWrittenInThePagesForm)
{
    TempFiles files;
    ASSERT_TRUE(files.ok());
    QByteArray input = tool_test::readBytes(tool_test::formsFixture());
    input.replace("ALARM_SUBSCRIBE = 1\n", "");
    input.replace("LOCALIP4GB = 192.168.10.20\n", "");
    const QString path = files.add(QStringLiteral("pyxcfg.ini"), input);
    const QByteArray saved = throughPages(path);
    EXPECT_TRUE(saved.contains("ALARM_SUBSCRIBE = 0"));
    // A key missing from its section is written back with an empty value.
    const int sip = saved.indexOf("[SIPINFO]");
    const int ip = saved.indexOf("LOCALIP4GB = ");
    EXPECT_GT(ip, sip);
    EXPECT_LT(ip, saved.indexOf("[ZTSIP]"));
}
} // namespace
