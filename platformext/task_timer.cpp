/*
 * Hands out inner timer ids from m_wFirstId to m_wLastId for (task, user timer) pairs, and keeps
 * three tables in step: m_cInUse holds the taken ids, m_cIdToInfo maps an id to its pair, and
 * m_cInfoToId maps a pair back to its id. GenTaskTimerID fills all three tables and
 * RevokeTaskTimerID empties them again. The two Find methods each read one direction, and
 * PrintTimerList walks the id-to-pair table.
 */
#include "task_timer.h"

#include "ext_log.h"
#include "ext_log_detail.h"

#define TT_LOG(lev, ...) CXMemFunLog(__FILE__, __LINE__, "", __FUNCTION__).ExtModLog(HUXEXT_LOG_MOD, lev, __VA_ARGS__)

CTaskTimerManager::CTaskTimerManager() = default;

u16 CTaskTimerManager::GenTaskTimerID(const TTaskTimerInfo& tInfo)
{
    unsigned short wExisting = 0;
    // A pair that is already mapped gets its old id back with a warning, so setting the same timer
    // twice uses only one id.
    if (m_cInfoToId.Find(tInfo, wExisting))
    {
        TT_LOG(WARNING_LEV, "Task[%lu]-UserTimerID[%s-%u],InnerTimerID[%u]已经存在，覆盖之前的定时器\n",
               static_cast<unsigned long>(tInfo.dwTaskNo), platformext::detail::eventName(tInfo.wUserTimerId),
               tInfo.wUserTimerId, wExisting);
        return wExisting;
    }
    // This is the number of probes, one per id in the range: 54999 - 50500 + 1 = 4500. Each id is
    // therefore tried once before the search gives up.
    const u32 dwRange = static_cast<u32>(m_wLastId - m_wFirstId) + 1;
    u16 wFound = HUX_EXT_INVALID_TIMER_ID;
    for (u32 i = 0; i < dwRange; ++i)
    {
        const u16 wId = m_wCursor;
        // The cursor moves on from each id it tries and wraps from m_wLastId to m_wFirstId, so a
        // freed id is handed out again only once the cursor comes back round to it.
        m_wCursor = m_wCursor >= m_wLastId ? m_wFirstId : static_cast<u16>(m_wCursor + 1);
        if (!m_cInUse.Exist(wId))
        {
            wFound = wId;
            break;
        }
    }
    if (wFound == HUX_EXT_INVALID_TIMER_ID)
    {
        TT_LOG(ERROR_LEV, "分配内部TIME_ID失败\n");
        return HUX_EXT_INVALID_TIMER_ID;
    }
    // All three tables are written together, so every taken id has exactly one pair and that pair
    // has exactly this id.
    m_cInUse.Insert(wFound);
    m_cIdToInfo[wFound] = tInfo;
    m_cInfoToId[tInfo] = wFound;
    return wFound;
}

u16 CTaskTimerManager::RevokeTaskTimerID(u16 wInnerId)
{
    // Ids outside the range are never placed in m_cInUse, so no erase is needed for them; their
    // mapping is still looked up below.
    if (wInnerId >= m_wFirstId && wInnerId <= m_wLastId)
    {
        m_cInUse.Erase(wInnerId);
    }
    TTaskTimerInfo tInfo;
    if (!m_cIdToInfo.Find(wInnerId, tInfo))
    {
        TT_LOG(ERROR_LEV, "InnerTimerID[%u]不存在对应的UserTimerID\n", wInnerId);
        return HUX_EXT_INVALID_TIMER_ID;
    }
    m_cIdToInfo.Erase(wInnerId);
    // Both directions are removed, so FindInnerTimerID no longer finds the pair and a later
    // GenTaskTimerID takes a new id for it.
    m_cInfoToId.Erase(tInfo);
    return tInfo.wUserTimerId;
}

u16 CTaskTimerManager::FindInnerTimerID(const TTaskTimerInfo& tInfo)
{
    unsigned short wId = 0;
    return m_cInfoToId.Find(tInfo, wId) ? wId : static_cast<u16>(HUX_EXT_INVALID_TIMER_ID);
}

bool CTaskTimerManager::FindTimerInfo(u16 wInnerId, TTaskTimerInfo& tInfo)
{
    return m_cIdToInfo.Find(wInnerId, tInfo);
}

void CTaskTimerManager::PrintTimerList()
{
    platformext::detail::screenPrintf("  事务定时器列表: \n");
    XPOSITION pos = XPOS_BEGIN;
    unsigned short wId = 0;
    TTaskTimerInfo tInfo;
    unsigned long n = 0;
    // Entries come out in hash-bucket order, not in id order; n numbers the printed lines starting
    // from 1.
    while (m_cIdToInfo.GetNext(pos, wId, tInfo))
    {
        ++n;
        platformext::detail::screenPrintf("    [%lu.]Task[%lu]-UserTimerID[%s-%u],InnerTimerID[%u] \n", n,
                                          static_cast<unsigned long>(tInfo.dwTaskNo),
                                          platformext::detail::eventName(tInfo.wUserTimerId), tInfo.wUserTimerId,
                                          wId);
    }
}
