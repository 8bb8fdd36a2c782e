// The six operations of the client table: their argument checks, their result codes, their time
// limits, and the exact control requests they send (the device's request log is the evidence).
#include <windows.h>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "direct_attach.h"
#include "hid_rig.h"
#include "testing/harness.h"

namespace hidtest {
namespace {

using kr::usb_devices::DeviceIdentity;
using kr::usb_devices::HidInterfaceConfig;
using kr::usb_devices::QueuedHidDevice;
using sim::testing::Clean;
using sim::testing::RunVirtual;

// Sits in the high byte of wValue in the control requests below, with the report ID in the low
// byte: 0x0300 is feature report 0, 0x0305 feature report 5.
constexpr uint8_t kFeature = HID_REPORT_TYPE_FEATURE;
// With this key one client library takes each collection, so a device with one collection gives
// one attach and the two-interface device gives two, and the tests can reach them as client.at(0)
// and client.at(1).
constexpr char kEveryCollectionToA[] =
    "[HKEY_LOCAL_MACHINE\\Drivers\\HID\\LoadClients\\Default\\Default\\Default\\C]\n\"Dll\"=\"HIDTCLA.DLL\"\n";

// The feature report the test pad keeps: 37 data bytes 1, 2, …, 37 (no report IDs).
std::vector<uint8_t> StoredFeature() {
  std::vector<uint8_t> r(37);
  // The values differ from each other and from the 0xEE fill used below, so a copy that is shifted
  // by a byte, cut short or never made fails the comparison.
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i + 1);
  return r;
}

// The touch controller's layout with strings 1 "KIRNO", 2 "KIRNO Test Device", 3 "T0001", or
// with the given identity.
std::shared_ptr<QueuedHidDevice> TestPad(DeviceIdentity identity = Identity(), HidInterfaceConfig config = TouchInterface()) {
  // One interface, hence one collection and one attach. The feature report is stored before the
  // device is plugged; a report that was not stored is stalled, which one of the request cases
  // relies on.
  auto d = MakeDevice(std::move(identity), {config});
  d->StoreReport(0, kFeature, 0, StoredFeature());
  return d;
}

// An address range that is certainly not mapped.
struct Unmapped {
  // The page is reserved without access rights, so reading or writing it faults, and no other
  // mapping can take the address while this object lives.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ~Unmapped() { munmap(page, 4096); }
  template <class T>
  T* as() const {
    return static_cast<T*>(page);
  }
};

// A test pad plugged with client A attached to its one collection; unplugged at the end.
struct Attached {
  // Members are destroyed in reverse order after the destructor's body has unplugged the port, so
  // the device and the client library still exist while the detach runs, and the rig goes last.
  HidRig rig;
  ClientLibrary client;
  std::shared_ptr<QueuedHidDevice> device;
  uint32_t port = 0;
  // Both pointers stay null when no attach took place. The constructor can merely record that with
  // EXPECT, since gtest's ASSERT macros return from the function and cannot be used in a
  // constructor; each test therefore asserts on h before it uses the table.
  HidClient* h = nullptr;
  const HidClientTable* t = nullptr;

