/*
 * Boots the machine and turns what the touch driver does into values a test can compare. The
 * constructor makes the control handle and the window that Register ties together, and
 * TakeAnnouncements later drains that window's queue. Pointer events and tones need no
 * registration, as they are read from the machine itself.
 */
#include "testing/krm_rig.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "testing/input_lines.h"
#include "touch_settings.h"

namespace sim::testing {

// GoogleTest finds this overload through the argument's namespace and prints, for example,
// {attached 00000001 00000000}, which is 28 characters and fits the buffer.
void PrintTo(const Announcement& a, std::ostream* os) {
  char text[64];
  std::snprintf(text, sizeof text, "{%s %08X %08X}",
                a.message == WM_TOUCHSCREEN_ATTACHED   ? "attached"
                : a.message == WM_TOUCHSCREEN_DETACHED ? "detached"
                                                       : "?",
                a.wparam, a.lparam);
  *os << text;
}

KrmRig::KrmRig(Machine& machine, const BootOptions& boot) : machine_(machine) {
  const kr::Result<BootReport> booted = Boot(machine, boot);
  EXPECT_TRUE(booted) << booted.error().Describe();
  // EXPECT_TRUE lets the constructor go on after a failed boot, so the && guards the access to the
  // report.
  EXPECT_TRUE(booted && booted->failed_built_ins.empty());
  EXPECT_TRUE(booted && booted->failed_usb_drivers.empty());
  control_ = CreateFileW(TEXT("KRM1:"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(control_, INVALID_HANDLE_VALUE);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = TEXT("KrmRigWindow");
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, TEXT("KrmRigWindow"), TEXT(""), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(window_, nullptr);
}

KrmRig::~KrmRig() {
  DestroyWindow(window_);
  CloseHandle(control_);
}

BOOL KrmRig::Register(HWND window) {
  // The window is passed to the driver as a DWORD value, the rig's own when the argument is null.
  DWORD handle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(window != nullptr ? window : window_));
  return DeviceIoControl(control_, IOCTL_DEVICE_CHANGE_NOTIFY_ON, &handle, sizeof handle, nullptr, 0, nullptr, nullptr);
}

std::vector<Announcement> KrmRig::TakeAnnouncements() {
  std::vector<Announcement> out;
  MSG m;
  // PeekMessageW does not block: an empty queue gives an empty list.
  while (PeekMessageW(&m, window_, 0, 0, PM_REMOVE)) {
    out.push_back({m.message, static_cast<DWORD>(m.wParam), static_cast<DWORD>(m.lParam)});
  }
  return out;
}

std::vector<std::string> KrmRig::Pointer(DWORD since_ms) { return PointerLines(machine_, since_ms); }
std::vector<std::string> KrmRig::Tones(DWORD since_ms) { return ToneLines(machine_, since_ms); }

}  // namespace sim::testing
