#include "touch_rig.h"

#include "testing/input_lines.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "boot/boot.h"

namespace touchtest {

TouchRig::TouchRig(sim::Machine& machine) : machine_(machine) {
  sim::BootResult booted = sim::Boot(machine, {sim::DefaultPlatformRegistry()});
  EXPECT_TRUE(booted.ok) << booted.error;
  EXPECT_TRUE(booted.failed_built_ins.empty());
  control_ = CreateFileW(TEXT("KRM1:"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(control_, INVALID_HANDLE_VALUE);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = TEXT("TouchRigWindow");
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, TEXT("TouchRigWindow"), TEXT(""), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

TouchRig::~TouchRig() {
  DestroyWindow(window_);
  CloseHandle(control_);
}

BOOL TouchRig::Register(HWND window) {
  DWORD handle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(window != nullptr ? window : window_));
  return DeviceIoControl(control_, IOCTL_DEVICE_CHANGE_NOTIFY_ON, &handle, sizeof handle, nullptr, 0, nullptr, nullptr);
}

std::vector<Announcement> TouchRig::TakeAnnouncements() {
  std::vector<Announcement> out;
  MSG m;
  while (PeekMessageW(&m, window_, 0, 0, PM_REMOVE)) {
    out.push_back({m.message, static_cast<DWORD>(m.wParam), static_cast<DWORD>(m.lParam)});
  }
  return out;
}

HANDLE TouchRig::OpenTouchScreen(int n) {
  WCHAR name[16];
  wsprintfW(name, TEXT("KRU%d:"), n);
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

BOOL TouchRig::GetRecord(HANDLE kru, DeviceSettingsRecord* record) {
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(kru, IOCTL_GET_SETTINGS_RECORD, nullptr, 0, record, sizeof *record, &returned, nullptr);
  if (ok) {
    EXPECT_EQ(returned, 38u);
  }
  return ok;
}

BOOL TouchRig::SetRecord(HANDLE kru, const DeviceSettingsRecord& record) {
  DeviceSettingsRecord copy = record;
  return DeviceIoControl(kru, IOCTL_SET_SETTINGS_RECORD, &copy, sizeof copy, nullptr, 0, nullptr, nullptr);
}

BOOL TouchRig::EditRecord(HANDLE kru, void (*edit)(DeviceSettingsRecord&)) {
  DeviceSettingsRecord r{};
  if (!GetRecord(kru, &r)) return FALSE;
  edit(r);
  return SetRecord(kru, r);
}

std::vector<std::string> TouchRig::Pointer(DWORD since_ms) { return sim::testing::PointerLines(machine_, since_ms); }

std::vector<std::string> TouchRig::Tones(DWORD since_ms) {
  std::vector<std::string> out;
  for (const sim::Tone& t : machine_.Get<sim::Speaker>().tones()) {
    if (t.start_us < int64_t{since_ms} * 1000) continue;
    char line[64];
    std::snprintf(line, sizeof line, "%lld %u %lldms", static_cast<long long>(t.start_us / 1000 - since_ms), t.divisor,
                  static_cast<long long>(t.length_us / 1000));
    out.push_back(line);
  }
  return out;
}

size_t TouchRig::pointer_count() { return machine_.Get<sim::InputLog>().pointer_count(); }

}  // namespace touchtest
