// Which client each collection gets: the search of "Drivers\HID\LoadClients" from the most
// specific key to "Default", the client key's values, and the loading sequence with its
// refusals. The key found is told by its "IdleRate", which each test key sets to a value of
// its own: the device's log then shows SET_IDLE with that rate for the collection's report ID.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "hid_rig.h"
#include "testing/harness.h"
#include "usb_devices/report_descriptors.h"
#include "usb_devices/sample_devices.h"

namespace hidtest {
namespace {

using kr::usb_devices::MakeTwoCollectionDevice;
using sim::testing::Clean;
using sim::testing::RunVirtual;

// The two-collection device: vendor 0x2A7E (10878), product 0x0401 (1025), release 0x0100 (256),
// interface 0; collection 1 is usage page 0xFF00 (65280) usage 1 with input report 1 (4 data
// bytes), collection 2 usage page 0xFF01 (65281) usage 1 with input report 2 (8 data bytes).
constexpr uint8_t kIdleRequest = 0x0A;  // SET_IDLE

// A client key below LoadClients: `path` ends with the client key's own name.
std::string Key(const std::string& path, const std::string& dll, int idle_rate) {
  char idle[32];
  std::snprintf(idle, sizeof idle, "dword:%08x", idle_rate);
  return "[HKEY_LOCAL_MACHINE\\Drivers\\HID\\LoadClients\\" + path + "]\n\"Dll\"=\"" + dll + "\"\n\"IdleRate\"=" +
         idle + "\n";
}
std::string A(const std::string& path, int idle_rate) { return Key(path, "HIDTCLA.DLL", idle_rate); }
std::string B(const std::string& path, int idle_rate) { return Key(path, "HIDTCLB.DLL", idle_rate); }

// What one collection got: the rate of the key found (0: none) and the library that took it.
struct Outcome {
  int idle_rate = 0;
  char client = '-';  // 'A', 'B' or '-'
  bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& o, std::ostream* os) { *os << "{idle " << o.idle_rate << ", client " << o.client << "}"; }

struct SearchCase {
  const char* name;
  std::string keys;
  Outcome collection1;
  Outcome collection2;
};

// The SET_IDLE rate the device received for a report ID after the setup's own SET_IDLE(0, 0).
int IdleRateFor(const kr::usb_devices::HidDevice& device, uint8_t report_id) {
  int rate = 0;
  for (const sim::UsbSetup& s : SetupsAfterEnumeration(device)) {
    if (s.request_type == 0x21 && s.request == kIdleRequest && (s.value & 0xFF) == report_id) rate = s.value >> 8;
  }
  return rate;
}

char ClientOf(ClientLibrary& a, ClientLibrary& b, DWORD collection) {
  for (size_t i = 0; i < a.count(); ++i) {
    if (a.at(i).ids.CollectionNumber == collection) return 'A';
  }
  for (size_t i = 0; i < b.count(); ++i) {
    if (b.at(i).ids.CollectionNumber == collection) return 'B';
  }
  return '-';
}

TEST(KrclassClientSearch, FindsTheMostSpecificKeyDepthFirst) {
  const SearchCase cases[] = {
      {"no LoadClients key", "", {}, {}},
      {"only Default keys give every collection the same client",
       A("Default\\Default\\Default\\C", 11), {11, 'A'}, {11, 'A'}},
      {"a usage key shadows the default one for its collection",
       A("Default\\Default\\Default\\C", 11) + B("Default\\Default\\65281_1\\C", 12), {11, 'A'}, {12, 'B'}},
      {"usage page and usage before the usage page alone",
       A("Default\\Default\\65281\\C", 13) + B("Default\\Default\\65281_1\\C", 12), {}, {12, 'B'}},
      {"the usage page alone before Default",
       A("Default\\Default\\Default\\C", 11) + B("Default\\Default\\65281\\C", 12), {11, 'A'}, {12, 'B'}},
      {"interface and collection before the interface before Default",
       A("Default\\0\\Default\\C", 11) + B("Default\\0_2\\Default\\C", 12) + A("Default\\Default\\Default\\C", 13),
       {11, 'A'}, {12, 'B'}},
      {"vendor, product and release first",
       B("10878_1025_256\\Default\\Default\\C", 12) + A("10878_1025\\Default\\Default\\C", 11) +
           A("10878\\Default\\Default\\C", 13) + A("Default\\Default\\Default\\C", 14),
       {12, 'B'}, {12, 'B'}},
      {"vendor and product before the vendor",
       B("10878_1025\\Default\\Default\\C", 12) + A("10878\\Default\\Default\\C", 13), {12, 'B'}, {12, 'B'}},
      {"another vendor's key is not a candidate",
       B("10879\\Default\\Default\\C", 12) + A("Default\\Default\\Default\\C", 14), {14, 'A'}, {14, 'A'}},
      {"a level-1 key without a match below gives way to the next candidate",
       B("10878_1025_256\\0_1\\Default\\C", 12) + A("10878\\Default\\Default\\C", 13), {12, 'B'}, {13, 'A'}},
      {"a level-2 key without a match below gives way to the next candidate",
       B("Default\\0_1\\65281_1\\C", 12) + A("Default\\0\\Default\\C", 11), {11, 'A'}, {11, 'A'}},
      {"a key found without a client key below it gives no client", "[HKEY_LOCAL_MACHINE\\Drivers\\HID\\LoadClients"
                                                                    "\\Default\\Default\\Default]\n", {}, {}},
  };
  for (const SearchCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      HidRig rig(m);
      ClientLibrary a(kClientA), b(kClientB);
      rig.ClientKeys(c.keys);
      auto device = MakeTwoCollectionDevice();
      uint32_t port = rig.Plug(device);
      EXPECT_EQ((Outcome{IdleRateFor(*device, 1), ClientOf(a, b, 1)}), c.collection1);
      EXPECT_EQ((Outcome{IdleRateFor(*device, 2), ClientOf(a, b, 2)}), c.collection2);
      EXPECT_EQ(a.ClassLoads(), static_cast<int>(a.count()));
      EXPECT_EQ(b.ClassLoads(), static_cast<int>(b.count()));
      rig.Unplug(port);
      EXPECT_EQ(a.ClassLoads() + b.ClassLoads(), 0);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// Only the first subkey of the key found is the client key: the test asks the registry which
// one that is, and the other library is never loaded.
TEST(KrclassClientSearch, TheFirstSubkeyIsTheClientKey) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    ClientLibrary a(kClientA), b(kClientB);
    rig.ClientKeys(B("Default\\Default\\Default\\Second", 12) + A("Default\\Default\\Default\\First", 11));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Drivers\\HID\\LoadClients\\Default\\Default\\Default"), 0, 0,
                            &key),
              ERROR_SUCCESS);
    WCHAR first[64];
    DWORD chars = 64;
    ASSERT_EQ(RegEnumKeyExW(key, 0, first, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
    const bool a_first = std::u16string(first) == u"First";
    auto device = MakeTwoCollectionDevice();
    uint32_t port = rig.Plug(device);
    EXPECT_EQ(a.count(), a_first ? 2u : 0u);
    EXPECT_EQ(b.count(), a_first ? 0u : 2u);
    EXPECT_EQ(IdleRateFor(*device, 1), a_first ? 11 : 12);
    EXPECT_EQ(m.loader().LoadCount(a_first ? "HIDTCLB.DLL" : "HIDTCLA.DLL"), 1) << "only the test's own load";
    rig.Unplug(port);
  });
  EXPECT_TRUE(Clean(run));
}

// A client key that names no usable library: the collection runs without a client, and the
// key's device settings were sent all the same.
TEST(KrclassClientSearch, AKeyWithoutAUsableLibraryStillSendsItsSettings) {
  struct DllCase {
    const char* name;
    std::string dll_line;
  };
  const DllCase cases[] = {
      {"no Dll value", ""},
      {"a Dll value that is no string", "\"Dll\"=dword:00000001\n"},
      {"a library that does not exist", "\"Dll\"=\"NOSUCH.DLL\"\n"},
      {"a library without HIDDeviceAttach", "\"Dll\"=\"HIDTCLN.DLL\"\n"},
  };
  for (const DllCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      HidRig rig(m);
      rig.ClientKeys("[HKEY_LOCAL_MACHINE\\Drivers\\HID\\LoadClients\\Default\\Default\\Default\\C]\n" + c.dll_line +
                     "\"IdleRate\"=dword:0000000b\n");
      auto device = MakeTwoCollectionDevice();
      uint32_t port = rig.Plug(device);
      EXPECT_EQ(IdleRateFor(*device, 1), 11);
      EXPECT_EQ(IdleRateFor(*device, 2), 11);
      EXPECT_EQ(m.loader().LoadCount("HIDTCLN.DLL"), 0) << "loaded and unloaded again";
      EXPECT_EQ(rig.ClassDevices(), std::vector<std::u16string>{u"HID1:"}) << "the setup succeeded";
      rig.Unplug(port);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// A "Dll" value of up to 259 characters names the library (a path before the file name is
// allowed); a longer one is no usable value.
TEST(KrclassClientSearch, TheLibraryNameMayHave259Characters) {
  for (size_t length : {12u, 258u, 259u, 260u}) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(std::to_string(length) + " characters");
      HidRig rig(m);
      ClientLibrary a(kClientA);
      const std::string dll = std::string(length - 12, 'd') + "\\\\HIDTCLA.DLL";  // "\\" in a .reg string
      rig.ClientKeys(Key("Default\\Default\\Default\\C", dll, 11));
      uint32_t port = rig.Plug(MakeTwoCollectionDevice());
      EXPECT_EQ(a.count(), length <= 259 ? 2u : 0u);
      rig.Unplug(port);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// The device with both collections, offering remote wakeup.
std::shared_ptr<kr::usb_devices::QueuedHidDevice> TwoCollectionsWithWakeup() {
  auto descriptor = kr::usb_devices::TwoVendorCollectionsReportDescriptor();
  kr::usb_devices::HidInterfaceConfig config;
  config.report_descriptor.assign(descriptor.begin(), descriptor.end());
  config.max_packet = 16;
  config.interval_ms = 4;
  auto id = Identity(0x0401, /*remote_wakeup=*/true);
  return MakeDevice(id, {config});
}

// Collection 1 goes to A, which reads; collection 2 to B, whose key also asks for remote wakeup
// and an idle rate, and which takes, refuses or faults as the case says. Reports of both
// collections and one with an ID the descriptor does not declare are sent.
TEST(KrclassClientSearch, EachClientSeesOnlyItsCollectionAndARefusalDisturbsNoOther) {
  struct RefusalCase {
    const char* name;
    BOOL result;
    bool fault;
    bool taken;
  };
  const RefusalCase cases[] = {
      {"taken", 1, false, true},
      {"refused with 0", 0, false, false},
      {"refused with a value other than 1", 2, false, false},
      {"a fault inside HIDDeviceAttach", 1, true, false},
  };
  for (const RefusalCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      HidRig rig(m);
      ClientBehaviour reading;
      reading.reader = true;
      ClientLibrary a(kClientA, reading);
      ClientBehaviour b_behaviour = reading;
      b_behaviour.attach_result = c.result;
      b_behaviour.fault_in_attach = c.fault;
      ClientLibrary b(kClientB, b_behaviour);
      rig.ClientKeys(A("Default\\Default\\65280_1\\C", 11) + B("Default\\Default\\65281_1\\C", 50) +
                     "\"RemoteWakeup\"=dword:00000001\n");
      auto device = TwoCollectionsWithWakeup();
      uint32_t port = rig.Plug(device);
      device->QueueInput(0, {1, 0x11, 0x12, 0x13, 0x14});
      device->QueueInput(0, {2, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28});
      device->QueueInput(0, {7, 0x71, 0x72, 0x73, 0x74});
      device->QueueInput(0, {1, 0x15, 0x16, 0x17, 0x18});
      Sleep(40);
      // The wake-up and idle requests of B's key went out before B was asked.
      const sim::UsbSetup wakeup{0x00, USB_REQUEST_SET_FEATURE, USB_FEATURE_REMOTE_WAKEUP, 0, 0};
      const sim::UsbSetup idle{0x21, kIdleRequest, 50 << 8 | 2, 0, 0};
      const std::vector<sim::UsbSetup> sent = SetupsAfterEnumeration(*device);
      EXPECT_EQ(std::count(sent.begin(), sent.end(), wakeup), 1);
      EXPECT_EQ(std::count(sent.begin(), sent.end(), idle), 1);
      EXPECT_TRUE(device->remote_wakeup_enabled());
      ASSERT_EQ(b.count(), 1u) << "asked once, never again";
      EXPECT_EQ(b.ClassLoads(), c.taken ? 1 : 0);
      EXPECT_EQ(b.at(0).ids.CollectionNumber, 2u);
      ASSERT_EQ(a.count(), 1u);
      std::vector<ReadRecord> a_reads = a.Reads(0);
      ASSERT_EQ(a_reads.size(), 2u);
      EXPECT_EQ(a_reads[0].bytes, (std::vector<BYTE>{1, 0x11, 0x12, 0x13, 0x14}));
      EXPECT_EQ(a_reads[1].bytes, (std::vector<BYTE>{1, 0x15, 0x16, 0x17, 0x18}));
      std::vector<ReadRecord> b_reads = b.Reads(0);
      if (c.taken) {
        ASSERT_EQ(b_reads.size(), 1u);
        EXPECT_EQ(b_reads[0].bytes, (std::vector<BYTE>{2, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28}));
      } else {
        EXPECT_TRUE(b_reads.empty());
      }
      rig.Unplug(port);
      EXPECT_EQ(a.at(0).notifications, 1);
      EXPECT_EQ(b.at(0).notifications, c.taken ? 1 : 0);
      EXPECT_EQ(a.ClassLoads() + b.ClassLoads(), 0);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// A refusal, and the queue a client sized, last for one plug: the device plugged in again is
// searched again and offered again, and its queue is the ten slots of a fresh attach.
TEST(KrclassClientSearch, WhatAClientDecidedLastsForOnePlug) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    ClientBehaviour sizing;
    sizing.queue_slots = 4;
    ClientLibrary a(kClientA, sizing);
    rig.ClientKeys("[HKEY_LOCAL_MACHINE\\Drivers\\HID\\LoadClients\\Default\\Default\\Default\\C]\n"
                   "\"Dll\"=\"HIDTCLA.DLL\"\n");
    struct Plug {
      const char* name;
      BOOL attach_result;
      DWORD queue_slots;
      DWORD slots_seen;  // the queue's size after the attach; 0: no client to ask
    } plugs[] = {
        {"taken with a queue of 4", 1, 4, 4},
        {"refused", 0, 0, 0},
        {"taken again, the queue as after any attach", 1, 0, 10},
    };
    for (size_t i = 0; i < std::size(plugs); ++i) {
      SCOPED_TRACE(plugs[i].name);
      ClientBehaviour b;
      b.attach_result = plugs[i].attach_result;
      b.queue_slots = plugs[i].queue_slots;
      b.reader = plugs[i].attach_result == 1;
      a.Behave(b);
      auto device = MakeTouchLike();
      uint32_t port = rig.Plug(device);
      ASSERT_EQ(a.count(), i + 1) << "offered at every plug";
      const ClientCollection& c = a.at(i);
      device->QueueInput(0, {1, 2, 3, 4, 5});
      Sleep(10);
      if (plugs[i].slots_seen != 0) {
        DWORD slots = 0;
        EXPECT_EQ(c.table->GetReportQueueSize(c.handle, &slots), 0u);
        EXPECT_EQ(slots, plugs[i].slots_seen);
      }
      EXPECT_EQ(a.Reads(i).size(), plugs[i].attach_result == 1 ? 1u : 0u);
      rig.Unplug(port);
    }
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
}  // namespace hidtest
