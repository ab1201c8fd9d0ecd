#pragma once
// CPyxConfigToolMainWnd: the tool's one main window. It owns the configuration file operator
// over the local copy of pyxcfg.ini and shows the five settings pages on one tab widget.
// OK asks for confirmation, saves every page into the operator, writes the file and then
// runs afterSave(): offline it reports the written file; the device road uploads it instead.
// Closing saves the pages into the operator but writes no file.

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QString>

#include "cfg_file_operator.h"

class CCfgUIBaseDlg;
class QCloseEvent;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QStatusBar;
class QTabWidget;

class CPyxConfigToolMainWnd : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CPyxConfigToolMainWnd)

public:
    // localPath: the local copy in the local 8-bit encoding. The file is read here; when a
    // value cannot be converted, loadError() tells why and the window must not be used to
    // save (the values that were not read would be written back empty).
    CPyxConfigToolMainWnd(const QByteArray &localPath, int loginValue, QWidget *parent = nullptr,
                          Qt::WindowFlags flags = Qt::WindowFlags());
    ~CPyxConfigToolMainWnd() override;

    CCfgFileOperator &cfgOperator() { return m_operator; }
    const QList<CCfgUIBaseDlg *> &pages() const { return m_pages; }
    int loginValue() const { return m_loginValue; }
    const QString &loadError() const { return m_loadError; }

    // Turns on the device road (after a login): OK then uploads the written file and sends
    // the apply notice; device replies reach slotDevHUXFinished. Without it OK only writes
    // the file (offline mode).
    void attachDevice();
    bool deviceAttached() const { return m_deviceAttached; }

signals:
    // Upload address and local file path, to the device link's HTTP transfer object.
    void signalPushFile2Dev(QString address, QString localPath);
    void signalHUXFinished(int code);

public slots:
    void slotOkBtnClk();
    void slotCancelBtnClk();
    // End of the upload: on success the apply notice (event 2009 with the login value).
    void slotPushCfgFile2DevFinished(QString file, qint64 code, int kind);
    // Device's reply to the apply notice, shown on the GUI thread.
    void slotDevHUXFinished(int code);

protected:
    void closeEvent(QCloseEvent *event) override;
    // The step after the pages were saved and the file was written (written: SaveFile's
    // result). The base reports the written file in an information box; the device road
    // overrides it to upload the file and apply it.
    virtual void afterSave(bool written);

private:
    void setupUi();
    // The device road's part of afterSave and closeEvent (main_wnd_device.cpp).
    void uploadAfterSave(bool written);
    void detachDevice();
    static void resultCallback(const void *pContent, void *pContext);
    bool m_deviceAttached = false;

    QWidget *m_central = nullptr;
    QGridLayout *m_grid = nullptr;
    QTabWidget *m_tabs = nullptr;
    QWidget *m_tabPages[5] = {};
    QHBoxLayout *m_buttons = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QStatusBar *m_statusBar = nullptr;

    QList<CCfgUIBaseDlg *> m_pages;
    CCfgFileOperator m_operator;
    int m_loginValue;
    QString m_loadError;
};
