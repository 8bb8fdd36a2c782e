#include "usb/frame_engine.h"

#include <algorithm>
#include <span>
#include <utility>

#include "kernel/guarded.h"

namespace sim::usb {
namespace {

// For 17 and an interval of 8 this gives 24, while 16 stays 16. The interval must be at least 1.
int64_t RoundUpToMultiple(int64_t frame, int64_t interval) { return (frame + interval - 1) / interval * interval; }

bool ClearsEndpointHalt(const UsbSetup& s) {
  return s.request_type == (USB_REQUEST_HOST_TO_DEVICE | USB_REQUEST_STANDARD | USB_REQUEST_FOR_ENDPOINT) &&
         s.request == USB_REQUEST_CLEAR_FEATURE && s.value == USB_FEATURE_ENDPOINT_STALL;
}

// A short answer is an error unless the caller allowed it.
DWORD ShortOutcome(const Transfer& t) {
  return t.transferred < t.length && (t.flags & USB_SHORT_TRANSFER_OK) == 0 ? USB_DATA_UNDERRUN_ERROR : USB_NO_ERROR;
}

}  // namespace

void FrameEngine::Run() {
  {
    Lock lk(core_.mu);
    // Counting starts at the current time, so no earlier frame is ever carried.
    next_frame_ = FrameAtOrAfter(core_.kernel.NowUs());
  }
  for (;;) WaitUntil(Step());
}

int64_t FrameEngine::Step() {
  int completion_wakes = 0;
  const int64_t due = CarryDueFrames(completion_wakes);
  for (int i = 0; i < completion_wakes; ++i) core_.kernel.SetEvent(core_.completion_wake);
  return due;
}

int64_t FrameEngine::CarryDueFrames(int& completion_wakes) {
  Lock lk(core_.mu);
  core_.frames_due_us = kNever;  // running: whatever is issued meanwhile is seen below
  core_.hold_completion_wakes = true;
  bool carried = false;
  for (;;) {
    const int64_t now = core_.kernel.NowUs();
    DeliverLate(now);
    const int64_t frame = EarliestFrame(now);
    const int64_t frame_end = frame == kNever ? kNever : (frame + 1) * kFrameUs;
    if (frame_end > now) {
      int64_t due = std::min(frame_end, EarliestLateUs());
      if (due == kNever && carried && core_.kernel.mode() == ClockMode::kReal) {
        // Real time: the transfers just carried are most likely issued again by their drivers'
        // completions at once. Looking at the frame that starts now anyway spares that issue a
        // wake of this thread, which on one processor would preempt the driver on its way.
        due = (FrameAtOrAfter(now) + 1) * kFrameUs;
      }
      core_.frames_due_us = due;
      core_.hold_completion_wakes = false;
      completion_wakes = std::exchange(core_.completion_wakes_held, 0);
      return due;
    }
    CarryFrame(frame, now);
    carried = true;
    next_frame_ = frame + 1;
  }
}

int64_t FrameEngine::PipeFrame(const Device& d, const Pipe& p, int64_t now_us) const {
  if (p.halted || p.queue.empty()) return kNever;
  // Each term is a lower bound: frames already carried, the time the transfer was issued, and the
  // pipe's last poll. The latest one wins.
  int64_t frame = std::max({next_frame_, FrameAtOrAfter(p.queue.front()->issued_us), p.not_before_frame});
  // A pending fault does not depend on the device having data, so readiness is asked only without
  // one.
  if (!core_.faults.Pending(d.port, p.address)) {
    const int64_t ready_us = d.model->InReadyUs(p.address, now_us);
    if (ready_us == kNever) return kNever;
    frame = std::max(frame, FrameAtOrAfter(ready_us));
  }
  // Rounding comes last, so polls fall on multiples of the interval rather than being counted from
  // when the transfer was issued.
  return RoundUpToMultiple(frame, p.interval_ms);
}

int64_t FrameEngine::ControlFrame(const Device& d) const {
  if (d.control.empty()) return kNever;
  return std::max({next_frame_, FrameAtOrAfter(d.control.front()->issued_us), d.control_not_before_frame});
}

int64_t FrameEngine::EarliestFrame(int64_t now_us) const {
  int64_t earliest = kNever;
  for (const auto& [handle, d] : core_.devices) {
    if (d->gone) continue;
    for (const auto& p : d->pipes) earliest = std::min(earliest, PipeFrame(*d, *p, now_us));
    earliest = std::min(earliest, ControlFrame(*d));
  }
  return earliest;
}

int64_t FrameEngine::EarliestLateUs() const {
  int64_t earliest = kNever;
  for (const auto& t : core_.late) earliest = std::min(earliest, t->late_due_us);
  return earliest;
}

void FrameEngine::CarryFrame(int64_t frame, int64_t now_us) {
  for (const auto& [handle, d] : core_.devices) {
    if (d->gone) continue;
    for (const auto& p : d->pipes) {
      // Uses the same now_us as EarliestFrame, so the pipes that led to this frame are found
      // again; those due later are left alone.
      if (PipeFrame(*d, *p, now_us) == frame) CarryInterrupt(*d, *p, frame);
    }
    if (ControlFrame(*d) == frame) CarryControl(*d, frame);
  }
}

// One poll of an interrupt IN pipe: one packet for its first transfer.
void FrameEngine::CarryInterrupt(Device& d, Pipe& p, int64_t frame) {
  p.not_before_frame = frame + 1;
  const TransferPtr t = p.queue.front();
  if (auto error = core_.faults.TakeError(d.port, p.address)) {
    Carried(t, *error, frame);
    return;
  }
  const size_t room = std::min<size_t>(p.max_packet, t->length - t->transferred);
  staging_.assign(room, 0);
  const UsbReply reply = d.model->In(p.address, std::span(staging_.data(), room), frame * kFrameUs);
  if (reply.handshake == UsbHandshake::kNak) return;
  if (reply.handshake == UsbHandshake::kStall) {
    Carried(t, USB_STALL_ERROR, frame);
    return;
  }
  size_t sent = reply.length;
  if (auto cut = core_.faults.TakeShortening(d.port, p.address)) sent = std::min(sent, *cut);
  const size_t kept = std::min(sent, room);
  if (!CopyToCaller(t->buffer + t->transferred, staging_.data(), kept)) {
    Carried(t, USB_BUFFER_OVERRUN_ERROR, frame);
    return;
  }
  t->transferred += static_cast<DWORD>(kept);
  if (kept > 0) t->carried_us = frame * kFrameUs;
  if (sent > room) {
    Carried(t, USB_DATA_OVERRUN_ERROR, frame);
  } else if (sent < p.max_packet || t->transferred == t->length) {
    Carried(t, ShortOutcome(*t), frame);
  }
}

// One whole control transfer on the default pipe.
void FrameEngine::CarryControl(Device& d, int64_t frame) {
  d.control_not_before_frame = frame + 1;
  const TransferPtr t = d.control.front();
  if (auto error = core_.faults.TakeError(d.port, 0)) {
    Carried(t, *error, frame);
    return;
  }
  const bool in = t->setup.DeviceToHost();
  staging_.assign(t->length, 0);
  // Outgoing data is read from the caller on each attempt, so a transfer the device answered with
  // NAK is read again in a later frame.
  if (!in && !CopyFromCaller(staging_.data(), t->buffer, t->length)) {
    Carried(t, USB_BUFFER_UNDERRUN_ERROR, frame);
    return;
  }
  const UsbReply reply = d.model->Control(t->setup, std::span(staging_.data(), t->length), frame * kFrameUs);
  if (reply.handshake == UsbHandshake::kNak) return;
  if (reply.handshake == UsbHandshake::kStall) {
    Carried(t, USB_STALL_ERROR, frame);
    return;
  }
  // Reached only once the device has taken the request; for an endpoint request the index field
  // holds the endpoint address.
  if (ClearsEndpointHalt(t->setup)) core_.faults.ClearStall(d.port, static_cast<uint8_t>(t->setup.index));
  if (!in) {
    t->transferred = t->length;
    Carried(t, USB_NO_ERROR, frame);
    return;
  }
  // The answer is cut to the requested length, so unlike an interrupt pipe the default pipe
  // reports no data overrun.
  size_t sent = std::min<size_t>(reply.length, t->length);
  if (auto cut = core_.faults.TakeShortening(d.port, 0)) sent = std::min(sent, *cut);
  if (!CopyToCaller(t->buffer, staging_.data(), sent)) {
    Carried(t, USB_BUFFER_OVERRUN_ERROR, frame);
    return;
  }
  t->transferred = static_cast<DWORD>(sent);
  Carried(t, ShortOutcome(*t), frame);
}

void FrameEngine::Carried(const TransferPtr& t, DWORD error, int64_t frame) {
  const uint32_t delay_ms = core_.faults.TakeDelayMs(t->port, t->endpoint);
  if (delay_ms == 0) {
    core_.Finish(t, error);
    return;
  }
  // Off the pipe, so the pipe's next transfer is carried meanwhile; not complete until due.
  if (auto pipe = t->pipe.lock()) {
    std::erase(pipe->queue, t);
  } else if (auto device = t->device.lock()) {
    // Without a pipe, the transfer belongs to the device's default pipe.
    std::erase(device->control, t);
  }
  t->late_error = error;
  // The delay runs from the end of the frame: frame 5 with a delay of 3 is due at 9 * kFrameUs.
  t->late_due_us = (frame + 1 + delay_ms) * kFrameUs;
  core_.late.push_back(t);
}

void FrameEngine::DeliverLate(int64_t now_us) {
  std::vector<TransferPtr> due;
  for (const auto& t : core_.late) {
    if (t->late_due_us <= now_us) due.push_back(t);
  }
  // Several may have come due since the last pass. They finish in order of due time, and equal
  // times keep the order in which they were carried.
  std::stable_sort(due.begin(), due.end(), [](auto& a, auto& b) { return a->late_due_us < b->late_due_us; });
  for (const auto& t : due) core_.Finish(t, t->late_error);
}

void FrameEngine::WaitUntil(int64_t due_us) {
  Kernel& k = core_.kernel;
  if (due_us == kNever) {
    k.Wait(&core_.frame_wake, 1, INFINITE);
    return;
  }
  // Waits count whole milliseconds, but the clock need not stand on one (a thread may have slept
  // for microseconds): wait out the whole milliseconds, then poll out the fraction.
  const int64_t whole_ms = (due_us - k.NowUs()) / 1000;
  // With 2500 microseconds left this waits 2 ms; Run then steps again, and the remaining 500 go to
  // IdleYield. A signal on frame_wake ends the wait early, so that Step sees new work.
  if (whole_ms > 0) {
    // The cap keeps a very long wait from turning into INFINITE, which would have no timeout.
    k.Wait(&core_.frame_wake, 1, static_cast<DWORD>(std::min<int64_t>(whole_ms, INFINITE - 1)));
  } else if (due_us > k.NowUs()) {
    k.IdleYield(due_us);
  }
}

}  // namespace sim::usb
