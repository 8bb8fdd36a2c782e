#include "usb/usb_core.h"

#include <algorithm>
#include <cassert>

#include "kernel/guarded.h"
#include "kernel/guest_frames.h"

namespace sim::usb {
namespace {

template <class C>
void EraseTransfer(C& container, const Transfer* t) {
  std::erase_if(container, [t](const TransferPtr& p) { return p.get() == t; });
}

// A transfer that the bus itself failed halts its pipe, as a host controller halts an endpoint
// after an error; a cancel or the device's removal does not.
bool HaltsPipe(DWORD error) { return error != USB_NO_ERROR && error != USB_CANCELED_ERROR; }

}  // namespace

Transfer::Transfer(Kernel& k) : kernel(k) {}

Transfer::~Transfer() {
  if (finished_event != nullptr) kernel.Close(finished_event);
}

UsbCore::UsbCore(Machine& m, UsbFaults& f) : machine(m), kernel(m.kernel()), faults(f), mu(m.host_threads()) {
  frame_wake = kernel.CreateEvent(false, false);
  completion_wake = kernel.CreateEvent(false, false);
  attach_wake = kernel.CreateEvent(false, false);
  settled = kernel.CreateEvent(true, true);
}

UsbCore::~UsbCore() {
  // Services end after every thread, so nothing waits on these any more.
  for (HANDLE h : {frame_wake, completion_wake, attach_wake, settled}) kernel.Close(h);
}

void UsbCore::WakeFrames() {
  kernel.SetEvent(frame_wake);
  // The frame engine may be polling out the fraction of a millisecond before a frame ends.
  kernel.Nudge(frame_thread);
}

void UsbCore::WakeFramesForIssued() {
  // Nothing issued now can be carried before the end of the frame that starts at or after now.
  const int64_t now = kernel.NowUs();
  if (kernel.mode() == ClockMode::kReal && frames_due_us <= (FrameAtOrAfter(now) + 1) * kFrameUs) return;
  WakeFrames();
}

TransferPtr UsbCore::NewTransfer(const std::shared_ptr<Device>& device, const std::shared_ptr<Pipe>& pipe) {
  auto t = std::allocate_shared<Transfer>(Recycling<Transfer>{}, kernel);
  t->handle = NewHandle();
  t->device = device;
  t->pipe = pipe;
  t->port = device->port;
  t->endpoint = pipe ? pipe->address : 0;
  t->issued_us = kernel.NowUs();
  transfers.emplace(t->handle, t);
  return t;
}

TransferPtr UsbCore::QueueControl(const std::shared_ptr<Device>& device, const UsbSetup& setup, DWORD flags,
                                  void* buffer, LPTRANSFER_NOTIFY_ROUTINE routine, void* parameter) {
  TransferPtr t = NewTransfer(device, nullptr);
  t->setup = setup;
  t->flags = flags;
  t->buffer = static_cast<uint8_t*>(buffer);
  t->length = setup.length;
  t->routine = routine;
  t->parameter = parameter;
  device->control.push_back(t);
  WakeFramesForIssued();
  return t;
}

void UsbCore::Finish(const TransferPtr& t, DWORD error) {
  if (t->complete) return;
  // Exactly once: nothing of a transfer's end has happened before its first Finish.
  assert(!t->finished && !t->routine_running && running != t);
  assert(std::find(completions.begin(), completions.end(), t) == completions.end());
  t->complete = true;
  t->error = error;
  if (auto pipe = t->pipe.lock()) {
    EraseTransfer(pipe->queue, t.get());
    auto device = t->device.lock();
    if (HaltsPipe(error) && device && !device->gone) pipe->halted = true;
  } else if (auto device = t->device.lock()) {
    EraseTransfer(device->control, t.get());
  }
  EraseTransfer(late, t.get());
  if (t->routine != nullptr) {
    completions.push_back(t);
    if (hold_completion_wakes) {
      ++completion_wakes_held;
    } else {
      kernel.SetEvent(completion_wake);
    }
  } else {
    t->finished = true;
    if (t->finished_event != nullptr) kernel.SetEvent(t->finished_event);
  }
}

void UsbCore::WaitFinished(const TransferPtr& t) {
  while (!t->finished) {
    if (Kernel::Self().id == completion_thread) {
      if (t->routine_running) return;
      RunRoutine(t);
      continue;
    }
    // Made only for a thread that waits: a transfer per report needs no event of its own.
    if (t->finished_event == nullptr) t->finished_event = kernel.CreateEvent(true, false);
    HANDLE finished_event = t->finished_event;
    MutexUnlock unlocked(mu);
    kernel.Wait(&finished_event, 1, INFINITE);
  }
}

void UsbCore::RunRoutine(const TransferPtr& t) {
  // A routine runs once, for a transfer that Finish completed.
  assert(t->complete && !t->finished && !t->routine_running);
  EraseTransfer(completions, t.get());
  TransferPtr outer = running;
  running = t;
  t->routine_running = true;
  bool clean;
  {
    MutexUnlock unlocked(mu);
    clean = Guarded([&] { CallGuest(t->routine, t->parameter); });
  }
  ++completion_counts.routines_run;
  if (!clean) machine.debug().Write(u"usb: a transfer's completion routine faulted; the fault was ignored\n");
  t->routine_running = false;
  t->finished = true;
  if (t->finished_event != nullptr) kernel.SetEvent(t->finished_event);
  running = outer;
}

void UsbCore::RunCompletions() {
  Lock lk(mu);
  for (;;) {
    if (completions.empty()) {
      lk.unlock();
      kernel.Wait(&completion_wake, 1, INFINITE);
      lk.lock();
      continue;
    }
    TransferPtr next = completions.front();
    RunRoutine(next);
  }
}

void UsbCore::CountCall(Device& d) {
  if (d.gone || !faults.CountCall(d.port)) return;
  for (auto& [handle, device] : devices) {
    if (device.get() == &d) {
      Disconnect(device);
      return;
    }
  }
}

void UsbCore::Disconnect(const std::shared_ptr<Device>& d) {
  if (d->gone) return;
  d->gone = true;
  ports.erase(d->port);
  std::vector<TransferPtr> outstanding;
  for (auto& [handle, t] : transfers) {
    if (!t->complete && t->device.lock() == d) outstanding.push_back(t);
  }
  for (auto& t : outstanding) Finish(t, USB_DEVICE_NOT_RESPONDING_ERROR);
  d->model->Connect(nullptr);
  QueueWork({Work::Kind::kRemove, d});
}

void UsbCore::QueueWork(Work w) {
  work.push_back(std::move(w));
  kernel.ResetEvent(settled);
  kernel.SetEvent(attach_wake);
}

}  // namespace sim::usb
