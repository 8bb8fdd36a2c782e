/*
 * Keeps everything written as one UTF-8 text and, while a line hook is set, also gathers each
 * thread's unfinished line in a buffer of its own. Lines() splits the stored text afresh, so it
 * works without a hook.
 */
#include "debug_output.h"

#include <cstdio>

#include "kernel.h"
#include "text.h"

namespace sim {

void DebugOutput::Write(const std::u16string& text) {
  std::string utf8 = ToUtf8(text);
  std::vector<std::string> complete;
  std::function<void(const DebugLine&)> hook;
  const SimThread* self = Kernel::CurrentThread();
  const DWORD id = self != nullptr ? self->id : 0;
  {
    MutexLock lk(mu_);
    text_ += utf8;
    if (echo_) std::fputs(utf8.c_str(), stderr);
    if (!line_hook_) return;
    // Copied under the lock so that the calls below can run after it is released, even if another
    // thread replaces the hook meanwhile.
    hook = line_hook_;
    std::string& line = partial_[id];
    for (char c : utf8) {
      if (c != '\n') {
        line += c;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      complete.push_back(std::move(line));
      line.clear();
    }
    if (line.empty()) partial_.erase(id);
  }
  for (std::string& line : complete) {
    DebugLine d{std::move(line), id, self != nullptr ? Kernel::ThreadOwner(*self) : "", self != nullptr ? self->usb_port : 0};
    hook(d);
  }
}

void DebugOutput::SetLineHook(std::function<void(const DebugLine&)> hook) {
  MutexLock lk(mu_);
  line_hook_ = std::move(hook);
  // Half-lines gathered for the previous hook are dropped, so the new one gets only text written
  // after this point.
  partial_.clear();
}

std::string DebugOutput::Text() const {
  MutexLock lk(mu_);
  return text_;
}

std::vector<std::string> DebugOutput::Lines() const {
  std::string all = Text();
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\nb" gives "a" and "b"; "a\n" gives just "a", because start then equals the size and the
  // loop ends.
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace sim
