// How polls that find nothing let virtual time pass: at most one tick each, never a jump to
// another thread's later deadline, and a machine of lonely pollers still stops.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/harness.h"

namespace {

using sim::testing::ForSeeds;
using sim::testing::RunVirtual;

// Each row runs a body in which threads poll without finding anything, and records in an Observed
// when it ended and how many of main's polls were empty. The test runs the whole table under
// several seeds and compares both numbers with the row's inclusive bounds, so the results must not
// depend on the interleaving. A row with a stop reason expects the machine to be halted; the
// others must end cleanly.
struct Observed {
  DWORD end_ms = 0;       // GetTickCount when the body ended (or the last one it recorded)
  DWORD empty_polls = 0;  // polls of the main thread that found nothing
};

struct PollCase {
  const char* name;
  std::function<void(Observed&)> body;
  DWORD end_min_ms, end_max_ms;
  DWORD polls_min, polls_max;
  const char* stop;  // the stop report's reason, or null when the body ends
};

DWORD WINAPI SleepThenSet(LPVOID event) {
  Sleep(500);
  SetEvent(event);
  return 0;
}

// Keeps a deadline about 1000 ms away pending, which an empty poll elsewhere must not jump to.
// Setting the event ends the wait early.
DWORD WINAPI WaitFarDeadline(LPVOID event) {
  WaitForSingleObject(event, 1000);
  return 0;
}

// Serves as a start routine and as a direct call from main. The result must point to a DWORD that
// outlives the thread, so the caller joins before reading it.
DWORD WINAPI PollHundredTimes(LPVOID result) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < 100; ++i) WaitForSingleObject(never, 0);
  *static_cast<DWORD*>(result) = GetTickCount();
  CloseHandle(never);
  return 0;
}

void Join(HANDLE t) {
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
}

// The limit is in microseconds; dividing by 1000 makes it comparable with GetTickCount.
constexpr DWORD kLonelyMs = static_cast<DWORD>(sim::kMaxLonelyPollUs / 1000);

const PollCase kCases[] = {
    {"a poller and a sleeper: the poller sees the wake-up within a tick, one poll a tick",
     [](Observed& o) {
       HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
       HANDLE t = CreateThread(nullptr, 0, SleepThenSet, e, 0, nullptr);
       while (WaitForSingleObject(e, 0) == WAIT_TIMEOUT) ++o.empty_polls;
       o.end_ms = GetTickCount();
       Join(t);
       CloseHandle(e);
     },
     500, 501, 500, 501, nullptr},
    {"a poller and a far timer: one empty poll costs one tick, not the time to the far deadline",
     [](Observed& o) {
       HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
       HANDLE t = CreateThread(nullptr, 0, WaitFarDeadline, e, 0, nullptr);
       // Lets the other thread enter its long wait. Main wakes at 10, so one empty poll must bring
       // the clock to 11, not to about 1000.
       Sleep(10);
       MSG m;
       if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ++o.empty_polls;
       o.end_ms = GetTickCount();
       SetEvent(e);
       Join(t);
       CloseHandle(e);
     },
     11, 11, 1, 1, nullptr},
    {"two pollers: time passes at the pace of the tick, not twice as fast",
     [](Observed& o) {
       DWORD other_end = 0;
       HANDLE t = CreateThread(nullptr, 0, PollHundredTimes, &other_end, 0, nullptr);
       // Main polls alongside the thread. If every empty poll moved the clock by itself, the 200
       // polls would take it to about 200 instead of 100.
       PollHundredTimes(&o.end_ms);
       o.empty_polls = 100;
       Join(t);
       EXPECT_EQ(other_end, 100u);
     },
     100, 100, 100, 100, nullptr},
    {"a poller alone with a countdown timer: every tick of the timer comes at its time",
     [](Observed& o) {
       UINT_PTR timer = SetTimer(nullptr, 0, 1000, nullptr);
       MSG m;
       int ticks = 0;
       while (ticks < 30) {
         if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
           ++o.empty_polls;
         } else if (m.message == WM_TIMER) {
           ++ticks;
           // Tick 3, for example, must arrive at exactly 3000. Over 30 ticks that makes 30000 ms,
           // with one empty poll for each.
           EXPECT_EQ(GetTickCount(), 1000u * static_cast<DWORD>(ticks));
         }
       }
       o.end_ms = GetTickCount();
       KillTimer(nullptr, timer);
     },
     30000, 30000, 30000, 30000, nullptr},
    {"a poller alone with nothing pending: the machine stops after its limit",
     [](Observed& o) {
       MSG m;
       for (;;) {
         if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ++o.empty_polls;
         // The loop has no exit of its own, so the time is recorded on every pass; the last value
         // remains when the machine stops the body.
         o.end_ms = GetTickCount();
       }
     },
     kLonelyMs, kLonelyMs, kLonelyMs, kLonelyMs + 1, "idle pollers with nothing pending"},
};

TEST(PollTime, EmptyPollsCostAtMostATick) {
  ForSeeds(1, 4, [](uint64_t seed) {
    for (const PollCase& c : kCases) {
      SCOPED_TRACE(c.name);
      // Lives outside the machine, so it can still be read after a run that was stopped midway.
      Observed o;
      auto run = RunVirtual([&](sim::Machine&) { c.body(o); }, seed);
      EXPECT_GE(o.end_ms, c.end_min_ms);
      EXPECT_LE(o.end_ms, c.end_max_ms);
      EXPECT_GE(o.empty_polls, c.polls_min);
      EXPECT_LE(o.empty_polls, c.polls_max);
      if (c.stop == nullptr) {
        EXPECT_TRUE(Clean(run));
      } else {
        EXPECT_TRUE(run.report.stopped);
        EXPECT_NE(run.report.stop_report.find(c.stop), std::string::npos) << run.report.stop_report;
        EXPECT_NE(run.report.stop_report.find("(idle poll)"), std::string::npos) << run.report.stop_report;
      }
    }
  });
}

}  // namespace
