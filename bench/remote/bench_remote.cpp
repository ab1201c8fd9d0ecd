// Remote messaging, measured in one run on loopback, each pair in two processes:
//  - throughput: one process posts 128-byte bodies to an instance in another process over
//    a node (messages/s, MB/s of bodies), beside ZeroMQ PUSH/PULL over TCP carrying the
//    same bodies and a plain TCP sender/receiver of 167-byte records (the link's ceiling);
//  - round trip: HuxSend to an instance in the other process that replies with the
//    128-byte body (median and 99th percentile in microseconds), beside ZeroMQ REQ/REP;
//  - scale: 2,000 more nodes to the other process, all heartbeating every second for a
//    while; none may be dropped; user memory and kernel socket memory per idle node.
// Usage: bench_remote [messages-per-run [noscale]]   (default 2,000,000 with the scale run)
// The same program plays the other process (bench_remote --role ...).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hux.h"
#include "node_pool.h"
#include "node_sock.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Ports of this area's range.
constexpr u16 kTcpPort = 21901;
// The two ZeroMQ ports are bound by the child roles and connected to by the orchestrating side,
// one port per socket pattern, so the PUSH/PULL and REQ/REP runs never share an endpoint.
constexpr u16 kZmqPushPort = 21902;
constexpr u16 kZmqRepPort = 21903;
// The sink child listens for node connections on kNodePort. kTelnetParent and kTelnetChild go to
// HuxInit in the orchestrating process and the sink process respectively, so the two processes
// never initialize on the same port.
constexpr u16 kNodePort = 21904;
constexpr u16 kTelnetParent = 21905;
constexpr u16 kTelnetChild = 21906;

constexpr u32 kBodyBytes = 128;
// A plain TCP record is 39 + 128 = 167 bytes, which is the size the ceiling run writes and reports
// as "167-byte recs".
constexpr u32 kRecordBytes = 39 + kBodyBytes;
// The sink acknowledges once per 8,192 data messages, and each acknowledgement carries its running
// total.
constexpr u32 kAckEvery = 8192;
// With 6 windows, the sender may run at most 6 × 8,192 = 49,152 messages ahead of the last
// acknowledged total.
constexpr u32 kWindows = 6;
// Both round-trip runs time this many trips, after 100 warm-up trips that are not recorded.
constexpr int kRoundTrips = 20000;
constexpr u32 kScaleNodes = 2000;
// The node table holds the 2,000 scale nodes plus 64 spare entries for the throughput node; both
// processes pass this size to HuxInit.
constexpr u32 kNodeTable = kScaleNodes + 64;
constexpr int kScaleSeconds = 15;

constexpr u16 kSinkApp = 210;
constexpr u16 kSenderApp = 211;
constexpr u16 kEvData = 2000;
constexpr u16 kEvAck = 2001;
constexpr u16 kEvEcho = 2002;
constexpr u16 kEvStats = 2003;
constexpr u16 kEvStatsReply = 2004;

// Holds the loopback address in network byte order. main sets it before any role runs, and it is
// then passed to HuxConnectTcpNode.
u32 g_loopback;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The fixed seed 1234 yields the same 128 bytes on every call in every process, so all links carry
// identical bodies.
std::vector<u8> randomBody()
{
    std::vector<u8> body(kBodyBytes);
    std::mt19937 rng(1234);
    for (auto& b : body) {
        b = u8(rng());
    }
    return body;
}

// ---- child process plumbing ----

struct Child
{
    pid_t pid = 0;
    int out = -1;  // the child's standard output
    int in = -1;   // the child's standard input

