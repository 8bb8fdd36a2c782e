// The bus's timing: transfers carried frame by frame in machine time, on the "usb frames" thread.
//
// Timing model (full speed, 1-ms frames; frame n spans n ms to n + 1 ms of machine time):
//   - A transfer is carried from the first frame that starts at or after it was issued, and
//     completes at the end of the frame that carries its last packet. A control transfer issued
//     at 5.0 ms completes at 6.0 ms; one issued at 5.3 ms, at 7.0 ms.
//   - The default pipe carries one control transfer per frame, in issue order.
//   - An interrupt IN pipe is polled only in frames whose number is a multiple of its
//     bInterval, and at most once per frame: one packet of up to wMaxPacketSize bytes per poll.
//     A transfer completes with a short packet (fewer than wMaxPacketSize bytes, an empty one
//     included) or when its buffer is full; a NAK leaves it for the next poll. A pipe's
//     transfers are carried one after the other, in issue order.
//   - In each frame the interrupt pipes are served before the default pipe, devices in plug
//     order, pipes in the order they were opened.
//   - A frame is carried only once it has ended, and the devices are asked as of its start, so
//     the outcome never depends on which thread ran first at the same instant.
//   - Frames in which nothing can happen are skipped, not simulated: the engine sleeps until the
//     next frame that has work (a queued transfer whose device may answer: see
//     VirtualUsbDevice::InReadyUs) or the next delayed completion.
#pragma once

#include <cstdint>
#include <vector>

#include "usb/usb_core.h"

namespace sim::usb {

class FrameEngine {
 public:
  explicit FrameEngine(UsbCore& core) : core_(core) {}
  // The thread's body; returns only by the machine's shutdown.
  void Run();

 private:
  using Lock = UsbCore::Lock;

  // Carries every frame with work that has ended by now; returns when to look again. The rest,
  // but waiting, with the stack's lock held.
  int64_t Step();
  // Step's work under the lock; says how many times the completion thread's event is to be set
  // once the lock is given up.
  int64_t CarryDueFrames(int& completion_wakes);
  // The frame in which the pipe's (or the default pipe's) first transfer will be carried;
  // kNever when it cannot be carried before something changes.
  int64_t PipeFrame(const Device& d, const Pipe& p, int64_t now_us) const KR_REQUIRES(core_.mu);
  int64_t ControlFrame(const Device& d) const KR_REQUIRES(core_.mu);
  int64_t EarliestFrame(int64_t now_us) const KR_REQUIRES(core_.mu);
  int64_t EarliestLateUs() const KR_REQUIRES(core_.mu);
  void CarryFrame(int64_t frame, int64_t now_us) KR_REQUIRES(core_.mu);
  void CarryInterrupt(Device& d, Pipe& p, int64_t frame) KR_REQUIRES(core_.mu);
  void CarryControl(Device& d, int64_t frame) KR_REQUIRES(core_.mu);
  // A transfer's last packet went over the bus in `frame`: it completes now, or later when a
  // DelayNext rule says so.
  void Carried(const TransferPtr& t, DWORD error, int64_t frame) KR_REQUIRES(core_.mu);
  void DeliverLate(int64_t now_us) KR_REQUIRES(core_.mu);
  void WaitUntil(int64_t due_us);

  UsbCore& core_;
  int64_t next_frame_ = 0;        // frames before it have been carried
  std::vector<uint8_t> staging_;  // what the device sent or receives, before the caller's buffer
};

}  // namespace sim::usb
