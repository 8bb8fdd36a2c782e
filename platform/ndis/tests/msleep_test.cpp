// NdisMSleep blocks for exactly its time in machine time.
#include <ndis.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "testing/harness.h"
#include "timer_probe.h"

namespace {

// Runs several sleeps back to back in one virtual-time machine and compares the clock before and
// after each.
TEST(NdisMSleep, BlocksForExactlyItsMicroseconds) {
  // Zero and the values below a millisecond would expose rounding to whole milliseconds.
  const ULONG durations_us[] = {0, 1, 999, 55000, 128000000};
  auto run = sim::testing::RunVirtual([&](sim::Machine&) {
    for (ULONG us : durations_us) {
      int64_t start = ndis_test::NowUs();
      NdisMSleep(us);
      EXPECT_EQ(ndis_test::NowUs() - start, int64_t{us}) << us << " us";
    }
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