    // Reads one byte at a time until a newline. On timeout, read error or end of file it returns
    // whatever it has so far, so a dead child yields an empty or partial line.
    std::string readLine(int timeoutMs = 60000)
    {
        std::string line;
        char c;
        while (true) {
            // The timeout applies to each byte, so it bounds the gap between bytes, not the time
            // for the whole line.
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) != 1 || read(out, &c, 1) != 1) {
                return line;
            }
            if (c == '\n') {
                return line;
            }
            line.push_back(c);
        }
    }
    // Skips the platform's console lines up to READY (true) or FAIL / end (false).
    bool waitReady()
    {
        // An empty line means timeout or end of file, so a child that exits without printing READY
        // ends the wait with false.
        for (;;) {
            std::string line = readLine();
            if (line == "READY") {
                return true;
            }
            if (line.empty() || line == "FAIL") {
                return false;
            }
        }
    }
    // Closing the child's stdin first lets a sink blocked in waitStdinEnd return. The method then
    // polls for exit up to 500 × 10 ms = 5 s before killing the child.
    void finish()
    {
        if (in >= 0) {
            close(in);
            in = -1;
        }
        if (pid > 0) {
            int status;
            for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) != pid; ++i) {
                usleep(10000);
            }
            // WNOHANG gives 0 only while the child is still running. If the loop already reaped
            // it, this call fails instead, so a child that exited is never killed.
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            pid = 0;
        }
        if (out >= 0) {
            close(out);
            out = -1;
        }
    }
};

// Starts this same executable with "--role" plus args. The child's stdout feeds Child::out and its
// stdin comes from Child::in. Any pipe or spawn failure exits the whole program.
Child spawnRole(const std::vector<std::string>& args)
{
    int outPipe[2];
    int inPipe[2];
    if (pipe(outPipe) != 0 || pipe(inPipe) != 0) {
        perror("pipe");
        exit(1);
    }
    std::vector<std::string> all = {"/proc/self/exe", "--role"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Besides the dup2 onto fds 1 and 0, the child closes the parent's pipe ends. If it kept the
    // write end of its own stdin pipe, closing Child::in would never deliver end of file.
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_addclose(&fa, outPipe[0]);
    posix_spawn_file_actions_addclose(&fa, inPipe[1]);
    Child c;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = 0;
    if (posix_spawn(&c.pid, self, &fa, nullptr, argv.data(), environ) != 0) {
        perror("posix_spawn");
        exit(1);
    }
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's ends so that readLine sees end of file once the child exits.
    close(outPipe[1]);
    close(inPipe[0]);
    c.out = outPipe[0];
    c.in = inPipe[1];
    return c;
}

// Stdout is a pipe in the roles and so fully buffered; without the flush, READY or DONE would sit
// in the buffer and the parent would wait until its timeout.
void say(const char* line)
{
    printf("%s\n", line);
    fflush(stdout);
}

// Blocks until the parent closes the pipe (Child::finish), which is the sink's signal to quit.
void waitStdinEnd()
{
    char buf[64];
    while (read(0, buf, sizeof(buf)) > 0) {
    }
}

// Returns the VmRSS value in kilobytes, or -1 if the status file cannot be opened or has no such
// line.
long rssKb(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/status", int(pid));
    FILE* f = fopen(path, "r");
    if (f == nullptr) {
        return -1;
    }
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (strncmp(line, "VmRSS:", 6) == 0) {
            kb = atol(line + 6);
        }
    }
    fclose(f);
    return kb;
}

// Kernel memory of TCP sockets, in pages, from /proc/net/sockstat.
long tcpKernelPages()
{
    // Only a line containing "TCP:" is searched for " mem ", and the last such match wins; -1
    // means the file or the field is missing.
    FILE* f = fopen("/proc/net/sockstat", "r");
    if (f == nullptr) {
        return -1;
    }
    char line[256];
    long pages = -1;
    while (fgets(line, sizeof(line), f) != nullptr) {
        const char* m = strstr(line, "TCP:");
        const char* mem = m != nullptr ? strstr(line, " mem ") : nullptr;
        if (mem != nullptr) {
            pages = atol(mem + 5);
        }
    }
    fclose(f);
    return pages;
}

// ---- plain TCP ----

int tcpListenOn(u16 port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    // SO_REUSEADDR lets the three back-to-back ceiling runs rebind the port while earlier
    // connections linger in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(s, 4) != 0) {
        perror("tcp listen");
        exit(1);
    }
    return s;
}

