// Every message box the machine showed: its caption, text, owner and type, when it came and
// went, and the button that closed it. Tests read the log; the simulator reports it as events
// through the hook, which is called (outside the log's lock) when a box is shown and when it
// closes. A machine that keeps no logs (MachineOptions::keep_logs) keeps only the boxes that are
// still shown.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/machine.h"
#include "kernel/locks.h"

namespace sim {

struct MessageBoxRecord {
  HWND box = nullptr;
  HWND owner = nullptr;  // the top-level window that owns it, null for none
  std::u16string caption;
  std::u16string text;
  UINT type = 0;              // MessageBoxW's uType
  DWORD thread_id = 0;        // the thread whose MessageBoxW call it is
  int64_t shown_us = 0;
  int64_t closed_us = -1;     // -1 while it is shown
  int result = 0;             // IDOK, IDCANCEL, ... once closed
  bool open() const { return closed_us < 0; }
};

class MessageBoxLog final : public Service {
 public:
  explicit MessageBoxLog(Machine& machine) : machine_(machine) {}

  void Shown(const MessageBoxRecord& record);
  void Closed(HWND box, int result);
  std::vector<MessageBoxRecord> records() const;
  // The newest box that is still shown.
  std::optional<MessageBoxRecord> open() const;
  void SetHook(std::function<void(const MessageBoxRecord&)> hook);

 private:
  Machine& machine_;
  mutable Mutex mu_;
  std::vector<MessageBoxRecord> records_ KR_GUARDED_BY(mu_);
  std::function<void(const MessageBoxRecord&)> hook_ KR_GUARDED_BY(mu_);
};

}  // namespace sim
