// End to end: the host's four-point calibration, run on samples read from this controller, must
// make the controller's reports land where the finger is.
//
// For every row and every wiring (orientation codes 0..7) the test touches the four targets at
// their centres (the points (16, 16), ...), reads RawAxis1/RawAxis2 from the feature report as
// the host does, computes the calibration with the host's arithmetic (host_calibration.h),
// writes it back with a feature-report SET, and then touches the centre of every pixel along
// lines across the screen. Each input report is turned back into a pixel the way the touch
// driver and the window system do it: v = X * 65535 / 1023, then pixel = v * size / 65536, both
// truncating (the pixel that holds the position). The mapping is separable, so lines every 37
// pixels reach every X and every Y value of the screen.
//
// Bound achieved: every pixel within 2 of the touch, most rows within 1. What adds up: half a
// raw unit from the panel, the host's truncations (the halves, and the 16-pixel step, which
// leaves up to a raw unit at each edge), half a unit of the 0..1023 report. On 800 pixels a
// report unit is 0.78 pixel, and the three together can pass the half pixel that a finger on a
// pixel's centre has to spare.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>

#include "host_calibration.h"
#include "touch_controller/touch_controller.h"

namespace kr::touch_controller {
namespace {

constexpr int kBoundPx = 2;

struct AgreementRow {
  const char* name;
  std::int32_t width_px, height_px;
  PanelAxis x, y;
  std::optional<CalibrationValues> expected;  // only where worked out by hand
};

const AgreementRow kRows[] = {
    // The host's worked example: this panel reads L = 95, R = 905, T = 115, D = 895 at the
    // targets, with every wiring.
    {"worked example", 800, 600, {78, 844}, {93, 824}, CalibrationValues{{79, 500, 921}, {93, 505, 917}}},
    {"default panel", 800, 600, {40, 940}, {40, 940}, std::nullopt},
    {"default panel", 1024, 768, {40, 940}, {40, 940}, std::nullopt},
    {"default panel", 640, 480, {40, 940}, {40, 940}, std::nullopt},
    {"narrow X, wide Y", 1024, 768, {100, 800}, {60, 900}, std::nullopt},
    {"wide X, narrow Y shifted", 640, 480, {10, 1000}, {150, 700}, std::nullopt},
    {"low X gain", 800, 600, {200, 600}, {30, 960}, std::nullopt},
    {"full raw range", 1024, 768, {0, 1023}, {0, 1023}, std::nullopt},
    // xMin and yMin come out negative and are stored wrapped (65531, 65533, ...).
    {"span past the edges", 800, 600, {-6, 1036}, {-3, 1030}, std::nullopt},
    {"span past the edges", 640, 480, {-6, 1036}, {-3, 1030}, std::nullopt},
};

// Pixels where the panel's reading hits 0 or 1023 cannot be told apart; no calibration helps.
bool Saturates(const PanelAxis& axis, std::int32_t pixel, std::int32_t size_px) {
  const double reading = axis.offset + static_cast<double>(axis.gain) * (pixel + 0.5) / size_px;
  return reading < 0.5 || reading > 1022.5;
}

PanelConfig Panel(const AgreementRow& row, std::uint8_t code) {
  PanelConfig panel;
  panel.width_px = row.width_px;
  panel.height_px = row.height_px;
  panel.x_mirrored = code & 1;
  panel.y_mirrored = code & 2;
  panel.axes_exchanged = code & 4;
  panel.x = row.x;
  panel.y = row.y;
  return panel;
}

class Host {
 public:
  explicit Host(TouchController& controller) : controller_(controller) {}

  std::optional<host::HostCalibration> Calibrate(std::int32_t width_px, std::int32_t height_px) {
    host::FourSamples samples{};
    const auto targets = host::Targets(width_px, height_px);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      controller_.Touch(targets[i].x, targets[i].y, Tick());
      const auto data = Read();
      EXPECT_NE(data[field_offset::kTouchFlag - 1], 0);
      samples[i] = {Word(data, field_offset::kRawAxis1), Word(data, field_offset::kRawAxis2)};
      controller_.Lift(Tick());
      while (controller_.NextReport(Tick())) {
      }
    }
    return host::Compute(samples, width_px, height_px);
  }

