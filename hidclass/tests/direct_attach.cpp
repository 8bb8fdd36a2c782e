/*
 * Attaches the class driver by hand, through a copied function table whose two replaced entries
 * either fail on request or forward to the real stack. Construction resets the globals and builds
 * the table before the device is plugged; Attach then passes that table to the driver. Table
 * entries are plain functions without an object argument, so settings and counters live in
 * globals, and a second live object would overwrite the first one's.
 */
#include "direct_attach.h"

#include <gtest/gtest.h>

#include <exception>

namespace hidtest {
namespace {

// The table's replaced operations read the behaviour of the one DirectAttach alive.
StackBehaviour g_behaviour;
int64_t g_refused_us = -1;
int g_descriptor_calls = 0;
USB_FUNCS g_table;

BOOL WINAPI RegisterNotificationRoutine(USB_HANDLE device, LPDEVICE_NOTIFY_ROUTINE routine, LPVOID parameter) {
  if (g_behaviour.refuse_registration_after_ms < 0) {
    return sim::UsbFunctionTable()->RegisterNotificationRoutine(device, routine, parameter);
  }
  if (g_behaviour.refuse_registration_after_ms > 0) Sleep(static_cast<DWORD>(g_behaviour.refuse_registration_after_ms));
  // Stamped after the sleep, so the time marks the refusal itself and not the entry into the call.
  g_refused_us = NowUs();
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

USB_TRANSFER WINAPI GetDescriptor(USB_HANDLE device, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID parameter,
                                  DWORD flags, UCHAR type, UCHAR index, WORD language, WORD length, LPVOID buffer) {
  // The count rises before the comparison: with 2, the first call is forwarded, the second refused
  // and the third forwarded again. The count is at least 1 here, so 0 refuses nothing.
  if (++g_descriptor_calls == g_behaviour.refuse_descriptor_silently) {
    SetLastError(ERROR_SUCCESS);
    return nullptr;
  }
  return sim::UsbFunctionTable()->GetDescriptor(device, routine, parameter, flags, type, index, language, length,
                                                buffer);
}

}  // namespace

DirectAttach::DirectAttach(HidRig& rig, std::shared_ptr<sim::VirtualUsbDevice> device, StackBehaviour behaviour)
    : rig_(rig) {
  g_behaviour = behaviour;
  g_refused_us = -1;
  g_descriptor_calls = 0;
  // The whole table is copied first; copying after the two assignments would undo them.
  g_table = *sim::UsbFunctionTable();
  g_table.RegisterNotificationRoutine = RegisterNotificationRoutine;
  g_table.GetDescriptor = GetDescriptor;
  EXPECT_TRUE(rig_.bus().UnInstallDriver(u"KRCLASS.DLL"));
  port_ = rig_.Plug(std::move(device));
  plugged_ = true;
  EXPECT_TRUE(rig_.ClassOffers().empty()) << "the stack offered the device to KRCLASS itself";
  krclass_ = LoadLibraryW(u"KRCLASS.DLL");
  EXPECT_NE(krclass_, nullptr);
}

DirectAttach::~DirectAttach() {
  // A machine that stopped (a teardown that hung) unwinds the test body: nothing can run now.
  if (std::uncaught_exceptions() > 0) return;
  if (plugged_) Unplug();
  if (krclass_ != nullptr) FreeLibrary(krclass_);
  g_behaviour = {};
}

BOOL DirectAttach::Attach() {
  auto attach = reinterpret_cast<LPUSB_DEVICE_ATTACH>(
      reinterpret_cast<void (*)()>(GetProcAddressW(krclass_, u"USBDeviceAttach")));
  USB_HANDLE device = rig_.bus().DeviceHandle(port_);
  LPCUSB_DEVICE_INFO info = g_table.GetDeviceInfo(device);
  EXPECT_NE(attach, nullptr);
  EXPECT_NE(info, nullptr);
  // The expectations above only record a failure and carry on, so this check keeps a null from
  // being used.
  if (attach == nullptr || info == nullptr) return FALSE;
  return attach(device, &g_table, &info->lpActiveConfig->lpInterfaces[0], u"KrHid_Class", &claimed_, nullptr, 0);
}

void DirectAttach::Unplug() {
  rig_.Unplug(port_);
  plugged_ = false;
}

int64_t DirectAttach::refused_us() const { return g_refused_us; }

void DirectAttach::RefuseDescriptorSilently(int nth) {
  g_behaviour.refuse_descriptor_silently = nth;
  // Counting restarts here: after five earlier calls, an nth of 1 refuses the sixth.
  g_descriptor_calls = 0;
}

}  // namespace hidtest
