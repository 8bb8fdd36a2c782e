// What the stack's tests share: the test client driver, driver-settings records, counting
// completion routines, and a device plugged in with the client attached.
#pragma once

#include <usbdi.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_client.h"
#include "usb/usb_bus.h"

namespace usbtest {

// A driver-settings record; every field not given matches anything.
struct Match {
  DWORD vendor = USB_NO_INFO;
  DWORD product = USB_NO_INFO;
  DWORD release = USB_NO_INFO;
  DWORD device_class = USB_NO_INFO;
  DWORD device_subclass = USB_NO_INFO;
  DWORD device_protocol = USB_NO_INFO;
  DWORD interface_class = USB_NO_INFO;
  DWORD interface_subclass = USB_NO_INFO;
  DWORD interface_protocol = USB_NO_INFO;
  USB_DRIVER_SETTINGS Record() const;
};

// USBTEST.DLL, loaded by the test so that its state outlives the stack's loads of it. Construct
// it on the machine's thread.
class TestClient {
 public:
  TestClient();
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // A behaviour that accepts, returns TRUE and registers for removal; change what the test needs.
  TestClientBehaviour& Add(const std::u16string& id, const Match& match);
  bool Install();    // through the bus, as the platform's installer does
  bool Uninstall();
  TestClientState& state() { return *state_; }
  const TestClientAttach& attach(size_t i) const { return state_->attaches[i]; }
  size_t attach_count() const { return state_->attach_count; }
  // Loads of the library by the stack: the machine's count less the test's own.
  int StackLoads() const;

 private:
  HMODULE module_ = nullptr;
  TestClientState* state_ = nullptr;
};

// A completion routine's parameter: how often and where the routine ran; sets `event` if any.
struct Counted {
  LONG runs = 0;
  DWORD thread = 0;
  int64_t at_us = -1;
  HANDLE event = nullptr;
};
DWORD WINAPI CountRoutine(LPVOID parameter);

int64_t NowUs();
sim::UsbBus& Bus();

// Plugs `device` and waits until it is attached; the test client (registered before) is in
// attaches from then on.
sim::UsbPlugged PlugAndSettle(std::shared_ptr<sim::VirtualUsbDevice> device);
void UnplugAndSettle(uint32_t port);

// A device plugged in with the test client (identifier "Drv", any HID interface) attached to its
// first interface: what the client was given.
struct Attached {
  LPCUSB_FUNCS f = nullptr;
  USB_HANDLE device = nullptr;
  LPCUSB_INTERFACE interface_info = nullptr;
  uint32_t port = 0;
};
Attached AttachClient(TestClient& client, std::shared_ptr<sim::VirtualUsbDevice> device);

// Status of a transfer, or {~0u, ~0u} when the call fails.
struct Status {
  DWORD bytes = ~0u;
  DWORD error = ~0u;
  bool operator==(const Status&) const = default;
};
Status StatusOf(LPCUSB_FUNCS f, USB_TRANSFER t);
void PrintTo(const Status& s, std::ostream* os);

}  // namespace usbtest
