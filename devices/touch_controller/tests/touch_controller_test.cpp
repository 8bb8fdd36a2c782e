// The controller as the USB side sees it: feature-report reads and writes around a touch, and
// the input reports that come out.
#include "touch_controller/touch_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "host_calibration.h"

namespace kr::touch_controller {
namespace {

using FeatureData = std::array<std::uint8_t, kFeatureReportSize>;

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a void function; a short
// read is recorded as a failure and the caller still gets the bytes.
FeatureData Get(const TouchController& controller) {
  FeatureData data{};
  EXPECT_EQ(controller.GetFeatureReport(data), kFeatureReportSize);
  return data;
}

// Record offsets in the 37 data bytes: data byte k is record byte k + 1.
std::uint16_t DataWord(const FeatureData& data, std::uint8_t record_offset) {
  // Low byte first. The offset counts record bytes, so it must lie between 1 and 36 for both
  // halves to fall inside the 37 data bytes: offset 24 reads data[23] and data[24].
  return static_cast<std::uint16_t>(data[record_offset - 1] | data[record_offset] << 8);
}

TEST(InputReport, FiveBytesStateThenXThenYLittleEndian) {
  // The inner parentheses keep the preprocessor from splitting the braced list at its commas. The
  // four coordinate bytes cannot hide a swap of axes or of byte order: 0x0312 has to come out as
  // 12 03.
  EXPECT_EQ((InputReport{1, 0x0312, 0x0201}.Bytes()),
            (std::array<std::uint8_t, 5>{0x01, 0x12, 0x03, 0x01, 0x02}));
}

TEST(TouchController, EveryReadCarriesTheCurrentTouch) {
  TouchController controller;  // default panel: 40 + 940 * pixel / size on 800 x 600
  FeatureData data = Get(controller);
  EXPECT_EQ(data[field_offset::kTouchFlag - 1], 0);

  controller.Touch(200, 450, 0);  // 40 + 235 and 40 + 705
  data = Get(controller);
  EXPECT_EQ(DataWord(data, field_offset::kRawAxis1), 275);
  EXPECT_EQ(DataWord(data, field_offset::kRawAxis2), 745);
  EXPECT_EQ(data[field_offset::kTouchFlag - 1], 1);

  controller.Touch(600, 150, 5);  // 40 + 705 and 40 + 235
  EXPECT_EQ(DataWord(Get(controller), field_offset::kRawAxis1), 745);

  controller.Lift(9);
  data = Get(controller);
  EXPECT_EQ(data[field_offset::kTouchFlag - 1], 0);
  // 275 is the y of the second touch (150 * 940 / 600 + 40), so lift-off clears the flag but
  // leaves the last raw position in place.
  EXPECT_EQ(DataWord(data, field_offset::kRawAxis2), 275) << "held after lift-off";
}

TEST(TouchController, WrittenLiveFieldsNeverReadBackButReservedBytesDo) {
  TouchController controller;
  FeatureData written = Get(controller);
  written[0] = 0x11;                              // Reserved1
  written[14] = 0x22;                             // Reserved15
  written[32] = 0x33;                             // first byte of Reserved33
  written[field_offset::kRawAxis1 - 1] = 0xE7;    // RawAxis1 = 999
  written[field_offset::kRawAxis1] = 0x03;
  written[field_offset::kTouchFlag - 1] = 1;
  EXPECT_EQ(controller.SetFeatureReport(written), kFeatureReportSize);

  const FeatureData read = Get(controller);
  EXPECT_EQ(read[0], 0x11);
  EXPECT_EQ(read[14], 0x22);
  EXPECT_EQ(read[32], 0x33);
  // No touch has been made, so the raw axis still reads 0 and the written 999 is not seen; the
  // flag written as 1 likewise reads 0.
  EXPECT_EQ(DataWord(read, field_offset::kRawAxis1), 0);
  EXPECT_EQ(read[field_offset::kTouchFlag - 1], 0);
}

TEST(TouchController, ReportsUseTheCalibrationStoredNow) {
  TouchController controller;
  controller.Touch(400, 300, 0);  // raw 510 on both axes: the factory centre
  EXPECT_EQ(controller.NextReport(0), (InputReport{1, 512, 512}));

  FeatureData data = Get(controller);
  data[field_offset::kXMin - 1] = 510 & 0xFF;  // xMin := 510, so the finger is at the left edge
  data[field_offset::kXMin] = 510 >> 8;
  // The centre moves as well, since the factory centre is also 510 and would otherwise coincide
  // with the new xMin.
  data[field_offset::kXCenter - 1] = 700 & 0xFF;
  data[field_offset::kXCenter] = 700 >> 8;
  controller.SetFeatureReport(data);
  // No new Touch is made: the same raw 510 now equals xMin and gives x = 0, while y keeps its
  // untouched calibration and stays at 512.
  EXPECT_EQ(controller.NextReport(10), (InputReport{1, 0, 512}));

  // Putting xMin back first keeps it below xCenter after both writes: 40 < 700, then 40 < 510.
  EXPECT_EQ(controller.SetField("xMin", 40), FieldWrite::kStored);
  EXPECT_EQ(controller.SetField("xCenter", 510), FieldWrite::kStored);
  EXPECT_EQ(controller.NextReport(20), (InputReport{1, 512, 512}));
}

TEST(TouchController, SetFieldNamesTheProblem) {
  TouchController controller;
  // Field names are case-sensitive; the value 2 would fit, so the name alone is refused.
  EXPECT_EQ(controller.SetField("clickmode", 2), FieldWrite::kUnknownField);
  EXPECT_EQ(controller.SetField("ClickMode", 256), FieldWrite::kValueTooWide);
  // The refused 256, one more than a byte holds, has left the earlier value 4 in place.
  EXPECT_EQ(controller.Snapshot().Read(*FindSettingsField("ClickMode")), 4u);
  EXPECT_EQ(controller.SetField("FeedbackTone", 3456), FieldWrite::kStored);
  EXPECT_EQ(DataWord(Get(controller), 24), 3456);
}

TEST(TouchController, FactoryCalibrationFitsTheDefaultPanel) {
  TouchController controller;  // 800 x 600, raw 40 at the top/left edge, 980 at the far edge
  std::uint64_t now = 0;
  int worst_px = 0;
  for (std::int32_t i = 0; i < 800; ++i) {
    // The path follows the screen's diagonal; integer division keeps y in range, as x = 799 gives
    // y = 599.
    const std::int32_t px = i, py = i * 600 / 800;
    controller.Touch(px, py, now += 10);
    const std::optional<InputReport> report = controller.NextReport(now);
    // Fatal, because the next statement dereferences the report.
    ASSERT_TRUE(report);
    worst_px = std::max({worst_px, std::abs(host::ReportToPixel(report->x, 800) - px),
                         std::abs(host::ReportToPixel(report->y, 600) - py)});
  }
  EXPECT_LE(worst_px, 1) << "without any calibration by the host";
}

TEST(TouchController, ForcedReportIsSentAsGiven) {
  ControllerConfig config;
  // At rate 0 the touch yields no report of its own, so what comes out later can only be the
  // forced one.
  config.reports_per_second = 0;
  TouchController controller(config);
  controller.Touch(10, 10, 0);
  EXPECT_EQ(controller.NextReport(0), std::nullopt);
  // 2000 lies above the 0 to 1023 range of calibrated reports and must come through unclamped, due
  // at the given time, 3.
  controller.ForceReport(1, 2000, 7, 3);
  EXPECT_EQ(controller.NextReportTime(), 3u);
  EXPECT_EQ(controller.NextReport(3), (InputReport{1, 2000, 7}));
}

TEST(TouchController, ReportAndReadShowTheSameNoisySample) {
  ControllerConfig config;
  config.panel.noise_raw = 20;
  config.panel.noise_seed = 99;
  TouchController controller(config);
  const SettingsRecord factory;
  for (std::uint64_t ms = 0; ms < 100; ms += 10) {
    controller.Touch(300, 300, ms);
    // Reading between Touch and NextReport shows that neither the read nor the report draws fresh
    // noise: calibrating the raw values read here must give exactly the reported point.
    const FeatureData data = Get(controller);
    const RawSample raw{DataWord(data, field_offset::kRawAxis1),
                        DataWord(data, field_offset::kRawAxis2)};
    const ReportPoint point = Calibrate(raw, 0, factory.Calibration());
    ASSERT_EQ(controller.NextReport(ms), (InputReport{1, point.x, point.y})) << ms;
  }
}

}  // namespace
}  // namespace kr::touch_controller
