// The main window over a local file: its shape, OK in offline mode, Cancel and closing, and
// the device reply texts.

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include "cfg_binding.h"
#include "cfg_ui_base_dlg.h"
#include "pyx_config_tool_main_wnd.h"
#include "tool_resources.h"
#include "tool_test_util.h"

using tool_test::MessageBoxAnswer;
using tool_test::TempFiles;

namespace
{
// Tests CPyxConfigToolMainWnd opened on a copy of the forms fixture with login value 42. The tests
// cover its fixed shape and five tab pages, and the OK path that asks for confirmation, writes the
// file and reports the result. They also cover Cancel, which saves the pages into the operator but
// writes no file, the mapping of reply codes to texts, and a file that cannot be converted. Two
// more tests check the built executable's deployment files and command line. SetUp prepares the
// expected bytes before any window exists. MessageBoxAnswer answers message boxes in the order
// they appear and records each one.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.ok());
        original = tool_test::readBytes(tool_test::formsFixture());
        // Normalize first: the store holds one file at a time, the window's from here on.
        expected = tool_test::normalized(files, original);
        // The file on disk holds the fixture as it is; only the window's writes bring it to the
        // normalized form.
        path = files.add(QStringLiteral("pyxcfg.ini"), original);
    }

    std::unique_ptr<CPyxConfigToolMainWnd> open()
    {
        // encodeName gives the path in the local file-name encoding the constructor takes; 42
        // comes back as loginValue().
        auto window = std::make_unique<CPyxConfigToolMainWnd>(QFile::encodeName(path), 42);
        window->show();
        return window;
    }

    QPushButton *button(QWidget *window, const char *name)
    {
        // Null when the window has no button of that name.
        return window->findChild<QPushButton *>(QString::fromLatin1(name));
    }

    TempFiles files;
    QByteArray original;
    QByteArray expected;
    QString path;
};

