#include "usb_devices/queued_hid_device.h"

#include <algorithm>
#include <climits>
#include "kernel/locks.h"

namespace kr::usb_devices {

void QueuedHidDevice::QueueInput(size_t interface_index, std::vector<uint8_t> report) {
  sim::UniqueMutexLock lk(mutex());
  inputs_[interface_index].push_back({std::move(report), BusNowUs()});
  DataReady();
}

size_t QueuedHidDevice::QueuedInputCount(size_t interface_index) const {
  sim::UniqueMutexLock lk(mutex());
  auto it = inputs_.find(interface_index);
  return it == inputs_.end() ? 0 : it->second.size();
}

void QueuedHidDevice::StoreReport(size_t interface_index, uint8_t type, uint8_t id, std::vector<uint8_t> report) {
  sim::UniqueMutexLock lk(mutex());
  stored_[{interface_index, type, id}] = std::move(report);
}

std::optional<std::vector<uint8_t>> QueuedHidDevice::StoredReport(size_t interface_index, uint8_t type,
                                                                  uint8_t id) const {
  sim::UniqueMutexLock lk(mutex());
  auto it = stored_.find({interface_index, type, id});
  if (it == stored_.end()) return std::nullopt;
  return it->second;
}

std::optional<size_t> QueuedHidDevice::GetReport(size_t interface_index, uint8_t type, uint8_t id,
                                                 std::span<uint8_t> out, int64_t) {
  auto it = stored_.find({interface_index, type, id});
  if (it == stored_.end()) return std::nullopt;
  std::copy_n(it->second.begin(), std::min(it->second.size(), out.size()), out.begin());
  // The full length, even if only part fitted; HidDevice::Control limits it to the buffer.
  return it->second.size();
}

bool QueuedHidDevice::SetReport(size_t interface_index, uint8_t type, uint8_t id, std::span<const uint8_t> data,
                                int64_t) {
  // Creates the entry if there is none, so a report that stalled on reading becomes readable once
  // the host has set it.
  stored_[{interface_index, type, id}].assign(data.begin(), data.end());
  return true;
}

std::optional<size_t> QueuedHidDevice::NextInput(size_t interface_index, std::span<uint8_t> packet, int64_t now_us) {
  auto it = inputs_.find(interface_index);
  // Only the front is examined, which keeps reports in order. One queued at 5000 us is not given
  // to a frame at 4000 us.
  if (it == inputs_.end() || it->second.empty() || it->second.front().queued_us > now_us) return std::nullopt;
  // Moved out first, since pop_front destroys the queue's entry.
  const std::vector<uint8_t> report = std::move(it->second.front().report);
  it->second.pop_front();
  std::copy_n(report.begin(), std::min(report.size(), packet.size()), packet.begin());
  return report.size();
}

int64_t QueuedHidDevice::InputReadyUs(size_t interface_index, int64_t) {
  auto it = inputs_.find(interface_index);
  // A time already past means the input can be fetched at once; INT64_MAX means the queue is
  // empty.
  return it == inputs_.end() || it->second.empty() ? INT64_MAX : it->second.front().queued_us;
}

}  // namespace kr::usb_devices
