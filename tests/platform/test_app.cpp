// Applications and instances on a running platform: delivery rules, send/reply,
// aliases, drops and quitting. Each test uses its own application numbers.
#include "app_test_util.h"

#include <pthread.h>

#include <atomic>
#include <thread>

#include "app_table.h"
#include "log.h"

using apptest::Received;
using apptest::Recorder;
using apptest::RecInst;

namespace
{

::testing::Environment *const g_env =
    ::testing::AddGlobalTestEnvironment(new apptest::PlatformEnv(apptest::kTelnetPortApp));

// Source id on application 0, a number CreateApp refuses, so it belongs to no running application;
// tests use it when the sender stands outside every application.
constexpr u32 kNoInstanceSrc = MAKEIID(0, INS_BY_ALIAS);

// Creates the app with a recorder and waits for nothing. The recorder is registered before
// CreateApp so the first messages the new task handles are already captured. The default queue of
// 64 is what the diagnostic test later expects to see printed as "maxWaiting = 64".
template <class App> App *startApp(u16 appId, Recorder *rec, u16 queue = 64, u8 prior = 100)
{
    auto *app = apptest::newApp<App>();
    RecInst::recorderFor(appId) = rec;
    EXPECT_EQ(0, app->CreateApp("TestApp", appId, prior, queue, 0));
    return app;
}

// Posts as srcid, passing a null pointer and length 0 for an empty body. The eighth argument is 1;
// the full-mailbox test shows that such posts are refused when the mailbox is full, while the same
// call with 0 there still gets through.
int postFrom(u32 srcid, u32 dstid, u16 event, const std::vector<u8> &body = {})
{
    return HuxPostMsg(dstid, event, body.empty() ? nullptr : body.data(), static_cast<u16>(body.size()), 0, srcid, 0,
                      1, TYPE_POST, 0);
}

using App3 = CHuxApp<RecInst, 3, CAppNoData, 0>;

// Application numbers 0 and 513 are rejected with 1, so 1 to 512 is the accepted range. A priority
// below 80 is raised to 80 (app 60 asks for 50 and stores 80), while 120 and 80 are kept as given.
TEST(App, CreateAppChecksNumberAndRaisesPriority)
{
    App3 bad;
    EXPECT_EQ(1, bad.CreateApp("Bad", 0, 100, 8, 0));
    EXPECT_EQ(1, bad.CreateApp("Bad", 513, 100, 8, 0));

    // prior is what CreateApp is asked for; stored is the value expected back from both
    // GetPriority and HuxGetAppPriority.
    struct Case
    {
        u16 appId;
        u8 prior;
        u8 stored;
    } cases[] = {{60, 50, 80}, {61, 120, 120}, {512, 80, 80}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.appId);
        App3 *app = startApp<App3>(c.appId, nullptr, 8, c.prior);
        EXPECT_EQ(c.stored, app->GetPriority());
        u8 got = 0;
        EXPECT_EQ(1, HuxGetAppPriority(c.appId, &got));
        EXPECT_EQ(c.stored, got);
        EXPECT_STREQ("TestApp", app->NameGet());
        // The send and receive queues looked up by application number are the app's own handles,
        // and quitting removes them (checked just below).
        EXPECT_EQ(app->m_hMailWrite, SendQueIdFind(c.appId));
        EXPECT_EQ(app->m_hMailRead, RcvQueIdFind(c.appId));
        apptest::quitApp(c.appId);
        EXPECT_EQ(nullptr, SendQueIdFind(c.appId));
    }
    // App 63 was never created, so both priority calls return 0, and numbers outside 1..512 have
    // no queues.
    u8 got = 0;
    EXPECT_EQ(0, HuxGetAppPriority(63, &got));
    EXPECT_EQ(0, HuxSetAppPriority(63, 100));
    EXPECT_EQ(nullptr, SendQueIdFind(0));
    EXPECT_EQ(nullptr, RcvQueIdFind(513));
}

// startApp passes 0 as the last CreateApp argument; the test checks that the task still gets at
// least 204800 bytes of stack.
TEST(App, TaskStackIsAtLeast204800Bytes)
{
    startApp<App3>(62, nullptr);
    size_t stack = 0;
    // The size is read from the thread that runOn uses for instance 1. If pthread_getattr_np
    // fails, stack stays 0 and the expectation fails.
    RecInst::runOn(62, 1, [&stack](RecInst *) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0)
        {
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
    });
    EXPECT_GE(stack, 204800u) << "stack size 0 was asked for";
    apptest::quitApp(62);
}

