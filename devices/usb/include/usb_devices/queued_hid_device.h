// A HID device whose reports a test or scenario supplies: input reports queued for the interrupt
// endpoints, and stored reports that GET_REPORT answers and SET_REPORT replaces.
//
// Reports are the bytes on the wire: with the report ID first when the interface uses report
// IDs. A queued input report goes out at the first poll of its endpoint after it was queued, one
// report per poll, in order. GET_REPORT of a (type, ID) that was never stored is stalled; a
// SET_REPORT is stored whatever its (type, ID).
//
// Faults: the descriptor lies of descriptors.h; none of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "usb_devices/hid_device.h"

namespace kr::usb_devices {

class QueuedHidDevice final : public HidDevice {
 public:
  using HidDevice::HidDevice;

  void QueueInput(size_t interface_index, std::vector<uint8_t> report);
  size_t QueuedInputCount(size_t interface_index) const;
  void StoreReport(size_t interface_index, uint8_t type, uint8_t id, std::vector<uint8_t> report);
  std::optional<std::vector<uint8_t>> StoredReport(size_t interface_index, uint8_t type, uint8_t id) const;

 protected:
  std::optional<size_t> GetReport(size_t interface_index, uint8_t type, uint8_t id, std::span<uint8_t> out,
                                  int64_t now_us) override KR_REQUIRES(mutex());
  bool SetReport(size_t interface_index, uint8_t type, uint8_t id, std::span<const uint8_t> data,
                 int64_t now_us) override KR_REQUIRES(mutex());
  std::optional<size_t> NextInput(size_t interface_index, std::span<uint8_t> packet, int64_t now_us) override KR_REQUIRES(mutex());
  int64_t InputReadyUs(size_t interface_index, int64_t now_us) override KR_REQUIRES(mutex());

 private:
  struct Queued {
    std::vector<uint8_t> report;
    int64_t queued_us;
  };
  using ReportKey = std::tuple<size_t, uint8_t, uint8_t>;

  std::map<size_t, std::deque<Queued>> inputs_;
  std::map<ReportKey, std::vector<uint8_t>> stored_;
};

}  // namespace kr::usb_devices
