// What the machine records of its live threads, for tests: the code each one runs and the
// priority it has set (the scheduler records priorities without obeying them). Only threads
// whose handle someone keeps open are found: those of CreateThread whose creator waits for them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kernel/machine.h"

namespace sim::testing {

struct ThreadRecord {
  std::string name;   // the platform's own threads have one; threads of CreateThread have none
  std::string start;  // the start routine, as DescribeCode names it ("KRCLASS.DLL!…"); "" for a body
  int priority = 0;
};

std::vector<ThreadRecord> LiveThreads(Machine& machine);
// The priorities of the live threads whose start routine's description contains `function`.
std::vector<int> PrioritiesOf(Machine& machine, std::string_view function);

}  // namespace sim::testing
