#include "testing/thread_records.h"

#include "kernel/callsite.h"

namespace sim {

// The kernel's door for tests (kernel.h declares it a friend).
struct KernelAccess {
  static std::vector<testing::ThreadRecord> LiveThreads(Kernel& k) {
    std::vector<testing::ThreadRecord> out;
    std::lock_guard lk(k.mu_);
    for (const auto& t : k.threads_) {
      if (t->state == SimThread::State::kFinished) continue;
      out.push_back({t->name, t->start != nullptr ? DescribeCode(reinterpret_cast<const void*>(t->start)) : "",
                     t->priority});
    }
    return out;
  }
};

namespace testing {

std::vector<ThreadRecord> LiveThreads(Machine& machine) { return KernelAccess::LiveThreads(machine.kernel()); }

std::vector<int> PrioritiesOf(Machine& machine, std::string_view function) {
  std::vector<int> out;
  for (const ThreadRecord& t : LiveThreads(machine)) {
    if (t.start.find(function) != std::string::npos) out.push_back(t.priority);
  }
  return out;
}

}  // namespace testing
}  // namespace sim
