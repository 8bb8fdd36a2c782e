// The machine's input logs: every mouse_event and keybd_event call, in order, with the machine
// time, the calling thread and the USB device that thread worked for. The window system turns the pointer stream into the CE pointer;
// tests read the logs directly.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/machine.h"
#include "kernel/locks.h"

namespace sim {

struct PointerEvent {
  DWORD flags;
  DWORD x;
  DWORD y;
  DWORD data;
  int64_t time_us;
  DWORD thread_id;
  std::string thread_name;
  uint64_t seq = 0;  // the machine's event order (Kernel::NextSequence)
  uint32_t usb_port = 0;  // the device the calling thread worked for (SimThread::usb_port), 0: none
  DWORD time_ms() const { return static_cast<DWORD>(time_us / 1000); }
};

struct KeyEvent {
  BYTE vk;
  BYTE scan;
  DWORD flags;
  int64_t time_us;
  DWORD thread_id;
  uint64_t seq = 0;
};

class InputLog final : public Service {
 public:
  explicit InputLog(Machine& machine) : machine_(machine), mu_(machine.host_threads()) {}

  void RecordPointer(DWORD flags, DWORD x, DWORD y, DWORD data);
  void RecordKey(BYTE vk, BYTE scan, DWORD flags);
  // Called with every pointer record as it is made, on the thread that made it, outside the
  // log's lock (the simulator prints events as they happen).
  void SetPointerHook(std::function<void(const PointerEvent&)> hook);
  std::vector<PointerEvent> Pointer() const;
  std::vector<KeyEvent> Keys() const;
  size_t pointer_count() const;  // every pointer event so far, kept or not

 private:
  Machine& machine_;
  mutable Mutex mu_;
  std::vector<PointerEvent> pointer_ KR_GUARDED_BY(mu_);  // empty unless the machine keeps its logs
  size_t pointer_count_ KR_GUARDED_BY(mu_) = 0;
  std::vector<KeyEvent> keys_ KR_GUARDED_BY(mu_);
  std::function<void(const PointerEvent&)> pointer_hook_ KR_GUARDED_BY(mu_);
};

}  // namespace sim
