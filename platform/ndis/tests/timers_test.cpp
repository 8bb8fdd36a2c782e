// NDIS timers in virtual time: exact expiries, re-arming, cancelling, and mistakes in their use.
#include <ndis.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "ndis/ndis_timers.h"
#include "testing/harness.h"
#include "timer_probe.h"

namespace {

using ndis_test::CountCall;
using ndis_test::NowUs;
using ndis_test::Probe;
using sim::testing::Clean;

// Drives timers through the NDIS functions inside a virtual-time machine, where the clock is
// simulated and instants can be compared for equality. A typical test binds a Probe to a timer
// with CountCall, arms it, blocks on the probe's event and then checks the recorded call count and
// time. Where order or state matters, it asks the machine's NdisTimers service for firings,
// expiries or misuses. A probe must outlive the last expiry of its timer, since the timer function
// writes into it.
TEST(NdisTimers, FiresAtExactlyItsDelayOnTheTimerThread) {
  struct Case {
    const char* name;
    ULONG lead_us;  // machine time before arming
    UINT delay_ms;
  };
  const Case cases[] = {
      {"the driver's release delay", 0, 55},
      {"the longest hold", 0, 128000},
      {"armed off the millisecond grid", 250, 55},
      {"no delay", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
      Probe p;  // the timer under test
      NdisInitializeTimer(&p.timer, CountCall, &p);
      // A lead of 250 us moves the expiry to 55250 us, which no wait in whole milliseconds can
      // hit.
      NdisMSleep(c.lead_us);
      int64_t armed = NowUs();
      NdisSetTimer(&p.timer, c.delay_ms);
      ASSERT_EQ(WaitForSingleObject(p.fired, INFINITE), WAIT_OBJECT_0);
      EXPECT_EQ(p.last_call_us - armed, int64_t{c.delay_ms} * 1000);
      EXPECT_EQ(p.calls, 1);
      EXPECT_EQ(p.thread, m.Get<sim::NdisTimers>().thread_id());
      EXPECT_NE(p.thread, GetCurrentThreadId());
      EXPECT_EQ(p.system_specific1, &p.timer);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// Waits count whole milliseconds; expiries off that grid must still be met exactly, also when a
// timer is armed while the timer thread waits out the last fraction of a millisecond.
TEST(NdisTimers, ExpiriesOffTheMillisecondGridAreExact) {
  sim::testing::ForSeeds(1, 8, [](uint64_t seed) {
    auto run = sim::testing::RunVirtual(
        [](sim::Machine& m) {
          // The timer thread waits for 10000 us in whole milliseconds: after the firing at 5250 it
          // waits 4 ms, to 9250, and then polls out the last 750 us.
          Probe whole, offset, immediate;  // armed at 0 us, 250 us and 9500 us
          for (Probe* p : {&whole, &offset, &immediate}) NdisInitializeTimer(&p->timer, CountCall, p);
          NdisSetTimer(&whole.timer, 10);
          NdisMSleep(250);
          NdisSetTimer(&offset.timer, 5);
          NdisMSleep(9250);
          // Arms at 250 + 9250 = 9500 us, in the middle of that polling, so the timer thread has
          // to notice a new expiry that is due at once.
          NdisSetTimer(&immediate.timer, 0);
          // The timer armed first expires last, so one wait on it covers all three firings.
          ASSERT_EQ(WaitForSingleObject(whole.fired, INFINITE), WAIT_OBJECT_0);
          auto firings = m.Get<sim::NdisTimers>().firings();
          ASSERT_EQ(firings.size(), 3u);
          EXPECT_EQ(firings[0].timer, &offset.timer);
          EXPECT_EQ(firings[0].start_us, 5250);
          EXPECT_EQ(firings[1].timer, &immediate.timer);
          EXPECT_EQ(firings[1].start_us, 9500);
          EXPECT_EQ(firings[2].timer, &whole.timer);
          EXPECT_EQ(firings[2].start_us, 10000);
        },
        seed);
    EXPECT_TRUE(Clean(run));
  });
}

TEST(NdisTimers, ArmingAPendingTimerReplacesItsExpiry) {
  struct Case {
    const char* name;
    UINT first_ms;
    DWORD rearm_at_ms;
    UINT second_ms;
    int64_t fires_at_ms;
  };
  // The new delay counts from the second arming, not the first: 100 + 55 = 155, 0 + 500 = 500 and
  // 30 + 55 = 85.
  const Case cases[] = {
      {"to an earlier expiry", 500, 100, 55, 155},
      {"to a later expiry", 55, 0, 500, 500},
      {"to the same delay, later", 55, 30, 55, 85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = sim::testing::RunVirtual([&](sim::Machine&) {
      Probe p;  // armed twice, must fire once
      NdisInitializeTimer(&p.timer, CountCall, &p);
      int64_t start = NowUs();
      NdisSetTimer(&p.timer, c.first_ms);
      Sleep(c.rearm_at_ms);
      NdisSetTimer(&p.timer, c.second_ms);
      ASSERT_EQ(WaitForSingleObject(p.fired, INFINITE), WAIT_OBJECT_0);
      // The event resets itself when a wait succeeds, so the first wait used up the first call's
      // signal and only another call could end this one early.
      EXPECT_EQ(WaitForSingleObject(p.fired, 1000), WAIT_TIMEOUT);  // past both expiries: no second call
      EXPECT_EQ(p.calls, 1);
      EXPECT_EQ(p.last_call_us - start, c.fires_at_ms * 1000);
    });
    EXPECT_TRUE(Clean(run));
  }
}

TEST(NdisTimers, CancelReportsWhetherTheTimerWasPending) {
  struct Case {
    const char* name;
    bool arm;
    DWORD cancel_at_ms;
    BOOLEAN cancelled;
    int calls;
  };
  // Cancelling at 54 and 56 ms brackets the expiry at 55 ms without relying on which thread runs
  // first at that very instant.
  const Case cases[] = {
      {"never armed", false, 100, FALSE, 0},
      {"pending", true, 54, TRUE, 0},
      {"already fired", true, 56, FALSE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = sim::testing::RunVirtual([&](sim::Machine&) {
      Probe p;  // armed for 55 ms, cancelled around its expiry
      NdisInitializeTimer(&p.timer, CountCall, &p);
      if (c.arm) NdisSetTimer(&p.timer, 55);
      Sleep(c.cancel_at_ms);
      // 7 is neither TRUE nor FALSE, so a result that was never written fails the comparison.
      BOOLEAN cancelled = 7;
      NdisCancelTimer(&p.timer, &cancelled);
      EXPECT_EQ(cancelled, c.cancelled);
      // Runs well past 55 ms, so an expiry that survived the cancel would show up as a call.
      Sleep(1000);
      EXPECT_EQ(p.calls, c.calls);
      NdisCancelTimer(&p.timer, &cancelled);
      EXPECT_EQ(cancelled, FALSE) << "a second cancel finds nothing pending";
    });
    EXPECT_TRUE(Clean(run));
  }
}

// The driver cancels from inside a lock that its timer function also takes.
struct Locked {
  Probe probe;
  CRITICAL_SECTION lock;
};

// Blocks the timer thread for as long as another thread holds the lock. CountCall expects a Probe
// as its context, so it is handed the member and not the Locked itself.
VOID TakeTheLock(PVOID ss1, PVOID context, PVOID ss2, PVOID ss3) {
  auto* l = static_cast<Locked*>(context);
  EnterCriticalSection(&l->lock);
  CountCall(ss1, &l->probe, ss2, ss3);
  LeaveCriticalSection(&l->lock);
}

// A cancelled or re-armed expiry leaves no deadline behind: a machine that then has nothing
// left to do stops at once, not when the forgotten expiry would have come.
TEST(NdisTimers, CancelledAndReplacedExpiriesLeaveNoDeadlineBehind) {
  for (bool rearm : {false, true}) {
    SCOPED_TRACE(rearm ? "re-armed, then cancelled" : "cancelled");
    auto run = sim::testing::RunVirtual([&](sim::Machine&) {
      Probe p;
      NdisInitializeTimer(&p.timer, CountCall, &p);
      NdisSetTimer(&p.timer, 5000);
      Sleep(10);
      // Moves the expiry from 5000 ms to 10 + 1000 = 1010 ms; neither may keep the machine going
      // after the cancel.
      if (rearm) NdisSetTimer(&p.timer, 1000);
      BOOLEAN cancelled = FALSE;
      NdisCancelTimer(&p.timer, &cancelled);
      EXPECT_TRUE(cancelled);
      // Nothing sets this event, so the wait leaves the machine without a runnable thread or a
      // pending deadline.
      HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      WaitForSingleObject(never, INFINITE);
    });
    // The stop is the expected outcome here, unlike in the tests that require a clean run.
    EXPECT_TRUE(run.report.stopped);
    // rfind from position 0 is a prefix test: the report must begin with this text, and what
    // follows 10 ms is left open.
    EXPECT_EQ(run.report.stop_report.rfind("deadlock: no thread can run and nothing is pending at 10 ms", 0), 0u)
        << run.report.stop_report;
  }
}

TEST(NdisTimers, CancelInsideTheFunctionsLockNeitherWaitsNorDisturbsANewExpiry) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    auto& timers = m.Get<sim::NdisTimers>();
    Locked l;  // its timer stands for the driver's right-button timer
    InitializeCriticalSection(&l.lock);
    NdisInitializeTimer(&l.probe.timer, TakeTheLock, &l);
    // Taken before arming, so the function is certain to find the lock held when it starts at 55
    // ms.
    EnterCriticalSection(&l.lock);
    NdisSetTimer(&l.probe.timer, 55);
    Sleep(100);  // the function started at 55 ms and blocks on the lock
    EXPECT_TRUE(timers.Running(&l.probe.timer));
    BOOLEAN cancelled = 7;
    NdisCancelTimer(&l.probe.timer, &cancelled);
    EXPECT_EQ(cancelled, FALSE) << "a started call is no longer pending";
    EXPECT_EQ(NowUs(), 100000) << "cancel returned without waiting";
    // Due at 100 + 55 = 155 ms, set while the first call is still running.
    NdisSetTimer(&l.probe.timer, 55);
    LeaveCriticalSection(&l.lock);
    ASSERT_EQ(WaitForSingleObject(l.probe.fired, INFINITE), WAIT_OBJECT_0);
    // The first call ends at 100 ms, when the lock is released. The service clears the expiry
    // before it calls the function and not after, so the new one is still pending.
    EXPECT_EQ(timers.ExpiryUs(&l.probe.timer), 155000) << "the call that ended kept the new expiry";
    ASSERT_EQ(WaitForSingleObject(l.probe.fired, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(l.probe.calls, 2);
    auto firings = timers.firings();
    ASSERT_EQ(firings.size(), 2u);
    EXPECT_EQ(firings[0].start_us, 55000);
    EXPECT_EQ(firings[0].end_us, 100000);
    EXPECT_EQ(firings[1].due_us, 155000);
    EXPECT_EQ(firings[1].start_us, 155000);
    EXPECT_FALSE(timers.Running(&l.probe.timer));
    DeleteCriticalSection(&l.lock);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(NdisTimers, CallsOnARecordThatWasNotInitialisedChangeNothing) {
  struct Case {
    const char* name;
    void (*prepare)(NDIS_TIMER& used, NDIS_TIMER& initialised);
  };
  const Case cases[] = {
      {"zero-filled", [](NDIS_TIMER&, NDIS_TIMER&) {}},
      {"a copy of an initialised timer", [](NDIS_TIMER& used, NDIS_TIMER& init) { used = init; }},
      {"initialised, then its record cleared for reuse",
       [](NDIS_TIMER& used, NDIS_TIMER&) {
         // Clearing the memory wipes the tag that initialising wrote there, so the service's
         // record for this address no longer matches. CountCall would write through the null
         // context, so this timer must never fire.
         NdisInitializeTimer(&used, CountCall, nullptr);
         std::memset(&used, 0, sizeof used);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
      Probe p;  // the properly initialised timer, never armed
      NdisInitializeTimer(&p.timer, CountCall, &p);
      NDIS_TIMER used{};  // the timer the mistaken calls are made on
      c.prepare(used, p.timer);
      NdisSetTimer(&used, 10);
      BOOLEAN cancelled = 7;
      NdisCancelTimer(&used, &cancelled);
      EXPECT_EQ(cancelled, FALSE);
      Sleep(100);
      EXPECT_EQ(p.calls, 0);
      // One for the set and one for the cancel; the calls that initialise a timer do not count.
      EXPECT_EQ(m.Get<sim::NdisTimers>().misuses(), 2u);
      EXPECT_NE(m.debug().Text().find("ndis: NdisSetTimer on a timer that was not initialised"), std::string::npos);
    });
    EXPECT_TRUE(Clean(run));
  }
}

TEST(NdisTimers, InitialisingAgainDisarmsAndBindsTheNewFunction) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    Probe old_owner, new_owner;  // one timer record, bound to each in turn
    NdisInitializeTimer(&old_owner.timer, CountCall, &old_owner);
    NdisSetTimer(&old_owner.timer, 55);
    // Initialising while the timer is pending drops the expiry at 55 ms, and the sleep to 100 ms
    // below shows that neither owner's old arming fires.
    NdisInitializeTimer(&old_owner.timer, CountCall, &new_owner);
    EXPECT_EQ(m.Get<sim::NdisTimers>().ExpiryUs(&old_owner.timer), sim::kNever);
    Sleep(100);
    EXPECT_EQ(old_owner.calls, 0);
    NdisSetTimer(&old_owner.timer, 55);
    ASSERT_EQ(WaitForSingleObject(new_owner.fired, INFINITE), WAIT_OBJECT_0);
    // Armed again at 100 ms, so the call comes at 100 + 55 = 155 ms and reaches the new context.
    EXPECT_EQ(new_owner.last_call_us, 155000);
    EXPECT_EQ(old_owner.calls, 0);
    EXPECT_EQ(m.Get<sim::NdisTimers>().misuses(), 0u);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
