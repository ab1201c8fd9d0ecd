/*
 * Runs the simulated device as a node of the messaging platform. startDeviceNode fills the global
 * DeviceState, starts the platform, listens for nodes and creates the control application, whose
 * instances answer login and apply events. A successful login hands out a random value and records
 * it in loginValues. An apply must carry one of those values before applyUpload replaces the
 * settings. SimOptions can suppress replies, delay them or force their results.
 */
#include "device_node.h"

#include "device_files.h"

#include "hux.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdarg>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

namespace sim {

namespace {

constexpr u16 kDeviceAppId = 158;
constexpr u16 kEventLogin = 2007;
constexpr u16 kEventApply = 2009;
constexpr u16 kEventLoginReply = 2008;
constexpr u16 kEventApplyReply = 2010;

// What the control application needs; set once before the application starts.
struct DeviceState {
    SimOptions options;
    QByteArray user;
    QByteArray password;
    DeviceFiles *files = nullptr;
    std::mutex lock;
    // Values are only ever added here, so a value from any earlier login stays valid for every
    // later apply while the process runs.
    std::set<int32_t> loginValues;
    std::mt19937 random{std::random_device{}()};
};
DeviceState *g_state = nullptr;

void logLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

// A NUL-padded field of the login content, as text (never beyond the field).
QByteArray field(const u8 *content, int offset)
{
    const char *start = reinterpret_cast<const char *>(content) + offset;
    // strnlen stops at 64 bytes, so a field with no NUL yields 64 bytes and the read never runs
    // into the next field.
    return QByteArray(start, int(strnlen(start, 64)));
}

// Compares without leaking the position of the first difference through timing.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    // A difference in length is folded into diff, so a prefix never matches. The loop covers only
    // the shared length and does not stop at the first differing byte.
    unsigned diff = unsigned(a.size() ^ b.size());
    for (int i = 0; i < a.size() && i < b.size(); ++i)
        diff |= unsigned(u8(a[i]) ^ u8(b[i]));
    return diff == 0;
}

class CDeviceInst : public CInstance
{
public:
    void DaemonInstanceEntry(CMessage *pMsg, CApp *) override { handle(pMsg); }
    void InstanceEntry(CMessage *pMsg) override { handle(pMsg); }

private:
    void answer(CMessage *pMsg, u16 event, int32_t result, int32_t loginValue, bool withValue)
    {
        int32_t body[2] = {result, loginValue};
        // The body is the result followed by the login value; a length of 4 sends only the result,
        // and 8 also sends the value. The reply goes to the sender's instance on the sender's
        // node.
        post(pMsg->srcid, event, body, u16(withValue ? 8 : 4), pMsg->srcnode);
    }

