#pragma once
// CTaskTimerManager: maps (task number, user timer event) onto the platform timer numbers
// 50500 to 54999 ("inner timer ids") of one instance. Setting a task timer takes an id
// (or reuses the one already mapped to the pair), the expiry gives it back, so task
// timers fire once. Runs on the owning application's task; no lock.

#include "hux_api.h"
#include "hux_types.h"
#include "xmap.h"

#define HUX_EXT_TASK_TIMER_FIRST 50500
#define HUX_EXT_TASK_TIMER_LAST 54999
#define HUX_EXT_INVALID_TIMER_ID 0xFFFF

class HUX_API CTaskTimerManager
{
public:
    CTaskTimerManager();

    // Inner id for the pair: the existing one (with the overwrite warning) or a free one;
    // 0xFFFF when all 4,500 ids are in use.
    u16 GenTaskTimerID(const TTaskTimerInfo& tInfo);
    // Frees the id and returns the user event it stood for; 0xFFFF when unknown.
    u16 RevokeTaskTimerID(u16 wInnerId);
    // Inner id of the pair; 0xFFFF when absent.
    u16 FindInnerTimerID(const TTaskTimerInfo& tInfo);
    // Owner task and user event of an inner id; false when absent.
    bool FindTimerInfo(u16 wInnerId, TTaskTimerInfo& tInfo);
    // "  事务定时器列表: " and one line per mapped id.
    void PrintTimerList();

    u32 InUseCount() const { return static_cast<u32>(m_cInUse.GetSize()); }
    u32 MappedCount() const { return static_cast<u32>(m_cIdToInfo.GetSize()); }

private:
    u16 m_wCursor = HUX_EXT_TASK_TIMER_FIRST;
    CXSet<unsigned short> m_cInUse;
    u16 m_wFirstId = HUX_EXT_TASK_TIMER_FIRST;
    u16 m_wLastId = HUX_EXT_TASK_TIMER_LAST;
    CXMap<unsigned short, TTaskTimerInfo> m_cIdToInfo;
    CXMap<TTaskTimerInfo, unsigned short> m_cInfoToId;
};
