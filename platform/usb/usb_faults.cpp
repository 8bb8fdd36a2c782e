/*
 * Keeps the fault rules in maps keyed by port and endpoint, with removal countdowns keyed by port
 * alone, and hands them out one strike at a time as the bus asks. Each change that adds or drops a
 * rule runs Rearm under mu_, and the bus's lookups read that flag before locking, so they return
 * at once while no rule is set. A stall stays until it is cleared, while the other endpoint rules
 * are used up through Take.
 */
#include "usb/usb_faults.h"

#include <usbdi.h>
#include "kernel/locks.h"

namespace sim {

void UsbFaults::Stall(uint32_t port, uint8_t endpoint) {
  {
    MutexLock lk(mu_);
    if (endpoint != 0) stalls_.insert({port, endpoint});
    Rearm();
  }
  // Called once mu_ is free: the callback may then use the rules itself. The bus takes mu_ while
  // holding its own lock, so a callback needing that lock under mu_ could deadlock.
  Changed();
}

void UsbFaults::FailNext(uint32_t port, uint8_t endpoint, uint32_t count, DWORD usb_error) {
  {
    MutexLock lk(mu_);
    // Replaces an earlier rule for the endpoint; counts do not add up, so 3 followed by 2 leaves
    // 2.
    errors_[{port, endpoint}] = {count, usb_error};
    Rearm();
  }
  Changed();
}

void UsbFaults::RefuseNext(uint32_t port, uint8_t endpoint, uint32_t count) {
  MutexLock lk(mu_);
  refusals_[{port, endpoint}] = {count, true};
  Rearm();
}

void UsbFaults::ShortenNext(uint32_t port, uint8_t endpoint, uint32_t count, size_t bytes) {
  MutexLock lk(mu_);
  shortenings_[{port, endpoint}] = {count, bytes};
  Rearm();
}

void UsbFaults::DelayNext(uint32_t port, uint8_t endpoint, uint32_t count, uint32_t ms) {
  MutexLock lk(mu_);
  delays_[{port, endpoint}] = {count, ms};
  Rearm();
}

void UsbFaults::RemoveOnCall(uint32_t port, uint32_t nth_call) {
  MutexLock lk(mu_);
  // An nth_call of 0 sets nothing and leaves an earlier countdown running.
  if (nth_call > 0) removals_[port] = nth_call;
  Rearm();
}

void UsbFaults::Clear() {
  MutexLock lk(mu_);
  stalls_.clear();
  errors_.clear();
  refusals_.clear();
  shortenings_.clear();
  delays_.clear();
  removals_.clear();
  Rearm();
}

uint64_t UsbFaults::injected() const {
  MutexLock lk(mu_);
  return injected_;
}

bool UsbFaults::Stalled(uint32_t port, uint8_t endpoint) const {
  if (!Armed()) return false;
  MutexLock lk(mu_);
  return stalls_.contains({port, endpoint});
}

void UsbFaults::ClearStall(uint32_t port, uint8_t endpoint) {
  MutexLock lk(mu_);
  stalls_.erase({port, endpoint});
  Rearm();
}

bool UsbFaults::Pending(uint32_t port, uint8_t endpoint) const {
  if (!Armed()) return false;
  MutexLock lk(mu_);
  auto error = errors_.find({port, endpoint});
  return stalls_.contains({port, endpoint}) || (error != errors_.end() && error->second.left > 0);
}

template <class T>
std::optional<T> UsbFaults::Take(std::map<Key, Counted<T>>& rules, Key key) {
  auto it = rules.find(key);
  if (it == rules.end() || it->second.left == 0) return std::nullopt;
  T value = it->second.value;
  // With a count of 2, the first strike leaves 1 and the second erases the rule, which may disarm
  // the bus's lookups. The value is copied first because the erase destroys it.
  if (--it->second.left == 0) {
    rules.erase(it);
    Rearm();
  }
  ++injected_;
  return value;
}

std::optional<DWORD> UsbFaults::TakeError(uint32_t port, uint8_t endpoint) {
  if (!Armed()) return std::nullopt;
  MutexLock lk(mu_);
  // A stall comes before a FailNext rule and does not use it up; each transaction that meets the
  // stall counts as another strike.
  if (stalls_.contains({port, endpoint})) {
    ++injected_;
    return USB_STALL_ERROR;
  }
  return Take(errors_, {port, endpoint});
}

bool UsbFaults::TakeRefusal(uint32_t port, uint8_t endpoint) {
  if (!Armed()) return false;
  MutexLock lk(mu_);
  return Take(refusals_, {port, endpoint}).has_value();
}

std::optional<size_t> UsbFaults::TakeShortening(uint32_t port, uint8_t endpoint) {
  if (!Armed()) return std::nullopt;
  MutexLock lk(mu_);
  return Take(shortenings_, {port, endpoint});
}

uint32_t UsbFaults::TakeDelayMs(uint32_t port, uint8_t endpoint) {
  if (!Armed()) return 0;
  MutexLock lk(mu_);
  return Take(delays_, {port, endpoint}).value_or(0);
}

bool UsbFaults::CountCall(uint32_t port) {
  if (!Armed()) return false;
  MutexLock lk(mu_);
  auto it = removals_.find(port);
  // Set to 3, the countdown goes to 2 and 1 on the first two calls, and the third reaches 0 and
  // removes the device.
  if (it == removals_.end() || --it->second > 0) return false;
  removals_.erase(it);
  Rearm();
  ++injected_;
  return true;
}

// Whether any rule is set, kept after every change of the rules; read without the lock, so the
// bus pays for fault injection only while a rule is set. A rule set by another host thread while
// the bus looks is seen at its next look, as if it had been set just after.
void UsbFaults::Rearm() {
  armed_.store(!stalls_.empty() || !errors_.empty() || !refusals_.empty() || !shortenings_.empty() ||
                   !delays_.empty() || !removals_.empty(),
               std::memory_order_release);
}

void UsbFaults::set_on_change(std::function<void()> on_change) {
  MutexLock lk(mu_);
  on_change_ = std::move(on_change);
}

void UsbFaults::Changed() {
  std::function<void()> on_change;
  {
    MutexLock lk(mu_);
    on_change = on_change_;
  }
  if (on_change) on_change();
}

}  // namespace sim
