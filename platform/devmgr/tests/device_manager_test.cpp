// The device manager with a small test driver (TSTDRV.DLL, prefix TST).
#include <devload.h>
#include <windows.h>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "devmgr/device_manager.h"
#include "host_requests.h"
#include "registry/reg_file.h"
#include "registry/registry_service.h"
#include "testing/harness.h"

namespace {

using sim::testing::Clean;

// Each key takes activation down a different path with the same library: first free index, fixed
// index 5, an Init that refuses, and a device without a name whose Init activates
// Drivers\Test\Tst. Fixed spells the library in lower case, so it also covers a name that differs
// only in case.
constexpr char kDrivers[] = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Drivers\Test\Tst]
"Prefix"="TST"
"Dll"="TSTDRV.DLL"

[HKEY_LOCAL_MACHINE\Drivers\Test\Fixed]
"Prefix"="TST"
"Dll"="tstdrv.dll"
"Index"=dword:00000005

[HKEY_LOCAL_MACHINE\Drivers\Test\Refuses]
"Prefix"="TST"
"Dll"="TSTDRV.DLL"
"FailInit"=dword:00000001

[HKEY_LOCAL_MACHINE\Drivers\Test\NoPrefix]
"Dll"="TSTDRV.DLL"
"ActivateOnInit"="Drivers\\Test\\Tst"
)";

// The extra text is appended to the same registry file, so it holds more keys without a REGEDIT4
// line of its own. ASSERT_TRUE leaves only this helper when loading fails; the test body goes on.
void LoadDrivers(sim::Machine& m, const char* extra = "") {
  const kr::Status loaded =
      sim::LoadRegText(m.Get<sim::RegistryService>().registry(), "test.reg", std::string(kDrivers) + extra);
  ASSERT_TRUE(loaded) << loaded.error().Describe();
}

// Reads the log that the driver library keeps. The text is copied into a string before
// FreeLibrary, since the pointer may die with the library. With no device active, this load is the
// only one and sees a freshly started log, so tests that want a device's entries read them before
// deactivating it.
std::string Log() {
  HMODULE m = LoadLibraryW(u"TSTDRV.DLL");
  // The cast goes through void (*)(), which GCC's -Wcast-function-type accepts as a match for any
  // function type.
  auto fn = reinterpret_cast<const char* (*)()>(reinterpret_cast<void (*)()>(GetProcAddressW(m, u"TstLog")));
  std::string log = fn();
  FreeLibrary(m);
  return log;
}

// A string value of one of the active keys (the test makes it unique).
std::u16string ActiveValue(sim::Machine& m, const char16_t* value) {
  auto snap = m.Get<sim::RegistryService>().registry().Snapshot(HKEY_LOCAL_MACHINE, u"Drivers\\Active");
  std::u16string found;
  if (!snap) return found;
  for (auto& key : snap->subkeys) {
    for (auto& v : key.values) {
      // The data is UTF-16 with a terminator, which is dropped: the 8 bytes of "Ini" give 8 / 2 -
      // 1 = 3 characters.
      if (v.name == value) found = std::u16string(reinterpret_cast<const char16_t*>(v.data.data()), v.data.size() / 2 - 1);
    }
  }
  return found;
}

TEST(DeviceManager, NamesDevicesByFirstFreeIndexAndReusesFreedOnes) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    LoadDrivers(m);
    auto& dm = m.Get<sim::DeviceManager>();
    BYTE data[] = {'I', 0, 'n', 0, 'i', 0, 0, 0};
    REGINI entry{u"IniName", data, sizeof data, REG_SZ};
    HANDLE a = ActivateDeviceEx(u"Drivers\\Test\\Tst", &entry, 1, nullptr);
    HANDLE b = ActivateDeviceEx(u"Drivers\\Test\\Tst", nullptr, 0, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(dm.DeviceNames(), (std::vector<std::u16string>{u"TST1:", u"TST2:"}));
    EXPECT_EQ(ActiveValue(m, u"IniName"), u"Ini");
    EXPECT_TRUE(DeactivateDevice(a));
    EXPECT_FALSE(DeactivateDevice(a));
    HANDLE c = ActivateDeviceEx(u"Drivers\\Test\\Tst", nullptr, 0, nullptr);
    // The third activation takes the freed index 1, but names are listed in activation order, by
    // ascending handle, so TST1: now follows TST2:.
    EXPECT_EQ(dm.DeviceNames(), (std::vector<std::u16string>{u"TST2:", u"TST1:"}));
    HANDLE fixed = ActivateDeviceEx(u"Drivers\\Test\\Fixed", nullptr, 0, nullptr);
    EXPECT_NE(dm.FindByName(u"tst5:"), nullptr);
    EXPECT_EQ(ActivateDeviceEx(u"Drivers\\Test\\Fixed", nullptr, 0, nullptr), nullptr);  // index 5 is taken
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_IN_USE));
    for (HANDLE h : {b, c, fixed}) EXPECT_TRUE(DeactivateDevice(h));
    // Each active device holds a load of the library. The refused second activation of Fixed must
    // not have kept one either, or the count would stay above 0.
    EXPECT_EQ(m.loader().LoadCount("TSTDRV.DLL"), 0);
    EXPECT_FALSE(m.Get<sim::RegistryService>().registry().Snapshot(HKEY_LOCAL_MACHINE, u"Drivers\\Active")->subkeys.size());
  });
  EXPECT_TRUE(Clean(run));
}

