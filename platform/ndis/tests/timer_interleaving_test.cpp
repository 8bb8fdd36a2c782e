// Several timers armed, re-armed and cancelled from several threads; and the same in real time.
#include <ndis.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ndis/ndis_timers.h"
#include "testing/harness.h"
#include "timer_probe.h"

namespace {

using ndis_test::CountCall;
using ndis_test::Probe;
using sim::testing::Clean;

struct Scene {
  Probe repeat;     // re-arms itself for 55 ms until it has run three times
  Probe twin;       // armed for 55 ms at the same instant as `repeat`, from another thread
  Probe moved;      // armed for 500 ms, moved to 400 ms
  Probe cancelled;  // armed for 1000 ms, cancelled at 200 ms
  std::vector<const NDIS_TIMER*> armed_at_zero;  // in the order the two threads armed them
  BOOLEAN cancel_result = 7;
};

VOID RepeatThreeTimes(PVOID ss1, PVOID context, PVOID ss2, PVOID ss3) {
  auto* p = static_cast<Probe*>(context);
  CountCall(ss1, p, ss2, ss3);
  if (p->calls < 3) NdisSetTimer(&p->timer, 55);
}

DWORD WINAPI FirstArmer(LPVOID param) {
  auto* s = static_cast<Scene*>(param);
  NdisSetTimer(&s->repeat.timer, 55);
  s->armed_at_zero.push_back(&s->repeat.timer);
  Sleep(30);
  NdisSetTimer(&s->cancelled.timer, 1000 - 30);
  Sleep(170);
  NdisCancelTimer(&s->cancelled.timer, &s->cancel_result);
  return 0;
}

DWORD WINAPI SecondArmer(LPVOID param) {
  auto* s = static_cast<Scene*>(param);
  NdisSetTimer(&s->twin.timer, 55);
  s->armed_at_zero.push_back(&s->twin.timer);
  NdisSetTimer(&s->moved.timer, 500);
  Sleep(100);
  NdisSetTimer(&s->moved.timer, 300);
  return 0;
}

TEST(NdisTimerInterleaving, EveryTimerFiresAtItsTimeUnderEverySeed) {
  sim::testing::ForSeeds(1, 12, [](uint64_t seed) {
    auto run = sim::testing::RunVirtual(
        [](sim::Machine& m) {
          Scene s;
          NdisInitializeTimer(&s.repeat.timer, RepeatThreeTimes, &s.repeat);
          for (Probe* p : {&s.twin, &s.moved, &s.cancelled}) NdisInitializeTimer(&p->timer, CountCall, p);
          HANDLE threads[] = {CreateThread(nullptr, 0, FirstArmer, &s, 0, nullptr),
                              CreateThread(nullptr, 0, SecondArmer, &s, 0, nullptr)};
          WaitForMultipleObjects(1, &threads[0], FALSE, INFINITE);
          WaitForMultipleObjects(1, &threads[1], FALSE, INFINITE);
          for (HANDLE t : threads) CloseHandle(t);
          Sleep(2000);  // past every expiry, cancelled or not
          EXPECT_EQ(s.cancel_result, TRUE);
          EXPECT_EQ(s.cancelled.calls, 0);
          ASSERT_EQ(s.armed_at_zero.size(), 2u);

          struct Expected {
            const NDIS_TIMER* timer;
            int64_t at_ms;
          };
          // Timers due at one instant run in the order they were armed.
          const Expected expected[] = {{s.armed_at_zero[0], 55}, {s.armed_at_zero[1], 55}, {&s.repeat.timer, 110},
                                       {&s.repeat.timer, 165}, {&s.moved.timer, 400}};
          auto firings = m.Get<sim::NdisTimers>().firings();
          ASSERT_EQ(firings.size(), std::size(expected));
          for (size_t i = 0; i < firings.size(); ++i) {
            SCOPED_TRACE("firing " + std::to_string(i));
            EXPECT_EQ(firings[i].timer, expected[i].timer);
            EXPECT_EQ(firings[i].due_us, expected[i].at_ms * 1000);
            EXPECT_EQ(firings[i].start_us, expected[i].at_ms * 1000);
            EXPECT_EQ(firings[i].end_us, firings[i].start_us) << "the functions take no machine time";
          }
        },
        seed);
    EXPECT_TRUE(Clean(run));
  });
}

// Real time: only the order is asserted, never a host duration.
TEST(NdisTimerInterleaving, RealTimeKeepsTheOrderOfExpiries) {
  auto run = sim::testing::RunReal([](sim::Machine& m) {
    Probe late, early, never;  // armed late-first; `never` is cancelled long before its expiry
    for (Probe* p : {&late, &early, &never}) NdisInitializeTimer(&p->timer, CountCall, p);
    NdisSetTimer(&never.timer, 60000);
    NdisSetTimer(&late.timer, 60);
    NdisSetTimer(&early.timer, 20);
    BOOLEAN cancelled = 7;
    NdisCancelTimer(&never.timer, &cancelled);
    EXPECT_EQ(cancelled, TRUE);
    ASSERT_EQ(WaitForSingleObject(late.fired, 30000), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(early.fired, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(never.calls, 0);
    auto firings = m.Get<sim::NdisTimers>().firings();
    ASSERT_EQ(firings.size(), 2u);
    EXPECT_EQ(firings[0].timer, &early.timer);
    EXPECT_EQ(firings[1].timer, &late.timer);
    for (const auto& f : firings) EXPECT_GE(f.start_us, f.due_us) << "no function runs before its expiry";
    EXPECT_EQ(early.thread, late.thread);
    EXPECT_EQ(early.thread, m.Get<sim::NdisTimers>().thread_id());
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
