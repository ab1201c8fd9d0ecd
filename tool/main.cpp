// Process entry of the configuration tool.
//
//   pyxcfgtool                 log into a device, fetch its pyxcfg.ini and edit it
//   pyxcfgtool --offline FILE  edit a local pyxcfg.ini without a device; OK writes FILE only

#include "config_login_dlg.h"
#include "pyx_config_tool_main_wnd.h"
#include "tool_resources.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QStringList>
#include <QTextCodec>

#include <clocale>
#include <cstdio>

namespace
{
void printUsage()
{
    std::fprintf(stderr, "usage: pyxcfgtool [--offline FILE]\n"
                         "  --offline FILE  edit FILE without logging into a device; OK writes FILE only\n");
}

// The login road: log in, fetch the device's file into userdata/ beside the executable and
// open the main window over it. Everything that needs the device starts here.
int runWithLogin(QApplication &app)
{
    CConfigLoginDlg login;
    if (login.exec() != QDialog::Accepted) {
        return 0;
    }
    CPyxConfigToolMainWnd window(login.localFilePath().toLocal8Bit(), login.loginValue());
    if (!window.loadError().isEmpty()) {
        // Saving now would write the values that were not read back as empty ones.
        QMessageBox::information(nullptr, QObject::tr("提示"), window.loadError(), QMessageBox::Yes);
        return 1;
    }
    window.attachDevice();
    window.show();
    return app.exec();
}

int runOffline(QApplication &app, const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable()) {
        std::fprintf(stderr, "pyxcfgtool: cannot read %s\n", file.toLocal8Bit().constData());
        return 1;
    }
    CPyxConfigToolMainWnd window(QFile::encodeName(info.absoluteFilePath()), 0);
    if (!window.loadError().isEmpty()) {
        // Saving now would write the values that were not read back as empty ones.
        std::fprintf(stderr, "pyxcfgtool: cannot read %s: %s\n", file.toLocal8Bit().constData(),
                     window.loadError().toLocal8Bit().constData());
        QMessageBox::information(nullptr, QObject::tr("提示"), window.loadError(), QMessageBox::Yes);
        return 1;
    }
    window.show();
    return app.exec();
}
} // namespace

int main(int argc, char *argv[])
{
    // Values in memory are in the locale's code set, and Qt texts are made from them with the
    // locale codec: both follow the system locale.
    std::setlocale(LC_ALL, "");
    if (QTextCodec *codec = QTextCodec::codecForName(QTextCodec::codecForLocale()->name())) {
        QTextCodec::setCodecForLocale(codec);
    }

    QApplication app(argc, argv);
    // Deployment files sit beside the executable, whatever the working directory is.
    QApplication::addLibraryPath(toolResourcePath(QStringLiteral("Resources")));
    QApplication::setWindowIcon(QIcon(toolResourcePath(QStringLiteral("Resources/app.ico"))));

    const QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty()) {
        return runWithLogin(app);
    }
    if (args.size() == 2 && args.at(0) == QLatin1String("--offline")) {
        return runOffline(app, args.at(1));
    }
    printUsage();
    return 2;
}
