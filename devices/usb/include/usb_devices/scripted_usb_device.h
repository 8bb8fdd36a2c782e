// A USB device that does exactly what its script says: every descriptor as raw bytes (lies of
// any kind allowed), an answer for any control request, and input reports with their times.
//
// Control requests. The script's answers are looked at first, in order; the first whose
// request type, request and value match (and index, when it gives one) answers, and an answer
// given for a number of uses is passed over once it is used up. An answer can send data (cut
// to wLength; shorter data is a short answer), take the data stage (ack), stall, or NAK for
// ever. A request no answer matches gets the device's own answer:
//   GET_DESCRIPTOR  device, configuration (the whole block, cut to wLength), string (by index;
//                   index 0 is the language list), HID (0x21: the interface's from `hid`, else
//                   the first HID descriptor after that interface in the configuration block),
//                   report (0x22: by interface number): the bytes as scripted; stalled when
//                   the script has none
//   SET_ADDRESS, SET_CONFIGURATION (any value), SET_INTERFACE, SET/CLEAR_FEATURE, SET_IDLE,
//   SET_PROTOCOL, SET_REPORT   acknowledged
//   GET_CONFIGURATION, GET_STATUS, GET_INTERFACE, GET_IDLE, GET_PROTOCOL   answered plainly
//   anything else (GET_REPORT included)   stalled
//
// Interrupt IN. Reports are sent on their endpoint in script order, each not before its time
// (ms after the plug), one per poll; one longer than the packet is a babble. Until a
// SET_CONFIGURATION with a value other than 0 the endpoints NAK, unless
// `send_before_configuration`.
//
// Faults: everything in the script is one; the bus injects the rest.
//
// Thread-safe: one lock guards the device.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "usb/virtual_usb_device.h"
#include "kernel/locks.h"

namespace kr::usb_devices {

struct ScriptedAnswer {
  enum class Kind : uint8_t { kData, kAck, kStall, kNakForever };
  uint8_t request_type = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  std::optional<uint16_t> index;  // any index when not given
  Kind kind = Kind::kData;
  std::vector<uint8_t> data;  // kData: what a request to the host gets
  uint32_t uses = 0;          // 0: every time; else that many times
};

struct ScriptedReport {
  uint32_t at_ms = 0;  // after the plug
  uint8_t endpoint = 0x81;
  std::vector<uint8_t> bytes;
};

struct DeviceScript {
  std::vector<uint8_t> device_descriptor;
  std::vector<uint8_t> configuration;               // configuration block: every descriptor after it
  std::map<uint8_t, std::vector<uint8_t>> strings;  // by index, whole string descriptors
  std::map<uint8_t, std::vector<uint8_t>> hid;      // by interface number: HID descriptors
  std::map<uint8_t, std::vector<uint8_t>> report_descriptors;  // by interface number
  std::vector<ScriptedAnswer> answers;
  std::vector<ScriptedReport> reports;
  bool send_before_configuration = false;
};

class ScriptedUsbDevice final : public sim::VirtualUsbDevice {
 public:
  explicit ScriptedUsbDevice(DeviceScript script);

  void Connect(sim::UsbBusLink* link) override;
  sim::UsbReply Control(const sim::UsbSetup& setup, std::span<uint8_t> data, int64_t frame_us) override;
  sim::UsbReply In(uint8_t endpoint, std::span<uint8_t> packet, int64_t frame_us) override;
  int64_t InReadyUs(uint8_t endpoint, int64_t now_us) override;

  // Control requests received, in order (setups only; the first 4096, a NAKed request once).
  std::vector<sim::UsbSetup> Requests() const;
  size_t ReportsSent() const;

 private:
  sim::UsbReply Own(const sim::UsbSetup& s, std::span<uint8_t> data) KR_REQUIRES(mu_);
  void Configure(uint8_t value) KR_REQUIRES(mu_);
  sim::UsbReply Descriptor(const sim::UsbSetup& s, std::span<uint8_t> data) KR_REQUIRES(mu_);
  const std::vector<uint8_t>* HidDescriptorOf(uint8_t interface) KR_REQUIRES(mu_);
  // The index of the next report of `endpoint` not sent yet; the script's count when none.
  size_t NextReport(uint8_t endpoint) KR_REQUIRES(mu_);
  int64_t DueUs(const ScriptedReport& r) const KR_REQUIRES(mu_) {
    return plugged_us_ + static_cast<int64_t>(r.at_ms) * 1000;
  }

  DeviceScript script_;
  mutable sim::Mutex mu_;
  sim::UsbBusLink* link_ KR_GUARDED_BY(mu_) = nullptr;
  int64_t plugged_us_ KR_GUARDED_BY(mu_) = 0;
  uint8_t configuration_ KR_GUARDED_BY(mu_) = 0;
  std::vector<uint32_t> used_ KR_GUARDED_BY(mu_);  // per answer
  std::map<uint8_t, size_t> cursor_ KR_GUARDED_BY(mu_);  // endpoint -> no report of it before this index is due
  size_t sent_count_ KR_GUARDED_BY(mu_) = 0;
  std::optional<sim::UsbSetup> naked_ KR_GUARDED_BY(mu_);  // the request last NAKed, logged once
  std::map<uint8_t, std::vector<uint8_t>> found_hid_ KR_GUARDED_BY(mu_);  // HID descriptors found in the configuration
  std::vector<sim::UsbSetup> requests_ KR_GUARDED_BY(mu_);
};

}  // namespace kr::usb_devices
