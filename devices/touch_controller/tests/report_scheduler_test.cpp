// Report timing, checked as the sequence of reports a host polling every 1 ms frame would get.
#include "touch_controller/report_scheduler.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace kr::touch_controller {

// Stays outside the unnamed namespace because the test library finds printers by
// argument-dependent lookup, which searches the namespace of InputReport but not an unnamed one
// inside it.
std::ostream& operator<<(std::ostream& out, const InputReport& r) {
  return out << '{' << int{r.touch_state} << ", " << r.x << ", " << r.y << '}';
}

namespace {

// Equality covers the time as well as the content, so a correct report in the wrong frame fails.
struct Sent {
  std::uint64_t ms;
  InputReport report;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s) { return out << s.ms << ':' << s.report; }

// Polls once per frame from first_ms to last_ms inclusive.
std::vector<Sent> PollFrames(ReportScheduler& scheduler, std::uint64_t first_ms,
                             std::uint64_t last_ms) {
  std::vector<Sent> sent;
  for (std::uint64_t ms = first_ms; ms <= last_ms; ++ms) {
    // Takes at most one report per frame, as a host poll does; a second one that is due waits for
    // the next millisecond.
    if (auto report = scheduler.Next(ms)) sent.push_back({ms, *report});
  }
  return sent;
}

constexpr InputReport kA{1, 100, 200};
constexpr InputReport kB{1, 300, 400};
constexpr InputReport kLiftA{0, 100, 200};
constexpr InputReport kLiftB{0, 300, 400};

// Slot n falls on the first whole millisecond at or after n * 1000 / rate, counted from the
// touch-down. At 7 per second slot 7 is exactly 1000, which makes 8 reports; adding a rounded 143
// each time would reach 1001 and leave only 7.
TEST(ReportScheduler, ReportsAtItsOwnRateFromTheTouchDown) {
  struct Case {
    std::uint32_t rate;
    std::vector<std::uint64_t> first_times_ms;  // after a touch-down at 0
    std::size_t count_in_first_second;          // 0 ms to 1000 ms inclusive
  };
  const Case cases[] = {
      {100, {0, 10, 20, 30, 40}, 101},
      {7, {0, 143, 286, 429, 572}, 8},        // 142.86 ms apart, never drifting
      {3, {0, 334, 667, 1000}, 4},
      {1000, {0, 1, 2, 3, 4}, 1001},
      {1500, {0, 1, 2, 3, 4}, 1001},          // faster than the polls: one per poll
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ReportScheduler scheduler(c.rate);
    scheduler.Touch(kA, 0);
    const std::vector<Sent> sent = PollFrames(scheduler, 0, 1000);
    // Stops here on a wrong count, which also keeps the indexing below within the vector.
    ASSERT_EQ(sent.size(), c.count_in_first_second);
    for (std::size_t i = 0; i < c.first_times_ms.size(); ++i) {
      EXPECT_EQ(sent[i], (Sent{c.first_times_ms[i], kA}));
    }
  }
}

TEST(ReportScheduler, NextTimeSaysWhenToPollAgain) {
  ReportScheduler scheduler(100);
  EXPECT_EQ(scheduler.NextTime(), std::nullopt);
  scheduler.Touch(kA, 500);
  EXPECT_EQ(scheduler.NextTime(), 500u);
  EXPECT_TRUE(scheduler.Next(500));
  EXPECT_EQ(scheduler.NextTime(), 510u);
  // A poll that comes too early gets nothing and does not use up the slot at 510.
  EXPECT_FALSE(scheduler.Next(509));
  // The slot at 510 was never polled. The lift replaces it, so a single report at 512 leaves
  // nothing due.
  scheduler.Lift(512);
  EXPECT_EQ(scheduler.NextTime(), 512u);
  EXPECT_TRUE(scheduler.Next(512));
  EXPECT_EQ(scheduler.NextTime(), std::nullopt);
}

// Slots stay on the grid of the touch-down: after the late poll at 35 the next one is 40, not 45.
TEST(ReportScheduler, LatePollGetsOneReportWithTheLatestPosition) {
  ReportScheduler scheduler(100);
  scheduler.Touch(kA, 0);
  scheduler.Touch(kB, 12);  // a move: no report of its own
  EXPECT_EQ(PollFrames(scheduler, 35, 35), (std::vector<Sent>{{35, kB}}));
  EXPECT_EQ(scheduler.NextTime(), 40u) << "the missed slots 10, 20 and 30 are not made up";
}

// The move at 4 waits for the slot at 10, while the lift at 15 goes out at once and cancels the
// slot at 20.
TEST(ReportScheduler, LiftOffSendsExactlyOneReportWithTheLastPosition) {
  ReportScheduler scheduler(100);
  scheduler.Touch(kA, 0);
  std::vector<Sent> sent = PollFrames(scheduler, 0, 3);
  scheduler.Touch(kB, 4);
  const std::vector<Sent> moved = PollFrames(scheduler, 4, 14);
  scheduler.Lift(15);
  scheduler.Lift(16);  // already lifted: nothing more
  const std::vector<Sent> lifted = PollFrames(scheduler, 15, 500);
  sent.insert(sent.end(), moved.begin(), moved.end());
  sent.insert(sent.end(), lifted.begin(), lifted.end());
  EXPECT_EQ(sent, (std::vector<Sent>{{0, kA}, {10, kB}, {15, kLiftB}}));
}

// The touch-down had not been reported when the finger left, so the lift waits one more poll. The
// host thus sees a press before the release.
TEST(ReportScheduler, TapBetweenTwoPollsIsNotLost) {
  ReportScheduler scheduler(100);
  scheduler.Touch(kA, 3);
  scheduler.Lift(5);
  EXPECT_EQ(PollFrames(scheduler, 8, 100), (std::vector<Sent>{{8, kA}, {9, kLiftA}}));
}

// The pending lift goes first, then the new touch. The second contact has its own grid starting at
// 3, so although its first report is late at 5, the next comes at 13.
TEST(ReportScheduler, RetouchBeforeTheLiftOffWentOutKeepsTheOrder) {
  ReportScheduler scheduler(100);
  scheduler.Touch(kA, 0);
  EXPECT_TRUE(scheduler.Next(0));
  scheduler.Lift(2);
  scheduler.Touch(kB, 3);
  EXPECT_EQ(PollFrames(scheduler, 4, 14),
            (std::vector<Sent>{{4, kLiftA}, {5, kB}, {13, kB}}));
}

// Rate 0 silences touches and lifts alike. Forced reports still queue, wait for their own time of
// 20 and leave one per poll.
TEST(ReportScheduler, RateZeroSendsOnlyForcedReportsInOrder) {
  ReportScheduler scheduler(0);
  scheduler.Touch(kA, 0);
  scheduler.Lift(10);
  EXPECT_EQ(scheduler.NextTime(), std::nullopt);
  scheduler.Force(kB, 20);
  scheduler.Force(kLiftA, 20);
  EXPECT_EQ(scheduler.NextTime(), 20u);
  EXPECT_EQ(PollFrames(scheduler, 0, 100), (std::vector<Sent>{{20, kB}, {21, kLiftA}}));
}

// The displaced periodic report moves to the next poll, but the grid does not shift: the following
// one is still at 10.
TEST(ReportScheduler, ForcedReportGoesBeforeAPeriodicOne) {
  ReportScheduler scheduler(100);
  scheduler.Touch(kA, 0);
  scheduler.Force(kLiftB, 0);
  EXPECT_EQ(PollFrames(scheduler, 0, 10), (std::vector<Sent>{{0, kLiftB}, {1, kA}, {10, kA}}));
}

// Refresh swaps the content waiting for the slot at 10; unlike a new touch it cannot start
// reporting by itself.
TEST(ReportScheduler, RefreshChangesWhatIsSentButNotWhen) {
  ReportScheduler scheduler(100);
  scheduler.Refresh(kB);  // not touched: ignored
  EXPECT_EQ(scheduler.NextTime(), std::nullopt);
  scheduler.Touch(kA, 0);
  EXPECT_TRUE(scheduler.Next(0));
  scheduler.Refresh(kB);
  EXPECT_EQ(PollFrames(scheduler, 1, 10), (std::vector<Sent>{{10, kB}}));
}

}  // namespace
}  // namespace kr::touch_controller
