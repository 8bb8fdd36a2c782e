// Virtual time: long sleeps cost no host time, and a seed replays a run exactly.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/harness.h"

namespace {

using sim::testing::Clean;

// How little host time this costs is the kernel benchmark's business; here the machine time.
TEST(VirtualTime, LongSleepsTakeExactMachineTime) {
  sim::MachineOptions o;
  o.time_limit_ms = 36LL * 3600 * 1000;  // the 35.6 hours of sleeps below
  auto run = sim::testing::RunOnMachine(o, [](sim::Machine&) {
    DWORD t0 = GetTickCount();
    Sleep(30000);
    EXPECT_EQ(GetTickCount() - t0, 30000u);
    for (int i = 0; i < 1000; ++i) Sleep(128000);
    EXPECT_EQ(GetTickCount() - t0, 30000u + 1000u * 128000u);
  });
  EXPECT_TRUE(Clean(run));
}

// Three threads pass a token around through events with timed waits; each step is logged with
// the machine time. The log is the run's trace.
struct Relay {
  HANDLE events[3];
  std::vector<std::string> trace;
  CRITICAL_SECTION lock;
};

DWORD WINAPI RelayThread(LPVOID p) {
  auto* r = static_cast<Relay*>(p);
  static thread_local int self = -1;
  DWORD id = GetCurrentThreadId();
  for (int round = 0; round < 20; ++round) {
    DWORD w = WaitForMultipleObjects(3, r->events, FALSE, 7);
    EnterCriticalSection(&r->lock);
    r->trace.push_back(std::to_string(GetTickCount()) + " t" + std::to_string(id) + " " +
                       (w == WAIT_TIMEOUT ? "timeout" : "got " + std::to_string(w)));
    LeaveCriticalSection(&r->lock);
    SetEvent(r->events[(id + static_cast<DWORD>(round)) % 3]);
    Sleep(id);
  }
  (void)self;
  return 0;
}

std::vector<std::string> RunRelay(uint64_t seed) {
  std::vector<std::string> trace;
  auto run = sim::testing::RunVirtual(
      [&](sim::Machine&) {
        Relay r;
        InitializeCriticalSection(&r.lock);
        for (HANDLE& e : r.events) e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE threads[3];
        for (HANDLE& t : threads) t = CreateThread(nullptr, 0, RelayThread, &r, 0, nullptr);
        for (HANDLE t : threads) {
          WaitForSingleObject(t, INFINITE);
          CloseHandle(t);
        }
        for (HANDLE e : r.events) CloseHandle(e);
        DeleteCriticalSection(&r.lock);
        trace = r.trace;
      },
      seed);
  EXPECT_TRUE(Clean(run));
  return trace;
}

TEST(VirtualTime, OneSeedGivesOneTraceAndOtherSeedsExploreOthers) {
  std::vector<std::string> first = RunRelay(11);
  ASSERT_EQ(first.size(), 60u);
  EXPECT_EQ(RunRelay(11), first);
  bool differs = false;
  for (uint64_t seed = 12; seed < 20 && !differs; ++seed) differs = RunRelay(seed) != first;
  EXPECT_TRUE(differs) << "eight other seeds all gave the same interleaving";
}


// Forty threads made runnable at once by one event: more than the scheduler keeps in its first
// pass over the threads. The first of them to run differs from seed to seed and can be any one
// of them, the last made included; a seed gives the same order every time.
struct Crowd {
  HANDLE go;
  CRITICAL_SECTION lock;
  std::vector<DWORD> order;  // the threads' ids in the order they ran
};

DWORD WINAPI CrowdThread(LPVOID p) {
  auto* c = static_cast<Crowd*>(p);
  WaitForSingleObject(c->go, INFINITE);
  EnterCriticalSection(&c->lock);
  c->order.push_back(GetCurrentThreadId());
  LeaveCriticalSection(&c->lock);
  return 0;
}

std::vector<DWORD> RunCrowd(uint64_t seed, std::vector<DWORD>* ids) {
  constexpr int kThreads = 40;
  Crowd c{};
  auto run = sim::testing::RunVirtual(
      [&](sim::Machine&) {
        c.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        InitializeCriticalSection(&c.lock);
        HANDLE threads[kThreads];
        for (HANDLE& t : threads) {
          DWORD id = 0;
          t = CreateThread(nullptr, 0, CrowdThread, &c, 0, &id);
          if (ids != nullptr) ids->push_back(id);
        }
        Sleep(1);  // every one of them waits for the event
        SetEvent(c.go);
        for (HANDLE t : threads) {
          WaitForSingleObject(t, INFINITE);
          CloseHandle(t);
        }
        CloseHandle(c.go);
        DeleteCriticalSection(&c.lock);
      },
      seed);
  EXPECT_TRUE(Clean(run)) << "seed " << seed;
  return c.order;
}

TEST(VirtualTime, AnyOfManyRunnableThreadsCanRunFirstAndASeedRepeatsTheOrder) {
  std::vector<DWORD> ids;
  const std::vector<DWORD> first = RunCrowd(1, &ids);
  ASSERT_EQ(first.size(), 40u);
  EXPECT_EQ(RunCrowd(1, nullptr), first) << "seed 1 ran the threads in another order the second time";
  std::set<DWORD> ran_first;
  for (uint64_t seed = 1; seed <= 400; ++seed) ran_first.insert(RunCrowd(seed, nullptr).front());
  for (DWORD id : ids) EXPECT_TRUE(ran_first.count(id) != 0) << "thread " << id << " never ran first (seeds 1-400)";
}

}  // namespace
