// Guarded access: faults become failures, and the process lives on.
#include <windows.h>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "kernel/guarded.h"
#include "testing/harness.h"

namespace {

// An address that is certainly not mapped: a page reserved without access.
void* UnmappedPage() {
  void* p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

__attribute__((no_sanitize("undefined"), noinline)) void DereferenceNull(void*) {
  volatile int* volatile p = nullptr;  // opaque to the optimiser: the store really happens
  *p = 1;
}

TEST(Guarded, CopiesFromAndToUnmappedMemoryFailCleanly) {
  for (sim::ClockMode clock : {sim::ClockMode::kVirtual, sim::ClockMode::kReal}) {
    sim::MachineOptions o;
    o.clock = clock;
    auto run = sim::testing::RunOnMachine(o, [](sim::Machine&) {
      void* bad = UnmappedPage();
      ASSERT_NE(bad, nullptr);
      char good[8] = "abcdefg";
      char out[8] = {};
      EXPECT_FALSE(CeSafeCopyMemory(out, bad, 8));
      EXPECT_FALSE(CeSafeCopyMemory(bad, good, 8));
      EXPECT_TRUE(CeSafeCopyMemory(out, good, 8));
      EXPECT_STREQ(out, "abcdefg");
      munmap(bad, 4096);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

TEST(Guarded, ACallThatDereferencesNullReturnsFailure) {
  for (sim::ClockMode clock : {sim::ClockMode::kVirtual, sim::ClockMode::kReal}) {
    sim::MachineOptions o;
    o.clock = clock;
    auto run = sim::testing::RunOnMachine(o, [](sim::Machine&) {
      EXPECT_FALSE(sim::GuardedCall(DereferenceNull, nullptr));
      int calls = 0;
      EXPECT_TRUE(sim::Guarded([&] { ++calls; }));
      EXPECT_EQ(calls, 1);
      // Nested guards: the inner fault is caught by the inner guard only.
      bool inner = true;
      EXPECT_TRUE(sim::Guarded([&] { inner = sim::GuardedCall(DereferenceNull, nullptr); }));
      EXPECT_FALSE(inner);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

}  // namespace

DWORD WINAPI FaultsUnguarded(LPVOID) {
  DereferenceNull(nullptr);
  return 0;
}

// In virtual time every simulated thread runs on one host thread: a fault that no guard catches
// still says which simulated thread it was, before the process ends as it would anyway.
TEST(GuardedDeathTest, AnUnguardedFaultNamesItsSimulatedThreadAndStartRoutine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(sim::testing::RunVirtual([](sim::Machine&) {
                 HANDLE t = CreateThread(nullptr, 0, FaultsUnguarded, nullptr, 0, nullptr);
                 WaitForSingleObject(t, INFINITE);
               }),
               "Segmentation fault in simulated thread 'thread 2' \\(id 2, .*FaultsUnguarded");
}