// insarray index i is instance i+1. Instances 1 and 3 are made busy and the idle position is set
// to 2, so INS_ANY_IDLE must pick instance 2 and leave the position at 2. Once all three are busy,
// the post still returns 0, but the sender gets HUX_OVERFLOW carrying the original body.
TEST(App, AnyIdleRotatesFromTheIdlePositionAndOverflowsWhenAllBusy)
{
    Recorder rec, probe;
    App3 *app = startApp<App3>(10, &rec);
    startApp<App3>(11, &probe);
    // A non-zero state marks an instance busy for INS_ANY_IDLE delivery; state 0 counts as idle.
    RecInst::runOn(10, 1, [app](RecInst *) {
        app->insarray[0].NextState(1);
        app->insarray[2].NextState(1);
        app->m_wIdlePos = 2;
    });
    const u32 src = MAKEIID(11, 1);

    ASSERT_EQ(0, postFrom(src, MAKEIID(10, INS_ANY_IDLE), 500, {1, 2}));
    auto got = rec.waitFor(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(2, got[0].insId);
    EXPECT_EQ(2, app->m_wIdlePos);

    // Instance 2 sets its own state from inside its task, leaving no idle instance.
    RecInst::runOn(10, 2, [](RecInst *self) { self->NextState(1); }); // now all busy
    ASSERT_EQ(0, postFrom(src, MAKEIID(10, INS_ANY_IDLE), 501, {7, 8, 9}));
    auto back = probe.waitFor(1);
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(HUX_OVERFLOW, back[0].event);
    EXPECT_EQ((std::vector<u8>{7, 8, 9}), back[0].body);
    // Only the first message is recorded, even after 200 more ms: the overflowing one was never
    // delivered.
    EXPECT_EQ(1u, rec.waitFor(2, 200).size());
    apptest::quitApp(10);
    apptest::quitApp(11);
}

// INS_ALL delivers only to instances whose state is non-zero, in instance order. With all three
// idle, nothing arrives. With instances 1 and 3 in states 3 and 4, exactly those two get it.
// INS_ALL_ACK also returns HUX_BROADCASTACK to the sender, with srcid naming the broadcast address
// and the same body.
TEST(App, BroadcastsReachBusyInstancesOnly)
{
    Recorder rec, probe;
    App3 *app = startApp<App3>(12, &rec);
    startApp<App3>(13, &probe);
    const u32 src = MAKEIID(13, 1);

    ASSERT_EQ(0, postFrom(src, MAKEIID(12, INS_ALL), 600));
    EXPECT_TRUE(rec.waitFor(1, 200).empty()) << "all instances idle";

    RecInst::runOn(12, 1, [app](RecInst *) {
        app->insarray[0].NextState(3);
        app->insarray[2].NextState(4);
    });
    ASSERT_EQ(0, postFrom(src, MAKEIID(12, INS_ALL), 601));
    auto got = rec.waitFor(2);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(1, got[0].insId);
    EXPECT_EQ(3, got[1].insId);

    rec.clear();
    ASSERT_EQ(0, postFrom(src, MAKEIID(12, INS_ALL_ACK), 602, {5, 5}));
    EXPECT_EQ(2u, rec.waitFor(2).size());
    auto ack = probe.waitFor(1);
    ASSERT_EQ(1u, ack.size());
    EXPECT_EQ(HUX_BROADCASTACK, ack[0].event);
    EXPECT_EQ(MAKEIID(12, INS_ALL_ACK), ack[0].srcid);
    EXPECT_EQ((std::vector<u8>{5, 5}), ack[0].body);
    apptest::quitApp(12);
    apptest::quitApp(13);
}

// The DAEMON instance receives ordinary posts. A post to instance 9 of a 3-instance app is
// accepted with 0 but never delivered, and it does not count in msgdropped. HuxAppEchoTest returns
// 0 without reaching the recorder, since the count stays at 2 after another 200 ms.
TEST(App, DaemonIllegalInstanceEmptyBodyAndEcho)
{
    Recorder rec;
    App3 *app = startApp<App3>(14, &rec);
    ASSERT_EQ(0, postFrom(kNoInstanceSrc, MAKEIID(14, DAEMON), 700));
    ASSERT_EQ(0, postFrom(kNoInstanceSrc, MAKEIID(14, 9), 701)); // above the instance count
    ASSERT_EQ(0, HuxAppEchoTest(14));
    const u8 body[] = {1};
    // Content with length 0 arrives without content.
    ASSERT_EQ(0, HuxPostMsg(MAKEIID(14, 2), 702, body, 0, 0, kNoInstanceSrc, 0, 1, TYPE_POST, 0));
    auto got = rec.waitFor(2);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(DAEMON, got[0].insId);
    EXPECT_EQ(700, got[0].event);
    EXPECT_EQ(2, got[1].insId);
    EXPECT_EQ(702, got[1].event);
    EXPECT_TRUE(got[1].body.empty());
    EXPECT_EQ(2u, rec.waitFor(3, 200).size());
    EXPECT_EQ(0u, app->msgdropped);
    apptest::quitApp(14);
}

// ---- send / reply ----

struct SendCase
{
    const char *name;
    u16 replyBytes;  // what the responder attaches
    u16 bufBytes;    // the requester's buffer
    u16 timeoutMs;
    int responderMode; // 0 reply, 1 post two messages to the requester first, 2 stall
    // send's return value: 0 when the reply fits, 4 when it exceeds the buffer, 3 on time-out.
    int result;
    // Length reported by send; it is the full reply length even when the buffer was smaller (100
    // against 64).
    u16 realLen;
};

// State shared between the hooks, which run on the application tasks, and the test thread.
// g_sendResult is -1 until a send finishes; g_replyBuf is not atomic and is read only after
// g_sendResult changes.
std::atomic<int> g_sendResult{-1};
std::atomic<int> g_realLen{-1};
std::atomic<int> g_mode{0};
std::atomic<int> g_replyBytes{0};
std::vector<u8> g_replyBuf;

TEST(App, SendWaitsForReplyAndKeepsOtherMessagesInOrder)
{
    Recorder reqRec, rspRec;
    using App1 = CHuxApp<RecInst, 1, CAppNoData, 0>;
    startApp<App1>(20, &reqRec);
    startApp<App1>(21, &rspRec);
    // The requester takes its buffer size and time-out from the two u16 values in the message
    // body. ack holds at least one byte so data() is valid, but a size of 0 passes a null buffer
    // to send.
    RecInst::hook(20) = [](RecInst *self, CMessage *m) {
        if (m->event != 100)
            return;
        const u16 buf = *reinterpret_cast<u16 *>(m->content);
        const u16 timeout = *reinterpret_cast<u16 *>(m->content + 2);
        std::vector<u8> ack(buf ? buf : 1);
        u16 real = 0;
        const u8 req[] = {9, 9};
        const int result = self->send(MAKEIID(21, 1), 200, req, 2, 0, buf ? ack.data() : nullptr, buf, &real, timeout);
        // Copies at most the buffer size: in the too-large case real is 100 and buf is 64, so 64
        // bytes are kept.
        g_replyBuf.assign(ack.begin(), ack.begin() + std::min<size_t>(real, buf));
        g_realLen = real;
        g_sendResult = result; // last: the test reads the others once it sees this
    };
    // Mode 1 posts events 11 and 12 to the requester before replying. Mode 2 waits 400 ms, longer
    // than the 100 ms time-out. The reply bytes are 0, 1, 2, … so their contents can be checked,
    // and a zero-byte reply is never sent.
    RecInst::hook(21) = [](RecInst *self, CMessage *m) {
        if (m->event != 200)
            return;
        if (g_mode == 1)
        {
            self->post(MAKEIID(20, 1), 11);
            self->post(MAKEIID(20, 1), 12);
        }
        if (g_mode == 2)
            HuxTaskDelay(400);
        std::vector<u8> r(g_replyBytes);
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = static_cast<u8>(i);
        if (!r.empty())
            self->reply(r.data(), static_cast<u16>(r.size()));
    };

    // A time-out of 0 in the last case means send waits without limit.
    const SendCase cases[] = {
        {"reply fits", 10, 64, 1000, 0, 0, 10},
        {"reply too large", 100, 64, 1000, 0, 4, 100},
        {"time-out", 10, 64, 100, 2, 3, 0},
        {"no time-out, others queued meanwhile", 5, 64, 0, 1, 0, 5},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        reqRec.clear();
        g_sendResult = -1;
        g_mode = c.responderMode;
        g_replyBytes = c.replyBytes;
        u16 args[2] = {c.bufBytes, c.timeoutMs};
        ASSERT_EQ(0, HuxPostMsg(MAKEIID(20, 1), 100, args, sizeof(args), 0, kNoInstanceSrc, 0, 1, TYPE_POST, 0));
        // Polls for up to 300 × 10 ms = 3 s before judging the result.
        for (int i = 0; i < 300 && g_sendResult == -1; ++i)
            HuxTaskDelay(10);
        EXPECT_EQ(c.result, g_sendResult.load());
        // After a time-out the reported length is not checked.
        if (c.result != 3)
        {
            EXPECT_EQ(c.realLen, g_realLen.load());
        }
        if (c.result == 0)
        {
            ASSERT_EQ(c.replyBytes, g_replyBuf.size());
            for (size_t i = 0; i < g_replyBuf.size(); ++i)
                EXPECT_EQ(static_cast<u8>(i), g_replyBuf[i]);
        }
        // Events 11 and 12 arrive while instance 1 is blocked in send; they must be handled only
        // after the request event 100 finishes, and in the order they were posted.
        if (c.responderMode == 1)
        {
            auto got = reqRec.waitFor(3);
            ASSERT_EQ(3u, got.size());
            EXPECT_EQ(100, got[0].event);
            EXPECT_EQ(11, got[1].event) << "set aside during send, handled afterwards";
            EXPECT_EQ(12, got[2].event);
        }
        if (c.responderMode == 2)
            HuxTaskDelay(500); // the late reply reaches the requester's task and is dropped
    }
    // Hooks are cleared before quitting so they cannot fire for later tests that reuse these
    // numbers.
    RecInst::hook(20) = nullptr;
    RecInst::hook(21) = nullptr;
    apptest::quitApp(20);
    apptest::quitApp(21);
}

// HuxSend from outside any application still receives the reply. A 16-byte buffer returns 0 with
// len 10; a 4-byte buffer returns 4 but still reports len 10, as send does.
TEST(App, HuxSendGetsTheLocalReply)
{
    Recorder rec;
    using App1 = CHuxApp<RecInst, 1, CAppNoData, 0>;
    startApp<App1>(22, &rec);
    RecInst::hook(22) = [](RecInst *self, CMessage *) {
        const u8 r[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        self->reply(r, sizeof(r));
    };
    u8 buf[16] = {};
    u16 len = 0;
    EXPECT_EQ(0, HuxSend(MAKEIID(22, 1), 300, nullptr, 0, 0, kNoInstanceSrc, 0, buf, sizeof(buf), &len, 1000));
    EXPECT_EQ(10, len);
    EXPECT_EQ(10, buf[9]);
    u8 small[4];
    EXPECT_EQ(4, HuxSend(MAKEIID(22, 1), 300, nullptr, 0, 0, kNoInstanceSrc, 0, small, sizeof(small), &len, 1000));
    EXPECT_EQ(10, len);
    RecInst::hook(22) = nullptr;
    apptest::quitApp(22);
}

// Called from the test thread rather than while handling a message, reply returns 1. A null body
// or a zero length also returns 1.
TEST(App, ReplyOutsideAMessageIsRefused)
{
    Recorder rec;
    auto *app = startApp<App3>(23, &rec);
    const u8 r[2] = {1, 2};
    EXPECT_EQ(1, app->insarray[0].reply(r, 2)) << "no current message";
    EXPECT_EQ(1, app->insarray[0].reply(nullptr, 2));
    EXPECT_EQ(1, app->insarray[0].reply(r, 0));
    apptest::quitApp(23);
}

// ---- aliases ----

using AliasApp = CHuxApp<RecInst, 8, CAppNoData, 16>;

// Two or three distinct aliases that share one bucket of an 8-instance table.
std::vector<std::string> sameBucketAliases(size_t n)
{
    std::vector<std::string> out;
    const std::string first = "k0";
    const u32 bucket = platform::detail::aliasHash(first.data(), 2) & 7;
    out.push_back(first);
    for (int i = 1; out.size() < n; ++i)
    {
        std::string a = "k" + std::to_string(i);
        if ((platform::detail::aliasHash(a.data(), static_cast<u8>(a.size())) & 7) == bucket)
            out.push_back(a);
    }
    return out;
}

// SetAlias returns 0 on success, 5 when another instance already holds the alias, and 1 for length
// 0, a null pointer or 17 bytes, so 16 is the longest accepted. GetAlias returns 1 with the
// length, or 0 when there is no alias or the buffer is smaller than the alias (3 < 5).
TEST(App, AliasRulesAndDelivery)
{
    Recorder rec;
    auto *app = startApp<AliasApp>(30, &rec);
    CInstance &i1 = app->insarray[0], &i2 = app->insarray[1];
    struct Case
    {
        CInstance *ins;
        const char *alias;
        u8 len;
        int result;
    } cases[] = {
        {&i1, "alpha", 5, 0},
        {&i2, "alpha", 5, 5},
        {&i2, "beta", 0, 1},
        {&i2, nullptr, 4, 1},
        {&i2, "seventeen-bytes!!", 17, 1},
        {&i2, "beta", 4, 0},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.alias ? c.alias : "(null)");
        EXPECT_EQ(c.result, c.ins->SetAlias(c.alias, c.len));
    }
    char buf[16];
    u8 len = 0;
    EXPECT_EQ(1, i1.GetAlias(buf, sizeof(buf), &len));
    EXPECT_EQ(5, len);
    EXPECT_EQ(0, memcmp(buf, "alpha", 5));
    EXPECT_EQ(0, app->insarray[2].GetAlias(buf, sizeof(buf), &len)) << "no alias";
    EXPECT_EQ(0, i1.GetAlias(buf, 3, &len)) << "buffer too small";

    // Alias posts resolve to the instance inside the given app: "beta" reaches instance 2. An
    // unknown alias is accepted with 0 and dropped. An alias post naming node 5 is refused with 1.
    const u8 body[] = {4, 2};
    ASSERT_EQ(0, HuxPostMsgAlias(reinterpret_cast<const u8 *>("beta"), 4, 30, 800, body, 2, 0, kNoInstanceSrc, 0, 1,
                                 TYPE_POST, 0));
    ASSERT_EQ(0, HuxPostMsgAlias(reinterpret_cast<const u8 *>("gamma"), 5, 30, 801, body, 2, 0, kNoInstanceSrc, 0,
                                 1, TYPE_POST, 0));
    EXPECT_EQ(1, i1.post("beta", 4, 30, 802, body, 2, 5)) << "alias addressing across nodes is refused";
    auto got = rec.waitFor(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(2, got[0].insId);
    EXPECT_EQ(MAKEIID(30, 2), got[0].dstid);
    EXPECT_EQ(1u, rec.waitFor(2, 200).size()) << "unknown alias is dropped";

    // Replacing an alias frees the old one.
    EXPECT_EQ(0, i1.SetAlias("omega", 5));
    EXPECT_EQ(nullptr, app->FindInstByAlias("alpha", 5));
    EXPECT_EQ(&i1, app->FindInstByAlias("omega", 5));
    // Deleting clears the alias length to 0 and removes the name from lookup.
    i1.DeleteAlias();
    EXPECT_EQ(0, i1.GetAliasLen());
    EXPECT_EQ(nullptr, app->FindInstByAlias("omega", 5));
    apptest::quitApp(30);
}

// Three names collide in one bucket and are set on instances 3, 4 and 5; one sits in the bucket
// and two take overflow slots, hence m_dwOverflowUsed of 2 at the end. After the middle and then
// the bucket entry are deleted, the survivor is still found and no overflow slot is counted as
// used.
TEST(App, AliasesSharingABucketSurviveDeletions)
{
    auto *app = startApp<AliasApp>(31, nullptr);
    const auto names = sameBucketAliases(3);
    CInstance *ins[3] = {&app->insarray[2], &app->insarray[3], &app->insarray[4]};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, ins[i]->SetAlias(names[i].data(), static_cast<u8>(names[i].size())));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ins[i], app->FindInstByAlias(names[i].data(), static_cast<u8>(names[i].size())));

    // Delete the middle chain node, then the bucket entry: the rest stays findable.
    ins[1]->DeleteAlias();
    EXPECT_EQ(nullptr, app->FindInstByAlias(names[1].data(), static_cast<u8>(names[1].size())));
    EXPECT_EQ(ins[2], app->FindInstByAlias(names[2].data(), static_cast<u8>(names[2].size())));
    ins[0]->DeleteAlias();
    EXPECT_EQ(ins[2], app->FindInstByAlias(names[2].data(), static_cast<u8>(names[2].size())));
    EXPECT_EQ(0u, app->m_dwOverflowUsed);
    ins[2]->DeleteAlias();
    EXPECT_EQ(nullptr, app->FindInstByAlias(names[2].data(), static_cast<u8>(names[2].size())));
    // The table is whole again: all three fit once more.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, ins[i]->SetAlias(names[i].data(), static_cast<u8>(names[i].size())));
    EXPECT_EQ(2u, app->m_dwOverflowUsed);
    apptest::quitApp(31);
}

