// Enumeration of a plugged device: the standard requests a host sends before any driver sees it.
#include <algorithm>

#include "usb/attach_worker.h"

namespace sim::usb {
namespace {

struct Outcome {
  DWORD error = USB_NO_ERROR;
  DWORD bytes = 0;
};

// One request on the default pipe, waited for; the stack's own, so neither counted as a call
// of the function table nor refused.
Outcome Request(UsbCore& core, const std::shared_ptr<Device>& d, UsbSetup setup, void* buffer) {
  UsbCore::Lock lk(core.mu);
  if (d->gone) return {USB_DEVICE_NOT_RESPONDING_ERROR, 0};
  DWORD flags = setup.DeviceToHost() ? USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK : USB_OUT_TRANSFER;
  TransferPtr t = core.QueueControl(d, setup, flags, buffer, nullptr, nullptr);
  core.WaitFinished(t);
  core.transfers.erase(t->handle);
  return {t->error, t->transferred};
}

UsbSetup GetDescriptor(uint8_t type, uint16_t length) {
  return {USB_REQUEST_DEVICE_TO_HOST | USB_REQUEST_STANDARD | USB_REQUEST_FOR_DEVICE, USB_REQUEST_GET_DESCRIPTOR,
          static_cast<uint16_t>(type << 8), 0, length};
}

UsbSetup SetRequest(uint8_t request, uint16_t value) {
  return {USB_REQUEST_HOST_TO_DEVICE | USB_REQUEST_STANDARD | USB_REQUEST_FOR_DEVICE, request, value, 0, 0};
}

bool Failed(const Outcome& o, const char* what, std::string* problem) {
  if (o.error == USB_NO_ERROR) return false;
  *problem = std::string(what) + " ended with USB error " + std::to_string(o.error);
  return true;
}

}  // namespace

bool Enumerate(UsbCore& core, const std::shared_ptr<Device>& d, std::string* problem) {
  USB_DEVICE_DESCRIPTOR device{};
  Outcome o = Request(core, d, GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, sizeof device), &device);
  if (Failed(o, "GET_DESCRIPTOR(device)", problem)) return false;
  if (o.bytes < sizeof device || device.bDescriptorType != USB_DEVICE_DESCRIPTOR_TYPE) {
    *problem = "a device descriptor of " + std::to_string(o.bytes) + " bytes";
    return false;
  }
  // Every device gets the address of its port; addresses are not otherwise used on this bus.
  if (Failed(Request(core, d, SetRequest(USB_REQUEST_SET_ADDRESS, static_cast<uint16_t>(d->port & 0x7F)), nullptr),
             "SET_ADDRESS", problem)) {
    return false;
  }
  USB_CONFIGURATION_DESCRIPTOR header{};
  o = Request(core, d, GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, sizeof header), &header);
  if (Failed(o, "GET_DESCRIPTOR(configuration)", problem)) return false;
  std::vector<uint8_t> configuration(std::max<size_t>(header.wTotalLength, sizeof header));
  o = Request(core, d, GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, static_cast<uint16_t>(configuration.size())),
              configuration.data());
  if (Failed(o, "GET_DESCRIPTOR(configuration, all)", problem)) return false;
  configuration.resize(o.bytes);
  std::unique_ptr<DeviceInfo> info = DeviceInfo::Build(device, configuration, problem);
  if (!info) return false;
  UsbSetup set_configuration = SetRequest(USB_REQUEST_SET_CONFIGURATION, header.bConfigurationValue);
  if (Failed(Request(core, d, set_configuration, nullptr), "SET_CONFIGURATION", problem)) return false;
  UsbCore::Lock lk(core.mu);
  d->info = std::move(info);
  return true;
}

}  // namespace sim::usb
