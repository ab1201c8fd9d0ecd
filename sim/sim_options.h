#pragma once
// Command-line options of the simulated device.

#include <QString>
#include <QStringList>

namespace sim {

struct SimOptions {
    QString bind = QStringLiteral("127.0.0.1");
    int httpPort = 80;
    int nodePort = 6682;
    QString root;
    QString user = QStringLiteral("admin");
    QString passwordFile;
    // Behaviour for tests.
    int replyDelayMs = 0;       // answer 2007/2009 after this delay
    bool noLoginReply = false;  // never answer 2007
    bool noApplyReply = false;  // never answer 2009
    int loginResult = -1;       // force this login result (e.g. 2), -1: check credentials
    int applyResult = -1;       // force this apply result (e.g. 6), -1: apply the upload
    bool downloadNotFound = false;
    int uploadErrorCode = 0;
    bool uploadStall = false;
    QString uploadReply;
};

// Parses argv (without the program name); on failure `error` says why.
bool parseSimOptions(const QStringList &args, SimOptions &out, QString &error);
QString simUsage();

} // namespace sim
