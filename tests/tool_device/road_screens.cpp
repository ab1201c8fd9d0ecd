// Saves pictures of the login dialog and of every result box of the device road, each
// produced for real against the simulated device. Used by scripts/screenshots.
// Usage: tool_road_screens OUTPUT_DIR
#include "config_login_dlg.h"
#include "device_link.h"
#include "pyx_config_tool_main_wnd.h"
#include "sim_process.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// The output directory taken from argv[1]. Every picture path is built under it.
QString g_out;
QString g_nextName;  // file name for the next box that opens
// The paths saved so far. main prints them at the end, one per line.
QStringList g_saved;

// Photographs every message box that opens under the pending name, then answers Yes.
void watchBoxes()
{
    // The timer is parented to qApp so it lives for the whole run. It polls every 50 ms, which
    // also reaches it inside the nested loop of a blocking box.
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The 150 ms pause lets the box paint before it is grabbed. Clearing g_nextName is the
        // signal that waitFor loops in this file watch for. A box that opens while no name is
        // pending is answered Yes but not saved.
        if (!g_nextName.isEmpty()) {
            QTest::qWait(150);
            const QString file = g_out + "/" + g_nextName + ".png";
            box->grab().save(file);
            g_saved << file;
            g_nextName.clear();
        }
        box->button(QMessageBox::Yes)->click();
    });
    timer->start(50);
}

void fill(CConfigLoginDlg &dlg, const SimProcess &sim, const QString &password)
{
    qputenv("PYX_HTTP_PORT", QByteArray::number(sim.httpPort()));
    dlg.findChild<QLineEdit *>("lEditIP")->setText("127.0.0.1");
    dlg.findChild<QLineEdit *>("lEditPort")->setText(QString::number(sim.nodePort()));
    dlg.findChild<QLineEdit *>("lEditUserName")->setText(SimProcess::kUser);
    dlg.findChild<QLineEdit *>("lEditPsw")->setText(password);
}

// Spins the event loop until done() is true or the time runs out (10 s by default). Boxes and
// replies are handled during the wait.
bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    return QTest::qWaitFor(done, ms);
}

// One OK on a main window connected to a device started with simArgs; the box it ends in
// is saved as `name`.
bool okRoad(const QStringList &simArgs, const QString &name)
{
    SimProcess sim(simArgs);
    if (!sim.started())
        return false;
    qputenv("PYX_HTTP_PORT", QByteArray::number(sim.httpPort()));
    CDeviceLink &link = CDeviceLink::instance();
    if (!link.connectDevice("127.0.0.1", sim.nodePort()))
        return false;
    // A real login, so the apply notice carries a value the device handed out.
    static std::atomic<int> s_loginValue;
    // The static value outlives each call, so it is reset here. In the callback, 0 means no reply
    // yet. An accepted reply stores the second int32 and a refused one stores -1, which makes the
    // check below return false.
    s_loginValue = 0;
    link.setResultCallback([](const void *content, void *) {
        int32_t v[2];
        std::memcpy(v, content, sizeof v);
        s_loginValue = v[0] == 0 ? v[1] : -1;
    }, nullptr);
    const QByteArray login = CConfigLoginDlg::loginContent(SimProcess::kUser, SimProcess::kPassword);
    link.postToDevice(login.constData(), 128, CDeviceLink::kEventLogin);
    if (!waitFor([] { return s_loginValue != 0; }) || s_loginValue < 0)
        return false;
    // The callback is removed before the window's attachDevice registers its own.
    link.setResultCallback(nullptr, nullptr);
    QTemporaryDir dir;
    const QString local = dir.filePath("pyxcfg.ini");
    QFile::copy(SimProcess::sampleFile(), local);
    CPyxConfigToolMainWnd window(local.toLocal8Bit(), s_loginValue);
    window.attachDevice();
    window.show();
    g_nextName = "ok-confirm";
    // Queued with a zero delay so that slotOkBtnClk starts inside waitFor's event loop, with the
    // "ok-confirm" name already pending.
    QTimer::singleShot(0, &window, &CPyxConfigToolMainWnd::slotOkBtnClk);
    if (!waitFor([] { return g_nextName.isEmpty(); }))
        return false;
    // The next box is the outcome: the device's reply or the upload failure. It is saved under the
    // caller's name.
    g_nextName = name;
    const bool shown = waitFor([] { return g_nextName.isEmpty(); });
    window.close();
    return shown;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Exits with 2 on a wrong argument count, before any window exists.
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_road_screens OUTPUT_DIR\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);
    qputenv("PYX_NODE_PORT", "0");
    watchBoxes();
    bool ok = true;

    {
        // The first simulator covers three pictures: the filled dialog before any login, the
        // refused password, and then the empty-address box after the IP field is cleared.
        SimProcess sim;
        ok = ok && sim.started();
        CConfigLoginDlg dlg;
        dlg.show();
        fill(dlg, sim, "wrong-password");
        QTest::qWait(200);
        dlg.grab().save(g_out + "/login-dialog.png");
        g_saved << g_out + "/login-dialog.png";
        g_nextName = "login-wrong-password";
        dlg.slotLogin();
        ok = ok && waitFor([] { return g_nextName.isEmpty(); });

        dlg.findChild<QLineEdit *>("lEditIP")->clear();
        g_nextName = "login-empty-ip";
        QTimer::singleShot(0, &dlg, &CConfigLoginDlg::slotLogin);
        ok = ok && waitFor([] { return g_nextName.isEmpty(); });
    }
    {
        // In this case the login succeeds but the file download fails.
        // slotPullCfgFileFromDevFinished then shows the connection-failed box that is saved here.
        SimProcess sim({"--download-404"});
        CConfigLoginDlg dlg;
        dlg.show();
        fill(dlg, sim, SimProcess::kPassword);
        g_nextName = "login-download-failed";
        dlg.slotLogin();
        ok = ok && waitFor([] { return g_nextName.isEmpty(); });
    }
    // Each road runs only while ok is still true, so after the first failure the later pictures
    // are skipped.
    ok = ok && okRoad({}, "ok-applied");
    ok = ok && okRoad({"--apply-result", "5"}, "ok-apply-no-file");
    ok = ok && okRoad({"--apply-result", "6"}, "ok-apply-device-failed");
    ok = ok && okRoad({"--upload-error", "7"}, "ok-upload-failed");

    for (const QString &file : g_saved)
        std::printf("%s\n", qPrintable(file));
    if (!ok)
        std::fprintf(stderr, "tool_road_screens: not every picture could be made\n");
    return ok ? 0 : 1;
}
