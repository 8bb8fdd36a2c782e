#include "usb_devices/touch_usb_device.h"

#include <algorithm>
#include <climits>

#include "usb_devices/report_descriptors.h"
#include "kernel/locks.h"

namespace kr::usb_devices {
namespace {

constexpr uint8_t kInputReport = 1;
constexpr uint8_t kFeatureReport = 3;

DeviceIdentity IdentityOf(const TouchUsbConfig& c) {
  return {c.vendor_id, c.product_id, c.release, c.manufacturer, c.product, c.serial_number, c.remote_wakeup};
}

HidInterfaceConfig InterfaceOf(const TouchUsbConfig& c) {
  auto descriptor = TouchControllerReportDescriptor();
  HidInterfaceConfig layout;
  layout.subclass = c.subclass;
  layout.report_descriptor.assign(descriptor.begin(), descriptor.end());
  layout.endpoint_address = 0x81;
  layout.max_packet = 8;
  layout.interval_ms = c.interval_ms;
  layout.hid_after_endpoint = c.hid_after_endpoint;
  layout.lies = c.lies;
  return layout;
}

// Returns the report's whole length even when out is smaller and takes only the first bytes: with
// a 5-byte report and room for 4, it writes 4 and returns 5. The result is therefore not the count
// written.
size_t CopyReport(const kr::touch_controller::InputReport& report, std::span<uint8_t> out) {
  const auto bytes = report.Bytes();
  const size_t n = std::min(bytes.size(), out.size());
  std::copy_n(bytes.begin(), n, out.begin());
  return bytes.size();
}

}  // namespace

TouchUsbDevice::TouchUsbDevice(const TouchUsbConfig& config)
    : HidDevice(IdentityOf(config), {InterfaceOf(config)}), controller_(config.controller) {}

void TouchUsbDevice::Touch(int32_t px, int32_t py) {
  sim::UniqueMutexLock lk(mutex());
  controller_.Touch(px, py, NowMs());
  DataReady();
}

void TouchUsbDevice::TouchSubpixel(int32_t x, int32_t y) {
  sim::UniqueMutexLock lk(mutex());
  controller_.TouchSubpixel(x, y, NowMs());
  DataReady();
}

void TouchUsbDevice::SetPanelNoise(uint16_t noise_raw) {
  sim::UniqueMutexLock lk(mutex());
  controller_.SetPanelNoise(noise_raw);
}

void TouchUsbDevice::Lift() {
  sim::UniqueMutexLock lk(mutex());
  controller_.Lift(NowMs());
  DataReady();
}

void TouchUsbDevice::ForceReport(uint8_t touch_state, uint16_t x, uint16_t y) {
  sim::UniqueMutexLock lk(mutex());
  controller_.ForceReport(touch_state, x, y, NowMs());
  DataReady();
}

kr::touch_controller::SettingsRecord TouchUsbDevice::Settings() const {
  sim::UniqueMutexLock lk(mutex());
  return controller_.Snapshot();
}

kr::touch_controller::FieldWrite TouchUsbDevice::SetField(std::string_view name, uint64_t value) {
  sim::UniqueMutexLock lk(mutex());
  return controller_.SetField(name, value);
}

std::optional<size_t> TouchUsbDevice::GetReport(size_t, uint8_t type, uint8_t id, std::span<uint8_t> out, int64_t) {
  // The device's reports have no IDs, which a request shows as ID 0; nullopt for another ID ends
  // as a stall on the bus.
  if (id != 0) return std::nullopt;
  if (type == kFeatureReport) return controller_.GetFeatureReport(out);
  if (type == kInputReport) return CopyReport(controller_.CurrentReport(), out);
  return std::nullopt;
}

void TouchUsbDevice::SetRecordWriteHook(RecordWriteHook hook) {
  sim::UniqueMutexLock lk(mutex());
  record_write_hook_ = std::move(hook);
}

bool TouchUsbDevice::SetReport(size_t, uint8_t type, uint8_t id, std::span<const uint8_t> data, int64_t) {
  if (type != kFeatureReport || id != 0) return false;
  if (!record_write_hook_) {
    controller_.SetFeatureReport(data);
    return true;
  }
  // SetFeatureReport changes the model in place, so the old record must be copied first for the
  // hook to have both states.
  const kr::touch_controller::SettingsRecord before = controller_.Snapshot();
  controller_.SetFeatureReport(data);
  record_write_hook_(before, controller_.Snapshot());
  return true;
}

std::optional<size_t> TouchUsbDevice::NextInput(size_t, std::span<uint8_t> packet, int64_t now_us) {
  // Division rounds down to whole milliseconds: 12,999 us asks the model for time 12.
  auto report = controller_.NextReport(static_cast<uint64_t>(now_us / 1000));
  if (!report) return std::nullopt;
  return CopyReport(*report, packet);
}

int64_t TouchUsbDevice::InputReadyUs(size_t, int64_t) {
  auto due_ms = controller_.NextReportTime();
  // INT64_MAX stands for no report due.
  return due_ms ? static_cast<int64_t>(*due_ms) * 1000 : INT64_MAX;
}

}  // namespace kr::usb_devices