    void handle(CMessage *pMsg)
    {
        DeviceState &s = *g_state;
        if (pMsg->event == kEventLogin) {
            // 128 bytes are two 64-byte fields: the user at offset 0 and the password at offset
            // 64.
            if (pMsg->length < 128 || !pMsg->content) {
                logLine("NODE login from node %u: short content (%u bytes) -> 1", pMsg->srcnode, pMsg->length);
                answer(pMsg, kEventLoginReply, 1, 0, false);
                return;
            }
            const QByteArray user = field(pMsg->content, 0);
            const bool good = sameSecret(user, s.user) && sameSecret(field(pMsg->content, 64), s.password);
            if (s.options.noLoginReply) {
                logLine("NODE login of '%s' from node %u -> no answer", user.constData(), pMsg->srcnode);
                return;
            }
            if (s.options.replyDelayMs > 0)
                HuxTaskDelay(u32(s.options.replyDelayMs));
            int32_t result = good ? 0 : 1;
            // A forced result replaces the credential check. For example, loginResult 0 answers a
            // wrong password with 0 and a fresh value; a negative value keeps the checked result.
            if (s.options.loginResult >= 0)
                result = s.options.loginResult;
            int32_t value = 0;
            if (result == 0) {
                std::lock_guard<std::mutex> guard(s.lock);
                // The value falls in 1..1000000, so 0 is never handed out. An apply whose content
                // is shorter than 4 bytes keeps value 0 and is therefore never known.
                value = int32_t(s.random() % 1000000 + 1);
                s.loginValues.insert(value);
            }
            logLine("NODE login of '%s' from node %u -> %d", user.constData(), pMsg->srcnode, result);
            answer(pMsg, kEventLoginReply, result, value, result == 0);
            return;
        }
        if (pMsg->event == kEventApply) {
            if (s.options.noApplyReply) {
                logLine("NODE apply from node %u -> no answer", pMsg->srcnode);
                return;
            }
            if (s.options.replyDelayMs > 0)
                HuxTaskDelay(u32(s.options.replyDelayMs));
            int32_t value = 0;
            bool known = false;
            if (pMsg->content && pMsg->length >= 4) {
                // memcpy reads the value without assuming the content is aligned.
                std::memcpy(&value, pMsg->content, 4);
                std::lock_guard<std::mutex> guard(s.lock);
                known = s.loginValues.count(value) != 0;
            }
            int32_t result;
            // The order decides: a forced applyResult wins even for an unknown value, an unknown
            // value gets 6 without touching any file, and only a known value reaches applyUpload
            // with its 0, 5 or 6.
            if (s.options.applyResult >= 0)
                result = s.options.applyResult;
            else if (!known)
                result = 6;
            else
                result = s.files->applyUpload();
            if (result == 0)
                logLine("NODE apply from node %u -> 0 (settings replaced, service restarted)", pMsg->srcnode);
            else
                logLine("NODE apply from node %u -> %d", pMsg->srcnode, result);
            answer(pMsg, kEventApplyReply, result, 0, false);
            return;
        }
        logLine("NODE event %u from node %u ignored", pMsg->event, pMsg->srcnode);
    }
};

typedef CHuxApp<CDeviceInst, 4, CAppNoData, 0> CDeviceApp;
CDeviceApp *g_app = nullptr;

} // namespace

bool startDeviceNode(const SimOptions &options, const QByteArray &password, DeviceFiles &files, int &boundPort,
                     QString &error)
{
    // The handlers dereference g_state without a check, so this must be set before the application
    // is created and can receive messages.
    g_state = new DeviceState;
    g_state->options = options;
    g_state->user = options.user.toLocal8Bit();
    g_state->password = password;
    g_state->files = &files;

    // The simulated device needs no debug shell: port 0 keeps it from listening.
    if (!IsHuxInitd() && !HuxInit(0, 0, nullptr, 512, 1024)) {
        error = QStringLiteral("the messaging platform did not start");
        return false;
    }
    in_addr addr{};
    // Bind text that is not an IPv4 address falls back to the loopback address.
    if (::inet_pton(AF_INET, options.bind.toLatin1().constData(), &addr) != 1)
        addr.s_addr = htonl(INADDR_LOOPBACK);
    const int listenSocket = HuxCreateTcpNode(addr.s_addr, u16(options.nodePort), 1);
    if (listenSocket < 0) {
        error = QStringLiteral("cannot listen as a node on port %1").arg(options.nodePort);
        return false;
    }
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    boundPort = options.nodePort;
    // getsockname reports the port the socket actually has, so nodePort 0 lets the system pick one
    // and boundPort returns it. nodePort remains the answer if the call fails.
    if (::getsockname(listenSocket, reinterpret_cast<sockaddr *>(&bound), &boundLength) == 0)
        boundPort = ntohs(bound.sin_port);
    g_app = new CDeviceApp;
    if (g_app->CreateApp("PyxDevice", kDeviceAppId, 100, 1000) != 0) {
        error = QStringLiteral("cannot create the control application");
        return false;
    }
    return true;
}

void stopDeviceNode()
{
    // HuxQuit is called only when the platform is running, so stopping without a successful start
    // does nothing.
    if (IsHuxInitd())
        HuxQuit();
}

} // namespace sim
