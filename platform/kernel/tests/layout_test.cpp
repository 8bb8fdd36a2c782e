// The machine's layouts of the records that cross between it and code of the target, against the
// target compiler's (pe32): the two compilers follow different ABIs (64-bit members, packing), and
// each side reads the other's records field by field.
#include <windows.h>

#include <commctrl.h>
#include <devload.h>
#include <hidparse.h>
#include <ndis.h>
#include <usbdi.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>

#include "hid_client.h"
#include "touch_settings.h"

namespace {

struct LargeIntegerAfterByte {
  BYTE before;
  LARGE_INTEGER value;
};

// In layout_list.h's order, as the target's compiler laid them out.
const size_t kTarget[] = {
#include "target_layouts.inc"
};

enum class Rule { kSame, kFits };
struct Fact {
  const char* what;
  size_t value;
  Rule rule;
};
#define KR_LAYOUT_SIZE(T) {"sizeof(" #T ")", sizeof(T), Rule::kSame},
#define KR_LAYOUT_FIELD(T, f) {"offsetof(" #T ", " #f ")", offsetof(T, f), Rule::kSame},
#define KR_LAYOUT_FITS(T) {"sizeof(" #T ")", sizeof(T), Rule::kFits},
const Fact kMachine[] = {
#include "layout_list.h"
};

TEST(Layouts, EveryRecordThatCrossesToTheTargetHasItsLayout) {
  ASSERT_EQ(std::size(kTarget), std::size(kMachine)) << "the probe and the list disagree on what they hold";
  for (size_t i = 0; i < std::size(kMachine); ++i) {
    const Fact& f = kMachine[i];
    if (f.rule == Rule::kFits) {
      EXPECT_LE(f.value, kTarget[i]) << f.what << ": the machine's record does not fit in the target's";
    } else {
      EXPECT_EQ(f.value, kTarget[i]) << f.what << " on the machine and on the target";
    }
  }
}

}  // namespace