  explicit Attached(sim::Machine& m, std::shared_ptr<QueuedHidDevice> d = TestPad(), ClientBehaviour b = {})
      : rig(m), client(kClientA, b), device(std::move(d)) {
    // The key has to be there before Plug, because the client is expected to be attached by the
    // time Plug returns.
    rig.ClientKeys(kEveryCollectionToA);
    port = rig.Plug(device);
    EXPECT_EQ(client.count(), 1u);
    if (client.count() > 0) {
      h = client.at(0).handle;
      t = client.at(0).table;
    }
  }
  ~Attached() { rig.Unplug(port); }
  // Counts from the moment of plugging, so enumeration and the class driver's own setup requests
  // are included. Tests take the count before a call and compare or slice from there.
  size_t Sent() const { return device->RequestLog().size(); }
  // Keeps the setup packets alone, in the order in which the device logged them. With from equal
  // to the log's length the result is empty, which is how a case states that nothing reached the
  // device.
  std::vector<sim::UsbSetup> SentSince(size_t from) const {
    std::vector<sim::UsbSetup> out;
    auto log = device->RequestLog();
    for (size_t i = from; i < log.size(); ++i) out.push_back(log[i].setup);
    return out;
  }
};

using Operation = std::function<DWORD(HidClient* h, const HidClientTable& t)>;

// The handle and the table are passed in, but the cases for null and foreign handles ignore the
// handle and put their own in its place.
struct ArgumentCase {
  const char* name;
  Operation call;
  DWORD expected;
};

// All cases share one attachment, which works because a refused call must change nothing. The
// foreign-handle cases often pass other bad arguments as well and still expect
// ERROR_INVALID_HANDLE, which fixes the order: the handle is checked first.
TEST(KrclassClientOps, EveryOperationChecksItsArgumentsAndSendsNothing) {
  auto run = RunVirtual([](sim::Machine& m) {
    Attached a(m);
    ASSERT_NE(a.h, nullptr);
    Unmapped bad;
    BYTE zeros[64] = {};  // a record whose signature is not the client's
    // The record is readable memory, so the refusal has to come from looking at its contents and
    // not from a fault on access.
    HidClient* bogus = reinterpret_cast<HidClient*>(zeros);
    BYTE buffer[64] = {};
    // The first byte is the report ID and is not sent. The remaining 65536 are one more than the
    // 16-bit length of a setup packet can state; 65535 data bytes succeed in the request cases
    // further down.
    std::vector<BYTE> oversized(65537);  // 65536 data bytes
    DWORD n = 0;
    WCHAR text[32];
    // The lambdas capture the locals above by reference, so the table must not outlive them. The
    // usual size of 38 is one ID byte plus the 37 data bytes of the feature report, so a case
    // fails for its one bad argument and not for its size.
    const ArgumentCase cases[] = {
        {"GetDeviceReport: null handle",
         [&](HidClient*, auto& t) { return t.GetDeviceReport(nullptr, kFeature, buffer, 38, &n, INFINITE); },
         ERROR_INVALID_HANDLE},
        {"GetDeviceReport: foreign handle, before the other arguments",
         [&](HidClient*, auto& t) { return t.GetDeviceReport(bogus, 0, nullptr, 0, nullptr, INFINITE); },
         ERROR_INVALID_HANDLE},
        {"GetDeviceReport: no buffer",
         [&](HidClient* h, auto& t) { return t.GetDeviceReport(h, kFeature, nullptr, 38, &n, INFINITE); },
         ERROR_INVALID_PARAMETER},
        {"GetDeviceReport: no length out",
         [&](HidClient* h, auto& t) { return t.GetDeviceReport(h, kFeature, buffer, 38, nullptr, INFINITE); },
         ERROR_INVALID_PARAMETER},
        {"GetDeviceReport: size 0",
         [&](HidClient* h, auto& t) { return t.GetDeviceReport(h, kFeature, buffer, 0, &n, INFINITE); },
         ERROR_INVALID_PARAMETER},
        {"GetDeviceReport: report type 0",
         [&](HidClient* h, auto& t) { return t.GetDeviceReport(h, 0, buffer, 38, &n, INFINITE); },
         ERROR_INVALID_PARAMETER},
        {"GetDeviceReport: report type 4",
         [&](HidClient* h, auto& t) { return t.GetDeviceReport(h, 4, buffer, 38, &n, INFINITE); },
         ERROR_INVALID_PARAMETER},
        {"GetDeviceReport: unreadable buffer",
         [&](HidClient* h, auto& t) { return t.GetDeviceReport(h, kFeature, bad.as<BYTE>(), 38, &n, INFINITE); },
         ERROR_INVALID_PARAMETER},
        {"GetDeviceReport: unwritable length",
         [&](HidClient* h, auto& t) { return t.GetDeviceReport(h, kFeature, buffer, 38, bad.as<DWORD>(), INFINITE); },
         ERROR_INVALID_PARAMETER},
        {"SetDeviceReport: null handle",
         [&](HidClient*, auto& t) { return t.SetDeviceReport(nullptr, kFeature, buffer, 38, INFINITE); },
         ERROR_INVALID_HANDLE},
        {"SetDeviceReport: foreign handle",
         [&](HidClient*, auto& t) { return t.SetDeviceReport(bogus, 0, nullptr, 0, INFINITE); }, ERROR_INVALID_HANDLE},
        {"SetDeviceReport: no buffer",
         [&](HidClient* h, auto& t) { return t.SetDeviceReport(h, kFeature, nullptr, 38, INFINITE); },
         ERROR_INVALID_PARAMETER},
        {"SetDeviceReport: size 0",
         [&](HidClient* h, auto& t) { return t.SetDeviceReport(h, kFeature, buffer, 0, INFINITE); },
         ERROR_INVALID_PARAMETER},
        {"SetDeviceReport: report type 4",
         [&](HidClient* h, auto& t) { return t.SetDeviceReport(h, 4, buffer, 38, INFINITE); }, ERROR_INVALID_PARAMETER},
        {"SetDeviceReport: unreadable buffer",
         [&](HidClient* h, auto& t) { return t.SetDeviceReport(h, kFeature, bad.as<BYTE>(), 38, INFINITE); },
         ERROR_INVALID_PARAMETER},
        {"SetDeviceReport: 65536 data bytes",
         [&](HidClient* h, auto& t) {
           return t.SetDeviceReport(h, kFeature, oversized.data(), static_cast<DWORD>(oversized.size()), INFINITE);
         },
         ERROR_MESSAGE_EXCEEDS_MAX_SIZE},
        {"ReadInputReport: null handle",
         [&](HidClient*, auto& t) { return t.ReadInputReport(nullptr, buffer, 64, &n, nullptr, 0); },
         ERROR_INVALID_HANDLE},
        {"ReadInputReport: foreign handle",
         [&](HidClient*, auto& t) { return t.ReadInputReport(bogus, nullptr, 0, nullptr, nullptr, 0); },
         ERROR_INVALID_HANDLE},
        {"ReadInputReport: no buffer",
         [&](HidClient* h, auto& t) { return t.ReadInputReport(h, nullptr, 64, &n, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"ReadInputReport: no length out",
         [&](HidClient* h, auto& t) { return t.ReadInputReport(h, buffer, 64, nullptr, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"GetDeviceString: null handle",
         [&](HidClient*, auto& t) { return t.GetDeviceString(nullptr, 1, 0, text, 32, &n); }, ERROR_INVALID_HANDLE},
        {"GetDeviceString: foreign handle",
         [&](HidClient*, auto& t) { return t.GetDeviceString(bogus, 0, 0, nullptr, 0, nullptr); },
         ERROR_INVALID_HANDLE},
        {"GetDeviceString: no count out",
         [&](HidClient* h, auto& t) { return t.GetDeviceString(h, 1, 0, text, 32, nullptr); }, ERROR_INVALID_PARAMETER},
        {"GetDeviceString: kind 0, index 0",
         [&](HidClient* h, auto& t) { return t.GetDeviceString(h, 0, 0, text, 32, &n); }, ERROR_INVALID_PARAMETER},
        {"GetDeviceString: kind 0, index 256",
         [&](HidClient* h, auto& t) { return t.GetDeviceString(h, 0, 256, text, 32, &n); }, ERROR_INVALID_PARAMETER},
        {"GetDeviceString: kind 4", [&](HidClient* h, auto& t) { return t.GetDeviceString(h, 4, 1, text, 32, &n); },
         ERROR_NOT_FOUND},
        {"GetReportQueueSize: null handle", [&](HidClient*, auto& t) { return t.GetReportQueueSize(nullptr, &n); },
         ERROR_INVALID_HANDLE},
        {"GetReportQueueSize: foreign handle", [&](HidClient*, auto& t) { return t.GetReportQueueSize(bogus, nullptr); },
         ERROR_INVALID_HANDLE},
        {"GetReportQueueSize: no out", [&](HidClient* h, auto& t) { return t.GetReportQueueSize(h, nullptr); },
        ERROR_INVALID_PARAMETER},
        {"GetReportQueueSize: unwritable out",
         [&](HidClient* h, auto& t) { return t.GetReportQueueSize(h, bad.as<DWORD>()); }, ERROR_INVALID_PARAMETER},
        {"SetReportQueueSize: null handle", [&](HidClient*, auto& t) { return t.SetReportQueueSize(nullptr, 5); },
        ERROR_INVALID_HANDLE},
        {"SetReportQueueSize: foreign handle", [&](HidClient*, auto& t) { return t.SetReportQueueSize(bogus, 0); },
        ERROR_INVALID_HANDLE},
        {"SetReportQueueSize: 0 slots", [&](HidClient* h, auto& t) { return t.SetReportQueueSize(h, 0); },
        ERROR_INVALID_PARAMETER},
    };
    for (const ArgumentCase& c : cases) {
      SCOPED_TRACE(c.name);
      // Taken anew for each case, so a request sent by mistake is blamed on the case that sent it
      // and not on those after it.
      const size_t sent = a.Sent();
      EXPECT_EQ(c.call(a.h, *a.t), c.expected);
      EXPECT_EQ(a.Sent(), sent) << "nothing sent";
    }
    // The last case asked for 0 slots. Reading the size back shows that the refusal left the queue
    // alone; starting from 0 shows that the call wrote the value.
    DWORD slots = 0;
    EXPECT_EQ(a.t->GetReportQueueSize(a.h, &slots), 0u);
    EXPECT_EQ(slots, 10u) << "the queue as it was after attach";
  });
  EXPECT_TRUE(Clean(run));
}

// One GetDeviceReport or SetDeviceReport with its bus faults, and what must come of it.
struct RequestCase {
  const char* name;
  // True calls GetDeviceReport, false SetDeviceReport; the set cases leave the byte count
  // unchecked.
  bool get;
  DWORD type;
  // Placed in the buffer's first byte before the call, which is where both operations take the
  // report ID from. It becomes the low byte of wValue: output report 4 gives 0x0204.
  BYTE id;
  // The whole buffer with its ID byte. The request's length is one less, so 38 asks for 37 and 1
  // asks for 0; 70000 would give 69999 and is held at 65535.
  DWORD size;
  // In milliseconds. 0 counts as 1 ms, so even then the request is given some time.
  DWORD timeout;
  // Applied after the attach and right before the call, so that the fault hits the tested request
  // and not one of the enumeration.
  std::function<void(sim::UsbFaults&, uint32_t port)> faults;
  DWORD result;
  DWORD bytes;          // GetDeviceReport's *bytesReturned; ~0u: not checked
  int64_t elapsed_us;   // -1: not checked
  // The requests the device received; none given: not checked (a request given up at the end
  // of the frame that would carry it may or may not have been carried, by the thread order).
  std::vector<sim::UsbSetup> sent;
  // Needed because an empty list is itself an expectation: with true it means that the device saw
  // no request, as when the stack refuses it, and with false that the log is not compared.
  bool sent_known = true;
};

// For cases without a fault, so that the loop can call the member without testing for an empty
// function.
auto None() {
  return [](sim::UsbFaults&, uint32_t) {};
}
// Delays the next transfer on endpoint 0. An undisturbed request completes after 1000 us, so
// Late(30) makes it 31000 us. The lambda copies ms because it is called after this function has
// returned.
auto Late(uint32_t ms) {
  return [ms](sim::UsbFaults& f, uint32_t port) { f.DelayNext(port, 0, 1, ms); };
}

TEST(KrclassClientOps, DeviceReportsGiveTheirResultsWithinTheirTimeLimits) {
  const sim::UsbSetup get_feature{0xA1, 0x01, 0x0300, 0, 37};
  const sim::UsbSetup set_feature{0x21, 0x09, 0x0300, 0, 37};
  const RequestCase cases[] = {
      {"get without a time limit", true, kFeature, 0, 38, INFINITE, None(), 0, 37, 1000, {get_feature}},
      {"get within its time limit", true, kFeature, 0, 38, 100, None(), 0, 37, 1000, {get_feature}},
      {"get, late, without a time limit", true, kFeature, 0, 38, INFINITE, Late(30), 0, 37, 31000, {get_feature}},
      {"get, late, within the limit", true, kFeature, 0, 38, 100, Late(30), 0, 37, 31000, {get_feature}},
      {"get, late, after the limit: what arrived is reported", true, kFeature, 0, 38, 7, Late(30), ERROR_TIMEOUT, 37,
       7000, {get_feature}},
      {"get with time limit 0 waits 1 ms", true, kFeature, 0, 38, 0, Late(30), ERROR_TIMEOUT, ~0u, 1000, {}, false},
      {"get of a report the device stalls", true, HID_REPORT_TYPE_INPUT, 0, 6, INFINITE, None(), ERROR_GEN_FAILURE, 0,
       1000, {{0xA1, 0x01, 0x0100, 0, 5}}},
      {"get ending with a USB error", true, kFeature, 0, 38, 100,
       [](sim::UsbFaults& f, uint32_t port) { f.FailNext(port, 0, 1, USB_CRC_ERROR); }, ERROR_GEN_FAILURE, 0, 1000, {}},
      {"get the stack does not accept", true, kFeature, 0, 38, INFINITE,
       [](sim::UsbFaults& f, uint32_t port) { f.RefuseNext(port, 0, 1); }, ERROR_GEN_FAILURE, 0, 0, {}},
      {"get with a short answer", true, kFeature, 0, 38, INFINITE,
       [](sim::UsbFaults& f, uint32_t port) { f.ShortenNext(port, 0, 1, 10); }, ERROR_GEN_FAILURE, 10, 1000,
       {get_feature}},
      {"get with a 1-byte buffer asks for 0 bytes", true, kFeature, 0, 1, INFINITE, None(), 0, 0, 1000,
       {{0xA1, 0x01, 0x0300, 0, 0}}},
      {"get asks for at most 65535 bytes (refusing the short answer)", true, kFeature, 0, 70000, INFINITE, None(),
       ERROR_GEN_FAILURE, 37, 1000, {{0xA1, 0x01, 0x0300, 0, 65535}}},
      {"get of 65536 data bytes, one past, asks for 65535", true, kFeature, 0, 65537, INFINITE, None(),
       ERROR_GEN_FAILURE, 37, 1000, {{0xA1, 0x01, 0x0300, 0, 65535}}},
      {"get of feature report 5", true, kFeature, 5, 4, INFINITE, None(), 0, 3, 1000, {{0xA1, 0x01, 0x0305, 0, 3}}},
      {"set without a time limit", false, kFeature, 0, 38, INFINITE, None(), 0, ~0u, 1000, {set_feature}},
      {"set of output report 4", false, HID_REPORT_TYPE_OUTPUT, 4, 2, 50, None(), 0, ~0u, 1000,
       {{0x21, 0x09, 0x0204, 0, 1}}},
      {"set of 65535 data bytes", false, kFeature, 0, 65536, INFINITE, None(), 0, ~0u, 1000,
       {{0x21, 0x09, 0x0300, 0, 65535}}},
      {"set, late, after the limit", false, kFeature, 0, 38, 7, Late(30), ERROR_TIMEOUT, ~0u, 7000, {set_feature}},
      {"set with time limit 0 waits 1 ms", false, kFeature, 0, 38, 0, Late(30), ERROR_TIMEOUT, ~0u, 1000, {}, false},
      {"set the device stalls", false, kFeature, 0, 38, INFINITE,
       [](sim::UsbFaults& f, uint32_t port) { f.FailNext(port, 0, 1, USB_STALL_ERROR); }, ERROR_GEN_FAILURE, ~0u,
       1000, {}},
      {"set the stack does not accept", false, kFeature, 0, 38, 100,
       [](sim::UsbFaults& f, uint32_t port) { f.RefuseNext(port, 0, 1); }, ERROR_GEN_FAILURE, ~0u, 0, {}},
  };
  for (const RequestCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      auto pad = TestPad();
      pad->StoreReport(0, kFeature, 5, {5, 0x51, 0x52});
      Attached a(m, pad);
      ASSERT_NE(a.h, nullptr);
      std::vector<BYTE> buffer(c.size, 0xEE);
      buffer[0] = c.id;
      const size_t before = a.Sent();
      c.faults(a.rig.bus().faults(), a.port);
      DWORD bytes = ~0u;
      const int64_t start = NowUs();
      DWORD result = c.get ? a.t->GetDeviceReport(a.h, c.type, buffer.data(), c.size, &bytes, c.timeout)
                           : a.t->SetDeviceReport(a.h, c.type, buffer.data(), c.size, c.timeout);
      const int64_t elapsed = NowUs() - start;
      EXPECT_EQ(result, c.result);
      if (c.bytes != ~0u) {
        EXPECT_EQ(bytes, c.bytes);
      }
      if (c.elapsed_us >= 0) {
        EXPECT_EQ(elapsed, c.elapsed_us);
      }
      Sleep(40);  // late completions are over
      if (c.sent_known) {
        EXPECT_EQ(a.SentSince(before), c.sent);
      }
      EXPECT_EQ(a.rig.bus().OpenTransferCount(), 2u) << "only the interrupt transfers are left";
      if (c.get && c.result == 0 && c.bytes > 0) {
        auto stored = pad->StoredReport(0, kFeature, c.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(std::vector<BYTE>(buffer.begin() + 1, buffer.begin() + 1 + c.bytes), *stored);
      }
      if (!c.get && c.result == 0) {
        auto stored = pad->StoredReport(0, static_cast<uint8_t>(c.type), c.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, std::vector<BYTE>(buffer.begin() + 1, buffer.end())) << "bytes 1 on were sent";
      }
    });
    EXPECT_TRUE(Clean(run));
  }
}

// Sleeps of 0.1 ms for 5 ms: the clock stops every 0.1 ms, so that a wait of 0 ms (a poll, after
// which the clock moves on to the next thing due) would end 0.1 ms later, not 1 ms.
DWORD WINAPI Ticker(LPVOID) {
  // 50 sleeps of 100 us make the 5 ms, well past the 1 ms that the tested call takes.
  for (int i = 0; i < 50; ++i) sim::Machine::Current().kernel().SleepUs(100);
  return 0;
}

// A request given up before the bus carried it is cancelled: the device never sees it and the
// caller's buffer is never written, also later. Its time limit 0 is 1 ms.
TEST(KrclassClientOps, ARequestGivenUpNeverReachesTheCallersBuffer) {
  // The call starts in the middle of a frame and gives up after 1 ms, which is 0.5 ms before the
  // frame that would carry the request ends. The cancel therefore comes first whichever thread
  // runs first, and the outcome can be checked exactly, unlike in the time limit 0 cases above.
  auto run = RunVirtual([](sim::Machine& m) {
    Attached a(m);
    ASSERT_NE(a.h, nullptr);
    m.kernel().SleepUs(500);  // mid-frame: the next frame starts in 0.5 ms and ends in 1.5 ms
    // Closing the handle does not stop the thread; it runs on by itself and is done before the
    // test ends.
    CloseHandle(CreateThread(nullptr, 0, Ticker, nullptr, 0, nullptr));
    std::vector<BYTE> buffer(38, 0xEE);
    buffer[0] = 0;
    const size_t before = a.Sent();
    DWORD bytes = ~0u;
    const int64_t start = NowUs();
    EXPECT_EQ(a.t->GetDeviceReport(a.h, kFeature, buffer.data(), 38, &bytes, 0), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(NowUs() - start, 1000);
    // The count started at ~0u, so 0 shows that it was written on the timeout too, with no data
    // received.
    EXPECT_EQ(bytes, 0u);
    // Ten more frames, in which a request that was not really cancelled would reach the device or
    // the buffer.
    Sleep(10);
    EXPECT_EQ(a.Sent(), before);
    // The first byte is the report ID, set to 0 above. The other 37 must all keep the fill; the
    // stored report holds 1 to 37, so one written byte would lower the count.
    EXPECT_EQ(std::count(buffer.begin() + 1, buffer.end(), 0xEE), 37);
    EXPECT_EQ(a.rig.bus().OpenTransferCount(), 2u);
    Sleep(5);  // the ticker is done
  });
  EXPECT_TRUE(Clean(run));
}

// Class requests go to the interface, or to the interrupt endpoint when the HID descriptor
// follows the endpoint descriptor: the setup's requests and the client's, packet by packet.
TEST(KrclassClientOps, ClassRequestsGoToTheInterfaceOrToTheInterruptEndpoint) {
  // The two interfaces differ in endpoint address and in where the HID descriptor stands. For the
  // second, the recipient in the request type changes from interface to endpoint (0x81 to 0x82,
  // 0x21 to 0x22) and wIndex carries the endpoint address in place of the interface number.
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    ClientLibrary client(kClientA);
    rig.ClientKeys(kEveryCollectionToA);
    HidInterfaceConfig second = TouchInterface();
    second.endpoint_address = 0x82;
    second.hid_after_endpoint = true;
    auto device = MakeDevice(Identity(), {TouchInterface(), second});
    device->StoreReport(0, kFeature, 0, StoredFeature());
    // Both interfaces need their own stored report, since the reads below would otherwise be
    // stalled.
    device->StoreReport(1, kFeature, 0, StoredFeature());
    uint32_t port = rig.Plug(device);
    ASSERT_EQ(client.count(), 2u);
    const uint16_t length = TouchReportDescriptorLength();
    // The order is part of the check: the first interface has its report descriptor read and its
    // idle rate set before the second is touched.
    EXPECT_EQ(SetupsAfterEnumeration(*device),
              (std::vector<sim::UsbSetup>{
                  {0x81, 0x06, 0x2200, 0x0000, length},  // GET_DESCRIPTOR(report), interface 0
                  {0x21, 0x0A, 0x0000, 0x0000, 0},       // SET_IDLE(0, all reports)
                  {0x82, 0x06, 0x2200, 0x0082, length},  // the same to endpoint 0x82
                  {0x22, 0x0A, 0x0000, 0x0082, 0},
              }));
    for (size_t i = 0; i < 2; ++i) {
      const ClientCollection& c = client.at(i);
      // Ties the position in the client's list to the interface, on which the expected order of
      // requests below depends.
      EXPECT_EQ(c.ids.InterfaceNumber, i);
      // Zeroed, so the report ID is 0. The set then sends back what the get has just read, once
      // without and once with a time limit, so both ways of waiting build the same kind of setup
      // packet.
      BYTE record[38] = {};
      DWORD bytes = 0;
      EXPECT_EQ(c.table->GetDeviceReport(c.handle, kFeature, record, 38, &bytes, INFINITE), 0u);
      EXPECT_EQ(c.table->SetDeviceReport(c.handle, kFeature, record, 38, 20), 0u);
    }
    std::vector<sim::UsbSetup> sent = SetupsAfterEnumeration(*device);
    // The helper returns the whole list again, so the four setup requests checked above are
    // skipped.
    EXPECT_EQ(std::vector<sim::UsbSetup>(sent.begin() + 4, sent.end()),
              (std::vector<sim::UsbSetup>{
                  {0xA1, 0x01, 0x0300, 0x0000, 37},  // GET_REPORT(feature), interface 0
                  {0x21, 0x09, 0x0300, 0x0000, 37},  // SET_REPORT(feature)
                  {0xA2, 0x01, 0x0300, 0x0082, 37},  // to the endpoint
                  {0x22, 0x09, 0x0300, 0x0082, 37},
              }));
    rig.Unplug(port);
  });
  EXPECT_TRUE(Clean(run));
}

// The test pad's input report as the driver queues it: a 0 byte in front of the 5 data bytes.
std::vector<BYTE> Queued(BYTE n) { return {0, n, 0, n, 0, 0}; }

// The event stays the caller's, who closes it after the read has returned; that is not before the
// event is set, as the read ends by this signal.
DWORD WINAPI SetEventIn10Ms(LPVOID event) {
  Sleep(10);
  SetEvent(static_cast<HANDLE>(event));
  return 0;
}

struct ReadCase {
  const char* name;
  int reports_before;  // queued (and delivered) before the call
  bool report_during;  // one more sent when the call starts
  // kCancelled passes an event that is already set, kCancelIn10Ms one that a second thread sets
  // during the wait, and kBadCancel a value that no create call returned.
  enum { kNoCancel, kCancelled, kCancelIn10Ms, kBadCancel } cancel;
  DWORD buffer_size;
  // This flag and the next swap in the inaccessible page for the buffer or the length; the read
  // must then fail before it removes a report.
  bool bad_buffer;
  bool bad_length;
  DWORD timeout;
  DWORD result;
  // The expected contents on success, with the leading 0 byte. A failed read is judged by its
  // result and by the reports left.
  std::vector<BYTE> bytes;
  int64_t elapsed_us;
  int left;  // reports still queued afterwards
};

TEST(KrclassClientOps, ReadInputReportDeliversQueuedReportsFirst) {
  const ReadCase cases[] = {
      {"empty, no wait: one poll, one tick", 0, false, ReadCase::kNoCancel, 64, false, false, 0, ERROR_TIMEOUT, {},
       1000, 0},
      {"empty, 25 ms", 0, false, ReadCase::kNoCancel, 64, false, false, 25, ERROR_TIMEOUT, {}, 25000, 0},
      {"queued", 2, false, ReadCase::kNoCancel, 64, false, false, 0, 0, Queued(1), 0, 1},
      {"arriving during an unlimited wait", 0, true, ReadCase::kNoCancel, 64, false, false, INFINITE, 0, Queued(1),
       1000, 0},
      {"cancelled, empty", 0, false, ReadCase::kCancelled, 64, false, false, INFINITE, ERROR_CANCELLED, {}, 0, 0},
      {"cancelled with a report queued", 1, false, ReadCase::kCancelled, 64, false, false, INFINITE, 0, Queued(1), 0,
       0},
      {"cancelled during the wait", 0, false, ReadCase::kCancelIn10Ms, 64, false, false, 100, ERROR_CANCELLED, {},
       10000, 0},
      {"a cancel handle that is no event", 0, false, ReadCase::kBadCancel, 64, false, false, 100, ERROR_GEN_FAILURE,
       {}, 0, 0},
      {"a buffer shorter than the report takes what fits", 2, false, ReadCase::kNoCancel, 3, false, false, 0, 0,
       {0, 1, 0}, 0, 1},
      {"a buffer of exactly the report takes it whole", 2, false, ReadCase::kNoCancel, 6, false, false, 0, 0,
       Queued(1), 0, 1},
      {"a buffer one byte short of the report takes all but its last byte", 2, false, ReadCase::kNoCancel, 5, false,
       false, 0, 0, {0, 1, 0, 1, 0}, 0, 1},
      {"an unwritable buffer leaves the report queued", 2, false, ReadCase::kNoCancel, 64, true, false, 0,
       ERROR_INVALID_PARAMETER, {}, 0, 2},
      {"an unwritable length leaves the report queued", 2, false, ReadCase::kNoCancel, 64, false, true, 0,
       ERROR_INVALID_PARAMETER, {}, 0, 2},
  };
  for (const ReadCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      Attached a(m);
      ASSERT_NE(a.h, nullptr);
      Unmapped bad;
      for (int i = 0; i < c.reports_before; ++i) {
        a.device->QueueInput(0, {static_cast<BYTE>(i + 1), 0, static_cast<BYTE>(i + 1), 0, 0});
      }
      Sleep(10);
      if (c.report_during) a.device->QueueInput(0, {1, 0, 1, 0, 0});
      HANDLE cancel = nullptr;
      if (c.cancel == ReadCase::kCancelled || c.cancel == ReadCase::kCancelIn10Ms) {
        cancel = CreateEventW(nullptr, TRUE, c.cancel == ReadCase::kCancelled, nullptr);
      }
      if (c.cancel == ReadCase::kCancelIn10Ms) CloseHandle(CreateThread(nullptr, 0, SetEventIn10Ms, cancel, 0, nullptr));
      if (c.cancel == ReadCase::kBadCancel) cancel = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FF0));
      std::vector<BYTE> buffer(c.buffer_size, 0xEE);
      DWORD got = ~0u;
      const int64_t start = NowUs();
      DWORD result = a.t->ReadInputReport(a.h, c.bad_buffer ? bad.as<BYTE>() : buffer.data(), c.buffer_size,
                                          c.bad_length ? bad.as<DWORD>() : &got, cancel, c.timeout);
      EXPECT_EQ(NowUs() - start, c.elapsed_us);
      EXPECT_EQ(result, c.result);
      if (result == 0) {
        ASSERT_LE(got, buffer.size());
        EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + got), c.bytes);
      }
      if (cancel != nullptr && c.cancel != ReadCase::kBadCancel) CloseHandle(cancel);
      int left = 0;
      std::vector<BYTE> next(64);
      while (a.t->ReadInputReport(a.h, next.data(), 64, &got, nullptr, 0) == 0) ++left;
      EXPECT_EQ(left, c.left);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// Shared by both threads without a lock: the handle and the table are just read, and each thread
// writes its own element of the arrays. The main thread looks at the results after both have
// ended.
struct TwoReaders {
  HidClient* h;
  const HidClientTable* t;
  DWORD result[2] = {~0u, ~0u};
  int64_t done_us[2] = {};
};

// A thread procedure receives a single pointer, here the shared record, so the index of its slot
// is a template argument.
template <int kIndex>
DWORD WINAPI ReadFor100Ms(LPVOID p) {
  auto* r = static_cast<TwoReaders*>(p);
  BYTE buffer[64];
  DWORD got = 0;
  r->result[kIndex] = r->t->ReadInputReport(r->h, buffer, sizeof buffer, &got, nullptr, 100);
  r->done_us[kIndex] = NowUs();
  return 0;
}

// Two readers on one handle and one report: one takes it; the other, woken as well, finds the
// queue empty and waits out the rest of its time instead of taking a report that is not there.
TEST(KrclassClientOps, OfTwoReadersOnOneHandleOnlyOneTakesTheReport) {
  // Repeated with different seeds, so that the result does not hang on one thread order. Which
  // reader wins is left open and worked out from the results.
  sim::testing::ForSeeds(1, 5, [](uint64_t seed) {
    auto run = RunVirtual(
        [](sim::Machine& m) {
          Attached a(m);
          ASSERT_NE(a.h, nullptr);
          TwoReaders r{a.h, a.t};
          const int64_t start = NowUs();
          HANDLE threads[2] = {CreateThread(nullptr, 0, ReadFor100Ms<0>, &r, 0, nullptr),
                               CreateThread(nullptr, 0, ReadFor100Ms<1>, &r, 0, nullptr)};
          // Both readers are waiting by now. The report sent at 10 ms arrives one frame later,
          // hence the winner's 11000 us.
          Sleep(10);
          a.device->QueueInput(0, {1, 0, 1, 0, 0});
          for (HANDLE thread : threads) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
          }
          // If neither read succeeded this picks 1 and the next check fails; if both did, it picks
          // 0 and the check on the loser fails.
          const int winner = r.result[0] == 0 ? 0 : 1;
          EXPECT_EQ(r.result[winner], 0u);
          EXPECT_EQ(r.done_us[winner] - start, 11000);
          EXPECT_EQ(r.result[1 - winner], static_cast<DWORD>(ERROR_TIMEOUT));
          // The limit counts from the start of the call. A loser that began its 100 ms again when
          // woken would end at 111000 us.
          EXPECT_EQ(r.done_us[1 - winner] - start, 100000);
        },
        seed);
    EXPECT_TRUE(Clean(run));
  });
}

