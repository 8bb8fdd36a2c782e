// A virtual USB HID device: the standard and HID class requests every HID device answers, a log
// of the control requests it received, and hooks through which a concrete device supplies its
// reports.
//
// Requests answered (anything else is stalled):
//   standard  GET_DESCRIPTOR (device, configuration, string; HID and report descriptors of an
//             interface), SET_ADDRESS, GET/SET_CONFIGURATION, GET/SET_INTERFACE (setting 0),
//             GET_STATUS, SET/CLEAR_FEATURE for DEVICE_REMOTE_WAKEUP (stalled when the
//             configuration does not offer it) and ENDPOINT_HALT (a halted endpoint stalls)
//   HID class GET_REPORT, SET_REPORT (through the hooks), GET/SET_IDLE, GET/SET_PROTOCOL
// HID requests name their interface by number (interface recipient) or by its interrupt
// endpoint's address (endpoint recipient), so a host that sends class requests to the endpoint,
// as it does when the HID descriptor follows the endpoint descriptor, is answered too.
// A string is answered only in US English; an unconfigured device NAKs its interrupt endpoints.
//
// Faults: only the lies of its descriptors (descriptors.h); the bus injects the rest.
//
// Thread-safe: one lock guards the device; the hooks run with it held.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "usb/virtual_usb_device.h"
#include "usb_devices/descriptors.h"
#include "kernel/locks.h"

namespace kr::usb_devices {

// One control request as the device received it.
struct ControlRecord {
  sim::UsbSetup setup;
  std::vector<uint8_t> data;  // the data stage: bytes received, or bytes answered
  sim::UsbHandshake answer = sim::UsbHandshake::kAck;
  int64_t time_us = 0;        // start of the frame that carried it
};

class HidDevice : public sim::VirtualUsbDevice {
 public:
  HidDevice(DeviceIdentity identity, std::vector<HidInterfaceConfig> interfaces);

  void Connect(sim::UsbBusLink* link) final;
  sim::UsbReply Control(const sim::UsbSetup& setup, std::span<uint8_t> data, int64_t frame_us) final;
  sim::UsbReply In(uint8_t endpoint, std::span<uint8_t> packet, int64_t frame_us) final;
  int64_t InReadyUs(uint8_t endpoint, int64_t now_us) final;

  std::vector<ControlRecord> RequestLog() const;
  // Whether requests are logged (they are by default); a long run that reads no log switches it
  // off, so that its memory does not grow with every request.
  void KeepRequestLog(bool keep);
  uint8_t configuration() const;
  bool remote_wakeup_enabled() const;
  uint8_t protocol(size_t interface_index) const;              // 1 report (the default), 0 boot
  uint8_t idle_rate(size_t interface_index, uint8_t report_id) const;  // 4-ms units; 0 indefinite

 protected:
  // Hooks, called with the device's lock held. GET_REPORT writes the report into `out` (room for
  // wLength bytes) and gives its length, or nullopt to stall.
  virtual std::optional<size_t> GetReport(size_t interface_index, uint8_t type, uint8_t id, std::span<uint8_t> out,
                                          int64_t now_us) KR_REQUIRES(mu_);
  virtual bool SetReport(size_t interface_index, uint8_t type, uint8_t id, std::span<const uint8_t> data,
                         int64_t now_us) KR_REQUIRES(mu_);
  // The next input report for the interface's endpoint written into `packet`, and its length
  // (more than the packet holds: a babble); nullopt when there is none (NAK).
  virtual std::optional<size_t> NextInput(size_t interface_index, std::span<uint8_t> packet, int64_t now_us)
      KR_REQUIRES(mu_);
  // When NextInput may have a report; INT64_MAX: not before the device calls DataReady.
  virtual int64_t InputReadyUs(size_t interface_index, int64_t now_us) KR_REQUIRES(mu_);

  // For the concrete device's own methods: its lock (sim::UniqueMutexLock lk(mutex())), the
  // machine's clock and the bus's attention (both need the lock held; without a bus the clock
  // stands at 0).
  sim::Mutex& mutex() const KR_RETURN_CAPABILITY(mu_) { return mu_; }
  int64_t BusNowUs() const KR_REQUIRES(mu_);
  void DataReady() KR_REQUIRES(mu_);

 private:
  struct InterfaceState {
    uint8_t protocol = 1;
    std::map<uint8_t, uint8_t> idle;  // report ID -> rate; ID 0 applies to all
    bool halted = false;
  };

  sim::UsbReply Standard(const sim::UsbSetup& s, std::span<uint8_t> data) KR_REQUIRES(mu_);
  sim::UsbReply StandardDescriptor(const sim::UsbSetup& s, std::span<uint8_t> data);
  sim::UsbReply Feature(const sim::UsbSetup& s, bool set) KR_REQUIRES(mu_);
  sim::UsbReply HidClass(const sim::UsbSetup& s, std::span<uint8_t> data, int64_t frame_us) KR_REQUIRES(mu_);
  // The interface a HID request names (interface or endpoint recipient).
  std::optional<size_t> TargetInterface(const sim::UsbSetup& s) const;
  std::optional<size_t> InterfaceOfEndpoint(uint8_t endpoint) const;

  const DeviceIdentity identity_;
  const std::vector<HidInterfaceConfig> interfaces_;
  // Endpoint address (number and direction) -> the first interface with it, or -1: every packet
  // the bus carries asks.
  static constexpr size_t EndpointSlot(uint8_t address) { return (address & 0x0F) | ((address & 0x80) >> 3); }
  std::array<int16_t, 32> interface_of_endpoint_;
  mutable sim::Mutex mu_;
  sim::UsbBusLink* link_ KR_GUARDED_BY(mu_) = nullptr;
  uint8_t address_ KR_GUARDED_BY(mu_) = 0;
  uint8_t configuration_ KR_GUARDED_BY(mu_) = 0;
  bool remote_wakeup_enabled_ KR_GUARDED_BY(mu_) = false;
  std::vector<InterfaceState> state_ KR_GUARDED_BY(mu_);
  std::vector<ControlRecord> log_ KR_GUARDED_BY(mu_);
  bool keep_log_ KR_GUARDED_BY(mu_) = true;
};

}  // namespace kr::usb_devices
