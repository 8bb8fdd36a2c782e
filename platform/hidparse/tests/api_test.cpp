// The parser's C API on a machine: every allocation it makes can fail without leaking, and a
// freed description leaves nothing on the machine's heap.
#include <hidparse.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "testing/harness.h"

namespace {

// A mouse with a system-control collection, report IDs 1 and 2.
const UCHAR kDescriptor[] = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,  // Usage Page (Generic Desktop), Usage (Mouse), Collection (Application)
    0x85, 0x01, 0x05, 0x09, 0x19, 0x01,  //   Report ID 1, Usage Page (Button), Usage Minimum 1
    0x29, 0x03, 0x15, 0x00, 0x25, 0x01,  //   Usage Maximum 3, Logical Minimum 0, Logical Maximum 1
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  //   Report Size 1, Report Count 8, Input (Data, Var, Abs)
    0xC0,                                // End Collection
    0x05, 0x01, 0x09, 0x80, 0xA1, 0x01,  // Usage Page (Generic Desktop), Usage (System Control), Collection
    0x85, 0x02, 0x09, 0x81, 0x09, 0x82,  //   Report ID 2, Usage (Power Down), Usage (Sleep)
    0x75, 0x01, 0x95, 0x02, 0x81, 0x02,  //   Report Size 1, Report Count 2, Input (Data, Var, Abs)
    0x95, 0x06, 0x81, 0x01,              //   Report Count 6, Input (Constant)
    0xC0,                                // End Collection
};

TEST(HidParseApi, ParsesOnTheMachineHeapAndFailsCleanlyWhenAllocationsFail) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    HIDP_DEVICE_DESC desc{};
    ASSERT_EQ(HidP_GetCollectionDescription(const_cast<UCHAR*>(kDescriptor), sizeof kDescriptor, NonPagedPool, &desc),
              HIDP_STATUS_SUCCESS);
    ASSERT_EQ(desc.CollectionDescLength, 2u);
    EXPECT_EQ(desc.CollectionDesc[1].Usage, 0x80);
    EXPECT_EQ(desc.CollectionDesc[1].InputLength, 2);
    ASSERT_EQ(desc.ReportIDsLength, 2u);
    ULONG buttons = 0;
    CHAR sleep[] = {2, 0x02};
    EXPECT_GE(HidP_SysPowerEvent(sleep, 2, desc.CollectionDesc[1].PreparsedData, &buttons), 0);
    EXPECT_EQ(buttons, static_cast<ULONG>(SYS_BUTTON_SLEEP));
    uint64_t allocations = m.heap().allocations();
    HidP_FreeCollectionDescription(&desc);
    EXPECT_EQ(m.heap().live_count(), 0u);
    // Each allocation the parse makes fails in turn.
    for (uint64_t n = 1; n <= allocations; ++n) {
      m.faults().FailNth(sim::FaultKind::kAllocation, n);
      HIDP_DEVICE_DESC d{};
      NTSTATUS s = HidP_GetCollectionDescription(const_cast<UCHAR*>(kDescriptor), sizeof kDescriptor, NonPagedPool, &d);
      if (s >= 0) HidP_FreeCollectionDescription(&d);
      EXPECT_EQ(s, HIDP_STATUS_INSUFFICIENT_RESOURCES) << n;
      EXPECT_EQ(m.heap().live_count(), 0u) << n;
    }
    m.faults().Clear();
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
