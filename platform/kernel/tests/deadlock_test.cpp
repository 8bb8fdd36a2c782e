// A machine in which nothing can run any more stops with a report instead of hanging.
#include <windows.h>

#include <gtest/gtest.h>

#include "kernel/guest_frames.h"
#include "kernel/locks.h"
#include "testing/harness.h"

namespace {

// Two threads are driven into a cycle of INFINITE waits, once over events and once over critical
// sections, and the run must still come back with a stop report. For the first cycle, main hands
// two events to WaitsForA through a Pair on its own stack; for the second, main and a new thread
// take two locks in opposite order. The checks then search the report's text for the threads and
// what holds them.
struct Pair {
  HANDLE a_done;
  HANDLE b_done;
};

DWORD WINAPI WaitsForA(LPVOID p) {
  auto* pair = static_cast<Pair*>(p);
  WaitForSingleObject(pair->a_done, INFINITE);
  SetEvent(pair->b_done);
  return 0;
}

TEST(Deadlock, TwoThreadsWaitingForEachOtherAreNamedInTheReport) {
  for (sim::ClockMode clock : {sim::ClockMode::kVirtual, sim::ClockMode::kReal}) {
    sim::MachineOptions o;
    o.clock = clock;
    auto run = sim::testing::RunOnMachine(o, [](sim::Machine&) {
      Pair pair{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
      CreateThread(nullptr, 0, WaitsForA, &pair, 0, nullptr);
      WaitForSingleObject(pair.b_done, INFINITE);  // never: the other thread waits for us
      SetEvent(pair.a_done);
    });
    EXPECT_FALSE(run.finished);
    EXPECT_TRUE(run.report.stopped);
    const std::string& r = run.report.stop_report;
    EXPECT_NE(r.find("deadlock"), std::string::npos) << r;
    EXPECT_NE(r.find("thread 'main'"), std::string::npos) << r;
    EXPECT_NE(r.find("WaitsForA"), std::string::npos) << r;  // the other thread, named by its code
    EXPECT_NE(r.find("waits for event"), std::string::npos) << r;
  }
}

TEST(Deadlock, ALockCycleNamesTheOwner) {
  // Both threads end holding what they took: the deadlock is the point, which the lock analysis
  // would refuse.
  auto run = sim::testing::RunVirtual([](sim::Machine&) KR_NO_THREAD_SAFETY_ANALYSIS {
    static CRITICAL_SECTION first, second;
    InitializeCriticalSection(&first);
    InitializeCriticalSection(&second);
    EnterCriticalSection(&first);
    CreateThread(
        nullptr, 0,
        [](LPVOID) WINAPI KR_NO_THREAD_SAFETY_ANALYSIS -> DWORD {
          EnterCriticalSection(&second);
          EnterCriticalSection(&first);
          return 0;
        },
        nullptr, 0, nullptr);
    Sleep(1);
    EnterCriticalSection(&second);
  });
  EXPECT_TRUE(run.report.stopped);
  EXPECT_NE(run.report.stop_report.find("owned by thread 'main'"), std::string::npos) << run.report.stop_report;
}

}  // namespace

// A platform lock kept across a scheduling point would be found taken by the next context on the
// same host thread (virtual time) or held while its owner sleeps (real time); builds with
// assertions stop there and say so.
TEST(LockRulesDeathTest, APlatformLockHeldAcrossASchedulingPointIsRefused) {
#ifdef NDEBUG
  GTEST_SKIP() << "the rule is checked in builds with assertions";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (sim::ClockMode clock : {sim::ClockMode::kVirtual, sim::ClockMode::kReal}) {
    SCOPED_TRACE(clock == sim::ClockMode::kVirtual ? "virtual time" : "real time");
    sim::MachineOptions o;
    o.clock = clock;
    EXPECT_DEATH(sim::testing::RunOnMachine(o,
                                            [](sim::Machine&) {
                                              static sim::Mutex mu;
                                              sim::MutexLock lk(mu);
                                              Sleep(5);
                                            }),
                 "a platform lock is held across a scheduling point");
  }
  EXPECT_DEATH(sim::testing::RunVirtual([](sim::Machine&) {
                 static sim::Mutex mu;
                 sim::MutexLock lk(mu);
                 sim::CallGuest(&GetTickCount);
               }),
               "a platform lock is held while the machine calls the target's code");
#endif
}