// Counts bytes until records × 167 arrive, e.g. 2,000,000 records give 334,000,000 bytes. It
// prints DONE, or SHORT if the sender closes or fails first.
void roleTcpRecv(u64 records)
{
    int l = tcpListenOn(kTcpPort);
    say("READY");
    int s = accept(l, nullptr, nullptr);
    std::vector<u8> buf(256 * 1024);
    u64 want = records * kRecordBytes;
    u64 got = 0;
    u64 sum = 0;
    while (got < want) {
        ssize_t n = recv(s, buf.data(), buf.size(), 0);
        if (n <= 0) {
            break;
        }
        got += u64(n);
        sum += buf[0];
    }
    say(got == want ? "DONE" : "SHORT");
    close(s);
    close(l);
    (void)sum;
}

// Returns records per second, or 0 when the receiver does not report DONE. The clock stops only at
// DONE, so the time includes the receiver draining the socket.
double runTcpCeiling(u64 records)
{
    Child c = spawnRole({"tcp-recv", std::to_string(records)});
    // Waiting for the child's first line ensures the listener exists before connect.
    c.readLine();
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kTcpPort);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        perror("connect");
        exit(1);
    }
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    // Records are written 392 at a time (about 64 KiB per call), as a sender that batches.
    const u64 perWrite = 392;
    // One 392 × 167 = 65,464-byte chunk of 0x11 is reused for every write; the last batch may hold
    // fewer records.
    std::vector<u8> chunk(perWrite * kRecordBytes, 0x11);
    auto t0 = Clock::now();
    u64 sent = 0;
    while (sent < records) {
        u64 n = std::min(perWrite, records - sent);
        size_t bytes = size_t(n * kRecordBytes);
        size_t off = 0;
        // send may accept fewer bytes than asked, so the inner loop resends the remainder.
        while (off < bytes) {
            ssize_t w = send(s, chunk.data() + off, bytes - off, MSG_NOSIGNAL);
            if (w <= 0) {
                perror("send");
                exit(1);
            }
            off += size_t(w);
        }
        sent += n;
    }
    std::string done = c.readLine(120000);
    double secs = secondsSince(t0);
    close(s);
    c.finish();
    return done == "DONE" ? double(records) / secs : 0;
}

// ---- ZeroMQ ----

void roleZmqPull(u64 count)
{
    void* ctx = zmq_ctx_new();
    void* pull = zmq_socket(ctx, ZMQ_PULL);
    std::string ep = "tcp://127.0.0.1:" + std::to_string(kZmqPushPort);
    zmq_bind(pull, ep.c_str());
    say("READY");
    char buf[kBodyBytes];
    // zmq_recv truncates anything longer than the 128-byte buffer, which is fine because only the
    // count matters.
    for (u64 i = 0; i < count; ++i) {
        zmq_recv(pull, buf, sizeof(buf), 0);
    }
    say("DONE");
    zmq_close(pull);
    zmq_ctx_term(ctx);
}

// zmq_send queues messages, so the loop can finish long before delivery; the rate is therefore
// timed to the child's DONE, not to the last send.
double runZmqPushPull(u64 count)
{
    Child c = spawnRole({"zmq-pull", std::to_string(count)});
    c.readLine();
    void* ctx = zmq_ctx_new();
    void* push = zmq_socket(ctx, ZMQ_PUSH);
    std::string ep = "tcp://127.0.0.1:" + std::to_string(kZmqPushPort);
    zmq_connect(push, ep.c_str());
    std::vector<u8> body = randomBody();
    auto t0 = Clock::now();
    for (u64 i = 0; i < count; ++i) {
        zmq_send(push, body.data(), body.size(), 0);
    }
    std::string done = c.readLine(120000);
    double secs = secondsSince(t0);
    int linger = 0;
    // A linger of 0 keeps zmq_ctx_term from blocking on messages still queued.
    zmq_setsockopt(push, ZMQ_LINGER, &linger, sizeof(linger));
    zmq_close(push);
    zmq_ctx_term(ctx);
    c.finish();
    return done == "DONE" ? double(count) / secs : 0;
}

