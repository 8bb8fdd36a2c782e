/*
 * Checks how a raw sample becomes a pair of 0..1023 report coordinates, first in its two steps and
 * then as a whole. Orient turns the two sensor axes into screen X and Y according to the
 * orientation code, and MapAxis sends one axis through its stored min, centre and max. Calibrate
 * joins the two in that order, because the stored values belong to screen axes and not to sensor
 * axes.
 */
#include "touch_controller/calibration.h"

#include <gtest/gtest.h>

namespace kr::touch_controller {
namespace {

// Code 5 shows why the order matters: the exchange gives (300, 100), and mirroring X then gives
// (723, 100). Mirroring axis1 before the exchange would give (300, 923), which is the answer for
// code 6.
TEST(Orient, ExchangesFirstThenMirrorsTheExchangedValues) {
  struct Case {
    std::uint8_t code;
    OrientedSample expected;
  };
  // Raw (axis1, axis2) = (100, 300) throughout.
  const Case cases[] = {
      {0, {100, 300}}, {1, {923, 300}}, {2, {100, 723}}, {3, {923, 723}},
      {4, {300, 100}}, {5, {723, 100}}, {6, {300, 923}}, {7, {723, 923}},
      {8, {100, 300}},   // bits above bit 2 mean nothing
      {13, {723, 100}},  // 13 = 8 + 5
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Orient({100, 300}, c.code), c.expected) << "code " << int{c.code};
  }
}

struct MapCase {
  const char* what;
  AxisCalibration calibration;
  std::int32_t raw;
  std::uint16_t expected;
};

// The rows with equal points settle what a half without width does: the shared point itself gives
// the centre, 512, and a value beyond it jumps to that side's end, so 400 against 500/500/900
// gives 0.
const MapCase kMapCases[] = {
    // min -> 0, center -> 511.5, max -> 1023, each half linear, rounded half up.
    {"min", {100, 500, 900}, 100, 0},
    {"one past min: 1.28", {100, 500, 900}, 101, 1},
    {"quarter: 255.75", {100, 500, 900}, 300, 256},
    {"center: 511.5", {100, 500, 900}, 500, 512},
    {"three quarters: 767.25", {100, 500, 900}, 700, 767},
    {"one before max: 1021.7", {100, 500, 900}, 899, 1022},
    {"max", {100, 500, 900}, 900, 1023},
    {"below min clamps", {100, 500, 900}, 50, 0},
    {"beyond max clamps", {100, 500, 900}, 1000, 1023},
    {"lower half is its own line", {0, 200, 1000}, 100, 256},
    {"upper half is its own line", {0, 200, 1000}, 600, 767},
    {"reversed, near max", {900, 500, 100}, 300, 767},
    {"reversed, near min", {900, 500, 100}, 700, 256},
    {"reversed max", {900, 500, 100}, 100, 1023},
    // xMin = -2 stored as its low 16 bits: 511.5 * 2 / 402 = 2.5, 511.5 * 201 / 402 = 255.75.
    {"negative min stored wrapped", {65534, 400, 1022}, 0, 3},
    {"negative min, quarter", {65534, 400, 1022}, 199, 256},
    {"all equal, below", {500, 500, 500}, 0, 512},
    {"all equal, above", {500, 500, 500}, 1023, 512},
    {"min == center, beyond it", {500, 500, 900}, 400, 0},
    {"min == center, at it", {500, 500, 900}, 500, 512},
    {"min == center, upper half intact", {500, 500, 900}, 700, 767},
    {"center == max, beyond it", {100, 900, 900}, 950, 1023},
    {"center == max, at it", {100, 900, 900}, 900, 512},
    {"center == max, lower half intact", {100, 900, 900}, 500, 256},
};

TEST(MapAxis, PiecewiseLinearThroughTheThreeStoredPoints) {
  for (const MapCase& c : kMapCases) {
    EXPECT_EQ(MapAxis(c.raw, c.calibration), c.expected)
        << c.what << ": " << c.calibration.min << '/' << c.calibration.center << '/'
        << c.calibration.max << " at " << c.raw;
  }
}

// Sweeps the whole raw range instead of chosen points, so a step backwards where the two halves
// meet, or at a clamp, would show.
TEST(MapAxis, FollowsTheDirectionOfEveryOrderedCalibration) {
  const AxisCalibration kOrdered[] = {
      {40, 510, 980}, {0, 1, 1023}, {0, 1022, 1023}, {500, 500, 900}, {100, 900, 900},
      {65530, 512, 1030}, {980, 510, 40}, {900, 900, 100}, {512, 512, 512},
  };
  for (const AxisCalibration& c : kOrdered) {
    // The stored words are compared as signed values. Taken as unsigned, 65530 (-6) would lie
    // above 1030 and the rising calibration would count as falling.
    const bool rising = static_cast<std::int16_t>(c.max) >= static_cast<std::int16_t>(c.min);
    std::uint16_t previous = MapAxis(0, c);
    for (std::int32_t raw = 1; raw <= 1023; ++raw) {
      const std::uint16_t mapped = MapAxis(raw, c);
      ASSERT_LE(mapped, kReportMax);
      // Equal neighbours are allowed, since clamped stretches are flat and 512/512/512 has no
      // slope at all.
      ASSERT_TRUE(rising ? mapped >= previous : mapped <= previous)
          << c.min << '/' << c.center << '/' << c.max << " at " << raw;
      previous = mapped;
    }
  }
}

// The two axes get different values so that a mix-up shows: with code 4, X = 100 mapped through
// Y's 0/200/1000 would give 256 instead of 0.
TEST(Calibrate, MapsEachScreenAxisWithItsOwnValuesAfterOrienting) {
  const CalibrationValues calibration{{100, 500, 900}, {0, 200, 1000}};
  // Code 4: raw (300, 100) is X = 100, Y = 300; X at its min, Y 511.5 + 511.5 / 8 = 575.4.
  EXPECT_EQ(Calibrate({300, 100}, 4, calibration), (ReportPoint{0, 575}));
  // Code 0: X = 300 a quarter of the way, Y = 100 half-way to its centre.
  EXPECT_EQ(Calibrate({300, 100}, 0, calibration), (ReportPoint{256, 256}));
}

}  // namespace
}  // namespace kr::touch_controller
