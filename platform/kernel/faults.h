// Fault injection: the machine can make any of its fallible operations fail on purpose.
//
// Fault model. Each kind of operation (allocations, thread creation, event creation, library
// loads, and the services' own kinds) keeps a count of its calls. A rule makes calls of one kind
// fail: the Nth call counted from the moment the rule is set, every call from a call site whose
// description contains a given text (module, function or source file; see callsite.h), or every
// call. A failing call behaves exactly as the platform's call does when it runs out of resources:
// it returns its failure value with the platform's error code, and changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>
#include "locks.h"

namespace sim {

enum class FaultKind {
  kAllocation,
  kThreadCreation,
  kEventCreation,
  kLibraryLoad,
  kRegistry,
  kDeviceActivation,
  kWindowClass,  // registering a window class (RegisterClassW, the common controls' classes)
  kTimer,        // SetTimer
  kWindow,       // creating a window (CreateWindowExW) or a message box (MessageBoxW)
  kCount
};

class Faults {
 public:
  // The nth call of this kind from now on fails (n counts from 1).
  void FailNth(FaultKind kind, uint64_t n);
  // Every call of this kind from a call site whose description contains `site` fails.
  void FailFrom(FaultKind kind, std::string site);
  void FailAll(FaultKind kind);
  void Clear();

  // Counts the call and tells whether it must fail. `site` is the caller's return address.
  bool ShouldFail(FaultKind kind, const void* site);

  uint64_t calls(FaultKind kind) const;
  uint64_t injected(FaultKind kind) const;

 private:
  struct Rules {
    uint64_t calls = 0;
    uint64_t injected = 0;
    uint64_t fail_at = 0;  // the call number that fails; 0 for none
    bool fail_all = false;
    std::vector<std::string> sites;
  };
  mutable Mutex mu_;
  std::array<Rules, static_cast<size_t>(FaultKind::kCount)> rules_ KR_GUARDED_BY(mu_);
};

}  // namespace sim
