#pragma once
// Debug commands of the task extension, typed in the telnet shell (which finds them by
// name with dlsym). Commands that need an instance's tables post an inner event to the
// instance (or its application's daemon) with HuxPost (source id 0xFFFB, node 0); the
// instance answers on its own task and prints to the screen. Their result is HuxPost's:
// 0 when queued.
//
// Every command except a, u, d and the four log-file limit setters first records its
// name in the command history (at most 50 entries; the history starts empty).

#include "hux_api.h"
#include "hux_types.h"

extern "C" {

HUX_API int HuxPrintTask(u16 wAppId, u16 wInstId, const char* szTaskType);
HUX_API int HuxPrintPollTask(u16 wAppId, u16 wInstId, const char* szTaskType);
HUX_API int HuxPrintOneTask(u32 dwTaskNO, u16 wAppId, u16 wInstId);
HUX_API int HuxKillTask(u32 dwTaskNO, u16 wAppId, u16 wInstId);
HUX_API int HuxInstState(u16 wAppId);

// Trace filters of the extended log (screen only; the files keep every line).
HUX_API int HuxTraceInst(u16 wInstId, u16 wAppId);
HUX_API int HuxTraceTask(u32 dwTaskNO);
HUX_API int HuxTraceNextTask();

HUX_API int HuxExtHelp();
HUX_API int huxexthelp();
HUX_API int HuxExtVer();
HUX_API int huxextver();

// Command history: a prints every entry, u shows the entry at the cursor and moves back,
// d moves forward and shows the entry.
HUX_API int a();
HUX_API int u();
HUX_API int d();

// Records a command name in the history (the commands call it themselves).
HUX_API void HuxExtCmdRecord(const char* szCmd);

}  // extern "C"
