// The module loader: names, counts, exports, DllMain, and real unloading.
#include <windows.h>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/guarded.h"
#include "kernel/sanitizers.h"
#include "testing/harness.h"

namespace {

using GetValueFn = int (*)();
using SetValueFn = void (*)(int);
using CountFn = int (*)();
using DisableFn = BOOL (*)(HMODULE);

// Small test modules are loaded, called through their exports and freed again, while load counts,
// error codes and the modules' own debug lines show what the loader did. Proc turns an export into
// a typed function pointer, which is usable only while its module stays loaded. Thread
// notifications are counted inside the module, so the tests start and join empty threads and then
// ask it for its count.
template <class Fn>
Fn Proc(HMODULE m, const WCHAR* name) {
  // The step through void (*)() avoids compiler warnings about casting between unlike function
  // types. Nothing checks Fn against the export, so the caller has to name the right signature.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddressW(m, name)));
}

// A module of target code is not unmapped but reset in place: its globals must come back as fresh
// as from a new mapping, those with an initial value and those without.
TEST(Loader, AModuleUnloadedAndLoadedAgainStartsWithFreshGlobals) {
  struct Case {
    const char* what;
    const char16_t* name;
    const char16_t* other_spelling;
    const char* file;
  };
  const Case cases[] = {
      {"unmapped at unload", u"TESTMOD.DLL", u"\\Windows\\testmod.dll", "TESTMOD.DLL"},
      {"target code, reset in place", u"TESTRST.DLL", u"\\Windows\\testrst.dll", "TESTRST.DLL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
      HMODULE a = LoadLibraryW(c.name);
      ASSERT_NE(a, nullptr);
      auto get = Proc<GetValueFn>(a, u"GetValue");
      auto set = Proc<SetValueFn>(a, u"SetValue");
      auto attaches = Proc<CountFn>(a, u"ThreadAttaches");
      ASSERT_TRUE(get && set && attaches);
      EXPECT_EQ(get(), 7);
      set(99);
      HANDLE t = CreateThread(nullptr, 0, [](LPVOID) WINAPI -> DWORD { return 0; }, nullptr, 0, nullptr);
      WaitForSingleObject(t, INFINITE);
      CloseHandle(t);
      EXPECT_EQ(attaches(), 1);
      HMODULE b = LoadLibraryW(c.other_spelling);  // same module, any case, any path
      EXPECT_EQ(b, a);
      EXPECT_EQ(m.loader().LoadCount(c.file), 2);
      EXPECT_EQ(get(), 99);
      EXPECT_TRUE(FreeLibrary(b));
      EXPECT_TRUE(FreeLibrary(a));
      EXPECT_EQ(m.loader().LoadCount(c.file), 0);
      HMODULE again = LoadLibraryW(c.name);
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(Proc<GetValueFn>(again, u"GetValue")(), 7);
      EXPECT_EQ(Proc<CountFn>(again, u"ThreadAttaches")(), 0);
      FreeLibrary(again);
      std::vector<std::string> lines = m.debug().Lines();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "TESTMOD attach"), 2);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "TESTMOD detach"), 2);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// A machine's end unloads every module; the next machine must find each one fresh, whether it was
