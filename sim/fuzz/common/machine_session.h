// One fuzz session: a fresh machine booted the standard way, one device plugged with faults
// armed, a program run beside it, the device pulled out at a planned moment, and a record of
// what the oracles (oracles.h) need to judge the run.
//
//   krfuzz::SessionPlan plan;
//   plan.device = [] { return std::make_shared<kr::usb_devices::TouchUsbDevice>(); };
//   plan.unplug_at_ms = 200;
//   krfuzz::SessionRecord record = krfuzz::RunSession(plan);
//   krfuzz::CheckOracles(record, "krfuzz_machine", input, KrFuzzCaseDescription(input));
//
// The session's timeline, in machine time (virtual, seeded by plan.seed):
//   boot      registry from config/platform.reg, the built-ins (KRM1:), KRCLASS installed; the
//             probe client KRPROBE.DLL loaded and registered under "Drivers\HID\LoadClients" for
//             every collection KRTOUCH does not take (Default\Default\Default), with
//             "RemoteWakeup"=1 and "IdleRate" when the plan asks; a window of the
//             session's thread registered on KRM1: for the touch-screen announcements
//   0         USB fault rules set for the device's port, machine fault rules armed, device plugged
//   actions   each plan.actions entry runs at its time (ms after the plug), on the session's
//             thread; `during` starts at during_at_ms on a thread of its own
//   unplug    at unplug_at_ms (at most run_limit_ms): machine fault rules cleared, device pulled
//   settle    the removal is waited for (settle_limit_ms at most), then `during` (the same limit)
//   records   completion counts, live driver threads, probe records, announcements; shutdown.
// Without a device the session runs `during` alone for run_limit_ms at most.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/faults.h"
#include "kernel/machine.h"
#include "usb/virtual_usb_device.h"

