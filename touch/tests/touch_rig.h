// A machine booted from config/platform.reg with the control device KRM1: up, a window that
// receives the touch driver's announcements, and readers for what the driver produced.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ceddk/speaker.h"
#include "gwes/input_log.h"
#include "kernel/machine.h"
#include "touch_settings.h"

namespace touchtest {

struct Announcement {
  UINT message;
  DWORD wparam;
  DWORD lparam;
  bool operator==(const Announcement&) const = default;
};

class TouchRig {
 public:
  explicit TouchRig(sim::Machine& machine);
  ~TouchRig();

  HANDLE control() const { return control_; }
  HWND window() const { return window_; }
  // Registers a window on KRM1: (the rig's own by default).
  BOOL Register(HWND window = nullptr);
  std::vector<Announcement> TakeAnnouncements();

  HANDLE OpenTouchScreen(int n);  // KRUn:
  BOOL GetRecord(HANDLE kru, DeviceSettingsRecord* record);
  BOOL SetRecord(HANDLE kru, const DeviceSettingsRecord& record);
  // Reads the record, changes it with `edit`, writes it back.
  BOOL EditRecord(HANDLE kru, void (*edit)(DeviceSettingsRecord&));

  // Pointer events and tones from `since_ms` on, as lines such as "55 0002 (0,0)" with their
  // times counted from `since_ms`.
  std::vector<std::string> Pointer(DWORD since_ms = 0);
  std::vector<std::string> Tones(DWORD since_ms = 0);
  size_t pointer_count();

 private:
  sim::Machine& machine_;
  HANDLE control_ = INVALID_HANDLE_VALUE;
  HWND window_ = nullptr;
};

}  // namespace touchtest
