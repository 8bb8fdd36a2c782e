// The NDIS subset the drivers use: one-shot timers and microsecond sleeps.
//
// NDIS_TIMER is our own layout. The client owns its storage (usually inside its own zero-filled
// record); the platform keeps its state elsewhere, keyed by the timer's address, and writes only
// a tag into the record, so a record that was never initialised, or was copied, is recognised.
// The same declarations serve the target build, where only the CE SDK has them.
#pragma once

#include <windows.h>


#ifdef __cplusplus
extern "C" {
#endif

#if !defined(_WIN32)  // the desktop headers have it
typedef BOOLEAN* PBOOLEAN;
#endif

typedef VOID (*PNDIS_TIMER_FUNCTION)(PVOID SystemSpecific1, PVOID FunctionContext, PVOID SystemSpecific2,
                                     PVOID SystemSpecific3);

typedef struct _NDIS_TIMER {
  PVOID Internal;         // the platform's tag for this timer; null until initialised
  ULONG_PTR Reserved[7];  // the platform's; never touched by the client
} NDIS_TIMER, *PNDIS_TIMER;

// Binds the timer to its function and context. Initialising a timer again is allowed: it is left
// not pending, with the new function and context.
VOID NdisInitializeTimer(PNDIS_TIMER Timer, PNDIS_TIMER_FUNCTION TimerFunction, PVOID FunctionContext);

// Arms the timer to run its function once, MillisecondsToDelay from now; arming a pending timer
// replaces its expiry. The function runs on the platform's timer thread.
VOID NdisSetTimer(PNDIS_TIMER Timer, UINT MillisecondsToDelay);

// Disarms the timer. *TimerCancelled is TRUE when it was still pending. Never waits for a call
// of the function that has already started.
VOID NdisCancelTimer(PNDIS_TIMER Timer, PBOOLEAN TimerCancelled);

// Blocks the calling thread for the given time.
VOID NdisMSleep(ULONG MicrosecondsToSleep);

#ifdef __cplusplus
}
#endif

