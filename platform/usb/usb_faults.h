// Fault injection on the simulated USB bus.
//
// Faults. A test sets each rule for one port (whatever device is plugged there, now or later)
// and one endpoint, named by its address with the direction bit (0 is the default control
// pipe, which carries every control request, the stack's enumeration requests included). A rule
// stays until it is used up or cleared:
//   - Stall(port, ep): the endpoint is halted in the device: every transaction on it ends with a
//     STALL, until a CLEAR_FEATURE(ENDPOINT_HALT) for that endpoint reaches the device. Not for
//     endpoint 0, whose stalls last one request only (FailNext with USB_STALL_ERROR).
//   - FailNext(port, ep, n, error): the next n transfers carried on the endpoint end with that
//     USB error and no data, whether or not the device had any (a CRC error, a device that does
//     not answer). Interrupt endpoints are polled for it at once, as if the device had data.
//   - RefuseNext(port, ep, n): the next n transfers issued to the endpoint are refused by the
//     stack: the issuing call returns null with ERROR_NOT_ENOUGH_MEMORY. The stack's own
//     enumeration requests are never refused.
//   - ShortenNext(port, ep, n, bytes): the next n data packets that the device sends on the
//     endpoint (for endpoint 0: data stages of requests to the host) are cut to at most `bytes`;
//     0 gives empty packets.
//   - DelayNext(port, ep, n, ms): the next n transfers carried on the endpoint complete `ms`
//     milliseconds after the end of the frame that carried them; later transfers may complete
//     before them.
//   - RemoveOnCall(port, n): the device is removed at the nth call of the function table that
//     concerns it (its pipes and transfers included) from now on, before that call does
//     anything; so removal can be placed inside USBDeviceAttach or between two transfers.
// Removal at a moment of the test's choosing is UsbBus::Unplug; devices whose descriptors lie
// are the devices' own (devices/usb).
//
// Thread-safe. The bus consults the rules while it holds its own lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include "kernel/locks.h"

namespace sim {

class UsbFaults {
 public:
  explicit UsbFaults(HostThreads threads = HostThreads::kMany) : mu_(threads) {}
  void Stall(uint32_t port, uint8_t endpoint);
  void FailNext(uint32_t port, uint8_t endpoint, uint32_t count, DWORD usb_error);
  void RefuseNext(uint32_t port, uint8_t endpoint, uint32_t count);
  void ShortenNext(uint32_t port, uint8_t endpoint, uint32_t count, size_t bytes);
  void DelayNext(uint32_t port, uint8_t endpoint, uint32_t count, uint32_t ms);
  void RemoveOnCall(uint32_t port, uint32_t nth_call);
  void Clear();

  // How many times a rule has struck so far.
  uint64_t injected() const;

  // ---- For the bus ----
  bool Stalled(uint32_t port, uint8_t endpoint) const;
  // CLEAR_FEATURE(ENDPOINT_HALT) reached the device.
  void ClearStall(uint32_t port, uint8_t endpoint);
  // Whether a transaction on the endpoint would meet a rule that needs no data from the device.
  bool Pending(uint32_t port, uint8_t endpoint) const;
  std::optional<DWORD> TakeError(uint32_t port, uint8_t endpoint);
  bool TakeRefusal(uint32_t port, uint8_t endpoint);
  std::optional<size_t> TakeShortening(uint32_t port, uint8_t endpoint);
  uint32_t TakeDelayMs(uint32_t port, uint8_t endpoint);
  // Counts one call concerning the device; true when it is the call that removes it.
  bool CountCall(uint32_t port);

  // Called after every new rule, so the bus can look at its endpoints again.
  void set_on_change(std::function<void()> on_change);

 private:
  using Key = std::pair<uint32_t, uint8_t>;
  template <class T>
  struct Counted {
    uint32_t left = 0;
    T value{};
  };
  template <class T>
  std::optional<T> Take(std::map<Key, Counted<T>>& rules, Key key) KR_REQUIRES(mu_);
  void Changed();
  void Rearm() KR_REQUIRES(mu_);
  bool Armed() const { return armed_.load(std::memory_order_acquire); }

  mutable Mutex mu_;
  std::set<Key> stalls_ KR_GUARDED_BY(mu_);
  std::map<Key, Counted<DWORD>> errors_ KR_GUARDED_BY(mu_);
  std::map<Key, Counted<bool>> refusals_ KR_GUARDED_BY(mu_);
  std::map<Key, Counted<size_t>> shortenings_ KR_GUARDED_BY(mu_);
  std::map<Key, Counted<uint32_t>> delays_ KR_GUARDED_BY(mu_);
  std::map<uint32_t, uint32_t> removals_ KR_GUARDED_BY(mu_);  // port -> calls left until the removing one
  uint64_t injected_ KR_GUARDED_BY(mu_) = 0;
  std::function<void()> on_change_ KR_GUARDED_BY(mu_);
  std::atomic<bool> armed_{false};
};

}  // namespace sim
