// NDIS one-shot timers on the machine's clock.
//
// Faults: none are injected; every timer fires on time unless an earlier timer's function holds
// up the timer thread. Mistakes in the client's use are detected (see below).
//
// Behaviour:
//   - Every timer function runs on one simulated thread of the machine, "ndis timer", created
//     when the first timer is initialised. Functions run one at a time: a function that blocks
//     delays every timer due after it, and those then start late (the firing log shows by how
//     much).
//   - A timer armed at t for d ms is due at exactly t + d ms of machine time; in virtual time its
//     function starts at that instant, in real time as soon after it as the host allows. Timers
//     due at the same instant run in the order they were armed.
//   - Arming a pending timer replaces its expiry. A timer is no longer pending from the moment
//     its function is called, so arming it again while the function runs (from inside the
//     function or from another thread) sets a new expiry that the running call does not disturb.
//   - Cancelling reports whether the timer was pending and never waits: a function that has
//     already started runs to its end.
//   - Initialising a timer again is allowed; it leaves the timer not pending with its new function
//     and context, and a call of the old function that is running is not disturbed.
//   - The state of a timer is kept here, keyed by the address of its NDIS_TIMER; the record
//     itself carries only a tag. A call on a record that was never initialised (or was copied, or
//     was reused for another timer without initialising it) changes nothing, writes a line to the
//     debug port, and is counted in misuses().
//   - The function gets the NDIS_TIMER as SystemSpecific1 and null for the other two.
//   - The function runs for the device its arming thread worked for (SimThread::usb_port).
#pragma once

#include <ndis.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "kernel/machine.h"
#include "kernel/locks.h"

namespace sim {

// One call of a timer's function.
struct TimerFiring {
  const NDIS_TIMER* timer = nullptr;
  int64_t due_us = 0;       // the expiry it was armed for
  int64_t start_us = 0;     // when the function was called
  int64_t end_us = kNever;  // when it returned; kNever while it runs
};

class NdisTimers final : public Service {
 public:
  explicit NdisTimers(Machine& machine);
  ~NdisTimers() override;

  // ---- The API's operations ----
  void Initialize(NDIS_TIMER* timer, PNDIS_TIMER_FUNCTION function, void* context);
  void Set(NDIS_TIMER* timer, UINT delay_ms);
  bool Cancel(NDIS_TIMER* timer);  // true when the timer was pending

  // ---- For tests ----
  int64_t ExpiryUs(const NDIS_TIMER* timer);  // kNever when not pending
  bool Running(const NDIS_TIMER* timer);      // its function is being called now
  std::vector<TimerFiring> firings();         // every call so far, in the order they started
  DWORD thread_id();                          // the timer thread; 0 before the first timer
  uint64_t misuses();
  // Called on the timer thread for every call of a timer's function, once the timer has stopped
  // being pending (a cancel now reports false) and before the function's first instruction runs.
  // A hook that sleeps holds that window open on purpose, as a host thread preempted there would
  // in real time. An empty hook removes it.
  void SetBeforeCallHook(std::function<void(const NDIS_TIMER*)> hook);

 private:
  struct Record {
    uintptr_t tag = 0;  // also written into the NDIS_TIMER
    PNDIS_TIMER_FUNCTION function = nullptr;
    void* context = nullptr;
    int64_t expiry_us = kNever;
    uint64_t armed_seq = 0;  // orders timers due at the same instant
    uint32_t usb_port = 0;   // the device the arming thread worked for (SimThread::usb_port)
    int running = 0;
  };
  using Lock = UniqueMutexLock;

  Record* Find(const NDIS_TIMER* timer, const char16_t* call) KR_REQUIRES(mu_);  // null (and counted) if unknown
  void StartThreadLocked();
  void ThreadMain();
  // Calls every function that is due; returns the next expiry.
  int64_t FireDue();
  void WaitUntil(int64_t due_us);

  Machine& machine_;
  Mutex mu_;
  std::map<const NDIS_TIMER*, Record> timers_ KR_GUARDED_BY(mu_);
  std::vector<TimerFiring> firings_ KR_GUARDED_BY(mu_);
  uintptr_t next_tag_ KR_GUARDED_BY(mu_) = 1;
  uint64_t next_seq_ KR_GUARDED_BY(mu_) = 1;
  uint64_t misuses_ KR_GUARDED_BY(mu_) = 0;
  std::function<void(const NDIS_TIMER*)> before_call_ KR_GUARDED_BY(mu_);
  HANDLE wake_ = nullptr;  // auto-reset; set when an expiry may have moved earlier
  HANDLE thread_ = nullptr;
  DWORD thread_id_ = 0;
};

}  // namespace sim
