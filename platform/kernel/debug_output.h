// The kernel's debug port: what OutputDebugStringW and NKDbgPrintfW write, kept per machine.
//
// Lines: a driver often writes one line in pieces (KRCLASS writes "ERROR: setup line 739: " and
// then the message with its "\r\n"), and threads write at once. So the text of each thread is
// gathered until its line break, and only then is the line handed to the line hook, with the
// thread that wrote it: pieces of two threads never mix. A piece without a line break waits for
// the rest of its line (and is never handed on if the rest never comes).
#pragma once

#include <windows.h>

#include "locks.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// One line of the debug output, as the line hook gets it.
struct DebugLine {
  std::string text;      // UTF-8, without its line break ("\n" or "\r\n")
  DWORD thread_id = 0;   // the simulated thread that wrote it; 0 for a host thread of the machine's
  std::string thread;    // who that thread is (Kernel::ThreadOwner): "KRCLASS.DLL", "shell"; empty if unknown
  uint32_t usb_port = 0; // the device whose work the thread was doing (SimThread::usb_port), 0 for none
};

class DebugOutput {
 public:
  explicit DebugOutput(bool echo) : echo_(echo) {}
  void Write(const std::u16string& text);
  // Everything written so far, as UTF-8.
  std::string Text() const;
  // The text split into lines at "\n" (a trailing "\r" is dropped).
  std::vector<std::string> Lines() const;
  void set_echo(bool echo) { echo_ = echo; }
  // Called with every line as its line break is written, on the thread that wrote it, outside the
  // port's lock; null for none.
  void SetLineHook(std::function<void(const DebugLine&)> hook);

 private:
  mutable Mutex mu_;
  std::string text_ KR_GUARDED_BY(mu_);
  bool echo_;
  std::function<void(const DebugLine&)> line_hook_ KR_GUARDED_BY(mu_);
  std::map<DWORD, std::string> partial_ KR_GUARDED_BY(mu_);  // a line each thread has begun, with a hook
};

}  // namespace sim
