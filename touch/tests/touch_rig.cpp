/*
 * Turns the KRU device's settings requests into calls that tests can make, and ties one attached
 * touch screen to a scope: construction attaches and then opens it, destruction closes and then
 * removes it.
 */
#include "touch_rig.h"

#include <gtest/gtest.h>

#include <exception>

#include "boot/boot.h"
#include "gwes/input_log.h"

namespace touchtest {

TouchRig::TouchRig(sim::Machine& machine) : KrmRig(machine, {sim::DefaultPlatformRegistry()}) {}

HANDLE TouchRig::OpenTouchScreen(int n) {
  // Fits any int: "KRU", up to 11 characters for -2147483648, the colon and the terminator make
  // 16.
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
  // DeviceIoControl takes its input buffer as a non-const pointer, so the caller's const record is
  // not passed directly.
  DeviceSettingsRecord copy = record;
  return DeviceIoControl(kru, IOCTL_SET_SETTINGS_RECORD, &copy, sizeof copy, nullptr, 0, nullptr, nullptr);
}

size_t TouchRig::pointer_count() { return machine().Get<sim::InputLog>().pointer_count(); }

AttachedTouchScreen::AttachedTouchScreen(sim::Machine& machine, DoubleIds ids,
                                         kr::touch_controller::ControllerConfig config)
    : rig(machine), dev(ids, config) {
  // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
  // constructor.
  EXPECT_TRUE(dev.Attach());
  kru = rig.OpenTouchScreen(1);
  EXPECT_NE(kru, INVALID_HANDLE_VALUE);
}

// A machine that stopped unwinds the test body: then nothing can run any more.
AttachedTouchScreen::~AttachedTouchScreen() {
  if (std::uncaught_exceptions() == 0) Remove();
}

void AttachedTouchScreen::Remove() {
  if (kru != INVALID_HANDLE_VALUE) CloseHandle(kru);
  // Makes a second call harmless, such as the destructor's after a test's own Remove.
  kru = INVALID_HANDLE_VALUE;
  if (dev.attached()) dev.Remove();
}

}  // namespace touchtest
