// The kernel's debug port: what OutputDebugStringW and NKDbgPrintfW write, kept per machine.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace sim {

class DebugOutput {
 public:
  explicit DebugOutput(bool echo) : echo_(echo) {}
  void Write(const std::u16string& text);
  // Everything written so far, as UTF-8.
  std::string Text() const;
  // The text split into lines at "\n" (a trailing "\r" is dropped).
  std::vector<std::string> Lines() const;
  void set_echo(bool echo) { echo_ = echo; }

 private:
  mutable std::mutex mu_;
  std::string text_;
  bool echo_;
};

}  // namespace sim