TEST(KrclassClientOps, TheQueueSizeIsTenAfterAttachAndANewSizeDiscardsTheQueue) {
  auto run = RunVirtual([](sim::Machine& m) {
    // The client asks for 1024 slots while it is being attached, so the size read below is that
    // one and not the default of 10.
    ClientBehaviour resizing;
    resizing.queue_slots = 1024;
    Attached a(m, TestPad(), resizing);
    ASSERT_NE(a.h, nullptr);
    EXPECT_EQ(a.client.at(0).queue_result, 0u) << "called from inside HIDDeviceAttach";
    DWORD slots = 0;
    EXPECT_EQ(a.t->GetReportQueueSize(a.h, &slots), 0u);
    EXPECT_EQ(slots, 1024u);
    // Three numbered reports, spent one after another: the first is read after the oversized
    // request, the second after the failed allocations, and the third is there to be discarded.
    for (BYTE i = 1; i <= 3; ++i) a.device->QueueInput(0, {i, 0, i, 0, 0});
    Sleep(10);
    // A slot count whose storage does not fit is refused like a failed allocation, and the
    // queue keeps its size and its reports.
    EXPECT_EQ(a.t->SetReportQueueSize(a.h, 0xFFFFFFFF), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(a.t->GetReportQueueSize(a.h, &slots), 0u);
    EXPECT_EQ(slots, 1024u);
    BYTE buffer[64];
    DWORD got = 0;
    ASSERT_EQ(a.t->ReadInputReport(a.h, buffer, 64, &got, nullptr, 0), 0u);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + got), Queued(1));
    // A failed allocation likewise.
    m.faults().FailNth(sim::FaultKind::kAllocation, 1);
    EXPECT_EQ(a.t->SetReportQueueSize(a.h, 4), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // Failing the second allocation shows that a resize that has already obtained part of its
    // memory still leaves the old queue intact, so the old storage may not be given up until all
    // of the new is in hand.
    m.faults().FailNth(sim::FaultKind::kAllocation, 2);
    EXPECT_EQ(a.t->SetReportQueueSize(a.h, 4), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // Ends the fault injection, so that the resize below can succeed.
    m.faults().Clear();
    ASSERT_EQ(a.t->ReadInputReport(a.h, buffer, 64, &got, nullptr, 0), 0u);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + got), Queued(2));
    // A new size discards what is queued: the next read waits for a new report.
    EXPECT_EQ(a.t->SetReportQueueSize(a.h, 4), 0u);
    EXPECT_EQ(a.t->GetReportQueueSize(a.h, &slots), 0u);
    EXPECT_EQ(slots, 4u);
    const int64_t start = NowUs();
    // The third report was still queued before the resize. Had it survived, this read would return
    // at once with success instead of waiting out its 20 ms.
    EXPECT_EQ(a.t->ReadInputReport(a.h, buffer, 64, &got, nullptr, 20), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(NowUs() - start, 20000);
  });
  EXPECT_TRUE(Clean(run));
}

