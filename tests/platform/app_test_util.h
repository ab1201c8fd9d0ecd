#pragma once
// Shared helpers of the application and timer tests: a platform brought up once per
// test program, and instances that record what they receive.

#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "hux.h"
#include "app_table.h"
#include "hux_init.h"

namespace apptest
{

// Telnet ports of the test programs (inside this area's port range 20600-20999).
constexpr u16 kTelnetPortApp = 20601;
constexpr u16 kTelnetPortTimer = 20602;

class PlatformEnv : public ::testing::Environment
{
public:
    explicit PlatformEnv(u16 telnetPort) : m_port(telnetPort) {}
    void SetUp() override { ASSERT_EQ(1, HuxInit(0, m_port, nullptr, 16, 256)); }
    void TearDown() override { HuxQuit(); }

private:
    u16 m_port;
};

struct Received
{
    u16 insId;
    u16 event;
    u16 type;
    u32 srcid;
    u32 dstid;
    std::vector<u8> body;
    std::chrono::steady_clock::time_point at;
};

// What instances of a test application received, in order.
class Recorder
{
public:
    void add(const CInstance *ins, const CMessage *m)
    {
        Received r{ins->GetInsID(), m->event, m->type, m->srcid, m->dstid, {}, std::chrono::steady_clock::now()};
        if (m->length && m->content)
            r.body.assign(m->content, m->content + m->length);
        std::lock_guard<std::mutex> g(m_lock);
        m_items.push_back(std::move(r));
        m_cv.notify_all();
    }
    // Waits until at least n items are there (or the time-out); returns a copy.
    std::vector<Received> waitFor(size_t n, int timeoutMs = 3000)
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_items.size() >= n; });
        return m_items;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_items.clear();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Received> m_items;
};

// An instance that records every message and then runs an optional hook on its task.
class RecInst : public CInstance
{
public:
    static Recorder *&recorderFor(u16 appId)
    {
        static Recorder *table[MAX_APP_NUM + 1] = {};
        return table[appId];
    }
    static std::function<void(RecInst *, CMessage *)> &hook(u16 appId)
    {
        static std::function<void(RecInst *, CMessage *)> table[MAX_APP_NUM + 1];
        return table[appId];
    }

    void InstanceEntry(CMessage *pMsg) override { handle(pMsg); }
    void DaemonInstanceEntry(CMessage *pMsg, CApp *) override { handle(pMsg); }

private:
    void handle(CMessage *pMsg)
    {
        if (pMsg->event == kRunEvent)
        {
            runSlot()(this);
            std::lock_guard<std::mutex> g(runLock());
            runDone() = true;
            runCv().notify_all();
            return;
        }
        // Copied before recording: a test that saw the record may replace the hook.
        auto h = hook(GetAppID());
        if (Recorder *r = recorderFor(GetAppID()))
            r->add(this, pMsg);
        if (h)
            h(this, pMsg);
    }

public:
    // Runs fn on the instance's own task (state changes belong to the task) and waits.
    static constexpr u16 kRunEvent = 64999;
    static void runOn(u16 appId, u16 insId, std::function<void(RecInst *)> fn)
    {
        {
            std::lock_guard<std::mutex> g(runLock());
            runSlot() = std::move(fn);
            runDone() = false;
        }
        HuxPostMsg(MAKEIID(appId, insId), kRunEvent, nullptr, 0, 0, MAKEIID(0, INS_BY_ALIAS), 0, 0, TYPE_POST, 0);
        std::unique_lock<std::mutex> g(runLock());
        runCv().wait_for(g, std::chrono::seconds(5), [] { return runDone(); });
    }

private:
    static std::function<void(RecInst *)> &runSlot()
    {
        static std::function<void(RecInst *)> f;
        return f;
    }
    static std::mutex &runLock()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable &runCv()
    {
        static std::condition_variable cv;
        return cv;
    }
    static bool &runDone()
    {
        static bool done = false;
        return done;
    }
};

// A new application object that lives until the program ends: its task may still be
// leaving QuitApp when a test moves on, so the object goes only after HuxQuit.
template <class App> App *newApp()
{
    static std::vector<std::unique_ptr<CApp>> keep;
    keep.push_back(std::make_unique<App>());
    return static_cast<App *>(keep.back().get());
}

// Waits until app's table slot is empty (its task handled HUX_QUIT).
inline bool waitAppGone(u16 appId, int timeoutMs = 3000)
{
    for (int i = 0; i < timeoutMs / 10; ++i)
    {
        if (!AppTableGet(appId))
            return true;
        HuxTaskDelay(10);
    }
    return false;
}

inline void quitApp(u16 appId)
{
    HuxPost(MAKEIID(appId, 0), HUX_QUIT, nullptr, 0, 0, MAKEIID(0, INS_BY_ALIAS), 0, 2000);
    waitAppGone(appId);
}

} // namespace apptest
