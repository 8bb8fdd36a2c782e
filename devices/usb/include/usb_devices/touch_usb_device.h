// The touch controller as a USB device: the firmware model of devices/touch_controller behind
// one HID interface.
//
// The interface (subclass 0, or 1 when configured) has one interrupt IN endpoint, 0x81 with
// 8-byte packets, polled every interval_ms (1 by default); its report descriptor
// (TouchControllerReportDescriptor) declares the 5-byte input report and the 37-byte feature
// report, without report IDs. The endpoint sends the model's input reports when they are due
// (the model's rate while touched, one report at lift-off); GET_REPORT and SET_REPORT of the
// feature report (type 3, ID 0) read and write the settings record through the model, and
// GET_REPORT of the input report (type 1, ID 0) answers the current touch. Touches take the
// machine's clock at the moment they are made.
//
// Faults: the descriptor lies of descriptors.h, through `lies`; none of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "touch_controller/touch_controller.h"
#include "usb_devices/hid_device.h"

namespace kr::usb_devices {

struct TouchUsbConfig {
  uint16_t vendor_id = 0x2A7E;  // fictional
  uint16_t product_id = 0x0101;
  uint16_t release = 0x0100;
  uint8_t subclass = 0;
  bool hid_after_endpoint = false;
  uint8_t interval_ms = 1;
  bool remote_wakeup = false;
  std::optional<std::u16string> manufacturer = u"KIRNO";
  std::optional<std::u16string> product = u"KIRNO USB Touchscreen";
  std::optional<std::u16string> serial_number = u"KT0001";
  DescriptorLies lies;
  kr::touch_controller::ControllerConfig controller;
};

class TouchUsbDevice final : public HidDevice {
 public:
  explicit TouchUsbDevice(const TouchUsbConfig& config = {});

  // The finger, at screen pixel (px, py); see TouchController.
  void Touch(int32_t px, int32_t py);
  // At (x, y) in sixteenths of a pixel: (16 * px + 8, 16 * py + 8) is the centre of pixel (px, py).
  void TouchSubpixel(int32_t x, int32_t y);
  void Lift();
  void SetPanelNoise(uint16_t noise_raw);
  void ForceReport(uint8_t touch_state, uint16_t x, uint16_t y);
  kr::touch_controller::SettingsRecord Settings() const;
  kr::touch_controller::FieldWrite SetField(std::string_view name, uint64_t value);
  // Called with the record before and after every SET_REPORT of the settings record, with the
  // device's lock held (so it must not call the device back).
  using RecordWriteHook = std::function<void(const kr::touch_controller::SettingsRecord& before,
                                             const kr::touch_controller::SettingsRecord& after)>;
  void SetRecordWriteHook(RecordWriteHook hook);

 protected:
  std::optional<size_t> GetReport(size_t interface_index, uint8_t type, uint8_t id, std::span<uint8_t> out,
                                  int64_t now_us) override KR_REQUIRES(mutex());
  bool SetReport(size_t interface_index, uint8_t type, uint8_t id, std::span<const uint8_t> data,
                 int64_t now_us) override KR_REQUIRES(mutex());
  std::optional<size_t> NextInput(size_t interface_index, std::span<uint8_t> packet, int64_t now_us) override KR_REQUIRES(mutex());
  int64_t InputReadyUs(size_t interface_index, int64_t now_us) override KR_REQUIRES(mutex());

 private:
  uint64_t NowMs() const KR_REQUIRES(mutex()) { return static_cast<uint64_t>(BusNowUs() / 1000); }

  kr::touch_controller::TouchController controller_;
  RecordWriteHook record_write_hook_;
};

}  // namespace kr::usb_devices
