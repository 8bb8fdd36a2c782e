// A machine booted from config/platform.reg with the control device KRM1: up and a window for
// the touch driver's announcements (testing/krm_rig.h), the record requests of a KRU device, and
// AttachedTouchScreen: one touch screen attached through the class-driver double with its KRU
// device open, the starting point of most of the touch driver's tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "class_double.h"
#include "kernel/machine.h"
#include "testing/krm_rig.h"
#include "touch_settings.h"

namespace touchtest {

using sim::testing::Announcement;

class TouchRig : public sim::testing::KrmRig {
 public:
  explicit TouchRig(sim::Machine& machine);

  HANDLE OpenTouchScreen(int n);  // KRUn:
  BOOL GetRecord(HANDLE kru, DeviceSettingsRecord* record);
  BOOL SetRecord(HANDLE kru, const DeviceSettingsRecord& record);
  // Reads the record, changes it with `edit`, writes it back.
  template <class Edit>
  BOOL EditRecord(HANDLE kru, Edit edit) {
    DeviceSettingsRecord r{};
    if (!GetRecord(kru, &r)) return FALSE;
    edit(r);
    return SetRecord(kru, r);
  }
  size_t pointer_count();
};

// The rig and one touch screen, attached (a failed attach is a test failure) with KRU1: open;
// at the end the device is closed and the touch screen removed, unless the test did that.
struct AttachedTouchScreen {
  explicit AttachedTouchScreen(sim::Machine& machine, DoubleIds ids = {},
                               kr::touch_controller::ControllerConfig config = {});
  ~AttachedTouchScreen();
  AttachedTouchScreen(const AttachedTouchScreen&) = delete;
  AttachedTouchScreen& operator=(const AttachedTouchScreen&) = delete;

  template <class Edit>
  BOOL EditRecord(Edit edit) {
    return rig.EditRecord(kru, edit);
  }
  // Closes KRU1: and removes the touch screen.
  void Remove();

  TouchRig rig;
  ClassDouble dev;
  HANDLE kru = INVALID_HANDLE_VALUE;
};

}  // namespace touchtest
