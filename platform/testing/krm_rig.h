// The set-up that the drivers' test rigs share: a machine booted, the touch driver's control
// device "KRM1:" opened, and a window of the test's thread that can be registered on it to
// receive the attach and detach messages. Construct it on the machine's thread (the test body).
//
//   sim::testing::KrmRig rig(machine, sim::StandardBoot());
//   ASSERT_TRUE(rig.Register());
//   ... plug or attach touch screens ...
//   EXPECT_EQ(rig.TakeAnnouncements(), (std::vector<Announcement>{{WM_TOUCHSCREEN_ATTACHED, …}}));
#pragma once

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "kernel/machine.h"

namespace sim::testing {

// One attach or detach message as the registered window received it.
struct Announcement {
  UINT message;
  DWORD wparam;
  DWORD lparam;
  bool operator==(const Announcement&) const = default;
};
void PrintTo(const Announcement& a, std::ostream* os);

class KrmRig {
 public:
  // Boots with `boot` (failures are test failures), opens KRM1: and creates the window.
  KrmRig(Machine& machine, const BootOptions& boot);
  ~KrmRig();
  KrmRig(const KrmRig&) = delete;
  KrmRig& operator=(const KrmRig&) = delete;

  Machine& machine() { return machine_; }
  HANDLE control() const { return control_; }
  HWND window() const { return window_; }
  // Registers a window on KRM1: for the messages (the rig's own by default).
  BOOL Register(HWND window = nullptr);
  // The messages the rig's window received since the last call, in order.
  std::vector<Announcement> TakeAnnouncements();
  // Pointer events and tones from `since_ms` on (testing/input_lines.h).
  std::vector<std::string> Pointer(DWORD since_ms = 0);
  std::vector<std::string> Tones(DWORD since_ms = 0);

 private:
  Machine& machine_;
  HANDLE control_ = INVALID_HANDLE_VALUE;
  HWND window_ = nullptr;
};

}  // namespace sim::testing
