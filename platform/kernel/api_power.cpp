/*
 * Logs each request for a system power state with its time, calling thread, USB port and sequence
 * number, and always reports success.
 */
#include <pm.h>

#include "kernel/power_log.h"

extern "C" DWORD WINAPI SetSystemPowerState(LPCWSTR pwsSystemState, DWORD StateFlags, DWORD Options) {
  sim::Machine& m = sim::Machine::Current();
  sim::SimThread& self = sim::Kernel::Self();
  // A null state name is logged as an empty string.
  m.Get<sim::PowerLog>().Record(sim::PowerRequest{pwsSystemState ? pwsSystemState : u"", StateFlags, Options,
                                                  m.kernel().NowUs(), self.name, self.usb_port,
                                                  m.kernel().NextSequence()});
  return ERROR_SUCCESS;
}
