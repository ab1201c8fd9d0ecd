/*
 * Shows the login form, checks the address, connects through the CDeviceLink singleton, posts the
 * 128-byte login content and disables itself until the device answers. The reply comes to the
 * static loginCallback on the client application's task, which only emits signals. Because the
 * dialog lives in the GUI thread, those signals reach slotLoginResult or slotLoginAccepted through
 * the event queue. slotLoginAccepted stores the login value and asks CDeviceOperate to download
 * the device's pyxcfg.ini into userdata/. slotPullCfgFileFromDevFinished re-enables the dialog
 * and, on success, records the path, IP and port, drops the callback and the network-finished
 * connections, and accepts.
 */
#include "config_login_dlg.h"

#include "cfg_ui_base_dlg.h"
#include "device_link.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <cstring>

namespace {
// Shown for three different failures: connect, post and download.
const char *const kConnectFailed = "连接设备失败，请检查IP端口信息";
}

// The default port is 6682. All connections and the result callback are set up here, so a login
// reply or a finished download can only reach a fully built dialog. The callback is given this as
// its context, and the destructor clears it again.
CConfigLoginDlg::CConfigLoginDlg(QWidget *parent) : QDialog(parent)
{
    setupUi();
    setWindowFlags(windowFlags() & ~Qt::WindowFlags(0x1c100));
    setIpValidator(m_ip, this);
    setIntValidator(m_portEdit, 0, 655350, this);
    m_portEdit->setText(QStringLiteral("6682"));

    CDeviceLink &link = CDeviceLink::instance();
    connect(this, &CConfigLoginDlg::signalLoginResult, this, &CConfigLoginDlg::slotLoginResult);
    connect(this, &CConfigLoginDlg::signalLoginAccepted, this, &CConfigLoginDlg::slotLoginAccepted);
    connect(this, &CConfigLoginDlg::signalPullFileFromDev, &link.deviceOperate(),
            &CDeviceOperate::slotPullCfgFileFromDev);
    connect(&link.deviceOperate(), &CDeviceOperate::singalDeviceNetworkFinished, this,
            &CConfigLoginDlg::slotPullCfgFileFromDevFinished);
    link.setResultCallback(&CConfigLoginDlg::loginCallback, this);
}

CConfigLoginDlg::~CConfigLoginDlg()
{
    // A reply arriving after the dialog is gone must not reach it.
    CDeviceLink::instance().clearResultCallback(this);
}

