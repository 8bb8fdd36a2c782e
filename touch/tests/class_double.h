// A stand-in for the HID class driver, serving one collection to KRTOUCH exactly as the class
// driver's client table does: result codes, the report ID byte in front of each input report, a
// report queue of 10 slots that SetReportQueueSize replaces, and removal reported by
// ReadInputReport once the queued reports are delivered. Behind it sits the touch controller's
// firmware model; a feature report crosses the "bus" in 8-byte packets of 1 ms each, as on a
// low-speed device.
//
// Faults: feature reads or writes can be made to fail (result 31, or the code given), and the
// device can be removed at any moment.
#pragma once

#include <windows.h>

#include <mutex>
#include <string_view>
#include <vector>

#include "hid_client.h"
#include "kernel/machine.h"
#include "touch_controller/touch_controller.h"

namespace touchtest {

struct DoubleIds {
  DWORD vendor = 0x1A2B;
  DWORD product = 0x0005;
  DWORD release = 0x0100;
};

class ClassDouble {
 public:
  explicit ClassDouble(DoubleIds ids = {}, kr::touch_controller::ControllerConfig config = {});
  ~ClassDouble();
  ClassDouble(const ClassDouble&) = delete;
  ClassDouble& operator=(const ClassDouble&) = delete;

  // Loads KRTOUCH.DLL and offers it the collection; true when it took it.
  bool Attach();
  // The device goes: the queue reports the removal, the client is notified and unloaded.
  void Remove();
  bool attached() const { return context_ != nullptr; }

  // The controller sends one input report (touch state, X, Y; no report ID).
  void Report(BYTE state, WORD x, WORD y);
  // The finger on the panel, as the controller's live fields see it.
  void Touch(int px, int py);
  void Lift();

  void set_fail_feature_reads(bool fail, DWORD code = ERROR_GEN_FAILURE) {
    fail_reads_ = fail;
    read_failure_ = code;
  }
  void set_fail_feature_writes(bool fail, DWORD code = ERROR_GEN_FAILURE) {
    fail_writes_ = fail;
    write_failure_ = code;
  }
  // The 37 data bytes of every SET_REPORT the controller received.
  std::vector<std::vector<BYTE>> feature_writes();
  int feature_reads();
  DWORD queue_capacity();
  kr::touch_controller::SettingsRecord record();
  // Changes one field of the record the controller keeps, behind the driver's back.
  void SetControllerField(std::string_view field, uint64_t value);

  // The client table's operations, reached through the handle.
  static DWORD GetDeviceReport(HidClient* h, DWORD type, PBYTE buffer, DWORD size, PDWORD returned, DWORD timeout);
  static DWORD SetDeviceReport(HidClient* h, DWORD type, PBYTE buffer, DWORD size, DWORD timeout);
  static DWORD ReadInputReport(HidClient* h, PBYTE buffer, DWORD size, PDWORD returned, HANDLE cancel, DWORD timeout);
  static DWORD GetDeviceString(HidClient* h, DWORD kind, DWORD index, LPWSTR buffer, DWORD chars, PDWORD returned);
  static DWORD GetReportQueueSize(HidClient* h, PDWORD slots);
  static DWORD SetReportQueueSize(HidClient* h, DWORD slots);

 private:
  static ClassDouble* From(HidClient* h);
  DWORD Dequeue(PBYTE buffer, DWORD size, PDWORD returned);

  struct Slot {
    BYTE bytes[6];
  };
  DoubleIds ids_;
  HidClient* handle_;
  HMODULE client_ = nullptr;
  PVOID context_ = nullptr;
  CRITICAL_SECTION lock_;  // queue, model and logs
  HANDLE not_empty_;       // manual reset: signalled exactly while reports are queued
  HANDLE removed_;         // manual reset: signalled once, at removal
  std::vector<Slot> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
  bool accepting_ = false;
  bool fail_reads_ = false;
  bool fail_writes_ = false;
  DWORD read_failure_ = ERROR_GEN_FAILURE;
  DWORD write_failure_ = ERROR_GEN_FAILURE;
  int reads_ = 0;
  std::vector<std::vector<BYTE>> writes_;
  kr::touch_controller::TouchController controller_;
};

}  // namespace touchtest
