#include "testing/thread_records.h"

#include <set>

#include "kernel/callsite.h"

namespace sim::testing {

// The kernel finds a thread by a handle of its object. Handle values are multiples of 4, given
// out in rising order and never reused, and a thread's creator keeps its handle open while it
// waits for it (as both drivers do): so the threads behind the handles below the newest one are
// the live threads to look at.
std::vector<ThreadRecord> LiveThreads(Machine& machine) {
  Kernel& k = machine.kernel();
  HANDLE newest = k.CreateEvent(true, false);
  const uintptr_t end = reinterpret_cast<uintptr_t>(newest);
  k.Close(newest);
  std::vector<ThreadRecord> out;
  std::set<const SimThread*> seen;
  for (uintptr_t value = 4; value < end; value += 4) {
    const SimThread* t = k.ThreadFromHandle(reinterpret_cast<HANDLE>(value));
    if (t == nullptr || !seen.insert(t).second) continue;
    out.push_back({t->name, t->start != nullptr ? DescribeCode(reinterpret_cast<const void*>(t->start)) : "",
                   t->priority});
  }
  return out;
}

std::vector<int> PrioritiesOf(Machine& machine, std::string_view function) {
  std::vector<int> out;
  for (const ThreadRecord& t : LiveThreads(machine)) {
    if (t.start.find(function) != std::string::npos) out.push_back(t.priority);
  }
  return out;
}

}  // namespace sim::testing
