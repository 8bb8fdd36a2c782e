// The cross-check helper must itself match the host's worked example, or the agreement test
// would prove nothing.
#include "host_calibration.h"

#include <gtest/gtest.h>

namespace kr::touch_controller::host {
namespace {

struct WorkedCase {
  const char* name;
  FourSamples samples;  // (RawAxis1, RawAxis2) at targets 1..4
  std::uint8_t orientation_code;
};

// 800 x 600: the same touches read through three wirings give the same six values.
const WorkedCase kWorkedExample[] = {
    {"straight", {{{100, 120}, {900, 110}, {910, 890}, {90, 900}}}, 0},
    {"X runs the other way", {{{923, 120}, {123, 110}, {113, 890}, {933, 900}}}, 1},
    {"axes exchanged", {{{120, 100}, {110, 900}, {890, 910}, {900, 90}}}, 4},
};

TEST(HostCalibration, WorkedExample) {
  for (const WorkedCase& c : kWorkedExample) {
    SCOPED_TRACE(c.name);
    const std::optional<HostCalibration> result = Compute(c.samples, 800, 600);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->orientation_code, c.orientation_code);
    // L = 95, R = 905, T = 115, D = 895, sx = 16, sy = 22.
    EXPECT_EQ(result->values.x.min, 79);
    EXPECT_EQ(result->values.x.center, 500);
    EXPECT_EQ(result->values.x.max, 921);
    EXPECT_EQ(result->values.y.min, 93);
    EXPECT_EQ(result->values.y.center, 505);
    EXPECT_EQ(result->values.y.max, 917);
  }
}

TEST(HostCalibration, SpanPastTheEdgeWrapsToSixteenBits) {
  // L = 14, R = 1009 over 768 px: sx = (996 * 16) / 768 = 20, so xMin = 14 - 20 = -6.
  const FourSamples samples{{{14, 300}, {1009, 300}, {1009, 700}, {14, 700}}};
  const std::optional<HostCalibration> result = Compute(samples, 800, 600);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->values.x.min, 65536 - 6);
}

TEST(HostCalibration, NoMatchingDirectionFails) {
  const FourSamples all_low{{{100, 100}, {200, 100}, {200, 200}, {100, 200}}};
  EXPECT_FALSE(Compute(all_low, 800, 600));
}

TEST(HostCalibration, ReportToPixelTruncatesTwice) {
  struct Case {
    std::uint16_t report;
    std::int32_t size_px;
    std::int32_t pixel;
  };
  const Case cases[] = {
      {0, 800, 0},
      {1, 1024, 1},       // 65535 / 1023 = 64; 64 * 1024 / 65536 = 1
      {512, 800, 400},    // 32799 * 800 / 65536 = 400.4
      {1023, 800, 799},   // 65535 * 800 / 65536 = 799.99
      {2000, 640, 639},   // beyond 1023 the pointer position stops at 65535
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportToPixel(c.report, c.size_px), c.pixel) << c.report << " on " << c.size_px;
  }
}

}  // namespace
}  // namespace kr::touch_controller::host