// ---- compression, drops, quitting, histories ----

TEST(App, CompressedMessageIsRestoredBeforeDelivery)
{
    Recorder rec;
    startApp<App3>(40, &rec);
    const u32 size0 = sizeof(CMessage) + 10000;
    auto *m = static_cast<CMessage *>(HuxAllocMem(size0));
    m->dstid = MAKEIID(40, 1);
    m->srcid = kNoInstanceSrc;
    m->event = 2007;
    m->length = 10000;
    m->content = reinterpret_cast<u8 *>(m) + sizeof(CMessage);
    u32 size = size0;
    ASSERT_EQ(1, HuxCompressMessagePack(&m, &size));
    ASSERT_EQ(HUX_COMPRESS_MSG, m->event);
    ASSERT_EQ(0, AppMailboxPut(AppTableGet(40), m, 1, 0));
    auto got = rec.waitFor(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(2007, got[0].event);
    EXPECT_EQ(std::vector<u8>(10000, 0), got[0].body);
    apptest::quitApp(40);
}

// With a queue of 2, event 1 keeps the task busy in the hook until release is set. Events 2 and 3
// fill both slots, 4 is refused with 1 and counted, and 5 is still accepted because it was posted
// with a 0 in the drop-when-full position. The recorded order ends with 5, and after quitting,
// posts to app 50 return 1.
TEST(App, FullMailboxDropsDropWhenFullPostsOnly)
{
    Recorder rec;
    auto *app = startApp<App3>(50, &rec, 2);
    // Static so the capture-less hook can read it.
    static std::atomic<bool> release{false};
    RecInst::hook(50) = [](RecInst *, CMessage *m) {
        while (m->event == 1 && !release)
            HuxTaskDelay(5);
    };
    ASSERT_EQ(0, postFrom(kNoInstanceSrc, MAKEIID(50, 1), 1)); // holds the task
    // Waits until event 1 is inside the hook, so the next two posts really queue behind it.
    rec.waitFor(1);
    EXPECT_EQ(0, postFrom(kNoInstanceSrc, MAKEIID(50, 1), 2));
    EXPECT_EQ(0, postFrom(kNoInstanceSrc, MAKEIID(50, 1), 3));
    EXPECT_EQ(1, postFrom(kNoInstanceSrc, MAKEIID(50, 1), 4)) << "third waiting message dropped";
    EXPECT_EQ(1u, app->msgdropped);
    EXPECT_EQ(0, HuxPostMsg(MAKEIID(50, 1), 5, nullptr, 0, 0, kNoInstanceSrc, 0, 0, TYPE_POST, 0));
    release = true;
    auto got = rec.waitFor(4);
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(5, got[3].event);
    EXPECT_GE(app->msgWaitingTop, 3u);
    RecInst::hook(50) = nullptr;
    apptest::quitApp(50);
    EXPECT_EQ(1, postFrom(kNoInstanceSrc, MAKEIID(50, 1), 6)) << "application gone";
}

// After 12 state changes the history has wrapped: slot 0 holds the 11th change (state 110, seq 11)
// and the position is 2. The event history wraps the same way after 61 entries, and after 12
// callback entries the position is 2, with function names cut to 29 characters.
TEST(App, StateAndEventHistories)
{
    App3 app; // never started: histories are plain bookkeeping
    CInstance &ins = app.insarray[0];
    for (u32 s = 1; s <= 12; ++s)
        ins.NextState(s * 10);
    EXPECT_EQ(120u, ins.CurState());
    EXPECT_EQ(110u, ins.LastState());
    EXPECT_EQ(12u, ins.m_dwStateChangeCount);
    EXPECT_EQ(2, ins.m_byStateHistPos);
    EXPECT_EQ(110u, ins.m_atStateHist[0].dwState);
    EXPECT_EQ(11u, ins.m_atStateHist[0].dwSeq);

    for (u16 i = 1; i <= 61; ++i)
        app.InstInfoAdd(1, 0, i, 0);
    EXPECT_EQ(2, app.m_byHistStart);
    EXPECT_EQ(1, app.m_byHistEnd);
    EXPECT_EQ(61, app.m_atEventHist[0].wEventRcv);

    for (u16 i = 0; i < 12; ++i)
    {
        app.CallBackInfoAddStart(i, 1, i, 0, "a-function-name-longer-than-twenty-nine");
        app.CallBackInfoAddEnd(i + 1);
    }
    EXPECT_EQ(2, app.m_byCallBackPos);
    EXPECT_EQ(12u, app.m_dwCallBackCount);
    EXPECT_EQ(29u, strlen(app.m_atCallBackHist[0].szFuncName));
}

} // namespace

