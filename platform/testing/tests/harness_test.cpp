// Failures inside a machine name the case they belong to and the seed that replays them, on
// whichever simulated thread they happen, and never carry another thread's traces.
#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/harness.h"

namespace {

DWORD WINAPI TracedThenFails(LPVOID fail) {
  SCOPED_TRACE("only the other thread");
  Sleep(10);
  if (fail != nullptr) ADD_FAILURE() << "the other thread fails";
  return 0;
}

// The one failure a run reported, with its traces.
std::string FailureOf(sim::ClockMode clock, bool other_fails) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter capture(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS,
                                                        &results);
    SCOPED_TRACE("the outer case");
    sim::MachineOptions o;
    o.clock = clock;
    o.seed = 7;
    sim::testing::RunOnMachine(o, [&](sim::Machine&) {
      static int fail;
      HANDLE t = CreateThread(nullptr, 0, TracedThenFails, other_fails ? &fail : nullptr, 0, nullptr);
      Sleep(5);  // the other thread has set its trace and waits
      if (!other_fails) ADD_FAILURE() << "the main thread fails";
      WaitForSingleObject(t, INFINITE);
      CloseHandle(t);
    });
  }
  EXPECT_EQ(results.size(), 1);
  return results.size() == 1 ? results.GetTestPartResult(0).message() : "";
}

TEST(Harness, AFailureCarriesItsCaseItsSeedAndOnlyItsOwnThreadsTraces) {
  for (sim::ClockMode clock : {sim::ClockMode::kVirtual, sim::ClockMode::kReal}) {
    SCOPED_TRACE(clock == sim::ClockMode::kVirtual ? "virtual time" : "real time");
    const std::string main = FailureOf(clock, false);
    EXPECT_NE(main.find("the main thread fails"), std::string::npos) << main;
    EXPECT_NE(main.find("the outer case"), std::string::npos) << main;
    EXPECT_NE(main.find("seed 7 (replay with KR_SEED=7)"), std::string::npos) << main;
    EXPECT_EQ(main.find("only the other thread"), std::string::npos) << main;

    const std::string other = FailureOf(clock, true);
    EXPECT_NE(other.find("the other thread fails"), std::string::npos) << other;
    EXPECT_NE(other.find("only the other thread"), std::string::npos) << other;
    EXPECT_NE(other.find("the outer case"), std::string::npos) << other;
    EXPECT_NE(other.find("seed 7"), std::string::npos) << other;
  }
}

}  // namespace
