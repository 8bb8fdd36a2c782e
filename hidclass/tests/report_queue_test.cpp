// The report queue's bound on what a slot takes, whatever slot size the parser gave: the queue
// alone, built from KRCLASS's source.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "report_queue.h"
#include "testing/harness.h"

namespace {

using sim::testing::Clean;

struct BoundCase {
  const char* name;
  DWORD slot_size;  // report ID byte included
  BYTE report_id;   // 0: the device uses no report IDs
  DWORD length;     // of the report as it came, from {1, 2, 3, ...}
  bool queued;
  std::vector<BYTE> stored;
};

TEST(KrclassReportQueue, ASlotNeverTakesMoreThanItHoldsWhateverItsSize) {
  const BoundCase cases[] = {
      {"a slot of 0, without report IDs: no room even for the 0 byte", 0, 0, 5, false, {}},
      {"a slot of 0, with report IDs", 0, 3, 5, false, {}},
      {"a slot of 1, without report IDs: the 0 byte only", 1, 0, 5, true, {0}},
      {"without report IDs a 0 byte goes first", 6, 0, 5, true, {0, 1, 2, 3, 4, 5}},
      {"one byte longer than its slot, without report IDs", 6, 0, 6, true, {0, 1, 2, 3, 4, 5}},
      {"exactly its slot, with report IDs", 4, 3, 4, true, {1, 2, 3, 4}},
      {"a report longer than its slot is cut to it", 4, 0, 5, true, {0, 1, 2, 3}},
      {"with report IDs the report is stored as it came, cut to its slot", 4, 3, 5, true, {1, 2, 3, 4}},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = sim::testing::RunVirtual([&](sim::Machine&) {
      const BYTE report[] = {1, 2, 3, 4, 5, 6, 7, 8};
      ReportQueue q;
      QueueCreate(&q);
      ASSERT_TRUE(QueueInit(&q, 2, c.slot_size));
      QueueSetAccepting(&q, TRUE);
      EXPECT_EQ(QueueOffer(&q, report, c.length, c.report_id), c.queued ? TRUE : FALSE);
      BYTE out[16] = {};
      DWORD got = ~0u;
      DWORD result = QueueRead(&q, out, sizeof out, &got, nullptr, 0);
      if (c.queued) {
        ASSERT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(std::vector<BYTE>(out, out + got), c.stored);
      } else {
        EXPECT_EQ(result, static_cast<DWORD>(ERROR_TIMEOUT));
      }
      QueueDestroy(&q);
    });
    EXPECT_TRUE(Clean(run));
  }
}

}  // namespace