struct StringCase {
  const char* name;
  // 1, 2 and 3 name the manufacturer, product and serial number strings; 0 takes the string by its
  // index.
  DWORD kind;
  // Counts for kind 0 alone: the product case passes 99 and still gets the product string.
  DWORD index;
  DWORD buffer_chars;  // 0xFFFF: no buffer
  // Faults count from the language request, which is transfer 1; the string itself is transfer 2.
  std::function<void(sim::UsbFaults&, uint32_t port)> faults;
  DWORD result;
  DWORD chars;          // *charsReturned; ~0u: unchanged
  std::u16string text;  // what the buffer holds up to its first zero
  // Transfers that fail or are refused on the bus never reach the device's log and count as 0,
  // while a shortened one was answered and counts.
  size_t requests;      // string requests the device received
};

TEST(KrclassClientOps, StringsAreReadInTheFirstLanguageAndCopiedBounded) {
  constexpr DWORD kNoBuffer = 0xFFFF;
  const std::u16string long_name(126, u'x');  // the longest a descriptor can carry
  const StringCase cases[] = {
      {"manufacturer", 1, 0, 32, None(), 0, 5, u"KIRNO", 2},
      {"product", 2, 99, 32, None(), 0, 17, u"KIRNO Test Device", 2},
      {"serial number", 3, 0, 32, None(), 0, 5, u"T0001", 2},
      {"by index", 0, 2, 32, None(), 0, 17, u"KIRNO Test Device", 2},
      {"the length only", 1, 0, kNoBuffer, None(), 0, 5, u"", 2},
      {"a buffer of 3 characters takes 2 and the terminator", 1, 0, 3, None(), 0, 5, u"KI", 2},
      {"a buffer of exactly the string and its terminator takes it whole", 1, 0, 6, None(), 0, 5, u"KIRNO", 2},
      {"a buffer one short of that takes 4 and the terminator", 1, 0, 5, None(), 0, 5, u"KIRN", 2},
      {"a buffer of 1 character takes the terminator only", 1, 0, 1, None(), 0, 5, u"", 2},
      {"a buffer of 0 characters takes nothing", 1, 0, 0, None(), 0, 5, u"", 2},
      {"by index 255, the highest: asked for", 0, 255, 32, None(), ERROR_NOT_SUPPORTED, ~0u, u"", 2},
      {"a string the device does not have", 0, 9, 32, None(), ERROR_NOT_SUPPORTED, ~0u, u"", 2},
      {"a stalled language request", 1, 0, 32,
       [](sim::UsbFaults& f, uint32_t port) { f.FailNext(port, 0, 1, USB_STALL_ERROR); }, ERROR_NOT_SUPPORTED, ~0u,
       u"", 0},
      {"a USB error", 1, 0, 32, [](sim::UsbFaults& f, uint32_t port) { f.FailNext(port, 0, 1, USB_CRC_ERROR); },
       ERROR_GEN_FAILURE, ~0u, u"", 0},
      {"a request the stack does not accept gives its error", 1, 0, 32,
       [](sim::UsbFaults& f, uint32_t port) { f.RefuseNext(port, 0, 1); }, ERROR_NOT_ENOUGH_MEMORY, ~0u, u"", 0},
      {"a language list of 2 bytes", 1, 0, 32, [](sim::UsbFaults& f, uint32_t port) { f.ShortenNext(port, 0, 1, 2); },
       ERROR_GEN_FAILURE, ~0u, u"", 1},
      {"a language list of 1 byte", 1, 0, 32, [](sim::UsbFaults& f, uint32_t port) { f.ShortenNext(port, 0, 1, 1); },
       ERROR_GEN_FAILURE, ~0u, u"", 1},
      {"a string cut to 7 bytes counts the 2 characters received", 1, 0, 32,
       [](sim::UsbFaults& f, uint32_t port) { f.ShortenNext(port, 0, 2, 7); }, 0, 2, u"KI", 2},
      {"a string cut to 4 bytes", 1, 0, 32, [](sim::UsbFaults& f, uint32_t port) { f.ShortenNext(port, 0, 2, 4); },
       0, 1, u"K", 2},
  };
  for (const StringCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      Attached a(m);
      ASSERT_NE(a.h, nullptr);
      const size_t before = a.Sent();
      c.faults(a.rig.bus().faults(), a.port);
      WCHAR buffer[64];
      std::fill(std::begin(buffer), std::end(buffer), u'#');
      DWORD chars = ~0u;
      DWORD result = a.t->GetDeviceString(a.h, c.kind, c.index, c.buffer_chars == kNoBuffer ? nullptr : buffer,
                                          c.buffer_chars == kNoBuffer ? 32 : c.buffer_chars, &chars);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(chars, c.chars);
      if (c.buffer_chars != kNoBuffer && c.buffer_chars > 0 && result == 0) {
        EXPECT_EQ(std::u16string(buffer), c.text);
        EXPECT_EQ(buffer[c.buffer_chars], u'#') << "nothing past bufferChars";
      } else {
        EXPECT_EQ(buffer[0], u'#') << "the buffer untouched";
      }
      std::vector<sim::UsbSetup> sent = a.SentSince(before);
      ASSERT_EQ(sent.size(), c.requests);
      // String descriptor 0 for the language, then the string in that language.
      if (c.requests >= 1) {
        EXPECT_EQ(sent[0], (sim::UsbSetup{0x80, 0x06, 0x0300, 0, 255}));
      }
      if (c.requests == 2) {
        const uint16_t index = static_cast<uint16_t>(c.kind == 0 ? c.index : c.kind);
        EXPECT_EQ(sent[1], (sim::UsbSetup{0x80, 0x06, static_cast<uint16_t>(0x0300 | index), 0x0409, 255}));
      }
    });
    EXPECT_TRUE(Clean(run));
  }
}