// The tests and the screenshot tool find the fields through these object names, so renaming one
// breaks them.
void CConfigLoginDlg::setupUi()
{
    setObjectName(QStringLiteral("CfgLoginDialog"));
    resize(330, 208);
    setWindowTitle(tr("登录"));

    m_title = new QLabel(tr("登录国标平台"), this);
    m_title->setObjectName(QStringLiteral("label_login"));
    QFont font = m_title->font();
    font.setPointSize(12);
    font.setBold(true);
    font.setWeight(75);
    m_title->setFont(font);
    m_title->setGeometry(10, 8, 310, 24);

    m_group = new QGroupBox(this);
    m_group->setObjectName(QStringLiteral("gBoxLoginParam"));
    m_group->setTitle(QString());
    m_group->setGeometry(10, 36, 310, 124);

    auto *ipLabel = new QLabel(QStringLiteral("IP:"), m_group);
    ipLabel->setObjectName(QStringLiteral("label"));
    ipLabel->setGeometry(10, 14, 60, 22);
    m_ip = new QLineEdit(m_group);
    m_ip->setObjectName(QStringLiteral("lEditIP"));
    m_ip->setGeometry(76, 14, 120, 22);
    auto *portLabel = new QLabel(tr("端口"), m_group);
    portLabel->setObjectName(QStringLiteral("label_4"));
    portLabel->setGeometry(204, 14, 34, 22);
    m_portEdit = new QLineEdit(m_group);
    m_portEdit->setObjectName(QStringLiteral("lEditPort"));
    m_portEdit->setGeometry(240, 14, 60, 22);

    auto *userLabel = new QLabel(tr("用户名:"), m_group);
    userLabel->setObjectName(QStringLiteral("label_2"));
    userLabel->setGeometry(10, 52, 64, 22);
    m_user = new QLineEdit(m_group);
    m_user->setObjectName(QStringLiteral("lEditUserName"));
    m_user->setGeometry(76, 52, 224, 22);

    auto *passwordLabel = new QLabel(tr("密码:"), m_group);
    passwordLabel->setObjectName(QStringLiteral("label_3"));
    passwordLabel->setGeometry(10, 90, 64, 22);
    m_password = new QLineEdit(m_group);
    m_password->setObjectName(QStringLiteral("lEditPsw"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setGeometry(76, 90, 224, 22);

    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("layoutWidget"));
    buttons->setGeometry(60, 168, 210, 30);
    auto *row = new QHBoxLayout(buttons);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setContentsMargins(0, 0, 0, 0);
    m_login = new QPushButton(tr("登录"), buttons);
    m_login->setObjectName(QStringLiteral("pBtnApply"));
    row->addWidget(m_login);
    row->addItem(new QSpacerItem(48, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_exit = new QPushButton(tr("退出"), buttons);
    m_exit->setObjectName(QStringLiteral("pBtnExit"));
    row->addWidget(m_exit);

    connect(m_login, &QPushButton::clicked, this, &CConfigLoginDlg::slotLogin);
    connect(m_exit, &QPushButton::clicked, this, &CConfigLoginDlg::slotExist);
}

// A modal box that blocks until the user presses Yes.
void CConfigLoginDlg::notice(const QString &text)
{
    QMessageBox::information(this, tr("提示"), text, QMessageBox::Yes);
}

// The password and the user name are counted in bytes of the local encoding, not in characters,
// before the 63-byte cut.
QByteArray CConfigLoginDlg::loginContent(const QString &user, const QString &password)
{
    QByteArray content(128, '\0');
    const QByteArray u = user.toLocal8Bit().left(63);
    const QByteArray p = password.toLocal8Bit().left(63);
    std::memcpy(content.data(), u.constData(), size_t(u.size()));
    std::memcpy(content.data() + 64, p.constData(), size_t(p.size()));
    return content;
}

void CConfigLoginDlg::slotLogin()
{
    const QString ip = m_ip->text();
    // "..." counts as empty, just like blank text.
    if (ip.isEmpty() || m_portEdit->text().isEmpty() || ip == QLatin1String("...")) {
        notice(tr("IP或端口不能为空"));
        return;
    }
    // Text that is not a number gives port 0. connectDevice then decides what to do with it.
    const int port = m_portEdit->text().toInt(nullptr, 10);
    CDeviceLink &link = CDeviceLink::instance();
    if (!link.connectDevice(ip, port)) {
        notice(tr(kConnectFailed));
        return;
    }
    QByteArray content = loginContent(m_user->text(), m_password->text());
    const bool posted = link.postToDevice(content.constData(), uint16_t(content.size()), CDeviceLink::kEventLogin);
    content.fill('\0');  // the password does not linger in memory
    if (!posted) {
        notice(tr(kConnectFailed));
        return;
    }
    // The dialog is enabled again only in slotLoginResult or slotPullCfgFileFromDevFinished. If no
    // reply ever comes, it stays disabled.
    setEnabled(false);
}

void CConfigLoginDlg::slotExist()
{
    close();
}

// The first int32 is the result code. Only when it is 0 is a second int32 read, as the login
// value. A refused reply is read for its first four bytes only.
void CConfigLoginDlg::loginCallback(const void *pContent, void *pContext)
{
    // Runs on the client application's task: read the reply, touch no widget.
    if (!pContent || !pContext)
        return;
    auto *dialog = static_cast<CConfigLoginDlg *>(pContext);
    int32_t values[2] = {0, 0};
    std::memcpy(&values[0], pContent, sizeof(int32_t));
    if (values[0] != 0) {
        // Emitted off the GUI thread. The automatic connection queues the call to slotLoginResult
        // on the dialog's own thread.
        emit dialog->signalLoginResult(values[0]);
        return;
    }
    std::memcpy(&values[1], static_cast<const char *>(pContent) + sizeof(int32_t), sizeof(int32_t));
    emit dialog->signalLoginAccepted(values[1]);
}

void CConfigLoginDlg::slotLoginAccepted(int loginValue)
{
    m_loginValue = loginValue;
    // The source is the device's HTTP base plus the tool's download path. The target is
    // userdata/pyxcfg.ini beside the executable, and the directory is created before the download
    // needs to write into it.
    const QString address = CDeviceLink::httpBase(m_ip->text()) + QStringLiteral("/shm/tool/down/pyxcfg.ini");
    const QString appDir = QCoreApplication::applicationDirPath();
    QDir(appDir).mkpath(QStringLiteral("userdata"));
    emit signalPullFileFromDev(address, appDir + QStringLiteral("/userdata/pyxcfg.ini"));
}

void CConfigLoginDlg::slotLoginResult(int code)
{
    // Only code 1 has its own message. Any other non-zero code just re-enables the dialog.
    if (code == 1)
        notice(tr("连接设备失败，用户名密码信息错误"));
    setEnabled(true);
}

void CConfigLoginDlg::slotPullCfgFileFromDevFinished(QString file, qint64 code, int /*kind*/)
{
    // Re-enabling comes first, so a failed download also leaves the dialog usable for another try.
    setEnabled(true);
    if (code != 0) {
        notice(tr(kConnectFailed));
        return;
    }
    m_localFilePath = file;
    m_deviceIp = m_ip->text();
    m_port = m_portEdit->text().toInt(nullptr, 10);
    CDeviceLink &link = CDeviceLink::instance();
    // Disconnecting with null receiver and slot removes every connection to this signal, not just
    // this dialog's. A main window therefore has to connect its own only after the login finishes,
    // as attachDevice does.
    link.setResultCallback(nullptr, nullptr);
    disconnect(&link.deviceOperate(), &CDeviceOperate::singalDeviceNetworkFinished, nullptr, nullptr);
    accept();
}

// Closing without logging in also drops the download-finished connections, so a late network
// result has no route to this dialog.
void CConfigLoginDlg::closeEvent(QCloseEvent *event)
{
    disconnect(&CDeviceLink::instance().deviceOperate(), &CDeviceOperate::singalDeviceNetworkFinished, nullptr,
               nullptr);
    QDialog::closeEvent(event);
}
