/*
 * Parses the simulator's command line into SimOptions and supplies its usage text. PYX_HTTP_PORT
 * is read first, so an explicit --http-port overrides it. The flags are then taken in order, with
 * later repeats overwriting earlier ones. The first unknown flag or bad value stops parsing with a
 * message in `error`, and --root is the only required option.
 */
#include "sim_options.h"

namespace sim {

QString simUsage()
{
    return QStringLiteral(
        "usage: pyxdevsim --root DIR [options]\n"
        "  --bind ADDR            address to listen on (default 127.0.0.1)\n"
        "  --http-port N          HTTP port (default $PYX_HTTP_PORT, else 80; 0 picks a free one)\n"
        "  --node-port N          messaging node port (default 6682; 0 picks a free one)\n"
        "  --root DIR             data folder: DIR/pyxcfg.ini is the current file\n"
        "  --user NAME            login user name (default admin)\n"
        "  --password-file FILE   login password (else $PYX_SIM_PASSWORD)\n"
        "  --reply-delay-ms N     answer login and apply after N ms\n"
        "  --no-login-reply       never answer a login\n"
        "  --no-apply-reply       never answer an apply\n"
        "  --login-result N       answer every login with result N\n"
        "  --apply-result N       answer every apply with result N\n"
        "  --download-404         answer the download with 404\n"
        "  --upload-error N       answer uploads with <errorCode>N</errorCode>\n"
        "  --upload-stall         take uploads and never answer\n"
        "  --upload-reply TEXT    answer uploads with this body\n");
}

bool parseSimOptions(const QStringList &args, SimOptions &out, QString &error)
{
    const QString envPort = qEnvironmentVariable("PYX_HTTP_PORT");
    // Text that does not parse makes toInt return 0, which picks a free port; unlike the flag,
    // this value is not range-checked.
    if (!envPort.isEmpty())
        out.httpPort = envPort.toInt();

    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Takes the next argument as this option's value and advances i past it, so the value is
        // never read as a flag. A value-taking flag at the end of the list is an error.
        auto value = [&](QString &dest) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            dest = args[++i];
            return true;
        };
        // Inclusive range check; --http-port 70000 fails with "takes a number from 0 to 65535".
        auto number = [&](int &dest, int low, int high) {
            QString text;
            if (!value(text))
                return false;
            bool ok = false;
            // dest is written before the range check, so a rejected number still lands in the
            // field. Parsing stops anyway because false is returned.
            dest = text.toInt(&ok);
            if (!ok || dest < low || dest > high) {
                error = a + QStringLiteral(" takes a number from %1 to %2").arg(low).arg(high);
                return false;
            }
            return true;
        };
        bool ok = true;
        // Flags that take no value only set their switch and leave ok true.
        if (a == "--bind") ok = value(out.bind);
        else if (a == "--http-port") ok = number(out.httpPort, 0, 65535);
        else if (a == "--node-port") ok = number(out.nodePort, 0, 65535);
        else if (a == "--root") ok = value(out.root);
        else if (a == "--user") ok = value(out.user);
        else if (a == "--password-file") ok = value(out.passwordFile);
        else if (a == "--reply-delay-ms") ok = number(out.replyDelayMs, 0, 600000);
        else if (a == "--no-login-reply") out.noLoginReply = true;
        else if (a == "--no-apply-reply") out.noApplyReply = true;
        else if (a == "--login-result") ok = number(out.loginResult, 0, 0x7fffffff);
        else if (a == "--apply-result") ok = number(out.applyResult, 0, 0x7fffffff);
        else if (a == "--download-404") out.downloadNotFound = true;
        else if (a == "--upload-error") ok = number(out.uploadErrorCode, 0, 0x7fffffff);
        else if (a == "--upload-stall") out.uploadStall = true;
        else if (a == "--upload-reply") ok = value(out.uploadReply);
        else {
            error = QStringLiteral("unknown option ") + a;
            return false;
        }
        if (!ok)
            return false;
    }
    // Checked after the loop, so --root may appear anywhere in the list.
    if (out.root.isEmpty()) {
        error = QStringLiteral("--root DIR is required");
        return false;
    }
    return true;
}

} // namespace sim
