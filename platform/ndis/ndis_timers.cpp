#include "ndis/ndis_timers.h"

#include <algorithm>
#include <string>

#include "kernel/guest_frames.h"

namespace sim {

NdisTimers::NdisTimers(Machine& machine) : machine_(machine) {}

NdisTimers::~NdisTimers() {
  // Services end after every thread, so nothing waits on these any more.
  if (wake_ != nullptr) machine_.kernel().Close(wake_);
  if (thread_ != nullptr) machine_.kernel().Close(thread_);
}

NdisTimers::Record* NdisTimers::Find(const NDIS_TIMER* timer, const char16_t* call) {
  if (timer != nullptr) {
    auto it = timers_.find(timer);
    if (it != timers_.end() && reinterpret_cast<uintptr_t>(timer->Internal) == it->second.tag) return &it->second;
  }
  ++misuses_;
  machine_.debug().Write(u"ndis: " + std::u16string(call) + u" on a timer that was not initialised\n");
  return nullptr;
}

void NdisTimers::Initialize(NDIS_TIMER* timer, PNDIS_TIMER_FUNCTION function, void* context) {
  Lock lk(mu_);
  if (timer == nullptr || function == nullptr) {
    ++misuses_;
    machine_.debug().Write(u"ndis: NdisInitializeTimer without a timer or a function\n");
    return;
  }
  Record& r = timers_[timer];  // a running call keeps its count across re-initialisation
  r.tag = next_tag_++;
  r.function = function;
  r.context = context;
  r.expiry_us = kNever;
  timer->Internal = reinterpret_cast<void*>(r.tag);
  StartThreadLocked();
}

void NdisTimers::StartThreadLocked() {
  if (thread_ != nullptr) return;
  Kernel& k = machine_.kernel();
  wake_ = k.CreateEvent(false, false);
  // The platform's own thread: not subject to the clients' thread-creation faults.
  thread_ = k.CreateThread("ndis timer", nullptr, nullptr, [this] { ThreadMain(); }, false, &thread_id_);
}

void NdisTimers::Set(NDIS_TIMER* timer, UINT delay_ms) {
  Kernel& k = machine_.kernel();
  Lock lk(mu_);
  Record* r = Find(timer, u"NdisSetTimer");
  if (r == nullptr) return;
  r->expiry_us = k.NowUs() + int64_t{delay_ms} * 1000;
  r->armed_seq = next_seq_++;
  r->usb_port = Kernel::Self().usb_port;
  // The timer thread may be waiting for a later expiry, or polling out the last fraction of a
  // millisecond (see WaitUntil): both must look again.
  k.SetEvent(wake_);
  k.Nudge(thread_id_);
}

bool NdisTimers::Cancel(NDIS_TIMER* timer) {
  Lock lk(mu_);
  Record* r = Find(timer, u"NdisCancelTimer");
  if (r == nullptr || r->expiry_us == kNever) return false;
  r->expiry_us = kNever;
  // The timer thread may be waiting for this very expiry: it looks again, so that no deadline of
  // a cancelled timer is left in the machine.
  Kernel& k = machine_.kernel();
  k.SetEvent(wake_);
  k.Nudge(thread_id_);
  return true;
}

void NdisTimers::ThreadMain() {
  for (;;) WaitUntil(FireDue());
}

int64_t NdisTimers::FireDue() {
  Kernel& k = machine_.kernel();
  Lock lk(mu_);
  for (;;) {
    int64_t now = k.NowUs();
    auto due = timers_.end();
    int64_t next = kNever;
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      const Record& r = it->second;
      if (r.expiry_us > now) {
        next = std::min(next, r.expiry_us);
      } else if (due == timers_.end() || r.armed_seq < due->second.armed_seq) {
        due = it;
      }
    }
    if (due == timers_.end()) return next;
    auto* timer = const_cast<NDIS_TIMER*>(due->first);
    Record& r = due->second;  // records are never erased, so this stays the timer's
    const bool log = machine_.options().keep_logs;
    size_t firing = firings_.size();
    if (log) firings_.push_back({timer, r.expiry_us, now, kNever});
    r.expiry_us = kNever;
    ++r.running;
    PNDIS_TIMER_FUNCTION function = r.function;
    void* context = r.context;
    std::function<void(const NDIS_TIMER*)> before_call = before_call_;
    SimThread& self = Kernel::Self();
    self.usb_port = r.usb_port;
    lk.unlock();  // the function may take locks, wait, and arm or cancel timers
    if (before_call) before_call(timer);
    CallGuest(function, static_cast<PVOID>(timer), context, static_cast<PVOID>(nullptr), static_cast<PVOID>(nullptr));
    lk.lock();
    self.usb_port = 0;
    --r.running;
    if (log) firings_[firing].end_us = k.NowUs();
  }
}

void NdisTimers::WaitUntil(int64_t due_us) {
  Kernel& k = machine_.kernel();
  if (due_us == kNever) {
    k.Wait(&wake_, 1, INFINITE);
    return;
  }
  // Waits count whole milliseconds, but an expiry need not fall on one (a timer armed after a
  // microsecond sleep): wait out the whole milliseconds, then poll out the fraction, which ends
  // exactly at the expiry.
  int64_t whole_ms = (due_us - k.NowUs()) / 1000;
  if (whole_ms > 0) {
    k.Wait(&wake_, 1, static_cast<DWORD>(std::min<int64_t>(whole_ms, INFINITE - 1)));
  } else {
    k.IdleYield(due_us);
  }
}

int64_t NdisTimers::ExpiryUs(const NDIS_TIMER* timer) {
  Lock lk(mu_);
  auto it = timers_.find(timer);
  return it == timers_.end() ? kNever : it->second.expiry_us;
}

bool NdisTimers::Running(const NDIS_TIMER* timer) {
  Lock lk(mu_);
  auto it = timers_.find(timer);
  return it != timers_.end() && it->second.running > 0;
}

std::vector<TimerFiring> NdisTimers::firings() {
  Lock lk(mu_);
  return firings_;
}

DWORD NdisTimers::thread_id() {
  Lock lk(mu_);
  return thread_id_;
}

void NdisTimers::SetBeforeCallHook(std::function<void(const NDIS_TIMER*)> hook) {
  Lock lk(mu_);
  before_call_ = std::move(hook);
}

uint64_t NdisTimers::misuses() {
  Lock lk(mu_);
  return misuses_;
}

}  // namespace sim
