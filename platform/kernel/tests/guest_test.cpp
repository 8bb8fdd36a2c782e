// The machine running code of the target (pe32): PE modules mapped, bound and started fresh, the
// target's own structured exception handling beside the machine's guards, and host exceptions
// that end threads without unwinding the target's frames.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kernel/guarded.h"
#include "kernel/guest_frames.h"
#include "kernel/loader.h"
#include "testing/harness.h"

namespace {

template <class F>
F Export(HMODULE module, const char16_t* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
}

using GuardedFn = BOOL (*)(void (*)(void*), void*);
using FaultFn = void (*)(void*);

__attribute__((noinline)) void HostFault(void*) {
  volatile int* volatile p = nullptr;
  *p = 1;
}
void HostNothing(void*) {}

// A host function the target's code calls back, which calls the target's guard in turn.
struct Nested {
  GuardedFn guarded;
  FaultFn fault;
  BOOL inner = TRUE;
};
void HostCallsGuestGuard(void* arg) {
  auto* n = static_cast<Nested*>(arg);
  n->inner = sim::CallGuest(n->guarded, n->fault, static_cast<void*>(nullptr));
}

TEST(GuestModules, APeImageIsMappedBoundAndStartsFreshAtEveryLoad) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    for (int load = 0; load < 2; ++load) {
      SCOPED_TRACE("load " + std::to_string(load + 1));
      HMODULE module = LoadLibraryW(u"peguest.dll");  // the file's name in any case
      ASSERT_NE(module, nullptr) << m.debug().Text();
      auto attaches = Export<LONG (*)()>(module, u"GuestAttaches");
      auto value = Export<LONG (*)()>(module, u"GuestValue");
      auto set_value = Export<void (*)(LONG)>(module, u"GuestSetValue");
      ASSERT_TRUE(attaches != nullptr && value != nullptr && set_value != nullptr);
      EXPECT_EQ(Export<void (*)()>(module, u"guestvalue"), nullptr);  // export names are exact
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
      EXPECT_EQ(sim::CallGuest(attaches), 1);
      EXPECT_EQ(sim::CallGuest(value), 7);  // the global as the image has it, whatever the last load did
      sim::CallGuest(set_value, LONG{42});
      EXPECT_EQ(sim::CallGuest(value), 42);
      // A second load is the same module: no new mapping, no second attach.
      EXPECT_EQ(LoadLibraryW(u"PEGUEST.DLL"), module);
      EXPECT_EQ(sim::CallGuest(attaches), 1);
      EXPECT_TRUE(FreeLibrary(module));
      EXPECT_TRUE(FreeLibrary(module));
      EXPECT_EQ(m.loader().LoadCount("PEGUEST.DLL"), 0);
    }
    std::vector<sim::Loader::Mapping> mapped = m.loader().Mappings();
    ASSERT_EQ(mapped.size(), 2u);
    for (const sim::Loader::Mapping& each : mapped) {
      EXPECT_EQ(each.name, "PEGUEST.DLL");
      EXPECT_EQ(each.format, "PE32");
    }
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(GuestModules, AnImportTheMachineDoesNotHaveFailsTheLoadAndIsNamed) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    EXPECT_EQ(LoadLibraryW(u"PEBEEP.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_NE(m.debug().Text().find("PEBEEP.DLL imports coredll.dll!Beep, which the machine does not have"),
              std::string::npos)
        << m.debug().Text();
    EXPECT_EQ(m.loader().LoadCount("PEBEEP.DLL"), 0);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// The class driver's guard, compiled by the target's compiler, registers its handler at fs:[0];
// the machine runs it on a fault, newest first among its own guards.
TEST(GuestFrames, TheTargetsOwnHandlersCatchFaultsAndNestWithTheMachinesGuards) {
  for (sim::ClockMode clock : {sim::ClockMode::kVirtual, sim::ClockMode::kReal}) {
    sim::MachineOptions o;
    o.clock = clock;
    auto run = sim::testing::RunOnMachine(o, [](sim::Machine& m) {
      HMODULE module = LoadLibraryW(u"PEGUEST.DLL");
      ASSERT_NE(module, nullptr) << m.debug().Text();
      auto guarded = Export<GuardedFn>(module, u"GuestGuarded");
      auto guest_fault = Export<FaultFn>(module, u"GuestFault");
      ASSERT_TRUE(guarded != nullptr && guest_fault != nullptr);
      void* none = nullptr;
      EXPECT_TRUE(sim::CallGuest(guarded, &HostNothing, none));
      EXPECT_FALSE(sim::CallGuest(guarded, &HostFault, none));    // a fault in host code under it
      EXPECT_FALSE(sim::CallGuest(guarded, guest_fault, none));   // and in the target's own code
      EXPECT_TRUE(sim::CallGuest(guarded, &HostNothing, none));   // the chain is whole again
      // Inside a machine guard the target's handler is the newer one: it takes the fault.
      BOOL inner = TRUE;
      EXPECT_TRUE(sim::Guarded([&] { inner = sim::CallGuest(guarded, guest_fault, none); }));
      EXPECT_FALSE(inner);
      // And a machine guard inside the target's guard takes a fault before it.
      EXPECT_TRUE(sim::CallGuest(guarded, [](void*) { EXPECT_FALSE(sim::Guarded([] { HostFault(nullptr); })); }, none));
      // Target, host, target again: the innermost guard wins, the outer ones see a normal return.
      Nested nested{guarded, guest_fault};
      EXPECT_TRUE(sim::CallGuest(guarded, &HostCallsGuestGuard, static_cast<void*>(&nested)));
      EXPECT_FALSE(nested.inner);
      FreeLibrary(module);
    });
    EXPECT_TRUE(sim::testing::Clean(run)) << (clock == sim::ClockMode::kReal ? "real time" : "virtual time");
  }
}

LONG HostTimesTwo(LONG x) { return 2 * x; }

// A thread that blocks in the target's code when the machine ends is ended by an exception that
// jumps over the target's frames; a thread that the target's code calls back from still returns.
TEST(GuestFrames, ThreadsBlockedInTheTargetsCodeEndWithTheMachine) {
  for (sim::ClockMode clock : {sim::ClockMode::kVirtual, sim::ClockMode::kReal}) {
    sim::MachineOptions o;
    o.clock = clock;
    HMODULE module = nullptr;
    auto run = sim::testing::RunOnMachine(o, [&](sim::Machine& m) {
      module = LoadLibraryW(u"PEGUEST.DLL");
      ASSERT_NE(module, nullptr) << m.debug().Text();
      auto call_host = Export<LONG (*)(LONG (*)(LONG), LONG)>(module, u"GuestCallHost");
      EXPECT_EQ(sim::CallGuest(call_host, &HostTimesTwo, LONG{20}), 41);
      auto wait = Export<LPTHREAD_START_ROUTINE>(module, u"GuestWaitForEver");
      ASSERT_NE(wait, nullptr);
      HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      for (int i = 0; i < 3; ++i) {
        HANDLE t = CreateThread(nullptr, 0, wait, never, 0, nullptr);
        ASSERT_NE(t, nullptr);
        CloseHandle(t);
      }
      Sleep(5);  // they are in WaitForSingleObject, called from the target's code
    });
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.report.threads_killed.size(), 3u) << run.Describe();
  }
}

// A fault that no guard takes ends the process, naming the module and the offset of the code.
TEST(GuestFramesDeathTest, AnUnguardedFaultInTheTargetsCodeNamesItsModuleAndFunction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      sim::testing::RunVirtual([](sim::Machine&) {
        HMODULE module = LoadLibraryW(u"PEGUEST.DLL");
        auto fault = Export<FaultFn>(module, u"GuestFault");
        if (fault != nullptr) sim::CallGuest(fault, static_cast<void*>(nullptr));
      }),
      "Segmentation fault in simulated thread 'main'.* at PEGUEST.DLL!GuestFault \\(guest_module.cpp:[0-9]+\\), "
      "PEGUEST.DLL\\+0x[0-9a-f]+ \\(in _GuestFault\\+0x[0-9a-f]+\\)");
}

}  // namespace
