// The USB stack's state: plugged devices, open pipes, issued transfers, and the queues between
// the stack's three threads. Everything here is guarded by `mu`, a host mutex that is never held
// across a scheduling point nor while client code runs.
//
// Threads (simulated threads of the machine, created with the bus):
//   "usb frames"     carries transfers frame by frame (FrameEngine); never runs client code.
//   "usb completion" runs completion routines, one at a time, in the order transfers completed.
//   "usb attach"     enumerates plugged devices and offers their interfaces to client drivers
//                    (USBDeviceAttach), and finishes removals: notification routines, unloading.
//
// A transfer's life: issued (queued on its pipe, or on the device's default pipe) -> carried in
// one or more frames -> complete (Finish: status fixed, routine queued) -> finished (its routine
// has run; at once for a transfer without routine) -> closed (CloseTransfer, the record goes).
// Finish happens exactly once, whoever gets there first: the frame engine, a cancel, or the
// device's removal, so every routine runs exactly once (usb_core.cpp asserts both).
#pragma once

#include <usbdi.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/locks.h"
#include "kernel/recycling_allocator.h"
#include "kernel/machine.h"
#include "usb/device_info.h"
#include "usb/usb_faults.h"
#include "usb/usb_types.h"
#include "usb/virtual_usb_device.h"

namespace sim::usb {

constexpr int64_t kFrameUs = 1000;

// The first frame that starts at or after `us`.
inline int64_t FrameAtOrAfter(int64_t us) { return (us + kFrameUs - 1) / kFrameUs; }

struct Device;
struct Pipe;

struct Transfer {
  explicit Transfer(Kernel& kernel);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  Kernel& kernel;
  uint32_t handle = 0;
  std::weak_ptr<Device> device;
  std::weak_ptr<Pipe> pipe;  // expired for the default pipe
  uint32_t port = 0;
  uint8_t endpoint = 0;      // 0: the default pipe
  DWORD flags = 0;
  UsbSetup setup;            // control transfers
  uint8_t* buffer = nullptr;  // the caller's; touched only under `mu` and only before Finish
  DWORD length = 0;
  int64_t issued_us = 0;
  LPTRANSFER_NOTIFY_ROUTINE routine = nullptr;
  void* parameter = nullptr;

  DWORD transferred = 0;
  DWORD error = USB_NOT_COMPLETE_ERROR;
  DWORD late_error = USB_NO_ERROR;  // the outcome of a delayed completion, until it is due
  int64_t late_due_us = kNever;
  int64_t carried_us = 0;  // interrupt IN: start of the frame that carried its last data packet
  bool complete = false;
  bool taken = false;      // interrupt IN: its client has read its status (UsbInput)
  bool routine_running = false;
  bool finished = false;
  HANDLE finished_event = nullptr;  // manual reset, set with `finished`; made when someone waits for it
};
using TransferPtr = std::shared_ptr<Transfer>;

struct Pipe {
  uint32_t handle = 0;
  std::weak_ptr<Device> device;
  uint8_t address = 0;
  uint16_t max_packet = 0;
  uint32_t interval_ms = 1;
  bool halted = false;
  int64_t not_before_frame = 0;     // no second poll in a frame already polled
  std::deque<TransferPtr> queue;    // issued and not yet carried to the end, in issue order
};

struct Notification {
  LPDEVICE_NOTIFY_ROUTINE routine = nullptr;
  void* parameter = nullptr;
};

struct Device {
  uint32_t handle = 0;
  uint32_t port = 0;
  std::shared_ptr<VirtualUsbDevice> model;
  std::unique_ptr<DeviceInfo> info;  // null until enumerated
  bool gone = false;                 // unplugged: every call fails, nothing is carried
  bool notified = false;             // the removal notifications have been delivered
  int64_t control_not_before_frame = 0;
  std::deque<TransferPtr> control;   // the default pipe's queue
  std::vector<std::shared_ptr<Pipe>> pipes;  // open, in the order they were opened
  std::vector<Notification> notifications;
  std::vector<HMODULE> libraries;    // client drivers kept loaded until the removal
};

// How many transfers were issued with a completion routine, and how many routines ran: once
// every transfer has finished the two are equal (the fuzz targets check it after a removal).
struct CompletionCounts {
  uint64_t issued_with_routine = 0;
  uint64_t routines_run = 0;
  bool operator==(const CompletionCounts&) const = default;
};

struct Work {
  enum class Kind { kAttach, kRemove } kind;
  std::shared_ptr<Device> device;
};

class UsbCore {
 public:
  using Lock = UniqueMutexLock;

  UsbCore(Machine& machine, UsbFaults& faults);
  ~UsbCore();

  Machine& machine;
  Kernel& kernel;
  UsbFaults& faults;
  Mutex mu;

