/*
 * Keeps names and 16-bit numbers paired in two maps under one lock. AddDesc writes both sides and
 * refuses a number that already has a name; each lookup reads one side and answers 0 or an empty
 * string when absent.
 */
#include "event_desc_map.h"

#include "log.h"

CEventDescMap::CEventDescMap() = default;

CEventDescMap::~CEventDescMap() = default;

bool CEventDescMap::AddDesc(const char *szName, u16 wId)
{
    if (szName == nullptr)
    {
        return false;
    }
    CXAutoLock lock(m_cLock);
    std::string strOld;
    // Only the number is checked, so a name added again under a new number overwrites that name's
    // number.
    if (m_cIdToName.Find(wId, strOld))
    {
        HuxPrintf(1, 0, "已经有重名的消息[%s--%d]添加到CEventDescMap中了!!!消息[%s--%d]添加失败\n", strOld.c_str(),
                  static_cast<int>(wId), szName, static_cast<int>(wId));
        return false;
    }
    (*this)[szName] = wId;
    m_cIdToName[wId] = szName;
    return true;
}

u16 CEventDescMap::GetIdByName(const char *szName)
{
    if (szName == nullptr)
    {
        return 0;
    }
    CXAutoLock lock(m_cLock);
    unsigned short wId = 0;
    return Find(szName, wId) ? wId : 0;
}

std::string CEventDescMap::GetNameById(u16 wId)
{
    CXAutoLock lock(m_cLock);
    std::string strName;
    m_cIdToName.Find(wId, strName);
    return strName;
}