  void Store(const host::HostCalibration& calibration) {
    auto data = Read();
    const CalibrationValues& v = calibration.values;
    const std::uint16_t words[] = {v.x.min, v.x.center, v.x.max, v.y.min, v.y.center, v.y.max};
    for (std::size_t i = 0; i < 6; ++i) {
      data[field_offset::kXMin - 1 + 2 * i] = static_cast<std::uint8_t>(words[i]);
      data[field_offset::kXMin + 2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    data[field_offset::kOrientationCode - 1] = calibration.orientation_code;
    ASSERT_EQ(controller_.SetFeatureReport(data), kFeatureReportSize);
  }

  // Touches (px, py) with the finger kept down and returns the pixel the window system puts
  // the pointer on.
  std::array<std::int32_t, 2> PointerAt(std::int32_t px, std::int32_t py,
                                        std::int32_t width_px, std::int32_t height_px) {
    const std::uint64_t now = Tick(10);  // one report slot at 100 reports per second
    controller_.TouchSubpixel(px * kSubpixels + kSubpixels / 2, py * kSubpixels + kSubpixels / 2, now);
    const std::optional<InputReport> report = controller_.NextReport(now);
    EXPECT_TRUE(report);
    if (!report) return {-1, -1};
    const auto bytes = report->Bytes();
    EXPECT_EQ(bytes[0], 1);
    return {host::ReportToPixel(static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8), width_px),
            host::ReportToPixel(static_cast<std::uint16_t>(bytes[3] | bytes[4] << 8), height_px)};
  }

 private:
  std::array<std::uint8_t, kFeatureReportSize> Read() {
    std::array<std::uint8_t, kFeatureReportSize> data{};
    EXPECT_EQ(controller_.GetFeatureReport(data), kFeatureReportSize);
    return data;
  }
  static std::uint16_t Word(const std::array<std::uint8_t, kFeatureReportSize>& data,
                            std::uint8_t record_offset) {
    return static_cast<std::uint16_t>(data[record_offset - 1] | data[record_offset] << 8);
  }
  std::uint64_t Tick(std::uint64_t ms = 1) { return now_ms_ += ms; }

  TouchController& controller_;
  std::uint64_t now_ms_ = 0;
};

struct WorstError {
  int error_px = 0;
  std::int32_t px = 0, py = 0, pointer_x = 0, pointer_y = 0;

  void Take(std::int32_t touch_x, std::int32_t touch_y, std::array<std::int32_t, 2> pointer,
            bool check_x, bool check_y) {
    const int error = std::max(check_x ? std::abs(pointer[0] - touch_x) : 0,
                               check_y ? std::abs(pointer[1] - touch_y) : 0);
    if (error > error_px) *this = {error, touch_x, touch_y, pointer[0], pointer[1]};
  }
};

WorstError TouchLines(Host& host, const AgreementRow& row) {
  constexpr std::int32_t kLineSpacingPx = 37;
  const std::int32_t w = row.width_px, h = row.height_px;
  WorstError worst;
  auto touch = [&](std::int32_t px, std::int32_t py) {
    worst.Take(px, py, host.PointerAt(px, py, w, h), !Saturates(row.x, px, w),
               !Saturates(row.y, py, h));
  };
  for (std::int32_t py = 0; py < h; py += kLineSpacingPx) {
    for (std::int32_t px = 0; px < w; ++px) touch(px, py);
  }
  for (std::int32_t px = 0; px < w; px += kLineSpacingPx) {
    for (std::int32_t py = 0; py < h; ++py) touch(px, py);
  }
  return worst;
}

void ExpectValues(const CalibrationValues& got, const CalibrationValues& want) {
  EXPECT_EQ(got.x.min, want.x.min);
  EXPECT_EQ(got.x.center, want.x.center);
  EXPECT_EQ(got.x.max, want.x.max);
  EXPECT_EQ(got.y.min, want.y.min);
  EXPECT_EQ(got.y.center, want.y.center);
  EXPECT_EQ(got.y.max, want.y.max);
}

TEST(CalibrationAgreement, ReportsLandWithinTwoPixelsOfTheTouch) {
  for (const AgreementRow& row : kRows) {
    for (std::uint8_t code = 0; code < 8; ++code) {
      SCOPED_TRACE(testing::Message() << row.name << ", " << row.width_px << 'x' << row.height_px
                                      << ", orientation " << int{code});
      ControllerConfig config;
      config.panel = Panel(row, code);
      TouchController controller(config);
      Host host(controller);

      const std::optional<host::HostCalibration> calibration =
          host.Calibrate(row.width_px, row.height_px);
      ASSERT_TRUE(calibration) << "direction check failed";
      EXPECT_EQ(calibration->orientation_code, code);
      if (row.expected) ExpectValues(calibration->values, *row.expected);
      host.Store(*calibration);

      const WorstError worst = TouchLines(host, row);
      EXPECT_LE(worst.error_px, kBoundPx)
          << "touch (" << worst.px << ", " << worst.py << ") put the pointer at ("
          << worst.pointer_x << ", " << worst.pointer_y << ')';
    }
  }
}

}  // namespace
}  // namespace kr::touch_controller
