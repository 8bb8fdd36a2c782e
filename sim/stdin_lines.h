// The lines a person types on standard input while the interactive mode's window is up (its
// monitor, as QEMU's): read on a host thread of their own, so that a read that waits holds up
// no simulated thread, and handed over a line at a time.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/locks.h"

namespace krsim {

class StdinLines {
 public:
  explicit StdinLines(int fd = 0) : fd_(fd) {}
  ~StdinLines();  // stops reading (a read in progress ends within a tenth of a second)
  StdinLines(const StdinLines&) = delete;
  StdinLines& operator=(const StdinLines&) = delete;

  // The next whole line typed, without its line break; false when none is waiting. The first call
  // starts the reading.
  bool Next(std::string* line);

 private:
  void Read();

  const int fd_;
  std::atomic<bool> stop_{false};
  sim::Mutex mu_;
  std::deque<std::string> lines_ KR_GUARDED_BY(mu_);
  std::string partial_;            // the reader's own
  std::thread reader_;
};

}  // namespace krsim
