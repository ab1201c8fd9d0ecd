/*
 * Builds the tool's main window. The constructor reads the configuration file through the operator
 * and keeps any read error instead of failing. It then lays out a five-tab widget with OK and
 * Cancel buttons and places one settings page in each tab, all sharing the one operator. OK asks
 * the user to confirm, has each page save into the operator, writes the file, and passes the
 * result to afterSave. afterSave either reports the outcome offline or hands it to the device
 * upload. Closing closes every page, clears the page list and the operator, and calls
 * detachDevice, without writing the file.
 */
#include "pyx_config_tool_main_wnd.h"

#include "advanced_dlg.h"
#include "cfg_store.h"
#include "current_platform_dlg.h"
#include "higher_platform_dlg.h"
#include "sub_platform_dlg.h"
#include "zt_sip_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

namespace
{
// Minimise, maximise and context-help buttons and the fixed-size-dialog hint.
constexpr Qt::WindowFlags kRemovedWindowHints = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                                Qt::WindowContextHelpButtonHint |
                                                Qt::MSWindowsFixedSizeDialogHint;
// A page is embedded in its tab as a plain frameless child.
constexpr Qt::WindowFlags kPageFlags = Qt::CustomizeWindowHint | Qt::FramelessWindowHint;
// setupUi resizes the window to this size, and the constructor then pins it with setFixedSize.
constexpr int kWidth = 719;
constexpr int kHeight = 564;
} // namespace

CPyxConfigToolMainWnd::CPyxConfigToolMainWnd(const QByteArray &localPath, int loginValue, QWidget *parent,
                                             Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_operator(localPath.toStdString()), m_loginValue(loginValue)
{
    // LoadAll may throw when a value cannot be converted. The message is kept in m_loadError and
    // the window is still built, so the caller has to check loadError before letting the user
    // save.
    try {
        m_operator.LoadAll();
    } catch (const std::exception &error) {
        m_loadError = QString::fromLocal8Bit(error.what());
        qWarning().noquote() << "pyxcfgtool: reading" << QString::fromLocal8Bit(localPath)
                             << "failed:" << m_loadError;
    }

    // setupUi has to run before the loop below, because it creates m_tabs and the five host
    // widgets in m_tabPages that each page is parented to.
    setupUi();
    setWindowFlags(windowFlags() & ~kRemovedWindowHints);
    // This uses the default connection type, so an emission of signalHUXFinished from another
    // thread is queued to this window's thread.
    connect(this, &CPyxConfigToolMainWnd::signalHUXFinished, this,
            &CPyxConfigToolMainWnd::slotDevHUXFinished);
    setFixedSize(kWidth, kHeight);

    const QString titles[5] = {tr("本域配置"), tr("下联配置"), tr("上联配置"), tr("ZT SIP配置"),
                               tr("高级配置")};
    // The index links three things: the host widget from setupUi, the page class and the title.
    // For example, tab 3 puts a CZTSipDlg into the host named tab_ztssip and labels it "ZT SIP配置".
    // Any index from 4 up gets the advanced page.
    for (int tab = 0; tab < 5; ++tab) {
        QWidget *host = m_tabPages[tab];
        CCfgUIBaseDlg *page = nullptr;
        switch (tab) {
        case 0: page = new CCurrentPlatformDlg(&m_operator, host); break;
        case 1: page = new CSubPlatformDlg(&m_operator, host); break;
        case 2: page = new CHigherPlatformDlg(&m_operator, host); break;
        case 3: page = new CZTSipDlg(&m_operator, host); break;
        default: page = new CAdvancedDlg(&m_operator, host); break;
        }
        m_tabs->setTabText(tab, titles[tab]);
        page->setWindowFlags(kPageFlags);
        page->move(0, 0);
        // The page fills its tab rather than keeping its form size: with this system's fonts
        // some forms are larger than the tab of the fixed-size window (and would be cut off),
        // others too small for their rows.
        auto *fill = new QVBoxLayout(host);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(page);
        // Changing the flags leaves the dialog hidden; as a child it shows with its tab.
        page->show();
        // m_pages keeps tab order, so slotOkBtnClk and closeEvent visit the pages tab by tab.
        m_pages.append(page);
    }
}

CPyxConfigToolMainWnd::~CPyxConfigToolMainWnd() = default;

void CPyxConfigToolMainWnd::setupUi()
{
    // An object name already set by a caller is kept; only an unnamed window gets the default.
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("PyxConfigMainWnd"));
    }
    resize(kWidth, kHeight);

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("centralwidget"));
    m_grid = new QGridLayout(m_central);
    m_grid->setObjectName(QStringLiteral("gridLayout"));
    m_tabs = new QTabWidget(m_central);
    m_tabs->setObjectName(QStringLiteral("tabwidget"));
    const char *const tabNames[5] = {"tab_currentPlat", "tab_childrenPlat", "tab_parentPlat", "tab_ztssip",
                                     "tab_advanced"};
    for (int tab = 0; tab < 5; ++tab) {
        // The hosts are created without a parent. addTab reparents each one into the tab widget,
        // which then owns it.
        m_tabPages[tab] = new QWidget();
        m_tabPages[tab]->setObjectName(QString::fromLatin1(tabNames[tab]));
        m_tabs->addTab(m_tabPages[tab], QString());
    }
    m_grid->addWidget(m_tabs, 0, 0);

    m_buttons = new QHBoxLayout();
    m_buttons->setObjectName(QStringLiteral("horizontalLayout"));
    // The expanding spacer pushes OK and Cancel to the right end of the button row.
    m_buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_ok = new QPushButton(m_central);
    m_ok->setObjectName(QStringLiteral("pBtn_OK"));
    m_cancel = new QPushButton(m_central);
    m_cancel->setObjectName(QStringLiteral("pBtn_Cancel"));
    m_buttons->addWidget(m_ok);
    m_buttons->addWidget(m_cancel);
    m_grid->addLayout(m_buttons, 1, 0);
    setCentralWidget(m_central);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("statusbar"));
    setStatusBar(m_statusBar);

    setWindowTitle(tr("国标平台配置工具"));
    m_ok->setText(tr("确定"));
    m_cancel->setText(tr("取消"));
    connect(m_ok, &QPushButton::clicked, this, &CPyxConfigToolMainWnd::slotOkBtnClk);
    connect(m_cancel, &QPushButton::clicked, this, &CPyxConfigToolMainWnd::slotCancelBtnClk);
    m_tabs->setCurrentIndex(0);
}