void roleZmqRep()
{
    void* ctx = zmq_ctx_new();
    void* rep = zmq_socket(ctx, ZMQ_REP);
    std::string ep = "tcp://127.0.0.1:" + std::to_string(kZmqRepPort);
    zmq_bind(rep, ep.c_str());
    say("READY");
    char buf[kBodyBytes];
    // Serves exactly kRoundTrips + 100 requests, matching the requester's loop including warm-up,
    // then exits.
    for (int i = 0; i < kRoundTrips + 100; ++i) {
        int n = zmq_recv(rep, buf, sizeof(buf), 0);
        zmq_send(rep, buf, size_t(n), 0);
    }
    zmq_close(rep);
    zmq_ctx_term(ctx);
}

// Sorts in place and picks by index. With 20,000 samples, the median is element 10,000 and p99 is
// element floor(20,000 × 0.99) = 19,800.
void percentiles(std::vector<double>& us, double* median, double* p99)
{
    std::sort(us.begin(), us.end());
    *median = us[us.size() / 2];
    *p99 = us[size_t(double(us.size()) * 0.99)];
}

void runZmqReqRep(double* median, double* p99)
{
    Child c = spawnRole({"zmq-rep"});
    c.readLine();
    void* ctx = zmq_ctx_new();
    void* req = zmq_socket(ctx, ZMQ_REQ);
    std::string ep = "tcp://127.0.0.1:" + std::to_string(kZmqRepPort);
    zmq_connect(req, ep.c_str());
    std::vector<u8> body = randomBody();
    char buf[kBodyBytes];
    std::vector<double> us;
    for (int i = 0; i < kRoundTrips + 100; ++i) {
        auto t0 = Clock::now();
        zmq_send(req, body.data(), body.size(), 0);
        zmq_recv(req, buf, sizeof(buf), 0);
        // The first 100 trips warm the connection and are not recorded.
        if (i >= 100) {
            us.push_back(secondsSince(t0) * 1e6);
        }
    }
    int linger = 0;
    zmq_setsockopt(req, ZMQ_LINGER, &linger, sizeof(linger));
    zmq_close(req);
    zmq_ctx_term(ctx);
    c.finish();
    percentiles(us, median, p99);
}

// ---- the platform ----

std::atomic<u64> g_acked{0};

// The receiving side's instance: counts, acknowledges every kAckEvery messages, answers
// HuxSend requests with their own body, and reports its node table on request.
class SinkInst : public CInstance
{
public:
    void InstanceEntry(CMessage* msg) override
    {
        switch (msg->event) {
            case kEvData:
                // m_count spans all three throughput runs because the sink lives throughout, e.g.
                // the second acknowledgement carries 16,384.
                if (++m_count % kAckEvery == 0) {
                    u64 n = m_count;
                    post(msg->srcid, kEvAck, &n, sizeof(n), msg->srcnode);
                }
                break;
            // Answers the pending HuxSend with the request's own bytes.
            case kEvEcho: reply(msg->content, msg->length); break;
            case kEvStats: {
                CNodePool& pool = NodePool();
                u32 stats[3] = {0, 0, 0};
                // Counts valid TCP nodes over ids 1 to m_nodeCount; the disconnect totals come
                // straight from the pool.
                for (u32 id = 1; id <= pool.m_nodeCount; ++id) {
                    stats[0] += HuxIsValidTcpNode(id);
                }
                stats[1] = pool.m_discTotal;
                stats[2] = pool.m_discByEcho;
                post(msg->srcid, kEvStatsReply, stats, sizeof(stats), msg->srcnode);
                break;
            }
            default: break;
        }
    }
    u64 m_count = 0;
};

// The lock and condition variable hand the stats reply from SenderInst, on a platform thread, to
// peerStats, on the main thread; g_statsIn marks that a reply has arrived.
std::mutex g_statsLock;
std::condition_variable g_statsCv;
bool g_statsIn = false;
u32 g_peerStats[3];

class SenderInst : public CInstance
{
public:
    void InstanceEntry(CMessage* msg) override
    {
        // Messages with an unexpected length are ignored.
        if (msg->event == kEvAck && msg->length == sizeof(u64)) {
            u64 n;
            memcpy(&n, msg->content, sizeof(n));
            // The release store pairs with the acquire loads in runHuxThroughput.
            g_acked.store(n, std::memory_order_release);
        } else if (msg->event == kEvStatsReply && msg->length == sizeof(g_peerStats)) {
            std::lock_guard<std::mutex> lock(g_statsLock);
            memcpy(g_peerStats, msg->content, sizeof(g_peerStats));
            g_statsIn = true;
            g_statsCv.notify_all();
        }
    }
};

