// Booting from config/platform.reg, and a restart that keeps the persistent registry.
#include <pm.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "boot/boot.h"
#include "kernel/power_log.h"
#include "registry/registry_service.h"
#include "testing/harness.h"

namespace {

TEST(Boot, ThePlatformRegistryLoads) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    // Only the registry file is given, so the other options keep their defaults: built-ins and
    // shell on, no USB drivers.
    const kr::Result<sim::BootReport> r = sim::Boot(m, {sim::DefaultPlatformRegistry()});
    ASSERT_TRUE(r) << r.error().Describe();
    EXPECT_TRUE(r->failed_built_ins.empty());
    EXPECT_NE(FindWindowW(u"HHTaskBar", nullptr), nullptr);  // the shell is up
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Boot, AMalformedRegistryFileStopsTheBootNamingFileAndLine) {
  std::filesystem::path bad = std::filesystem::temp_directory_path() / "kr_boot_bad.reg";
  FILE* f = std::fopen(bad.c_str(), "w");
  // The bad value stands on the fourth line, counting the blank one after REGEDIT4: zz is not a
  // hexadecimal number, so the dword cannot be parsed.
  std::fputs("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:zz\n", f);
  std::fclose(f);
  auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
    const kr::Result<sim::BootReport> r = sim::Boot(m, {bad});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().file, bad.string());
    EXPECT_EQ(r.error().file_line, 4u);
    EXPECT_NE(r.error().Describe().find("kr_boot_bad.reg:4"), std::string::npos) << r.error().Describe();
  });
  EXPECT_TRUE(sim::testing::Clean(run));
  std::filesystem::remove(bad);
}

TEST(Boot, ARestartKeepsPersistentKeysAndDropsVolatileOnes) {
  // Declared outside the block so that the copy survives the first machine, which is destroyed at
  // the closing brace before the second one starts.
  sim::Registry saved;
  {
    sim::Machine first;
    first.Run([] {
      HKEY k;
      DWORD disposition = 0;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Keep", 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr,
                                &k, &disposition),
                ERROR_SUCCESS);
      EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
      RegCloseKey(k);
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Gone", 0, nullptr, REG_OPTION_VOLATILE, 0, nullptr, &k,
                                nullptr),
                ERROR_SUCCESS);
      RegCloseKey(k);
    });
    // Taken once Run has returned and while the first machine still exists. The clone leaves out
    // Gone, which was created with REG_OPTION_VOLATILE.
    saved = first.Get<sim::RegistryService>().registry().CloneWithoutVolatile();
  }
  auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
    m.Get<sim::RegistryService>().Replace(std::move(saved));
    HKEY k;
    // The lower-case path also checks that key lookup ignores case, since the key was created as
    // Drivers\Keep.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"drivers\\keep", 0, 0, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Gone", 0, 0, &k), ERROR_FILE_NOT_FOUND);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Boot, RegistryFaultsComeFromTheMachinesFaultPlan) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    HKEY k;
    // Only the first registry operation is to fail. The same call repeated then succeeds, which
    // shows that the fault is used up by one call and leaves the registry usable.
    m.faults().FailNth(sim::FaultKind::kRegistry, 1);
    EXPECT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Power, RequestsAreLogged) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    // Sleep takes milliseconds and the log records microseconds: on the virtual clock, 7 ms from
    // the start gives exactly 7000 in time_us below.
    Sleep(7);
    EXPECT_EQ(SetSystemPowerState(nullptr, POWER_STATE_SUSPEND, 0), static_cast<DWORD>(ERROR_SUCCESS));
    auto log = m.Get<sim::PowerLog>().Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].flags, static_cast<DWORD>(POWER_STATE_SUSPEND));
    EXPECT_EQ(log[0].time_us, 7000);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
