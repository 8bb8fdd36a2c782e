#include "hid_rig.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "boot/boot.h"
#include "devmgr/device_manager.h"
#include "gwes/input_log.h"
#include "touch_settings.h"

namespace hidtest {

HidRig::HidRig(sim::Machine& machine) : machine_(machine) {
  sim::BootResult booted = sim::Boot(machine, sim::StandardBoot());
  EXPECT_TRUE(booted.ok) << booted.error;
  EXPECT_TRUE(booted.failed_built_ins.empty());
  EXPECT_TRUE(booted.failed_usb_drivers.empty());
  control_ = CreateFileW(TEXT("KRM1:"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = TEXT("HidRigWindow");
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, TEXT("HidRigWindow"), TEXT(""), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DWORD handle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(window_));
  EXPECT_TRUE(DeviceIoControl(control_, IOCTL_DEVICE_CHANGE_NOTIFY_ON, &handle, 4, nullptr, 0, nullptr, nullptr));
}

HidRig::~HidRig() {
  DestroyWindow(window_);
  CloseHandle(control_);
}

uint32_t HidRig::Plug(std::shared_ptr<sim::VirtualUsbDevice> device) {
  sim::UsbPlugged at = bus().Plug(std::move(device));
  EXPECT_TRUE(at);
  EXPECT_TRUE(bus().WaitSettled());
  return at.port;
}

void HidRig::Unplug(uint32_t port) {
  EXPECT_TRUE(bus().Unplug(port));
  EXPECT_TRUE(bus().WaitSettled());
}

std::vector<Announcement> HidRig::TakeAnnouncements() {
  std::vector<Announcement> out;
  MSG m;
  while (PeekMessageW(&m, window_, 0, 0, PM_REMOVE)) {
    out.push_back({m.message, static_cast<DWORD>(m.wParam), static_cast<DWORD>(m.lParam)});
  }
  return out;
}

std::vector<std::u16string> HidRig::Devices() { return machine_.Get<sim::DeviceManager>().DeviceNames(); }

std::vector<std::string> HidRig::Pointer(DWORD since_ms) {
  std::vector<std::string> out;
  for (const sim::PointerEvent& e : machine_.Get<sim::InputLog>().Pointer()) {
    if (e.time_ms() < since_ms) continue;
    char line[64];
    std::snprintf(line, sizeof line, "%u %04X (%u,%u)", e.time_ms() - since_ms, e.flags, e.x, e.y);
    out.push_back(line);
  }
  return out;
}

}  // namespace hidtest