namespace krfuzz {

// A rule of sim::UsbFaults for the device's port; `value` is what the kind needs: the USB
// error (kFailNext), the bytes (kShortenNext), the milliseconds (kDelayNext), the nth call
// (kRemoveOnCall); `count` the transfers it strikes.
struct UsbFaultRule {
  enum class Kind : uint8_t { kStall, kFailNext, kRefuseNext, kShortenNext, kDelayNext, kRemoveOnCall };
  Kind kind = Kind::kFailNext;
  uint8_t endpoint = 0;
  uint32_t count = 1;
  uint32_t value = 0;
};

// A rule of sim::Faults, armed at the plug and cleared at the unplug: the nth call of the kind
// from the plug on (nth >= 1), or every call from a site whose description contains `site`
// (when not empty), or every call (nth == 0 and no site).
struct MachineFaultRule {
  sim::FaultKind kind = sim::FaultKind::kAllocation;
  uint64_t nth = 1;
  std::string site;
};

// What the probe client does with a collection (see probe_state.h).
struct ProbePlan {
  bool attach = true;      // HIDDeviceAttach returns TRUE
  bool reader = true;      // a reader thread until removal
  uint32_t queue_slots = 0;
  uint32_t read_buffer = 64;
  uint32_t read_timeout_ms = 50;
  // The client-table calls it makes once per collection (PROBE_OP_* of probe_state.h) and their
  // arguments: the index of HID_STRING_INDEXED, byte 0 of report buffers, the report calls'
  // time limit, the buffer lengths (at most 8; none: a set of its own) and the queue sizes (at
  // most 4) it tries.
  uint32_t ops = 0;
  uint32_t string_index = 1;
  uint8_t report_id = 0;
  uint32_t op_timeout_ms = 20;
  std::vector<uint32_t> lengths;
  std::vector<uint32_t> queue_sizes;
  bool remote_wakeup = false;  // "RemoteWakeup"=1 in its client key
  std::optional<uint32_t> idle_rate;  // "IdleRate" in its client key
};

// What a running session offers the plan's actions and its `during` program.
struct SessionContext {
  sim::Machine& machine;
  uint32_t port = 0;  // where the device is plugged (0 without one)
  std::shared_ptr<sim::VirtualUsbDevice> device;
  std::atomic<bool> unplugged{false};  // set on the session's thread when the device has been pulled
};

struct DeviceAction {
  uint32_t at_ms = 0;  // after the plug
  std::function<void(SessionContext&)> run;
};

struct SessionPlan {
  uint64_t seed = 1;
  std::function<std::shared_ptr<sim::VirtualUsbDevice>()> device;  // null: no device
  std::vector<UsbFaultRule> usb_faults;
  std::vector<MachineFaultRule> machine_faults;
  ProbePlan probe;
  std::vector<DeviceAction> actions;  // in any order
  uint32_t unplug_at_ms = 500;        // after the plug
  uint32_t run_limit_ms = 5000;       // the unplug comes at this time at the latest
  uint32_t settle_limit_ms = 70000;   // for the removal, and again for `during` to end
  // A program run on a simulated thread of its own from during_at_ms after the plug, while the
  // device is attached and while it is being removed; the session waits for it to return.
  std::function<void(SessionContext&)> during;
  uint32_t during_at_ms = 0;
  // The device is pulled out as soon as `during` returns, if that comes before unplug_at_ms.
  bool unplug_when_during_ends = false;
  // The session's window is registered on KRM1: and its announcements recorded. A `during`
  // program that registers windows of its own (the only window the driver keeps is the last
  // one registered) turns this off and judges the announcements itself.
  bool register_window = true;
};

// What the probe client saw of one collection.
struct ProbeRecord {
  DWORD usage_page = 0;
  DWORD usage = 0;
  bool attached = false;  // HIDDeviceAttach returned TRUE
  int notifications = 0;
};

struct AnnouncementRecord {
  UINT message = 0;  // WM_TOUCHSCREEN_ATTACHED or WM_TOUCHSCREEN_DETACHED
  DWORD wparam = 0;
  DWORD lparam = 0;
};

// The modules whose threads and loads the oracles follow.
inline constexpr const char* kDriverModules[3] = {"KRCLASS.DLL", "KRTOUCH.DLL", "KRPROBE.DLL"};

struct SessionRecord {
  uint64_t seed = 0;
  bool booted = false;
  std::string boot_error;
  bool finished = false;  // the session's body returned: the machine did not stop
  std::string stop_report;  // why the machine stopped (deadlock, idle pollers), in the run or at shutdown
  bool had_device = false;
  bool plugged = false;
  bool removal_settled = true;  // the removal was dealt with within settle_limit_ms
  bool had_during = false;
  bool during_finished = true;  // `during` returned within settle_limit_ms of the removal
  uint64_t unplugged_at_us = 0;
  // Calls of each sim::FaultKind from the plug to the unplug (what the nth of a rule can reach).
  std::array<uint64_t, static_cast<size_t>(sim::FaultKind::kCount)> fault_calls{};
  uint64_t ended_at_us = 0;
  // Transfers issued with a routine, and routines run, when the removal had settled.
  uint64_t transfers_with_routine = 0;
  uint64_t routines_run = 0;
  // Live threads whose start routine is in KRCLASS, KRTOUCH or KRPROBE once the removal had
  // settled, described ("KRCLASS.DLL!ReportThread ...").
  std::vector<std::string> driver_threads_after_removal;
  // Loads in force of kDriverModules just before the plug and once the
  // removal had settled (the stack and the class driver free what they loaded for the device).
  std::array<int, 3> module_loads_before{};
  std::array<int, 3> module_loads_after{};
  std::vector<ProbeRecord> probe;
  int probe_stray_notifications = 0;
  // Results of the client table that broke its contract, as the probe client described them
  // ("GetDeviceString wrote past the buffer (argument 3, result 0)"), and how many there were.
  std::vector<std::string> probe_violations;
  uint32_t probe_violation_count = 0;
  uint32_t probe_op_calls = 0;  // client-table calls the probe made for its ops
  std::vector<AnnouncementRecord> announcements;
  // From the shutdown report.
  std::vector<std::string> leaks;           // described
  std::vector<std::string> threads_killed;  // names of threads alive at shutdown
  std::string shutdown_report;
};

SessionRecord RunSession(const SessionPlan& plan);

}  // namespace krfuzz
