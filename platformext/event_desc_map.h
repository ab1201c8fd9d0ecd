#pragma once
// CEventDescMap: a locked two-way registry between names and 16-bit numbers (event
// names, log level names). The name-to-number side is the map itself; the number-to-name
// side is a second table. Both start with 78 buckets; every call holds the map's lock
// for its whole duration, so any thread may use it.
#include <string>

#include "hux_api.h"
#include "hux_types.h"
#include "xlock.h"
#include "xmap.h"

class HUX_API CEventDescMap : public CStrMap<unsigned short>
{
public:
    CEventDescMap();
    ~CEventDescMap() override;
    CEventDescMap(const CEventDescMap &) = delete;
    CEventDescMap &operator=(const CEventDescMap &) = delete;

    // Enters name <-> number. A number that already has a name keeps it: the duplicate
    // line is printed to the screen and false returned.
    bool AddDesc(const char *szName, u16 wId);
    // The number of a name; 0 when unknown.
    u16 GetIdByName(const char *szName);
    // The name of a number; empty when unknown.
    std::string GetNameById(u16 wId);

private:
    CXMap<unsigned short, std::string> m_cIdToName;
    CXSemLock m_cLock;
};
