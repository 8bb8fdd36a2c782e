// Attach and removal: the instance, its record, its KRU device and volatile key, the
// announcements, and every way attach can fail.
#include <windows.h>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "class_double.h"
#include "devmgr/device_manager.h"
#include "registry/registry_service.h"
#include "testing/harness.h"
#include "testing/thread_records.h"
#include "touch_rig.h"

namespace touchtest {
namespace {

using sim::testing::Clean;

// The release goes in the high word and the touch screen's index in the low word: index 1 with
// release 0x0123 gives 0x01230001.
constexpr DWORD Wparam(DWORD index, DWORD release) { return (release << 16) | index; }
constexpr DWORD Lparam(DWORD vendor, DWORD product) { return (vendor << 16) | product; }

// An empty string stands for a missing key, a key without values and a key that is not volatile. A
// test that expects a name therefore also proves the key volatile, and one that expects "" cannot
// tell these three cases apart.
std::u16string VolatileName(sim::Machine& m, const char16_t* device) {
  auto key = m.Get<sim::RegistryService>().registry().Snapshot(
      HKEY_LOCAL_MACHINE, std::u16string(u"Drivers\\HID\\ClientDrivers\\KrTouch\\") + device);
  if (!key || key->values.empty() || !key->is_volatile) return u"";
  const auto& v = key->values[0];
  // The size counts bytes, two to a character, and the stored terminator is kept. "1A2B-00C5-0123"
  // has 14 characters, so 30 bytes give a string of 15 with the final zero.
  return std::u16string(reinterpret_cast<const char16_t*>(v.data.data()), v.data.size() / 2);
}

TEST(Attach, FirstTouchScreenIsKru1WithItsVolatileKeyAndAnnouncement) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    TouchRig rig(m);
    // The window registers before the attach, so the announcement reaches it as part of the attach
    // itself.
    ASSERT_TRUE(rig.Register());
    ClassDouble dev({0x1A2B, 0x00C5, 0x0123});
    ASSERT_TRUE(dev.Attach());
    // "%04X-%04X-%04X" with its terminator, stored as a string.
    EXPECT_EQ(VolatileName(m, u"KRU1:"), std::u16string(u"1A2B-00C5-0123\0", 15));
    EXPECT_EQ(rig.TakeAnnouncements(),
              (std::vector<Announcement>{{WM_TOUCHSCREEN_ATTACHED, Wparam(1, 0x0123), Lparam(0x1A2B, 0x00C5)}}));
    // The double starts with 10 slots, so 1024 shows that the driver resized the queue.
    EXPECT_EQ(dev.queue_capacity(), 1024u);
    // The record was read, and written back at once with Reserved1 = 0.
    EXPECT_EQ(dev.feature_reads(), 1);
    // An ASSERT, because the next line indexes the first write and must not run when there is
    // none.
    ASSERT_EQ(dev.feature_writes().size(), 1u);
    // The double records writes without the report ID, so index 0 here is byte 1 of the driver's
    // record buffer, the one WriteSettingsRecord clears.
    EXPECT_EQ(dev.feature_writes()[0][0], 0);
    // The report thread runs at THREAD_PRIORITY_HIGHEST once it has started.
    dev.Report(1, 10, 10);
    // Gives the report thread a chance to run, so that its priority is set before it is looked up.
    Sleep(1);
    EXPECT_EQ(sim::testing::PrioritiesOf(m, "ReportThreadProc"), std::vector<int>{THREAD_PRIORITY_HIGHEST});
    dev.Remove();
    EXPECT_EQ(VolatileName(m, u"KRU1:"), u"");
    // The earlier call emptied the list, so only the detach message is left to compare.
    EXPECT_EQ(rig.TakeAnnouncements(),
              (std::vector<Announcement>{{WM_TOUCHSCREEN_DETACHED, Wparam(1, 0x0123), Lparam(0x1A2B, 0x00C5)}}));
  });
  EXPECT_TRUE(Clean(run));
}