TEST_F(MainWindow, HasTheFixedShapeTabsAndPages)
{
    auto window = open();
    EXPECT_TRUE(window->loadError().isEmpty());
    EXPECT_EQ(window->objectName(), QStringLiteral("PyxConfigMainWnd"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("国标平台配置工具"));
    EXPECT_EQ(window->size(), QSize(719, 564));
    EXPECT_EQ(window->minimumSize(), QSize(719, 564));
    EXPECT_EQ(window->maximumSize(), QSize(719, 564));
    // Window decorations that must all be absent.
    const Qt::WindowFlags removed = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                    Qt::WindowContextHelpButtonHint | Qt::MSWindowsFixedSizeDialogHint;
    EXPECT_EQ(window->windowFlags() & removed, Qt::WindowFlags());
    EXPECT_EQ(window->loginValue(), 42);
    EXPECT_NE(window->findChild<QStatusBar *>(QStringLiteral("statusbar")), nullptr);
    EXPECT_EQ(button(window.get(), "pBtn_OK")->text(), QStringLiteral("确定"));
    EXPECT_EQ(button(window.get(), "pBtn_Cancel")->text(), QStringLiteral("取消"));

    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabwidget"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), 0);
    const char *const tabNames[] = {"tab_currentPlat", "tab_childrenPlat", "tab_parentPlat", "tab_ztssip",
                                    "tab_advanced"};
    const char *const titles[] = {"本域配置", "下联配置", "上联配置", "ZT SIP配置", "高级配置"};
    const char *const classes[] = {"CCurrentPlatformDlg", "CSubPlatformDlg", "CHigherPlatformDlg",
                                   "CZTSipDlg", "CAdvancedDlg"};
    ASSERT_EQ(tabs->count(), 5);
    // pages() holds one page per tab, in tab order.
    ASSERT_EQ(window->pages().size(), 5);
    for (int tab = 0; tab < 5; ++tab) {
        SCOPED_TRACE(tab);
        EXPECT_EQ(tabs->widget(tab)->objectName(), QString::fromLatin1(tabNames[tab]));
        EXPECT_EQ(tabs->tabText(tab), QString::fromUtf8(titles[tab]));
        CCfgUIBaseDlg *page = window->pages().at(tab);
        EXPECT_STREQ(page->metaObject()->className(), classes[tab]);
        EXPECT_EQ(page->parentWidget(), tabs->widget(tab));
        EXPECT_FALSE(page->isWindow());
        // Each page is a frameless child embedded in its tab, not a window of its own.
        EXPECT_EQ(page->windowFlags(), Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
        EXPECT_EQ(page->pos(), QPoint(0, 0));
    }
}

TEST_F(MainWindow, EscapeInAPageKeepsThePageShown)
{
    auto window = open();
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabwidget"));
    // Tab 3 is the ZT SIP page that holds ledit_PYX_MaxTrans.
    tabs->setCurrentIndex(3);
    auto *edit = window->findChild<QLineEdit *>(QStringLiteral("ledit_PYX_MaxTrans"));
    ASSERT_TRUE(window->pages().at(3)->isVisible());
    // Escape normally rejects a QDialog and hides it; the page must stay shown.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(window->pages().at(3)->isVisible());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindow, OkAnsweredNoWritesNothing)
{
    auto window = open();
    window->findChild<QLineEdit *>(QStringLiteral("ledit_PYX_MaxTrans"))->setText(QStringLiteral("1"));
    // No to the confirmation: nothing is written, even though a field was edited.
    MessageBoxAnswer no(QMessageBox::No);
    button(window.get(), "pBtn_OK")->click();
    ASSERT_TRUE(no.seen());
    EXPECT_EQ(no.title(), QStringLiteral("提示"));
    EXPECT_EQ(no.text(), QStringLiteral("更新设备配置文件将会重启国标设备,确认继续?"));
    EXPECT_EQ(no.buttons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(tool_test::readBytes(path), original);
    // The window stays usable after a declined OK.
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(MainWindow, OkOfflineWritesTheFileAndReportsIt)
{
    auto window = open();
    // Two answers: the confirmation, then the report.
    MessageBoxAnswer boxes{QMessageBox::Yes, QMessageBox::Yes};
    button(window.get(), "pBtn_OK")->click();
    ASSERT_EQ(boxes.boxes().size(), 2);
    // Unchanged pages write what the operator alone writes.
    EXPECT_EQ(tool_test::readBytes(path).toStdString(), expected.toStdString());
    const MessageBoxAnswer::Box &report = boxes.boxes().at(1);
    EXPECT_EQ(report.title, QStringLiteral("提示"));
    EXPECT_TRUE(report.text.contains(path)) << report.text.toStdString();
    EXPECT_EQ(report.buttons, QMessageBox::StandardButtons(QMessageBox::Yes));

    // An edit reaches the file on the next OK.
    window->findChild<QLineEdit *>(QStringLiteral("ledit_PYX_MaxTrans"))->setText(QStringLiteral("8191"));
    MessageBoxAnswer again{QMessageBox::Yes, QMessageBox::Yes};
    button(window.get(), "pBtn_OK")->click();
    ASSERT_EQ(again.boxes().size(), 2);
    // Only the MaxTrans line differs, from the fixture's 4096 to 8191.
    QByteArray edited = expected;
    edited.replace("MaxTrans = 4096", "MaxTrans = 8191");
    EXPECT_EQ(tool_test::readBytes(path).toStdString(), edited.toStdString());
}

TEST_F(MainWindow, OkOfflineReportsAFileThatCouldNotBeWritten)
{
    // Holds the file in a folder the test can delete while the window is open.
    QTemporaryDir gone;
    ASSERT_TRUE(gone.isValid());
    const QString lost = gone.filePath(QStringLiteral("pyxcfg.ini"));
    ASSERT_TRUE(tool_test::writeBytes(lost, original));
    CPyxConfigToolMainWnd window(QFile::encodeName(lost), 0);
    window.show();
    // The folder disappears while the window is open: the rewrite cannot be made.
    ASSERT_TRUE(gone.remove());
    MessageBoxAnswer boxes{QMessageBox::Yes, QMessageBox::Yes};
    button(&window, "pBtn_OK")->click();
    ASSERT_EQ(boxes.boxes().size(), 2);
    EXPECT_EQ(boxes.boxes().at(1).title, QStringLiteral("提示"));
    EXPECT_TRUE(boxes.boxes().at(1).text.startsWith(QStringLiteral("保存配置文件失败")))
        << boxes.boxes().at(1).text.toStdString();
    // Removing the folder deleted the file, and the failed write did not recreate it.
    EXPECT_FALSE(QFile::exists(lost));
}

TEST_F(MainWindow, ClosingSavesThePagesIntoTheOperatorButWritesNoFile)
{
    auto window = open();
    window->findChild<QRadioButton *>(QStringLiteral("rbtn_VALIDATE_LOGINUSERINFO"))->setChecked(true);
    window->findChild<QLineEdit *>(QStringLiteral("ledit_PYX_MaxTrans"))->setText(QStringLiteral("1"));
    // Stays empty unless the slot below runs.
    std::string seenOnClose;
    // The visible page closes as a dialog (rejected) right after it saved itself, before the
    // window drops the operator's tables.
    QObject::connect(window->pages().at(0), &QDialog::rejected, [&] {
        CfgGetValue(&window->cfgOperator(), "GBINFO", "NOT_VALIDATE_LOGINUSERINFO", seenOnClose);
    });
    button(window.get(), "pBtn_Cancel")->click();
    EXPECT_FALSE(window->isVisible());
    // rbtn_VALIDATE_LOGINUSERINFO is the second button of a pair whose first button means 1, so
    // the saved value is "0".
    EXPECT_EQ(seenOnClose, "0");
    // After closing, the pages are gone, the operator's sections are cleared and the file is
    // untouched.
    EXPECT_TRUE(window->pages().isEmpty());
    EXPECT_TRUE(window->cfgOperator().GetSections().empty());
    EXPECT_EQ(tool_test::readBytes(path), original);
}

TEST_F(MainWindow, DeviceRepliesShowTheirTexts)
{
    auto window = open();
    struct Case
    {
        int code;
        const char *text; // null: no box
    };
    // Codes 0, 5 and 6 show a text; 3 and 1 show no box.
    const Case cases[] = {{0, "更新设备配置信息成功"},
                          {5, "更新设备配置信息失败，配置文件不存在"},
                          {6, "更新设备配置信息失败，操作设备失败"},
                          {3, nullptr},
                          {1, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // A new answer object per case, so seen() reflects only this emission.
        MessageBoxAnswer box(QMessageBox::Yes);
        // The signal is emitted directly, standing in for the device's reply.
        emit window->signalHUXFinished(c.code);
        EXPECT_EQ(box.seen(), c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_EQ(box.title(), QStringLiteral("提示"));
            EXPECT_EQ(box.text(), QString::fromUtf8(c.text));
            EXPECT_EQ(box.buttons(), QMessageBox::StandardButtons(QMessageBox::Yes));
        }
    }
}

TEST_F(MainWindow, AFileThatCannotBeConvertedIsReported)
{
    // A value with bytes that cannot be converted, so the window reports a load error instead of
    // opening normally.
    const QString bad =
        files.add(QStringLiteral("bad.ini"), QByteArray("[GBINFO]\nPYX_GBDOMAINID = \xff\xfe\n"));
    CPyxConfigToolMainWnd window(QFile::encodeName(bad), 0);
    EXPECT_FALSE(window.loadError().isEmpty());
}

// The deployment files are copied beside the executable and found relative to it.
TEST(ToolExecutable, DeploymentFilesSitBesideTheExecutable)
{
    tool_test::ensureApp();
    // The build output folder that holds the executable and its files.
    const QString bin = tool_test::binaryPath(QStringLiteral("bin")) + QLatin1Char('/');
    for (const char *name : {"add.bmp", "remove.bmp", "Resources/app.ico"}) {
        SCOPED_TRACE(name);
        // canRead checks the image format is recognized; read() then must give a non-null image.
        QImageReader reader(bin + QString::fromLatin1(name));
        EXPECT_TRUE(reader.canRead()) << reader.errorString().toStdString();
        EXPECT_FALSE(reader.read().isNull());
    }
    // The resource path is resolved from the application's folder, not from the working directory.
    EXPECT_EQ(toolResourcePath(QStringLiteral("add.bmp")),
              QCoreApplication::applicationDirPath() + QStringLiteral("/add.bmp"));
}

// The executable's command line (without arguments it starts the login road, tested with the
// simulated device).
TEST(ToolExecutable, CommandLine)
{
    tool_test::ensureApp();
    const QString tool = tool_test::binaryPath(QStringLiteral("bin/pyxcfgtool"));
    ASSERT_TRUE(QFile::exists(tool)) << tool.toStdString();
    struct Case
    {
        QStringList args;
        int exitCode;
        const char *stderrHas;
    };
    // An unreadable file exits with 1 and "cannot read". An unknown option, or --offline without a
    // path, exits with 2 and the usage text.
    const Case cases[] = {
        {{QStringLiteral("--offline"), QStringLiteral("/nonexistent/pyxcfg.ini")}, 1, "cannot read"},
        {{QStringLiteral("--bogus")}, 2, "usage"},
        {{QStringLiteral("--offline")}, 2, "usage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.start(tool, c.args);
        // Waits at most 20000 ms; false means the process did not finish in time.
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        EXPECT_TRUE(process.readAllStandardError().contains(c.stderrHas));
    }
}
} // namespace