CHuxApp<SinkInst, 1> g_sinkApp;
CHuxApp<SenderInst, 1> g_senderApp;

void roleHuxSink()
{
    platform::logSetConsoleEnabled(false);
    // A failure in init, app creation or node listening prints FAIL, which makes waitReady return
    // false. Otherwise the sink serves until its stdin closes.
    if (!HuxInit(0, kTelnetChild, "bench_sink", kNodeTable, 4096) ||
        g_sinkApp.CreateApp("Sink", kSinkApp, 100, 60000) != 0 || HuxCreateTcpNode(0, kNodePort, 1) < 0) {
        say("FAIL");
        return;
    }
    say("READY");
    waitStdinEnd();
    HuxQuit();
}

// Reads the node record's compress flag under the pool lock.
bool compressionOn(u32 node)
{
    CNodePool& pool = NodePool();
    std::lock_guard<std::mutex> lock(pool.m_lock);
    return pool.rec(node).compress == 1;
}

double runHuxThroughput(u32 node, u64 count)
{
    std::vector<u8> body = randomBody();
    // The sink counts every run together; its acknowledgements carry the running total.
    static u64 s_total = 0;
    // base is the number of messages the sink had already counted before this run, since its count
    // never resets.
    u64 base = s_total;
    auto t0 = Clock::now();
    for (u64 i = 0; i < count; ++i) {
        // At most kWindows acknowledgement periods in flight, as a bounded queue would allow.
        while (base + i > g_acked.load(std::memory_order_acquire) + u64(kAckEvery) * kWindows) {
            std::this_thread::yield();
        }
        // A failed post ends the run with 0, which the best-of-three max in orchestrate ignores.
        if (HuxPost(MAKEIID(kSinkApp, 1), kEvData, body.data(), kBodyBytes, node, MAKEIID(kSenderApp, 1), 0,
                    0) != 0) {
            fprintf(stderr, "post failed at %llu\n", static_cast<unsigned long long>(i));
            return 0;
        }
    }
    // No acknowledgement comes for a partial window, so the target rounds down. With base 0 and
    // 2,000,000 messages, 2,000,000 mod 8,192 = 1,152 gives a target of 1,998,848.
    u64 want = base + count - (base + count) % kAckEvery;
    while (g_acked.load(std::memory_order_acquire) < want) {
        if (secondsSince(t0) > 120) {
            fprintf(stderr, "throughput run stalled\n");
            return 0;
        }
        std::this_thread::yield();
    }
    double secs = secondsSince(t0);
    // Keeping s_total equal to the sink's count keeps the next run's base aligned with its
    // acknowledgements.
    s_total = base + count;
    // The rate counts only acknowledged messages, over the time to the last acknowledgement.
    return double(want - base) / secs;
}

void runHuxRoundTrip(u32 node, double* median, double* p99)
{
    std::vector<u8> body = randomBody();
    u8 reply[256];
    u16 len = 0;
    std::vector<double> us;
    for (int i = 0; i < kRoundTrips + 100; ++i) {
        auto t0 = Clock::now();
        // Each trip waits up to 2,000 ms. Any error, or a reply that is not 128 bytes, zeroes both
        // figures.
        int r = HuxSend(MAKEIID(kSinkApp, 1), kEvEcho, body.data(), kBodyBytes, node, 0, 0, reply,
                        sizeof(reply), &len, 2000);
        double t = secondsSince(t0) * 1e6;
        if (r != 0 || len != kBodyBytes) {
            fprintf(stderr, "HuxSend gave %d\n", r);
            *median = *p99 = 0;
            return;
        }
        if (i >= 100) {
            us.push_back(t);
        }
    }
    percentiles(us, median, p99);
}