// The KRU key activated by anything but HIDDeviceAttach (a registry that lists it among the
// built-in devices, say) brings no instance: the activation fails and leaves nothing behind,
// also when its parameter points nowhere (read as it is, it would fault in the caller).
TEST(Attach, AKruActivationWithoutAnInstanceFails) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    TouchRig rig(m);
    ASSERT_TRUE(rig.Register());
    const std::vector<std::u16string> devices = m.Get<sim::DeviceManager>().DeviceNames();
    const size_t live = m.heap().live_count();
    DWORD not_an_instance[16] = {0x12345678};
    void* nowhere = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(nowhere, MAP_FAILED);
    for (LPVOID parameter : {static_cast<LPVOID>(nullptr), static_cast<LPVOID>(not_an_instance), nowhere}) {
      EXPECT_EQ(ActivateDeviceEx(TEXT("Drivers\\HID\\ClientDrivers\\KrTouch"), nullptr, 0, parameter), nullptr);
    }
    munmap(nowhere, 4096);
    EXPECT_EQ(m.Get<sim::DeviceManager>().DeviceNames(), devices);
    EXPECT_EQ(VolatileName(m, u"KRU1:"), u"");
    EXPECT_TRUE(rig.TakeAnnouncements().empty());
    EXPECT_EQ(m.heap().live_count(), live);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Attach, AControllerThatDoesNotAnswerGetsTheDefaultsAndNothingWritten) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    TouchRig rig(m);
    ClassDouble dev;
    // Set before the attach, because the driver reads the record while attaching.
    dev.set_fail_feature_reads(true);
    ASSERT_TRUE(dev.Attach());
    EXPECT_TRUE(dev.feature_writes().empty());
    // The double lets 1 ms pass for each packet it moves, and a refused read returns before the
    // first one. A clock still at 0 proves that no transfer took place.
    ASSERT_EQ(GetTickCount(), 0u);  // no record moved, so no time passed
    // ClickMode 4 without the emulation: a long still touch stays a left-button drag.
    dev.Report(1, 100, 100);
    // Well past the 1000 ms toggle time of the defaults, so a right-button emulation that was on
    // by mistake would have time to act.
    Sleep(3000);
    dev.Report(1, 100, 100);
    dev.Report(0, 100, 100);
    Sleep(1);
    // Each string holds the milliseconds, the mouse_event flags in hex and the position. 8003 is
    // absolute, move and left down, 8001 a plain move, and 8005 a move with left up. The position
    // is 100 * 65535 / 1023 = 6406, rounded down.
    EXPECT_EQ(rig.Pointer(), (std::vector<std::string>{"0 8003 (6406,6406)", "3000 8001 (6406,6406)",
                                                       "3000 8005 (6406,6406)"}));
    dev.Remove();
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Attach, SecondOfTwoRemovedLeavesTheFirstAnnouncedInAttachOrder) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    TouchRig rig(m);
    ClassDouble first({0x1111, 0x0001, 0x0001}), second({0x2222, 0x0002, 0x0002});
    ASSERT_TRUE(first.Attach());
    ASSERT_TRUE(second.Attach());
    // Registering with touch screens already attached announces them on the spot, so the order of
    // registration and attach does not matter to the window.
    ASSERT_TRUE(rig.Register());  // announces both, in attach order
    EXPECT_EQ(rig.TakeAnnouncements(),
              (std::vector<Announcement>{{WM_TOUCHSCREEN_ATTACHED, Wparam(1, 1), Lparam(0x1111, 1)},
                                         {WM_TOUCHSCREEN_ATTACHED, Wparam(2, 2), Lparam(0x2222, 2)}}));
    second.Remove();
    // Throws away the detach message of the second touch screen, so that the next comparison sees
    // only what the new registration sends.
    rig.TakeAnnouncements();
    ASSERT_TRUE(rig.Register());
    EXPECT_EQ(rig.TakeAnnouncements(),
              (std::vector<Announcement>{{WM_TOUCHSCREEN_ATTACHED, Wparam(1, 1), Lparam(0x1111, 1)}}));
    ClassDouble third({0x3333, 3, 3});  // takes the freed index 2
    ASSERT_TRUE(third.Attach());
    // Index and release differ here, 2 and 3, so swapped halves of the word would be noticed.
    EXPECT_EQ(rig.TakeAnnouncements(),
              (std::vector<Announcement>{{WM_TOUCHSCREEN_ATTACHED, Wparam(2, 3), Lparam(0x3333, 3)}}));
    first.Remove();
    third.Remove();
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Attach, UnpluggingWithTheFingerDownReleasesTheButton) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    // Attaching moves the record in packets and so takes time. Event times are compared relative
    // to this moment.
    DWORD t0 = GetTickCount();
    ts.dev.Report(1, 512, 512);
    Sleep(10);
    ts.Remove();
    // The release carries only the left-up flag, 0004. Without the move flag its (0,0) does not
    // shift the pointer. The touch lands at 512 * 65535 / 1023 = 32799, rounded down.
    EXPECT_EQ(ts.rig.Pointer(t0), (std::vector<std::string>{"0 8003 (32799,32799)", "10 0004 (0,0)"}));
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Attach, RemovalWithNothingHeldStillSendsOneEmptyEvent) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    DWORD t0 = GetTickCount();
    ts.Remove();
    // Flags 0000 neither move the pointer nor change a button. The test pins the event down, so a
    // removal that skips it when no button is held fails here.
    EXPECT_EQ(ts.rig.Pointer(t0), std::vector<std::string>{"0 0000 (0,0)"});
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Attach, AThreadThatCannotBeCreatedAnnouncesAndWithdrawsTheTouchScreen) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    TouchRig rig(m);
    ASSERT_TRUE(rig.Register());
    ClassDouble dev({0x1A2B, 0x0005, 0x0100});
    m.faults().FailFrom(sim::FaultKind::kThreadCreation, "HIDDeviceAttach");
    EXPECT_FALSE(dev.Attach());
    m.faults().Clear();
    Announcement a{WM_TOUCHSCREEN_ATTACHED, Wparam(1, 0x0100), Lparam(0x1A2B, 0x0005)};
    Announcement d{WM_TOUCHSCREEN_DETACHED, Wparam(1, 0x0100), Lparam(0x1A2B, 0x0005)};
    // Both messages arrive, in this order: the touch screen is announced before its thread is
    // created, and the failed creation has to take the announcement back.
    EXPECT_EQ(rig.TakeAnnouncements(), (std::vector<Announcement>{a, d}));
    EXPECT_EQ(VolatileName(m, u"KRU1:"), u"");
  });
  EXPECT_TRUE(Clean(run));
}

