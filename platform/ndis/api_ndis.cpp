// The NDIS functions over the running machine's timer service and clock.
#include <ndis.h>

#include "kernel/machine.h"
#include "ndis/ndis_timers.h"

namespace {

// Thin C entry points that look up the current machine on each call and pass timer work to its
// NdisTimers service, while NdisMSleep goes to the kernel instead.
sim::NdisTimers& Timers() { return sim::Machine::Current().Get<sim::NdisTimers>(); }

}  // namespace

extern "C" {

VOID NdisInitializeTimer(PNDIS_TIMER Timer, PNDIS_TIMER_FUNCTION TimerFunction, PVOID FunctionContext) {
  Timers().Initialize(Timer, TimerFunction, FunctionContext);
}

VOID NdisSetTimer(PNDIS_TIMER Timer, UINT MillisecondsToDelay) { Timers().Set(Timer, MillisecondsToDelay); }

VOID NdisCancelTimer(PNDIS_TIMER Timer, PBOOLEAN TimerCancelled) {
  bool cancelled = Timers().Cancel(Timer);
  // Cancelling happens first, so a caller that passes null for the result still disarms the timer.
  if (TimerCancelled != nullptr) *TimerCancelled = cancelled ? TRUE : FALSE;
}

VOID NdisMSleep(ULONG MicrosecondsToSleep) { sim::Machine::Current().kernel().SleepUs(MicrosecondsToSleep); }

}  // extern "C"
