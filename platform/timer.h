#pragma once
// Timers: relative timers in a five-level wheel of 100 ms steps (timer_wheel.h) and
// absolute timers in a list sorted by due time. One pool per process, driven by the
// timer task. Expiry is a TYPE_TIMER message to the owning instance: event = timer
// number, 4-byte body = the parameter (host order). Instances use CInstance::SetTimer,
// SetAbsTimer, KillTimer and KillAbsTimer (instance.h).

#include "hux_api.h"
#include "hux_types.h"

extern "C" {

// Starts a relative timer for any instance without entering it into that instance's
// timer list (so KillTimer cannot find it). Returns the timer record, or null when no
// block is available or the platform is not initialised.
HUX_API void* SetTimerEx(u16 wAppId, u16 wInsId, u16 wTimerId, u32 dwMs, u32 dwParam);

// Sets the wheel's current step to now and starts the timer task ("TimerTask",
// 20,480-byte stack, time-critical band). Called by HuxInit after the dispatch pool and
// the loopback pair. 1 on success, 0 when the task cannot be started.
HUX_API int TimerSysInit();

// Body of the timer task: processes the wheel, every 300th pass the absolute list, and
// sleeps 3 ms, until the platform's quit flag is set; then frees every pending timer.
HUX_API void *TimerTask(void *pParam);

// Prints the pool summary / the summary and every listed timer, to the screen.
HUX_API void HuxTimerShow();
HUX_API void TimerShowAll();

}  // extern "C"

// ---- start-up and shutdown (HuxInit / HuxQuit), internal ----

// HuxInit step 5: makes the timer-record stack (mark 0xAEEFAEEF) and the instance
// timer-info stack (mark 0xDEEFDEEF). 1 on success; 0 with nothing left made.
int TimerStacksCreate();
// HuxQuit steps 12 and 14: destroy the stacks. 1 when clean, 0 when blocks were still
// out (the caller prints its "destroy failed ,still continue" line). Null-safe.
int TimerRecordStackDestroy();
int TimerInfoStackDestroy();

// Counters of the pool (tests and diagnostics).
struct TTimerPoolStats
{
    u32 dwActive;
    u32 dwReorder; // re-queued after a failed post
    u32 dwTtl;     // dropped after 100 failed posts
    u32 dwKilled;
};
void TimerPoolStatsGet(TTimerPoolStats *ptStats);