// A touch screen whose KRU device could not be named (the registry fails inside its Init) works
// but is never announced, and so its going is not announced either: a listener would take a
// detach of index 0 for another touch screen's. Likewise when the attach then fails.
TEST(Attach, ATouchScreenNeverAnnouncedIsNotWithdrawnEither) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    TouchRig rig(m);
    ASSERT_TRUE(rig.Register());
    ClassDouble first({0x1111, 0x0001, 0x0001});
    ASSERT_TRUE(first.Attach());
    Announcement attached{WM_TOUCHSCREEN_ATTACHED, Wparam(1, 1), Lparam(0x1111, 1)};
    EXPECT_EQ(rig.TakeAnnouncements(), std::vector<Announcement>{attached});

    ClassDouble unnamed({0x2222, 0x0002, 0x0002});
    m.faults().FailFrom(sim::FaultKind::kRegistry, "kru_lifecycle.cpp");
    ASSERT_TRUE(unnamed.Attach());
    EXPECT_GT(m.faults().injected(sim::FaultKind::kRegistry), 0u);
    m.faults().Clear();
    unnamed.Report(1, 10, 10);  // it works
    Sleep(1);
    EXPECT_EQ(rig.pointer_count(), 1u);
    unnamed.Remove();
    EXPECT_TRUE(rig.TakeAnnouncements().empty());

    ClassDouble refused({0x3333, 0x0003, 0x0003});
    m.faults().FailFrom(sim::FaultKind::kRegistry, "kru_lifecycle.cpp");
    m.faults().FailFrom(sim::FaultKind::kThreadCreation, "HIDDeviceAttach");
    EXPECT_FALSE(refused.Attach());
    EXPECT_GT(m.faults().injected(sim::FaultKind::kThreadCreation), 0u);
    m.faults().Clear();
    EXPECT_TRUE(rig.TakeAnnouncements().empty());

    ASSERT_TRUE(rig.Register());  // the first touch screen is still the only one listed
    EXPECT_EQ(rig.TakeAnnouncements(), std::vector<Announcement>{attached});
    first.Remove();
    EXPECT_EQ(rig.TakeAnnouncements(),
              (std::vector<Announcement>{{WM_TOUCHSCREEN_DETACHED, Wparam(1, 1), Lparam(0x1111, 1)}}));
  });
  EXPECT_TRUE(Clean(run));
}

