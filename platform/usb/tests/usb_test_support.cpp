/*
 * Helpers that put a test in the platform's place around a client driver: they load USBTEST.DLL,
 * fill its shared state with behaviours, install it through the bus and plug virtual devices in. A
 * behaviour has to be added before the plug whose offer it should answer. The plug helpers wait
 * for the stack to settle, so a test can then read the recorded attaches.
 */
#include "usb_test_support.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

namespace usbtest {

USB_DRIVER_SETTINGS Match::Record() const {
  return {sizeof(USB_DRIVER_SETTINGS), vendor,          product,         release,           device_class,
          device_subclass,             device_protocol, interface_class, interface_subclass, interface_protocol};
}

TestClient::TestClient() {
  module_ = LoadLibraryW(u"USBTEST.DLL");
  EXPECT_NE(module_, nullptr);
  auto state = reinterpret_cast<PFN_USB_TEST_STATE>(reinterpret_cast<void (*)()>(GetProcAddressW(module_, u"UsbTestState")));
  state_ = state();
}

TestClient::~TestClient() { FreeLibrary(module_); }

TestClientBehaviour& TestClient::Add(const std::u16string& id, const Match& match) {
  // The longest identifier taken has 31 characters, 32 with the terminator that the memcpy below
  // includes; u"Drv" copies 4.
  if (state_->behaviour_count == TEST_CLIENT_MAX_BEHAVIOURS || id.size() >= 32) std::abort();
  TestClientBehaviour& b = state_->behaviours[state_->behaviour_count++];
  b = {};
  std::memcpy(b.id, id.c_str(), (id.size() + 1) * sizeof(WCHAR));
  b.settings = match.Record();
  b.result = TRUE;
  b.accept = TRUE;
  b.register_notification = TRUE;
  return b;
}

bool TestClient::Install() { return Bus().InstallDriver(u"USBTEST.DLL"); }

bool TestClient::Uninstall() { return Bus().UnInstallDriver(u"USBTEST.DLL"); }

int TestClient::StackLoads() const { return sim::Machine::Current().loader().LoadCount("USBTEST.DLL") - 1; }

DWORD WINAPI CountRoutine(LPVOID parameter) {
  auto* c = static_cast<Counted*>(parameter);
  ++c->runs;
  c->thread = GetCurrentThreadId();
  c->at_us = NowUs();
  // Signalled last, so a thread woken by the event finds the other fields already filled in.
  if (c->event != nullptr) SetEvent(c->event);
  return 0;
}

int64_t NowUs() { return sim::Machine::Current().kernel().NowUs(); }

sim::UsbBus& Bus() { return sim::Machine::Current().Get<sim::UsbBus>(); }

sim::UsbPlugged PlugAndSettle(std::shared_ptr<sim::VirtualUsbDevice> device) {
  sim::UsbPlugged at = Bus().Plug(std::move(device));
  EXPECT_TRUE(at);
  EXPECT_TRUE(Bus().WaitSettled());
  return at;
}

void UnplugAndSettle(uint32_t port) {
  EXPECT_TRUE(Bus().Unplug(port));
  EXPECT_TRUE(Bus().WaitSettled());
}

Attached AttachClient(TestClient& client, std::shared_ptr<sim::VirtualUsbDevice> device) {
  client.Add(u"Drv", {.interface_class = 3});
  EXPECT_TRUE(client.Install());
  sim::UsbPlugged at = PlugAndSettle(std::move(device));
  EXPECT_GE(client.attach_count(), 1u);
  // Entry 0 is the earliest attach in the client's state, so the client passed in should have none
  // from a previous plug.
  const TestClientAttach& a = client.attach(0);
  return {a.funcs, a.device, a.interface_info, at.port};
}

Status StatusOf(LPCUSB_FUNCS f, USB_TRANSFER t) {
  Status s;
  // Failure returns a fresh Status, so both fields read ~0u even if the call wrote to s first.
  if (!f->GetTransferStatus(t, &s.bytes, &s.error)) return {};
  return s;
}

void PrintTo(const Status& s, std::ostream* os) { *os << "{bytes " << s.bytes << ", USB error " << s.error << "}"; }

}  // namespace usbtest
