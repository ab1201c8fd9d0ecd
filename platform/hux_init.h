#pragma once
// Start-up and shutdown of the whole platform. HuxInit brings up, in a fixed order, the
// memory pools, the log task, the dispatch task, the loopback wake-up pair, the timer
// task, the telnet daemon, the post daemon and the node manager; HuxQuit takes them
// down. HuxInit, HuxQuit, IsHuxInitd and HuxSend exclude one another through one lock.

#include "hux_api.h"
#include "hux_types.h"

extern "C" {

// Brings the platform up: telnet window flag, telnet port, module name (null: empty, at
// most 256 characters), node count and dispatch queue size (each 1 to 10,240).
// 1 when the platform is up; 0 with the failure's line otherwise (a second call while up
// also gives 0). After HuxQuit it may be called again.
HUX_API BOOL32 HuxInit(int bTelnetWin, u16 wTelnetPort, const char* szModuleName, u32 dwNodeNum,
                       u32 dwDispatchQueSize);
// Takes the platform down; nothing when it is not up. Must not be called from a platform
// task (it waits for them).
HUX_API void HuxQuit(void);
// The initialised flag, read under the init lock.
HUX_API BOOL32 IsHuxInitd(void);

}  // extern "C"

// ---- internal ----

// The init lock (also HuxSend's send lock).
void HuxInitLockTake();
void HuxInitLockGive();
// The initialised flag without the lock (for the log's "not initialised" test).
int HuxIsInitdNoLock();
// The module name given to HuxInit ("" when none).
const char* HuxModuleName();