TEST(DeviceManager, AnInitThatRefusesOrALaterFailureLeavesNothingBehind) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    LoadDrivers(m);
    auto& registry = m.Get<sim::RegistryService>().registry();
    EXPECT_EQ(ActivateDeviceEx(u"Drivers\\Test\\Refuses", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(m.loader().LoadCount("TSTDRV.DLL"), 0);
    // The first ask, before anything is done, passes; Init then succeeds and the second ask fails,
    // so the manager has to run Deinit and give back the library, the active key and the name.
    m.faults().FailNth(sim::FaultKind::kDeviceActivation, 2);  // the check after Init
    EXPECT_EQ(ActivateDeviceEx(u"Drivers\\Test\\Tst", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(m.loader().LoadCount("TSTDRV.DLL"), 0);
    EXPECT_TRUE(registry.Snapshot(HKEY_LOCAL_MACHINE, u"Drivers\\Active")->subkeys.empty());
    EXPECT_TRUE(m.Get<sim::DeviceManager>().DeviceNames().empty());
    EXPECT_EQ(ActivateDeviceEx(u"Drivers\\Test\\Missing", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Log(), "");  // the library was unloaded: loading it again starts an empty log
  });
  EXPECT_TRUE(Clean(run));
}

TEST(DeviceManager, InitMayActivateAnotherDevice) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    LoadDrivers(m);
    // The outer Init calls back into ActivateDeviceEx before its own activation has completed,
    // which relies on no device manager lock being held across Init.
    HANDLE outer = ActivateDeviceEx(u"Drivers\\Test\\NoPrefix", nullptr, 0, nullptr);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(m.Get<sim::DeviceManager>().DeviceNames(), std::vector<std::u16string>{u"TST1:"});
    EXPECT_EQ(m.loader().LoadCount("TSTDRV.DLL"), 2);
    EXPECT_TRUE(DeactivateDevice(outer));  // its Deinit deactivates the inner device
    EXPECT_TRUE(m.Get<sim::DeviceManager>().DeviceNames().empty());
    EXPECT_EQ(m.loader().LoadCount("TSTDRV.DLL"), 0);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(StreamFiles, CallsReachTheDriverWithCopiedBuffers) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    LoadDrivers(m);
    HANDLE dev = ActivateDeviceEx(u"Drivers\\Test\\Tst", nullptr, 0, nullptr);
    EXPECT_EQ(CreateFileW(u"TST9:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The lower-case name opens the device, and the driver's log at the end shows that the access
    // and share flags arrived.
    HANDLE f = CreateFileW(u"tst1:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    char in[4] = {'a', 'b', 'c', 'd'};
    char out[8] = {};
    DWORD returned = 99;
    EXPECT_TRUE(DeviceIoControl(f, 1, in, 4, out, 8, &returned, nullptr));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(std::string(out, 4), "abcd");
    // A driver that writes past the output it was given reaches neither the caller's bytes beyond it.
    char guarded[12] = "0123456789A";
    // The driver is told 4 bytes but writes more; the excess lands in the guard bytes after the
    // copy, so "456789A" survives and the debug output reports the overrun.
    EXPECT_TRUE(DeviceIoControl(f, 2, nullptr, 0, guarded, 4, nullptr, nullptr));
    EXPECT_EQ(std::string(guarded), "xxxx456789A");
    EXPECT_NE(m.debug().Text().find("wrote past the buffer"), std::string::npos);
    // A caller buffer that is not mapped fails the call with 87 and does not reach the driver.
    void* bad = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_FALSE(DeviceIoControl(f, 1, bad, 4, out, 8, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(DeviceIoControl(f, 1, in, 4, bad, 8, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    munmap(bad, 4096);
    char buf[5] = {};
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(f, buf, 4, &n, nullptr));
    EXPECT_EQ(std::string(buf), "rrrr");
    // The driver takes 2 of the 4 bytes: a short write is a success, and its count reaches the
    // caller unchanged.
    EXPECT_TRUE(WriteFile(f, buf, 4, &n, nullptr));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(SetFilePointer(f, 3, nullptr, FILE_END), 32u);
    // DeviceIoControl saves the driver's last error before the control hook and the copies run,
    // and sets it again at the end.
    EXPECT_FALSE(DeviceIoControl(f, 77, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));  // the driver's own error
    EXPECT_TRUE(CloseHandle(f));
    EXPECT_EQ(Log(), "init;open read shared;close;");
    DeactivateDevice(dev);
  });
  EXPECT_TRUE(Clean(run));
}

// A caller's buffer that cannot be read (an input) or read and written (an output, a read's
// buffer) fails the call with 87 before the driver is called and before the machine sets aside
// anything for it, however long the caller says it is.
struct BadBufferCase {
  const char* name;
  int call;            // 0 DeviceIoControl with the buffer as input, 1 as output, 2 ReadFile, 3 WriteFile
  int memory;          // 0 not mapped, 1 the last 16 bytes of a readable page before a hole, 2 read-only
  DWORD length;
};

TEST(StreamFiles, ABadCallerBufferOfAnyLengthFailsBeforeAnythingIsSetAsideForIt) {
  const std::vector<BadBufferCase> cases = {
      {"unmapped input, huge", 0, 0, 0xFFFFFFF0},
      {"unmapped output, huge", 1, 0, 0xFFFFFFF0},
      {"unmapped read buffer, huge", 2, 0, 0xFFFFFFF0},
      {"unmapped write buffer, huge", 3, 0, 0xFFFFFFF0},
      {"input running into a hole, huge", 0, 1, 0xFFFFFFF0},
      {"output running into a hole, huge", 1, 1, 0xFFFFFFF0},
      {"input running into a hole by a byte", 0, 1, 17},
      {"read-only output", 1, 2, 8},
      {"read-only read buffer", 2, 2, 8},
  };
  auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
    LoadDrivers(m);
    HANDLE dev = ActivateDeviceEx(u"Drivers\\Test\\Tst", nullptr, 0, nullptr);
    HANDLE f = CreateFileW(u"TST1:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // A readable page, a hole, a read-only page.
    char* pages = static_cast<char*>(mmap(nullptr, 3 * 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(munmap(pages + 4096, 4096), 0);
    // Indexed by BadBufferCase::memory. The second entry starts 16 bytes before the hole, so a
    // length of 17 fails on its last byte alone.
    char* const memory[] = {pages + 4096, pages + 4096 - 16, pages + 2 * 4096};
    const std::string log_before = Log();
    // The mark is the largest request seen so far in the process and never falls, so it is
    // compared with its value before the loop.
    size_t largest_before = LargestHostRequest();
    for (const BadBufferCase& c : cases) {
      SCOPED_TRACE(c.name);
      char* p = memory[c.memory];
      char own[8] = {};
      DWORD n = 0;
      // The result starts as TRUE and the last error at 0, so a pass cannot come from an untouched
      // variable or from the 87 of the case before.
      BOOL ok = TRUE;
      SetLastError(0);
      try {
        switch (c.call) {
          case 0: ok = DeviceIoControl(f, 3, p, c.length, own, sizeof own, &n, nullptr); break;
          case 1: ok = DeviceIoControl(f, 3, own, sizeof own, p, c.length, &n, nullptr); break;
          case 2: ok = ReadFile(f, p, c.length, &n, nullptr); break;
          default: ok = WriteFile(f, p, c.length, &n, nullptr); break;
        }
      } catch (const std::bad_alloc&) {
        // The operator new in host_requests.cpp refuses requests of 1 GiB or more, so setting
        // aside 0xFFFFFFF0 bytes would end here rather than succeed.
        ADD_FAILURE() << "the call asked for " << LargestHostRequest() << " bytes";
        continue;
      }
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      // Leaves 64 KiB of room for ordinary small allocations, while a copy of one of the huge
      // lengths would exceed it by far.
      EXPECT_LT(LargestHostRequest(), largest_before + 65536);
    }
    EXPECT_EQ(Log(), log_before);  // the driver was not called: code 3 would have logged
    munmap(pages, 4096);
    munmap(pages + 2 * 4096, 4096);
    CloseHandle(f);
    DeactivateDevice(dev);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(StreamFiles, ANullBufferOfAnyLengthReachesTheDriverWithNothingSetAsideForIt) {
  auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
    LoadDrivers(m);
    HANDLE dev = ActivateDeviceEx(u"Drivers\\Test\\Tst", nullptr, 0, nullptr);
    HANDLE f = CreateFileW(u"TST1:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    const size_t largest_before = LargestHostRequest();
    const std::string log_before = Log();
    DWORD n = 0;
    try {
      // A null buffer is taken as length 0 for the copy, so only the guard bytes are allocated,
      // while the driver still gets a null pointer and the caller's size.
      EXPECT_TRUE(DeviceIoControl(f, 3, nullptr, 0xFFFFFFF0, nullptr, 0xFFFFFFF0, &n, nullptr));
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "the call asked for " << LargestHostRequest() << " bytes";
    }
    EXPECT_LT(LargestHostRequest(), largest_before + 65536);
    EXPECT_EQ(Log(), log_before + "slow call starts;slow call ends;");  // the driver was called
    CloseHandle(f);
    DeactivateDevice(dev);
  });
  EXPECT_TRUE(Clean(run));
}

// Thread body that keeps a call inside the driver: code 3 takes 100 ms there.
DWORD WINAPI SlowCall(LPVOID f) {
  DeviceIoControl(static_cast<HANDLE>(f), 3, nullptr, 0, nullptr, 0, nullptr, nullptr);
  return 0;
}

TEST(StreamFiles, DeactivationWaitsForCallsInsideAndThenRefusesOpenHandles) {
  sim::testing::ForSeeds(1, 5, [](uint64_t seed) {
    auto run = sim::testing::RunVirtual(
        [](sim::Machine& m) {
          LoadDrivers(m);
          HANDLE dev = ActivateDeviceEx(u"Drivers\\Test\\Tst", nullptr, 0, nullptr);
          HANDLE f = CreateFileW(u"TST1:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
          HANDLE t = CreateThread(nullptr, 0, SlowCall, f, 0, nullptr);
          // Lets the thread enter the driver first; otherwise deactivation could find no call to
          // wait for.
          Sleep(10);
          DWORD start = GetTickCount();
          EXPECT_TRUE(DeactivateDevice(dev));
          EXPECT_EQ(GetTickCount() - start, 90u);  // until the slow call ended at 100 ms
          // The handle itself is still open, so FileOf finds it; BeginCall is what refuses, hence
          // the handle-state error and not ERROR_INVALID_HANDLE.
          EXPECT_FALSE(DeviceIoControl(f, 1, nullptr, 0, nullptr, 0, nullptr, nullptr));
          EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE_STATE));
          EXPECT_EQ(CreateFileW(u"TST1:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
          WaitForSingleObject(t, INFINITE);
          CloseHandle(t);
          EXPECT_TRUE(CloseHandle(f));  // the driver is not called any more
        },
        seed);
    EXPECT_TRUE(Clean(run));
  });
}

// Zeta has the lowest Order and the last name, so sorting by name alone would give a different
// list. Broken is tried before Beta: its failure neither stops the later key nor keeps index 2
// taken.
TEST(DeviceManager, BuiltInDevicesComeUpByOrderThenName) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    LoadDrivers(m, R"(
[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\Zeta]
"Prefix"="TST"
"Dll"="TSTDRV.DLL"
"Order"=dword:00000001

[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\Beta]
"Prefix"="TST"
"Dll"="TSTDRV.DLL"

[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\Alpha]
"Prefix"="TST"
"Dll"="TSTDRV.DLL"
"Index"=dword:00000007
"Order"=dword:00000002

[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\Broken]
"Prefix"="TST"
"Dll"="NOSUCH.DLL"
"Order"=dword:00000003
)");
    auto& dm = m.Get<sim::DeviceManager>();
    EXPECT_EQ(dm.ActivateBuiltIns(), std::vector<std::u16string>{u"Broken"});
    // Zeta (order 1) gets TST1:, Alpha (order 2) its fixed TST7:, Beta (no order) comes last: TST2:.
    EXPECT_EQ(dm.DeviceNames(), (std::vector<std::u16string>{u"TST1:", u"TST7:", u"TST2:"}));
  });
  // The three devices are still active when the body returns; this test asks only that the run was
  // not stopped.
  EXPECT_FALSE(run.report.stopped);
}

}  // namespace
