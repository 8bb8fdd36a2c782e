// Failures inside a machine name the case they belong to and the seed that replays them, on
// whichever simulated thread they happen, and never carry another thread's traces.
#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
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

// A loop that waits for something that never comes lets machine time pass: the machine stops at
// its time limit with the report of a stopped machine, which names the limit, the loop's thread
// and the seed, instead of running until the test's timeout.
TEST(Harness, AMachineThatPollsForEverStopsAtItsTimeLimit) {
  for (int64_t limit_ms : {int64_t{0}, int64_t{2000}}) {
    SCOPED_TRACE(limit_ms == 0 ? "the default limit" : "a limit of its own");
    sim::MachineOptions o;
    o.seed = 5;
    o.time_limit_ms = limit_ms;
    int64_t stopped_at_us = 0;
    auto run = sim::testing::RunOnMachine(o, [&](sim::Machine& m) {
      for (;;) {
        stopped_at_us = m.kernel().NowUs();
        Sleep(10);
      }
    });
    const int64_t expected_ms = limit_ms != 0 ? limit_ms : sim::testing::kDefaultTimeLimitMs;
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(stopped_at_us, expected_ms * 1000);
    const std::string described = run.Describe();
    EXPECT_NE(described.find("the machine's time limit of " + std::to_string(expected_ms) + " ms ran out"),
              std::string::npos)
        << described;
    EXPECT_NE(described.find("'main'"), std::string::npos) << described;
    EXPECT_NE(described.find("replay with KR_SEED=5"), std::string::npos) << described;
    EXPECT_FALSE(sim::testing::Clean(run));
  }
}

// A loop that never reaches a scheduling point stops machine time with it: the harness's watchdog
// ends the program after the stall (shortened here by $KR_STALL_SECONDS), naming the case, its
// traces, the thread and the seed.
TEST(HarnessDeathTest, ALoopThatNeverWaitsEndsTheProgramNamingItsCase) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("KR_STALL_SECONDS", "1", 1);
  EXPECT_EXIT(
      {
        SCOPED_TRACE("the spinning case");
        sim::MachineOptions o;
        o.seed = 9;
        sim::testing::RunOnMachine(o, [](sim::Machine&) {
          volatile unsigned spins = 0;
          for (;;) spins = spins + 1;
        });
      },
      ::testing::ExitedWithCode(1),
      "HarnessDeathTest.ALoopThatNeverWaitsEndsTheProgramNamingItsCase: no scheduling point and no machine time "
      "for 1 s of host time: thread 'main' runs in a loop that never waits, at 0 ms of machine time, in virtual "
      "time, seed 9 \\(replay with KR_SEED=9\\)\n.*the spinning case");
  unsetenv("KR_STALL_SECONDS");
}

}  // namespace
