#include "stdin_lines.h"

#include <poll.h>
#include <unistd.h>

namespace krsim {

namespace {
constexpr int kPollMs = 100;        // how often the reader looks at stop_
constexpr size_t kMaxLineBytes = 1 << 16;  // a longer line is cut there: what comes of it is an error
}  // namespace

StdinLines::~StdinLines() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

bool StdinLines::Next(std::string* line) {
  if (!reader_.joinable()) reader_ = std::thread([this] { Read(); });
  sim::MutexLock lk(mu_);
  if (lines_.empty()) return false;
  *line = std::move(lines_.front());
  lines_.pop_front();
  return true;
}

void StdinLines::Read() {
  char buffer[4096];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, kPollMs);
    if (ready < 0) return;
    if (ready == 0) continue;
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return;  // the end of the input, or it cannot be read: nothing more comes
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        if (partial_.size() < kMaxLineBytes) partial_ += buffer[i];
        continue;
      }
      if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
      sim::MutexLock lk(mu_);
      lines_.push_back(std::move(partial_));
      partial_.clear();
    }
  }
}

}  // namespace krsim
