// The window system's sounds: MessageBeep. Every beep is recorded with its machine time for
// tests; the front end may play it on the host (the beep hook), and the simulator hears each as
// it happens (the listener), as an event.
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
  uint64_t seq = 0;  // the machine's event order (Kernel::NextSequence)
};

class Sounds final : public Service {
 public:
  explicit Sounds(Machine& machine) : machine_(machine) {}
  void Beep(UINT type);
  std::vector<Beeped> beeps();
  void SetBeepHook(std::function<void(UINT)> hook);
  // Called with every beep on the thread that beeped, outside the service's lock; null for none.
  void SetListener(std::function<void(const Beeped&)> listener);

 private:
  Machine& machine_;
  Mutex mu_;
  std::vector<Beeped> beeps_ KR_GUARDED_BY(mu_);
  std::function<void(UINT)> hook_ KR_GUARDED_BY(mu_);
  std::function<void(const Beeped&)> listener_ KR_GUARDED_BY(mu_);
};

}  // namespace sim
