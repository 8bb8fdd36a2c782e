#include <pm.h>

#include "kernel/power_log.h"

extern "C" DWORD WINAPI SetSystemPowerState(LPCWSTR pwsSystemState, DWORD StateFlags, DWORD Options) {
  sim::Machine& m = sim::Machine::Current();
  m.Get<sim::PowerLog>().Record(sim::PowerRequest{pwsSystemState ? pwsSystemState : u"", StateFlags, Options,
                                                  m.kernel().NowUs(), sim::Kernel::Self().name});
  return ERROR_SUCCESS;
}