void CPyxConfigToolMainWnd::slotOkBtnClk()
{
    const QMessageBox::StandardButton answer =
        QMessageBox::information(this, tr("提示"), tr("更新设备配置文件将会重启国标设备,确认继续?"),
                                 QMessageBox::Yes | QMessageBox::No);
    // Any answer other than Yes leaves both the operator and the file untouched.
    if (answer != QMessageBox::Yes) {
        return;
    }
    // Every page first writes its widgets into the operator, so one SaveFile call covers the
    // values of all five tabs.
    for (CCfgUIBaseDlg *page : m_pages) {
        page->saveConfig();
    }
    // written stays false when SaveFile throws, so afterSave handles an exception the same way as
    // a false return.
    bool written = false;
    try {
        written = m_operator.SaveFile();
    } catch (const std::exception &error) {
        // A value that cannot be converted stops the save before anything is written.
        qWarning().noquote() << "pyxcfgtool: writing" << QString::fromStdString(m_operator.GetFilePath())
                             << "failed:" << QString::fromLocal8Bit(error.what());
    }
    afterSave(written);
}

void CPyxConfigToolMainWnd::afterSave(bool written)
{
    // With a device attached, the message boxes below are skipped, and uploadAfterSave alone
    // decides what to do with written.
    if (m_deviceAttached) {
        uploadAfterSave(written);
        return;
    }
    const QString path = QString::fromLocal8Bit(m_operator.GetFilePath().c_str());
    if (written) {
        QMessageBox::information(this, tr("提示"), tr("配置文件已保存: ") + path, QMessageBox::Yes);
    } else {
        qWarning().noquote() << "pyxcfgtool: could not write" << path;
        QMessageBox::information(this, tr("提示"), tr("保存配置文件失败: ") + path, QMessageBox::Yes);
    }
}

void CPyxConfigToolMainWnd::slotCancelBtnClk()
{
    close();
}

void CPyxConfigToolMainWnd::slotDevHUXFinished(int code)
{
    // Device replies arrive on a platform task and reach this slot through a queued signal.
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    QString text;
    // Only codes 0, 5 and 6 show a message; any other code returns without one.
    switch (code) {
    case 0: text = tr("更新设备配置信息成功"); break;
    case 5: text = tr("更新设备配置信息失败，配置文件不存在"); break;
    case 6: text = tr("更新设备配置信息失败，操作设备失败"); break;
    default: return;
    }
    QMessageBox::information(this, tr("提示"), text, QMessageBox::Yes);
}

void CPyxConfigToolMainWnd::closeEvent(QCloseEvent *event)
{
    // A page that is closed saves itself into the operator; the file is not written.
    for (CCfgUIBaseDlg *page : m_pages) {
        page->close();
    }
    // The list is emptied after every page has closed, so a later OK click would save no pages.
    m_pages.clear();
    // The operator is cleared only after the pages have saved into it, and before detachDevice
    // runs.
    m_operator.ClearAll();
    detachDevice();
    QMainWindow::closeEvent(event);
}
