// The machine's power log: every SetSystemPowerState request. The machine keeps running; tests
// and the simulator read what was asked for and when.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/machine.h"
#include "locks.h"

namespace sim {

struct PowerRequest {
  std::u16string state_name;  // empty when none was given
  DWORD flags;
  DWORD options;
  int64_t time_us;
  std::string thread_name;
  uint32_t usb_port = 0;  // the device the calling thread worked for (SimThread::usb_port), 0: none
  uint64_t seq = 0;       // the machine's event order (Kernel::NextSequence)
};

class PowerLog final : public Service {
 public:
  explicit PowerLog(Machine&) {}
  void Record(PowerRequest r) {
    std::function<void(const PowerRequest&)> hook;
    {
      MutexLock lk(mu_);
      requests_.push_back(r);
      hook = hook_;
    }
    if (hook) hook(r);
  }
  // Called with every request as it is made, on the calling thread, outside the log's lock (the
  // simulator prints events as they happen).
  void SetRequestHook(std::function<void(const PowerRequest&)> hook) {
    MutexLock lk(mu_);
    hook_ = std::move(hook);
  }
  std::vector<PowerRequest> Requests() const {
    MutexLock lk(mu_);
    return requests_;
  }

 private:
  mutable Mutex mu_;
  std::vector<PowerRequest> requests_ KR_GUARDED_BY(mu_);
  std::function<void(const PowerRequest&)> hook_ KR_GUARDED_BY(mu_);
};

}  // namespace sim
