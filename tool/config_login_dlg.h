#pragma once
// CConfigLoginDlg: the tool's first window. Connects to the device, sends the login
// (event 2007), waits for the reply and, once accepted, downloads the device's
// pyxcfg.ini into userdata/ beside the executable; only then it closes as accepted and
// hands the local path and the login value to the main window.

#include <QDialog>
#include <QString>

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class CConfigLoginDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CConfigLoginDlg(QWidget *parent = nullptr);
    ~CConfigLoginDlg() override;

    const QString &localFilePath() const { return m_localFilePath; }
    const QString &deviceIp() const { return m_deviceIp; }
    int port() const { return m_port; }
    int loginValue() const { return m_loginValue; }

    // The 128-byte login content: user name and password in the local 8-bit encoding,
    // each cut to 63 bytes and NUL-padded to 64.
    static QByteArray loginContent(const QString &user, const QString &password);

signals:
    void signalPullFileFromDev(QString address, QString localPath);
    void signalLoginResult(int code);
    // The accepted login's value, handed from the client application's task.
    void signalLoginAccepted(int loginValue);

public slots:
    void slotLogin();
    void slotExist();
    void slotLoginResult(int code);
    void slotPullCfgFileFromDevFinished(QString file, qint64 code, int kind);

private slots:
    void slotLoginAccepted(int loginValue);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    static void loginCallback(const void *pContent, void *pContext);
    void setupUi();
    void notice(const QString &text);

    QLabel *m_title = nullptr;
    QGroupBox *m_group = nullptr;
    QLineEdit *m_ip = nullptr;
    QLineEdit *m_portEdit = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_login = nullptr;
    QPushButton *m_exit = nullptr;

    QString m_localFilePath;
    QString m_deviceIp;
    int m_port = 0;
    int m_loginValue = 0;
};
