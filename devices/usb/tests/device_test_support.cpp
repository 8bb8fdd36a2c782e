/*
 * Drives a virtual device through the USB function table and reduces each transfer to its byte
 * count and error. OnBus must be constructed while a machine is current, since the bus and the
 * clock are taken from it. Control and Interrupt issue a transfer and both finish in
 * StatusAndClose; pipes are opened at first use and kept until the destructor closes them, unplugs
 * the device and waits for the bus to settle.
 */
#include "device_test_support.h"

namespace devtest {
namespace {

sim::UsbBus& Bus() { return sim::Machine::Current().Get<sim::UsbBus>(); }

DWORD WINAPI SetDone(LPVOID event) {
  SetEvent(event);
  return 0;
}

Outcome StatusAndClose(LPCUSB_FUNCS f, USB_TRANSFER t) {
  Outcome o;
  // Both fields stay ~0, which tells a transfer that was never issued from one that ended with an
  // error.
  if (t == nullptr) return o;
  f->GetTransferStatus(t, &o.bytes, &o.error);
  f->CloseTransfer(t);
  return o;
}

}  // namespace

int64_t NowUs() { return sim::Machine::Current().kernel().NowUs(); }

OnBus::OnBus(std::shared_ptr<sim::VirtualUsbDevice> device) {
  plugged_us_ = NowUs();
  sim::UsbPlugged at = Bus().Plug(std::move(device));
  EXPECT_TRUE(at);
  EXPECT_TRUE(Bus().WaitSettled());
  port_ = at.port;
  device_ = Bus().DeviceHandle(port_);
  EXPECT_NE(device_, nullptr);
}

OnBus::~OnBus() {
  for (auto& [endpoint, pipe] : pipes_) f_->ClosePipe(pipe);
  Bus().Unplug(port_);
  Bus().WaitSettled();
}

Outcome OnBus::Control(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index,
                       std::vector<uint8_t>* data, DWORD flags) {
  const uint16_t length = data == nullptr ? 0 : static_cast<uint16_t>(data->size());
  USB_DEVICE_REQUEST setup{request_type, request, value, index, length};
  if ((request_type & USB_REQUEST_DEVICE_TO_HOST) != 0) flags |= USB_IN_TRANSFER;
  USB_TRANSFER t = f_->IssueVendorTransfer(device_, nullptr, nullptr, flags, &setup, data ? data->data() : nullptr, 0);
  Outcome o = StatusAndClose(f_, t);
  // The size check keeps the ~0 of a transfer that was never issued away from resize.
  if (data != nullptr && o.bytes <= data->size() && (request_type & USB_REQUEST_DEVICE_TO_HOST) != 0) {
    data->resize(o.bytes);
  }
  return o;
}

USB_PIPE OnBus::PipeOf(uint8_t endpoint) {
  for (auto& [e, p] : pipes_) {
    if (e == endpoint) return p;
  }
  USB_ENDPOINT_DESCRIPTOR wanted{7, USB_ENDPOINT_DESCRIPTOR_TYPE, endpoint};
  USB_PIPE pipe = f_->OpenPipe(device_, &wanted);
  if (pipe != nullptr) pipes_.emplace_back(endpoint, pipe);
  return pipe;
}

void OnBus::ResetPipe(uint8_t endpoint) { f_->ResetPipe(PipeOf(endpoint)); }

Outcome OnBus::Interrupt(uint8_t endpoint, std::vector<uint8_t>* buffer, DWORD timeout_ms) {
  USB_PIPE pipe = PipeOf(endpoint);
  if (pipe == nullptr) return {};
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  USB_TRANSFER t = f_->IssueInterruptTransfer(pipe, SetDone, done, USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK,
                                              static_cast<DWORD>(buffer->size()), buffer->data(), 0);
  // After a timeout the transfer is still pending: its status reads as not complete, and
  // CloseTransfer must end it before the event that SetDone sets is closed.
  if (t != nullptr) WaitForSingleObject(done, timeout_ms);
  Outcome o = StatusAndClose(f_, t);
  CloseHandle(done);
  if (o.bytes <= buffer->size()) buffer->resize(o.bytes);
  return o;
}

}  // namespace devtest
