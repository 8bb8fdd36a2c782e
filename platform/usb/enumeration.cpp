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

// The request's USB error, naming the request.
kr::Status Checked(const Outcome& o, const char* what) {
  if (o.error == USB_NO_ERROR) return kr::Ok();
  return kr::Error{std::string(what) + " ended with USB error " + std::to_string(o.error)};
}

}  // namespace

kr::Status Enumerate(UsbCore& core, const std::shared_ptr<Device>& d) {
  USB_DEVICE_DESCRIPTOR device{};
  Outcome o = Request(core, d, GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, sizeof device), &device);
  if (kr::Status done = Checked(o, "GET_DESCRIPTOR(device)"); !done) return done;
  if (o.bytes < sizeof device || device.bDescriptorType != USB_DEVICE_DESCRIPTOR_TYPE) {
    return kr::Error{"a device descriptor of " + std::to_string(o.bytes) + " bytes"};
  }
  // Every device gets the address of its port; addresses are not otherwise used on this bus.
  o = Request(core, d, SetRequest(USB_REQUEST_SET_ADDRESS, static_cast<uint16_t>(d->port & 0x7F)), nullptr);
  if (kr::Status done = Checked(o, "SET_ADDRESS"); !done) return done;
  USB_CONFIGURATION_DESCRIPTOR header{};
  o = Request(core, d, GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, sizeof header), &header);
  if (kr::Status done = Checked(o, "GET_DESCRIPTOR(configuration)"); !done) return done;
  std::vector<uint8_t> configuration(std::max<size_t>(header.wTotalLength, sizeof header));
  o = Request(core, d, GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, static_cast<uint16_t>(configuration.size())),
              configuration.data());
  if (kr::Status done = Checked(o, "GET_DESCRIPTOR(configuration, all)"); !done) return done;
  configuration.resize(o.bytes);
  kr::Result<std::unique_ptr<DeviceInfo>> info = DeviceInfo::Build(device, configuration);
  if (!info) return std::move(info).error();
  o = Request(core, d, SetRequest(USB_REQUEST_SET_CONFIGURATION, header.bConfigurationValue), nullptr);
  if (kr::Status done = Checked(o, "SET_CONFIGURATION"); !done) return done;
  UsbCore::Lock lk(core.mu);
  d->info = std::move(info).value();
  return kr::Ok();
}

}  // namespace sim::usb
