// The CE pointer and keyboard: mouse_event and keybd_event turned into window messages.
//
// Input is delivered at the moment of the call, on the calling thread (the touch driver's report
// thread, a test, the front end): the target is found then (the capture window, or the window
// under the pointer; the focus window for keys) and the message is posted into the queue of the
// thread that owns it, so a run in virtual time delivers input deterministically. A press
// activates its window when the owning thread takes the message, as on the platform, where
// activation happens in the receiving thread's message retrieval.
#pragma once

#include <windows.h>

#include <mutex>

#include "kernel/machine.h"
#include "kernel/locks.h"

namespace sim {

class Pointer final : public Service {
 public:
  explicit Pointer(Machine& machine) : machine_(machine), mu_(machine.one_host_thread()) {}

  void Event(DWORD flags, DWORD dx, DWORD dy);
  void MoveTo(POINT p);  // SetCursorPos
  POINT position();
  WPARAM buttons();      // MK_LBUTTON, MK_RBUTTON, MK_MBUTTON as they are now

 private:
  void Deliver(UINT msg, POINT p, WPARAM keys, bool press);
  void UpdateCursorShape(POINT p);

  Machine& machine_;
  Mutex mu_;  // serialises pointer events from several threads in real time
  bool placed_ KR_GUARDED_BY(mu_) = false;
  POINT pos_ KR_GUARDED_BY(mu_){};
  WPARAM buttons_ KR_GUARDED_BY(mu_) = 0;
};

class Keyboard final : public Service {
 public:
  explicit Keyboard(Machine& machine) : mu_(machine.one_host_thread()) {}

  void Event(BYTE vk, BYTE scan, DWORD flags);
  bool Down(int vk);
  bool Toggled(int vk);

 private:
  Mutex mu_;
  bool down_[256] = {};
  bool toggled_[256] = {};
};

// The cursor handle of a system cursor (IDC_ARROW, IDC_HAND, ...).
HCURSOR SystemCursor(WORD id);

}  // namespace sim