namespace
{

// The screen hook appends from the logging side while the test reads, so both go through this
// lock.
std::mutex g_screenLock;
std::string g_screen;

void captureScreen(const char *text, size_t length)
{
    std::lock_guard<std::mutex> g(g_screenLock);
    g_screen.append(text, length);
}

std::string screenText()
{
    // Flushes queued log output into the hook before the text is read.
    platform::logFlush(2000);
    std::lock_guard<std::mutex> g(g_screenLock);
    return g_screen;
}

// Uses app 512, the highest accepted number. It enables state, message and timer traces, drives
// instance 2 through a message, two states and a timer, and then prints the instance, app and
// timer tables. The line "state = 7 , event recv = 900" comes from the event history recorded when
// message 900 arrived in state 7.
TEST(App, DiagnosticPrintsAndTraces)
{
    {
        std::lock_guard<std::mutex> g(g_screenLock);
        g_screen.clear();
    }
    platform::logSetScreenHook(captureScreen);
    Recorder rec;
    startApp<App3>(512, &rec);
    RecInst::runOn(512, 2, [](RecInst *self) { self->NextState(7); });
    HuxSetTrcFlag(512, 0, HUX_TRC_STATE | HUX_TRC_MSG | HUX_TRC_TIMER);
    ASSERT_EQ(0, postFrom(kNoInstanceSrc, MAKEIID(512, 2), 900, {0xA5}));
    rec.waitFor(1);
    RecInst::runOn(512, 2, [](RecInst *self) {
        self->NextState(8, "BUSY");
        EXPECT_EQ(0, self->SetTimer(3, 100000, 0));
        EXPECT_EQ(0, self->KillTimer(3));
    });
    HuxInstShowAll();
    HuxAppShow();
    HuxTimerShow();
    HuxSetTrcFlag(512, 0, 0);
    const std::string out = screenText();
    // The hook is removed before checking, so later output does not keep appending to g_screen.
    platform::logSetScreenHook(nullptr);
    const char *expected[] = {
        "message recved app: TestApp = 512\n",
        "Hux: app 512, ins 2, goto state 'BUSY'\n",
        "app 512, ins 2 set timer 3\n",
        "app 512, ins 2 kill timer 3\n",
        "the app id is :  512\n",
        "application: TestApp\n",
        "App is: 512, instance: 2, instance state: 8\n",
        "print instance[2] state history:\n",
        "index=2, state=8\n",
        "ins = 2 , state = 7 , event recv = 900 event send = 0\n",
        "app 512 : \"TestApp\"\n\tmaxWaiting = 64\n",
        "\tmsgdropped = 0\n",
        "total killed timer",
    };
    for (const char *e : expected)
        EXPECT_NE(std::string::npos, out.find(e)) << "missing: " << e;
    apptest::quitApp(512);
}

} // namespace
