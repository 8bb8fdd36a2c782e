// The window system's sounds: MessageBeep. Every beep is recorded with its machine time for
// tests; the front end may play it on the host (the beep hook).
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <vector>

#include "kernel/machine.h"
#include "kernel/locks.h"

namespace sim {

struct Beeped {
  UINT type;  // MessageBeep's argument: 0, MB_ICONEXCLAMATION, ...
  int64_t time_us;
};

class Sounds final : public Service {
 public:
  explicit Sounds(Machine& machine) : machine_(machine) {}
  void Beep(UINT type);
  std::vector<Beeped> beeps();
  void SetBeepHook(std::function<void(UINT)> hook);

 private:
  Machine& machine_;
  Mutex mu_;
  std::vector<Beeped> beeps_ KR_GUARDED_BY(mu_);
  std::function<void(UINT)> hook_ KR_GUARDED_BY(mu_);
};

}  // namespace sim