// unmapped (dlclose) or kept mapped and reset in place. Which of the two it was is checked from
// outside the machine, so the reset path cannot pass by having mapped the module anew.
TEST(Loader, ModulesStartFreshInTheNextMachine) {
  struct Case {
    const char16_t* name;
    const char* file;
    bool kept_mapped;
  };
  const Case cases[] = {
      {u"TESTMOD.DLL", "TESTMOD.DLL", false},
#if defined(KR_TSAN)
      {u"TESTRST.DLL", "TESTRST.DLL", false},  // unmapped in this build (loader.h)
#else
      {u"TESTRST.DLL", "TESTRST.DLL", true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::path file;
    const void* first_get = nullptr;
    for (int machine = 0; machine < 3; ++machine) {
      SCOPED_TRACE("machine " + std::to_string(machine));
      sim::Machine m;
      file = m.loader().module_dir() / c.file;
      bool ran = false;
      m.Run([&] {
        HMODULE a = LoadLibraryW(c.name);
        ASSERT_NE(a, nullptr);
        auto get = Proc<GetValueFn>(a, u"GetValue");
        auto set = Proc<SetValueFn>(a, u"SetValue");
        auto attaches = Proc<CountFn>(a, u"ThreadAttaches");
        ASSERT_TRUE(get && set && attaches);
        if (c.kept_mapped && machine > 0) {
          EXPECT_EQ(reinterpret_cast<const void*>(get), first_get);  // the same mapping
        }
        first_get = reinterpret_cast<const void*>(get);
        EXPECT_EQ(get(), 7);
        EXPECT_EQ(attaches(), 0);
        set(100 + machine);
        HANDLE t = CreateThread(nullptr, 0, [](LPVOID) WINAPI -> DWORD { return 0; }, nullptr, 0, nullptr);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
        EXPECT_EQ(attaches(), 1);
        EXPECT_EQ(m.loader().LoadCount(c.file), 1);
        ran = true;
        // Left loaded: the machine's end detaches and unloads it.
      });
      const sim::ShutdownReport& report = m.Shutdown();
      EXPECT_TRUE(ran && !report.stopped && report.leaks.empty()) << report.Describe();
      const std::vector<std::string> lines = m.debug().Lines();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "TESTMOD attach"), 1);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "TESTMOD detach"), 1);
      void* still = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
      EXPECT_EQ(still != nullptr, c.kept_mapped);
      if (still != nullptr) dlclose(still);
    }
  }
}

// A loaded module's image is memory a caller may hand the platform to read (its strings and
// tables), never to write: a copy into its code fails instead of faulting.
TEST(Loader, ALoadedModulesImageIsReadableNotWritable) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    for (const char16_t* name : {u"TESTMOD.DLL", u"TESTRST.DLL"}) {
      HMODULE a = LoadLibraryW(name);
      ASSERT_NE(a, nullptr);
      auto* code = reinterpret_cast<char*>(GetProcAddressW(a, u"GetValue"));
      ASSERT_NE(code, nullptr);
      EXPECT_TRUE(m.loader().MapsReadable(code, 4));
      char bytes[4] = {};
      EXPECT_TRUE(sim::CopyFromCaller(bytes, code, sizeof bytes));
      EXPECT_EQ(std::memcmp(bytes, code, sizeof bytes), 0);
      EXPECT_FALSE(sim::CopyToCaller(code, bytes, sizeof bytes));
      FreeLibrary(a);
      EXPECT_FALSE(m.loader().MapsReadable(code, 4));
    }
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Loader, MissingModulesAndExportsFail) {
  auto run = sim::testing::RunVirtual([](sim::Machine&) {
    EXPECT_EQ(LoadLibraryW(u"NOSUCH.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    HMODULE a = LoadLibraryW(u"TESTMOD.DLL");
    EXPECT_EQ(GetProcAddressW(a, u"NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    FreeLibrary(a);
    EXPECT_FALSE(FreeLibrary(a));
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Loader, ThreadAttachUntilDisabled) {
  auto run = sim::testing::RunVirtual([](sim::Machine&) {
    HMODULE a = LoadLibraryW(u"TESTMOD.DLL");
    auto attaches = Proc<CountFn>(a, u"ThreadAttaches");
    auto disable = Proc<DisableFn>(a, u"DisableThreadCalls");
    auto spawn = [] {
      HANDLE t = CreateThread(nullptr, 0, [](LPVOID) WINAPI -> DWORD { return 0; }, nullptr, 0, nullptr);
      WaitForSingleObject(t, INFINITE);
      CloseHandle(t);
    };
    spawn();
    EXPECT_EQ(attaches(), 1);
    EXPECT_TRUE(disable(a));
    spawn();
    EXPECT_EQ(attaches(), 1);
    FreeLibrary(a);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Loader, ModulesStillLoadedAtShutdownAreDetached) {
  std::string text;
  sim::MachineOptions o;
  {
    // Run by hand, because the detach line is written during Shutdown and has to be copied before
    // the machine is destroyed at the end of this block.
    sim::Machine m(o);
    m.Run([] { LoadLibraryW(u"TESTMOD.DLL"); });
    m.Shutdown();
    text = m.debug().Text();
  }
  EXPECT_NE(text.find("TESTMOD detach"), std::string::npos);
}

}  // namespace