TEST(KrclassClientOps, StringEdgesMissingLongestAndUnwritable) {
  auto run = RunVirtual([](sim::Machine& m) {
    DeviceIdentity identity = Identity();
    // Without the serial number the device descriptor names no such string, so the call can answer
    // from it and gives ERROR_NOT_FOUND. A string asked for by an index that the device stalls
    // gives ERROR_NOT_SUPPORTED instead.
    identity.serial_number.reset();
    // A descriptor's length is a single byte, at most 255; less the 2 header bytes that leaves
    // room for 126 characters of 2 bytes each.
    identity.product = std::u16string(126, u'x');  // the longest a string descriptor carries
    // The pad gets a copy, as the identity is needed again for the comparison below.
    Attached a(m, TestPad(identity));
    ASSERT_NE(a.h, nullptr);
    Unmapped bad;
    const size_t before = a.Sent();
    DWORD chars = ~0u;
    WCHAR buffer[200];
    EXPECT_EQ(a.t->GetDeviceString(a.h, HID_STRING_SERIAL_NUMBER, 0, buffer, 200, &chars),
              static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_EQ(a.Sent(), before) << "nothing sent for a string the device descriptor lacks";
    EXPECT_EQ(a.t->GetDeviceString(a.h, HID_STRING_PRODUCT, 0, buffer, 200, &chars), 0u);
    EXPECT_EQ(chars, 126u);
    EXPECT_EQ(std::u16string(buffer), identity.product);
    // The same request has just succeeded, so the unwritable count, and below it the unwritable
    // text buffer, is the one thing that can make it fail.
    EXPECT_EQ(a.t->GetDeviceString(a.h, HID_STRING_PRODUCT, 0, buffer, 200, bad.as<DWORD>()),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(a.t->GetDeviceString(a.h, HID_STRING_PRODUCT, 0, bad.as<WCHAR>(), 200, &chars),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  });
  EXPECT_TRUE(Clean(run));
}

// A string request that the stack refuses without setting an error code is still a failure,
// whether it is the request for the language list or the one for the string itself (whose
// buffer still holds the language list then): never a success with whatever the buffer held.
TEST(KrclassClientOps, AStringRequestRefusedWithoutAnErrorCodeFails) {
  for (int refused : {1, 2}) {
    SCOPED_TRACE(refused == 1 ? "the language request" : "the string request");
    auto run = RunVirtual([&](sim::Machine& m) {
      HidRig rig(m);
      ClientLibrary client(kClientA);
      rig.ClientKeys(kEveryCollectionToA);
      // Attaches the pad without rig.Plug, through an object that can make a chosen descriptor
      // request fail without an error code.
      DirectAttach direct(rig, TestPad());
      ASSERT_TRUE(direct.Attach());
      ASSERT_EQ(client.count(), 1u);
      const ClientCollection& c = client.at(0);
      // Set after the attach, so that the count starts with the requests of GetDeviceString: 1 is
      // the language list, 2 the string.
      direct.RefuseDescriptorSilently(refused);
      WCHAR buffer[32];
      std::fill(std::begin(buffer), std::end(buffer), u'#');
      DWORD chars = ~0u;
      EXPECT_EQ(c.table->GetDeviceString(c.handle, HID_STRING_PRODUCT, 0, buffer, 32, &chars),
                static_cast<DWORD>(ERROR_GEN_FAILURE));
      // Neither output may change. In the second round the language list was received, and none of
      // it may show up as text or as a length.
      EXPECT_EQ(chars, ~0u);
      EXPECT_EQ(buffer[0], u'#');
    });
    EXPECT_TRUE(Clean(run));
  }
}

}  // namespace
}  // namespace hidtest