  std::map<uint32_t, std::shared_ptr<Device>> devices KR_GUARDED_BY(mu);  // by handle: plug order
  std::map<uint32_t, uint32_t> ports KR_GUARDED_BY(mu);  // port -> device handle, while plugged
  std::map<uint32_t, std::shared_ptr<Pipe>> pipes KR_GUARDED_BY(mu);
  // Issued and not closed. Its nodes, like the transfers, are recycled: a transfer per report.
  std::map<uint32_t, TransferPtr, std::less<>, Recycling<std::pair<const uint32_t, TransferPtr>>> transfers
      KR_GUARDED_BY(mu);
  std::vector<TransferPtr> late KR_GUARDED_BY(mu);      // carried; their completion is due later
  std::deque<TransferPtr> completions KR_GUARDED_BY(mu);  // complete; routine not yet run
  TransferPtr running KR_GUARDED_BY(mu);                // whose routine runs now
  std::deque<Work> work KR_GUARDED_BY(mu);              // for the attach thread
  std::vector<UsbOffer> offers KR_GUARDED_BY(mu);  // every offer made, when the machine keeps its logs
  std::function<void(const UsbOffer&)> offer_hook KR_GUARDED_BY(mu);  // called with every offer as it is made
  std::function<void(const UsbInput&)> input_hook KR_GUARDED_BY(mu);  // called with every input report a client takes
  CompletionCounts completion_counts KR_GUARDED_BY(mu);

  HANDLE frame_wake = nullptr;       // auto reset: the frame engine looks again
  HANDLE completion_wake = nullptr;  // auto reset: a routine is queued
  HANDLE attach_wake = nullptr;      // auto reset: work is queued
  HANDLE settled = nullptr;          // manual reset: no work queued or running
  DWORD frame_thread = 0;
  DWORD completion_thread = 0;
  DWORD attach_thread = 0;

  uint32_t NewHandle() KR_REQUIRES(mu) { return next_handle_ += 4; }
  void WakeFrames();
  // A transfer was just issued: wakes the frame engine unless, in real time, it will look again
  // before the transfer could be carried anyway (a wake would only cost a context switch on the
  // report's way; virtual time keeps every wake, and with it the schedule, as it is).
  void WakeFramesForIssued() KR_REQUIRES(mu);
  // When the frame engine looks again by itself (set by it, with the lock held); kNever while it
  // waits for a wake or runs.
  int64_t frames_due_us KR_GUARDED_BY(mu) = kNever;
  // While the frame engine carries frames, the completion thread's event is set only once the
  // engine has given up the lock, as many times as it would have been (with nothing in between
  // that could let another thread run, so the schedule stays as it is): woken under the lock, on
  // one processor the thread would preempt the engine only to wait for it.
  bool hold_completion_wakes KR_GUARDED_BY(mu) = false;
  int completion_wakes_held KR_GUARDED_BY(mu) = 0;

  // ---- Transfers (mu held) ----
  TransferPtr NewTransfer(const std::shared_ptr<Device>& device, const std::shared_ptr<Pipe>& pipe) KR_REQUIRES(mu);
  // Queues a control request on the device's default pipe. The caller has checked the arguments.
  TransferPtr QueueControl(const std::shared_ptr<Device>& device, const UsbSetup& setup, DWORD flags, void* buffer,
                           LPTRANSFER_NOTIFY_ROUTINE routine, void* parameter) KR_REQUIRES(mu);
  // Fixes the outcome and queues the routine; does nothing to a complete transfer.
  void Finish(const TransferPtr& t, DWORD error) KR_REQUIRES(mu);
  // Returns once the transfer is finished. On the completion thread a queued routine runs at
  // once, and a transfer whose own routine is running (it is being closed from inside it) is
  // not waited for.
  void WaitFinished(const TransferPtr& t) KR_REQUIRES(mu);
  void RunRoutine(const TransferPtr& t) KR_REQUIRES(mu);
  // The completion thread's body.
  void RunCompletions();

  // ---- Devices (mu held) ----
  // Counts a call of the function table concerning `d`; may remove it (UsbFaults::RemoveOnCall).
  void CountCall(Device& d) KR_REQUIRES(mu);
  // The device is gone: its transfers fail, and the attach thread finishes the removal.
  void Disconnect(const std::shared_ptr<Device>& d) KR_REQUIRES(mu);
  void QueueWork(Work w) KR_REQUIRES(mu);

 private:
  uint32_t next_handle_ KR_GUARDED_BY(mu) = 0x5B000;
};

// Handle values of the stack; the pointer types carry them but are never dereferenced.
template <class H>
H ToHandle(uint32_t value) {
  return reinterpret_cast<H>(static_cast<uintptr_t>(value));
}
inline uint32_t HandleValue(const void* h) {
  auto v = reinterpret_cast<uintptr_t>(h);
  return v > UINT32_MAX ? 0 : static_cast<uint32_t>(v);
}

}  // namespace sim::usb