// Every allocation, thread, registry operation and activation that attach makes fails in turn:
// attach either succeeds or refuses, and leaves nothing behind either way, checked by what it
// must leave: the heap's blocks, the registry's open keys and the volatile key, the device
// manager's devices, the threads, and for every touch screen announced its withdrawal.
TEST(Attach, EveryFailurePointLeavesNothingBehind) {
  for (sim::FaultKind kind : {sim::FaultKind::kAllocation, sim::FaultKind::kThreadCreation,
                              sim::FaultKind::kRegistry, sim::FaultKind::kDeviceActivation}) {
    for (uint64_t n = 1; n < 40; ++n) {
      bool injected = false;
      auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
        SCOPED_TRACE("failure point " + std::to_string(n));
        TouchRig rig(m);
        ASSERT_TRUE(rig.Register());
        ClassDouble dev;
        const size_t live_before = m.heap().live_count();
        const size_t keys_before = m.Get<sim::RegistryService>().registry().OpenHandleCount();
        const std::vector<std::u16string> devices = m.Get<sim::DeviceManager>().DeviceNames();
        const size_t threads = m.kernel().LiveThreadStarts().size();  // of CreateThread: the report thread
        m.faults().FailNth(kind, n);
        bool attached = dev.Attach();
        injected = m.faults().injected(kind) > 0;
        m.faults().Clear();
        if (attached) dev.Remove();
        EXPECT_EQ(m.heap().live_count(), live_before);
        EXPECT_EQ(m.Get<sim::RegistryService>().registry().OpenHandleCount(), keys_before);
        EXPECT_EQ(VolatileName(m, u"KRU1:"), u"");
        EXPECT_EQ(m.Get<sim::DeviceManager>().DeviceNames(), devices);
        EXPECT_EQ(m.kernel().LiveThreadStarts().size(), threads);
        std::vector<Announcement> heard = rig.TakeAnnouncements();
        ASSERT_EQ(heard.size() % 2, 0u) << "announced but not withdrawn";
        for (size_t i = 0; i < heard.size(); i += 2) {
          EXPECT_EQ(heard[i].message, static_cast<UINT>(WM_TOUCHSCREEN_ATTACHED));
          EXPECT_EQ(heard[i + 1].message, static_cast<UINT>(WM_TOUCHSCREEN_DETACHED));
          EXPECT_EQ(heard[i + 1].wparam, heard[i].wparam);
        }
        ASSERT_TRUE(rig.Register());
        EXPECT_TRUE(rig.TakeAnnouncements().empty()) << "an instance is still listed";
      });
      EXPECT_TRUE(Clean(run)) << "failure point " << n;
      if (!injected) break;  // past the last failure point of this kind
    }
  }
}

TEST(Notifications, AnythingButRemovalOfAnInstanceIsRefused) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    HMODULE lib = LoadLibraryW(TEXT("KRTOUCH.DLL"));
    auto notify = reinterpret_cast<PFN_HID_DEVICE_NOTIFICATIONS>(
        reinterpret_cast<void (*)()>(GetProcAddressW(lib, TEXT("HIDDeviceNotifications"))));
    DWORD not_an_instance[16] = {0x12345678};
    EXPECT_FALSE(notify(HID_NOTIFY_DEVICE_REMOVED, 0, nullptr));
    EXPECT_FALSE(notify(HID_NOTIFY_DEVICE_REMOVED, 0, not_an_instance));
    EXPECT_FALSE(notify(2, 0, not_an_instance));
    // Gives back only the reference taken above. The double holds its own, so the driver stays
    // loaded.
    FreeLibrary(lib);
    ts.dev.Report(1, 10, 10);  // still attached and working
    Sleep(1);
    // Exactly one event, from the report just sent: the report thread survived the refused calls,
    // and none of them emitted an event.
    EXPECT_EQ(ts.rig.pointer_count(), 1u);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
}  // namespace touchtest
