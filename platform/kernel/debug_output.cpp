/*
 * Gathers debug text as UTF-8 in one growing string guarded by a mutex, and splits a copy of it
 * into lines on request.
 */
#include "debug_output.h"

#include <cstdio>

#include "text.h"

namespace sim {

void DebugOutput::Write(const std::u16string& text) {
  // Conversion happens before locking to keep the lock short. Echoing under the lock keeps stderr
  // in the same order as text_.
  std::string utf8 = ToUtf8(text);
  std::lock_guard lk(mu_);
  text_ += utf8;
  if (echo_) std::fputs(utf8.c_str(), stderr);
}

std::string DebugOutput::Text() const {
  std::lock_guard lk(mu_);
  return text_;
}

std::vector<std::string> DebugOutput::Lines() const {
  // Text takes the lock itself, so this function must not hold it: std::mutex is not recursive.
  std::string all = Text();
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\r\nb\n" gives "a" and "b"; the final newline adds no empty line, but blank lines in between
  // are kept.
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