bool peerStats(u32 node, u32 out[3])
{
    std::unique_lock<std::mutex> lock(g_statsLock);
    // Clearing the flag before posting keeps an earlier reply from satisfying this wait; the lock
    // is released across HuxPost so SenderInst can take it if the reply comes quickly.
    g_statsIn = false;
    lock.unlock();
    HuxPost(MAKEIID(kSinkApp, 1), kEvStats, nullptr, 0, node, MAKEIID(kSenderApp, 1), 0, 0);
    lock.lock();
    if (!g_statsCv.wait_for(lock, std::chrono::seconds(10), [] { return g_statsIn; })) {
        return false;
    }
    memcpy(out, g_peerStats, sizeof(g_peerStats));
    return true;
}

int orchestrate(u64 count, bool scale)
{
    printf("bench_remote: %llu messages of %u bytes per run, loopback, two processes each\n\n",
           static_cast<unsigned long long>(count), kBodyBytes);
    // Best of three for each link, as for the platform below: the machine is shared.
    double tcp = 0;
    double zmq = 0;
    // Each run spawns a fresh child. The TCP and ZeroMQ runs alternate, and only the best rate of
    // each is kept.
    for (int run = 0; run < 3; ++run) {
        tcp = std::max(tcp, runTcpCeiling(count));
        zmq = std::max(zmq, runZmqPushPull(count));
    }
    double zmqMed = 0, zmqP99 = 0;
    runZmqReqRep(&zmqMed, &zmqP99);

    // Called before HuxInit here and in the sink role, since both processes open a socket per node
    // during the scale run.
    platform::detail::raiseOpenFileLimit();
    platform::logSetConsoleEnabled(false);
    if (!HuxInit(0, kTelnetParent, "bench_remote", kNodeTable, 4096) ||
        g_senderApp.CreateApp("Sender", kSenderApp, 100, 60000) != 0) {
        fprintf(stderr, "HuxInit failed\n");
        return 1;
    }
    Child sink = spawnRole({"hux-sink"});
    if (!sink.waitReady()) {
        fprintf(stderr, "sink did not start\n");
        return 1;
    }
    // A node id of 0 means the connection failed, in which case the compression wait is skipped.
    u32 node = HuxConnectTcpNode(g_loopback, kNodePort, 10, 3, 2000, nullptr);
    // Waits up to 300 × 10 ms = 3 s for compression to turn on, then proceeds either way.
    for (int i = 0; i < 300 && node != 0 && !compressionOn(node); ++i) {
        HuxTaskDelay(10);
    }
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        best = std::max(best, runHuxThroughput(node, count));
    }
    double huxMed = 0, huxP99 = 0;
    runHuxRoundTrip(node, &huxMed, &huxP99);

    printf("remote post, 128-byte bodies (best of 3):\n");
    // The ZeroMQ ratio prints 0 when the ZeroMQ runs all failed.
    printf("  platform node            %8.3f M msg/s  %7.1f MB/s of bodies  (%.2fx ZeroMQ; goal >= 1.0x)\n",
           best / 1e6, best * kBodyBytes / 1e6, zmq > 0 ? best / zmq : 0);
    printf("  ZeroMQ PUSH/PULL tcp     %8.3f M msg/s  %7.1f MB/s  (best of 3)\n", zmq / 1e6, zmq * kBodyBytes / 1e6);
    printf("  plain TCP 167-byte recs  %8.3f M rec/s  %7.1f MB/s on the wire (ceiling, best of 3)\n", tcp / 1e6,
           tcp * kRecordBytes / 1e6);
    printf("round trip, 128-byte request and reply (%d trips):\n", kRoundTrips);
    printf("  HuxSend                  median %7.1f us  p99 %7.1f us  (goal: median <= ZeroMQ)\n", huxMed,
           huxP99);
    printf("  ZeroMQ REQ/REP tcp       median %7.1f us  p99 %7.1f us\n", zmqMed, zmqP99);
    fflush(stdout);

    if (!scale) {
        sink.finish();
        HuxQuit();
        return 0;
    }
    // Scale: kScaleNodes more links to the sink, heartbeat every second, 3 steps.
    long rssBefore = rssKb(getpid());
    // Memory snapshots are taken on both sides before any scale node connects.
    long sinkRssBefore = rssKb(sink.pid);
    long kernBefore = tcpKernelPages();
    std::vector<u32> nodes;
    auto t0 = Clock::now();
    for (u32 i = 0; i < kScaleNodes; ++i) {
        // Every scale node is a separate connection to the same sink port. The loop stops at the
        // first failure, so fewer than 2,000 nodes may be measured.
        u32 id = HuxConnectTcpNode(g_loopback, kNodePort, 1, 3, 5000, nullptr);
        if (id == 0) {
            break;
        }
        nodes.push_back(id);
    }
    double connectSecs = secondsSince(t0);
    // A 2 s pause lets the new links settle before the "after" snapshots.
    HuxTaskDelay(2000);
    long rssAfter = rssKb(getpid());
    long sinkRssAfter = rssKb(sink.pid);
    long kernAfter = tcpKernelPages();
    HuxTaskDelay(u32(kScaleSeconds) * 1000);
    u32 alive = 0;
    for (u32 id : nodes) {
        // Nodes still valid after 15 s of heartbeats only; the pool's disconnect counters show why
        // any were dropped.
        alive += HuxIsValidTcpNode(id);
    }
    u32 stats[3] = {0, 0, 0};
    // The stats request travels over the throughput node, not one of the scale nodes.
    bool gotStats = peerStats(node, stats);
    CNodePool& pool = NodePool();
    printf("scale: %zu nodes connected in %.2f s, heartbeat every 1 s for %d s:\n", nodes.size(), connectSecs,
           kScaleSeconds);
    printf("  this side: %u of %zu alive, %u disconnects (by heartbeat %u)\n", alive, nodes.size(),
           u32(pool.m_discTotal), u32(pool.m_discByEcho));
    if (gotStats) {
        printf("  other side: %u nodes alive, %u disconnects (by heartbeat %u)\n", stats[0], stats[1],
               stats[2]);
    } else {
        printf("  other side: no answer\n");
    }
    // Using 1 for an empty list avoids division by zero in the per-node figures.
    size_t n = nodes.empty() ? 1 : nodes.size();
    // Per-node figures are growth divided by the node count. Resident growth converts kilobytes ×
    // 1024, and kernel memory converts pages × page size; e.g. 4,000 pages × 4,096 / 2,000 = 8,192
    // bytes.
    printf(
        "  memory per idle node: node record %zu bytes (table made at start-up); resident growth %.0f bytes "
        "(connecting side) and %.0f bytes (accepting side); kernel TCP memory %.0f bytes per link pair\n",
        sizeof(platform::detail::NodeRecord), double(rssAfter - rssBefore) * 1024.0 / double(n),
        double(sinkRssAfter - sinkRssBefore) * 1024.0 / double(n),
        double(kernAfter - kernBefore) * double(sysconf(_SC_PAGESIZE)) / double(n));
    fflush(stdout);
    sink.finish();
    HuxQuit();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // With SIGPIPE ignored, writing to a closed socket or pipe returns an error instead of killing
    // the process.
    signal(SIGPIPE, SIG_IGN);
    g_loopback = htonl(INADDR_LOOPBACK);
    if (argc >= 3 && strcmp(argv[1], "--role") == 0) {
        std::string role = argv[2];
        // The count argument is optional for roles; zmq-rep and hux-sink do not use it.
        u64 count = argc >= 4 ? strtoull(argv[3], nullptr, 10) : 0;
        if (role == "tcp-recv") {
            roleTcpRecv(count);
        } else if (role == "zmq-pull") {
            roleZmqPull(count);
        } else if (role == "zmq-rep") {
            roleZmqRep();
        } else if (role == "hux-sink") {
            platform::detail::raiseOpenFileLimit();
            roleHuxSink();
        }
        return 0;
    }
    // The count defaults to 2,000,000, and a second argument "noscale" skips the scale run.
    u64 count = argc >= 2 ? strtoull(argv[1], nullptr, 10) : 2000000;
    bool scale = !(argc >= 3 && strcmp(argv[2], "noscale") == 0);
    return orchestrate(count, scale);
}
