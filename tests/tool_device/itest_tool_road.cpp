// Login dialog and main window against a running simulated device, with real widgets
// (offscreen): every message box is read and answered as a user would.
#include "config_login_dlg.h"
#include "device_link.h"
#include "pyx_config_tool_main_wnd.h"
#include "sim_process.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Creates the one QApplication on the first call and returns the same instance on every later
// call, so each test can call this from SetUp. argc and argv are static because the application
// keeps using them for its whole lifetime.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "tool_device_road";
    static char *argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// Answers every message box that opens: records its text and presses the given button.
class BoxAnswerer : public QObject
{
public:
    // A QMessageBox opened with a static call such as QMessageBox::information blocks inside its
    // own event loop, so the test cannot answer it after the call returns. This 30 ms timer keeps
    // firing inside that nested loop and handles whatever modal box is active at that moment. If
    // the box has no button of the requested kind, it is rejected instead.
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Yes) : m_answer(answer)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts << box->text();
            titles << box->windowTitle();
            if (QAbstractButton *button = box->button(m_answer))
                button->click();
            else
                box->reject();
        });
        m_timer.start(30);
    }
    // Texts and titles are appended in the order the boxes open, so a test can compare the whole
    // list with the boxes it expects.
    QStringList texts;
    QStringList titles;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

// Returns an empty QByteArray when the file cannot be opened for reading.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ToolRoad : public ::testing::Test
{
protected:
    // Every widget needs the QApplication, so it must exist before any test body runs.
    // PYX_NODE_PORT is set to "0" before any link is made, the same way the screenshot tool does
    // it.
    void SetUp() override
    {
        app();
        qputenv("PYX_NODE_PORT", "0");
    }

    // Sets PYX_HTTP_PORT to the simulator's HTTP port before the login starts. It then fills the
    // four fields by the object names that CConfigLoginDlg::setupUi gives them.
    void fillLogin(CConfigLoginDlg &dlg, const SimProcess &sim, const QString &password)
    {
        qputenv("PYX_HTTP_PORT", QByteArray::number(sim.httpPort()));
        dlg.findChild<QLineEdit *>("lEditIP")->setText("127.0.0.1");
        dlg.findChild<QLineEdit *>("lEditPort")->setText(QString::number(sim.nodePort()));
        dlg.findChild<QLineEdit *>("lEditUserName")->setText(SimProcess::kUser);
        dlg.findChild<QLineEdit *>("lEditPsw")->setText(password);
    }
};

} // namespace

// Example: a 70-character user name keeps only bytes 0..62, and byte 63 stays NUL. The password
// "pw" sits at 64..65 with a NUL after it. Bytes 66..127, which are 62 bytes, stay zero, for 128
// bytes in all.
TEST(LoginContent, FieldsAreCutAndPadded)
{
    const QByteArray content = CConfigLoginDlg::loginContent(QString(70, 'u'), "pw");
    ASSERT_EQ(content.size(), 128);
    EXPECT_EQ(content.left(63), QByteArray(63, 'u'));
    EXPECT_EQ(content.at(63), '\0');
    EXPECT_EQ(content.mid(64, 3), QByteArray("pw\0", 3));
    EXPECT_EQ(content.mid(66), QByteArray(62, '\0'));
}

// slotLogin treats the text "..." the same as an empty address. It shows the box synchronously,
// the timer answers it inside that call, and it returns before connectDevice, so no device node
// exists.
TEST_F(ToolRoad, EmptyAddressIsRefusedBeforeAnyConnection)
{
    BoxAnswerer boxes;
    CConfigLoginDlg dlg;
    dlg.findChild<QLineEdit *>("lEditIP")->setText("...");
    dlg.slotLogin();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("IP或端口不能为空")});
    EXPECT_EQ(boxes.titles, QStringList{QStringLiteral("提示")});
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_LT(CDeviceLink::instance().deviceNode(), 0) << "nothing was connected";
}

// The three cases are these. Code 1 shows the credentials box and re-enables the dialog. Code 2
// re-enables the dialog without a box, because slotLoginResult shows a box only for code 1. When
// no reply comes, the dialog stays disabled. No case ever reaches accept().
TEST_F(ToolRoad, FailedLoginsReenableTheDialog)
{
    struct Case {
        QStringList simArgs;
        const char *password;
        QStringList boxes;
        bool enabledAfter;
    } cases[] = {
        {{}, "wrong", {QStringLiteral("连接设备失败，用户名密码信息错误")}, true},
        {{"--login-result", "2"}, SimProcess::kPassword, {}, true},
        {{"--no-login-reply"}, SimProcess::kPassword, {}, false},
    };
    for (const auto &c : cases) {
        SimProcess sim(c.simArgs);
        ASSERT_TRUE(sim.started());
        BoxAnswerer boxes;
        CConfigLoginDlg dlg;
        dlg.show();
        fillLogin(dlg, sim, c.password);
        dlg.slotLogin();
        // slotLogin disables the dialog as soon as the post succeeds. The reply comes later,
        // through the callback and a queued signal.
        EXPECT_FALSE(dlg.isEnabled()) << "waiting for the reply";
        if (c.enabledAfter) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.isEnabled(); }, 5000));
        } else {
            // With no reply to wait for, a fixed 1.5 s pause gives any late reply time to arrive
            // before the check.
            QTest::qWait(1500);
        }
        EXPECT_EQ(dlg.isEnabled(), c.enabledAfter) << c.simArgs.join(' ').toStdString();
        EXPECT_EQ(boxes.texts, c.boxes);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
}

