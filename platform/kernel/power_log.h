// The machine's power log: every SetSystemPowerState request. The machine keeps running; tests
// and the simulator read what was asked for and when.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "kernel/machine.h"

namespace sim {

struct PowerRequest {
  std::u16string state_name;  // empty when none was given
  DWORD flags;
  DWORD options;
  int64_t time_us;
  std::string thread_name;
};

class PowerLog final : public Service {
 public:
  explicit PowerLog(Machine&) {}
  void Record(PowerRequest r) {
    std::lock_guard lk(mu_);
    requests_.push_back(std::move(r));
  }
  std::vector<PowerRequest> Requests() const {
    std::lock_guard lk(mu_);
    return requests_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<PowerRequest> requests_;
};

}  // namespace sim