TEST_F(ToolRoad, LoginEditOkUploadApply)
{
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    BoxAnswerer boxes;
    auto *dlg = new CConfigLoginDlg;
    dlg->show();
    fillLogin(*dlg, sim, SimProcess::kPassword);
    dlg->slotLogin();
    // The dialog is accepted only after the reply is accepted and the download has finished, which
    // is why the wait is long.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->result() == QDialog::Accepted; }, 10000)) << boxes.texts.join('|').toStdString();
    const QString expectedPath = QCoreApplication::applicationDirPath() + "/userdata/pyxcfg.ini";
    EXPECT_EQ(dlg->localFilePath(), expectedPath);
    // The downloaded copy must match the simulator's current file byte for byte.
    EXPECT_EQ(readFile(expectedPath), readFile(sim.currentFile()));
    EXPECT_NE(dlg->loginValue(), 0);

    CPyxConfigToolMainWnd window(dlg->localFilePath().toLocal8Bit(), dlg->loginValue());
    delete dlg;  // the dialog going away must not take the window's reply callback with it
    ASSERT_TRUE(window.loadError().isEmpty());
    window.attachDevice();
    window.show();

    auto *edit = window.findChild<QLineEdit *>("ledit_KEEP_ALIVE_INTERVAL4UAC");
    ASSERT_NE(edit, nullptr);
    edit->setText("123");
    // Pressing OK leads to the Yes confirmation, then the save, the upload, the apply notice
    // carrying the login value and finally the device's reply box. The test waits for two texts:
    // the confirmation and the outcome.
    window.slotOkBtnClk();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() >= 2; }, 15000)) << boxes.texts.join('|').toStdString();
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("更新设备配置文件将会重启国标设备,确认继续?"));
    EXPECT_EQ(boxes.texts.value(1), QStringLiteral("更新设备配置信息成功"));
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(readFile(sim.currentFile()).contains("KEEP_ALIVE_INTERVAL4UAC")) ;
    EXPECT_EQ(readFile(sim.currentFile()), readFile(expectedPath)) << "the device applied the written file";
}

TEST_F(ToolRoad, DeviceAnswersAfterOk)
{
    struct Case {
        QStringList simArgs;
        QString box;
    } cases[] = {
        {{"--apply-result", "5"}, QStringLiteral("更新设备配置信息失败，配置文件不存在")},
        {{"--apply-result", "6"}, QStringLiteral("更新设备配置信息失败，操作设备失败")},
        {{"--upload-error", "7"}, QStringLiteral("更新设备配置文件失败")},
    };
    // Makes sure userdata exists beside the executable, because these cases skip the login dialog
    // that would normally create it.
    QDir(QCoreApplication::applicationDirPath()).mkpath("userdata");
    for (const auto &c : cases) {
        SimProcess sim(c.simArgs);
        ASSERT_TRUE(sim.started());
        qputenv("PYX_HTTP_PORT", QByteArray::number(sim.httpPort()));
        CDeviceLink &link = CDeviceLink::instance();
        // These cases connect directly and build the window with login value 1, so no login reply
        // is involved.
        ASSERT_TRUE(link.connectDevice("127.0.0.1", sim.nodePort()));

        QTemporaryDir dir;
        const QString local = dir.filePath("pyxcfg.ini");
        QFile::copy(SimProcess::sampleFile(), local);
        BoxAnswerer boxes;
        CPyxConfigToolMainWnd window(local.toLocal8Bit(), 1);
        window.attachDevice();
        window.show();
        window.slotOkBtnClk();
        EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() >= 2; }, 10000));
        EXPECT_EQ(boxes.texts.value(1), c.box) << c.simArgs.join(' ').toStdString();
        // The extra 300 ms lets a wrongly doubled outcome box appear before the count is checked.
        QTest::qWait(300);
        EXPECT_EQ(boxes.texts.size(), 2) << "one box per outcome";
        window.close();
    }
}

// When the confirmation is answered No, only that one box appears. The local file stays
// byte-identical, the window stays enabled and the simulator logs no POST.
TEST_F(ToolRoad, AnsweringNoChangesNothing)
{
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(CDeviceLink::instance().connectDevice("127.0.0.1", sim.nodePort()));
    QTemporaryDir dir;
    const QString local = dir.filePath("pyxcfg.ini");
    QFile::copy(SimProcess::sampleFile(), local);
    const QByteArray before = readFile(local);
    BoxAnswerer boxes(QMessageBox::No);
    CPyxConfigToolMainWnd window(local.toLocal8Bit(), 1);
    window.attachDevice();
    window.findChild<QLineEdit *>("ledit_KEEP_ALIVE_INTERVAL4UAC")->setText("321");
    window.slotOkBtnClk();
    QTest::qWait(500);
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(readFile(local), before);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_FALSE(sim.output().contains("POST")) << "nothing was uploaded";
}
