// The calibration arithmetic on its own: the direction check and the six values, from the four
// raw points sampled at the targets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calibration_math.h"
#include "kernel/text.h"
#include "touch_controller/panel_model.h"

namespace {

struct Point {
  WORD a, b;
};

RawSamples Samples(Point p1, Point p2, Point p3, Point p4) {
  RawSamples s;
  const Point points[4] = {p1, p2, p3, p4};
  for (int i = 0; i < 4; ++i) {
    s.a[i] = points[i].a;
    s.b[i] = points[i].b;
  }
  return s;
}

std::string Values(const CalibrationValues& v) {
  return std::to_string(v.xMin) + " " + std::to_string(v.xCenter) + " " + std::to_string(v.xMax) + " / " +
         std::to_string(v.yMin) + " " + std::to_string(v.yCenter) + " " + std::to_string(v.yMax);
}

// The four points of the worked example: targets 1 (100, 120), 2 (900, 110), 3 (910, 890),
// 4 (90, 900) on an 800 x 600 screen.
const RawSamples kExample = Samples({100, 120}, {900, 110}, {910, 890}, {90, 900});
const char kExampleValues[] = "79 500 921 / 93 505 917";

struct Row {
  const char* name;
  int width, height;
  RawSamples samples;
  const char* first;   // the pattern as sampled
  const char* second;  // with the axes exchanged ("" when the first matched)
  int code;            // -1: the check fails
  const char* values;  // xMin xCenter xMax / yMin yCenter yMax
};

const Row kRows[] = {
    // L = 95, R = 905, T = 115, D = 895, sx = 16, sy = 22.
    {"worked example", 800, 600, kExample, "00101101", "", 0, kExampleValues},
    {"X runs the other way", 800, 600, Samples({923, 120}, {123, 110}, {113, 890}, {933, 900}), "10000111", "", 1,
     kExampleValues},
    {"Y runs the other way", 800, 600, Samples({100, 903}, {900, 913}, {910, 133}, {90, 123}), "01111000", "", 2,
     kExampleValues},
    {"both run the other way", 800, 600, Samples({923, 903}, {123, 913}, {113, 133}, {933, 123}), "11010010", "", 3,
     kExampleValues},
    {"axes exchanged", 800, 600, Samples({120, 100}, {110, 900}, {890, 910}, {900, 90}), "00011110", "00101101", 4,
     kExampleValues},
    // 512 counts as the upper half, 511 as the lower.
    {"512 and 511", 800, 600, Samples({511, 511}, {512, 511}, {512, 512}, {511, 512}), "00101101", "", 0,
     "511 511 512 / 511 511 512"},
    {"all in the lower halves", 800, 600, Samples({100, 100}, {200, 200}, {300, 300}, {400, 400}), "00000000",
     "00000000", -1, nullptr},
    {"target 2 touched at the left", 800, 600, Samples({100, 120}, {100, 110}, {910, 890}, {90, 900}),
     "00001101", "00001110", -1, nullptr},
    // xMin = 14 - 16 = -2 and is stored as its low 16 bits.
    {"span past the left edge", 800, 600, Samples({14, 100}, {814, 100}, {814, 900}, {14, 900}), "00101101", "", 0,
     "65534 414 830 / 78 500 922"},
    // 640 x 480: sx = (811 * 16) / 608 = 21, sy = (781 * 16) / 448 = 27.
    {"worked example on 640 x 480", 640, 480, kExample, "00101101", "", 0, "74 500 926 / 88 505 922"},
    // A raw value beyond the ADC's range would wrap in the mirroring: the check fails.
    {"raw value above 1023", 800, 600, Samples({100, 120}, {1500, 110}, {910, 890}, {90, 900}), "00101101",
     "00011110", -1, nullptr},
    {"raw value above 1023, axes exchanged", 800, 600, Samples({120, 100}, {110, 900}, {890, 910}, {1024, 90}),
     "00011110", "00101101", -1, nullptr},
};

TEST(CalibrationMath, TheDirectionCheckAndTheValuesOfEachCase) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    RawSamples s = r.samples;
    char first[DIRECTION_PATTERN_CHARS];
    char second[DIRECTION_PATTERN_CHARS];
    OrientationCode code = 0xFF;
    BOOL ok = FindPanelDirection(&s, &code, first, second);
    EXPECT_STREQ(first, r.first);
    EXPECT_STREQ(second, r.second);
    ASSERT_EQ(ok != FALSE, r.code >= 0);
    if (!ok) continue;
    EXPECT_EQ(code, r.code);
    CalibrationValues v;
    ComputeCalibration(&s, code, r.width, r.height, &v);
    EXPECT_EQ(Values(v), r.values);
  }
}

TEST(CalibrationMath, ThePatternsMatchInTheirOrderAndNothingElseMatches) {
  struct {
    const char* pattern;
    int code;
  } rows[] = {{"00101101", 0}, {"10000111", 1}, {"01111000", 2}, {"11010010", 3},
              {"00011110", NO_DIRECTION_MATCH}, {"11111111", NO_DIRECTION_MATCH}, {"0010110", NO_DIRECTION_MATCH}};
  for (auto& r : rows) EXPECT_EQ(MatchDirectionPattern(r.pattern), r.code) << r.pattern;
}

// A panel wired each of the eight ways, read at the targets through the touch controller's panel
// model: the check finds the wiring, and the values are those of the correctly wired panel.
TEST(CalibrationMath, EveryOrientationIsFoundAndCorrected) {
  struct Screen {
    int width, height;
    kr::touch_controller::PanelAxis x, y;
    const char* values;
  } screens[] = {
      {800, 600, {78, 844}, {93, 824}, kExampleValues},  // reads L = 95, R = 905, T = 115, D = 895
      {640, 480, {40, 940}, {40, 940}, nullptr},
  };
  for (const Screen& screen : screens) {
    std::string upright;
    for (int c = 0; c < 8; ++c) {
      SCOPED_TRACE(std::to_string(screen.width) + " x " + std::to_string(screen.height) + ", code " + std::to_string(c));
      kr::touch_controller::PanelConfig config;
      config.width_px = screen.width;
      config.height_px = screen.height;
      config.x = screen.x;
      config.y = screen.y;
      config.x_mirrored = (c & 1) != 0;
      config.y_mirrored = (c & 2) != 0;
      config.axes_exchanged = (c & 4) != 0;
      kr::touch_controller::PanelModel panel(config);
      const POINT targets[4] = {{16, 16}, {screen.width - 16, 16}, {screen.width - 16, screen.height - 16},
                                {16, screen.height - 16}};
      RawSamples s;
      for (int i = 0; i < 4; ++i) {
        kr::touch_controller::RawSample raw = panel.Sample(targets[i].x, targets[i].y);
        s.a[i] = raw.axis1;
        s.b[i] = raw.axis2;
      }
      char first[DIRECTION_PATTERN_CHARS];
      char second[DIRECTION_PATTERN_CHARS];
      OrientationCode code = 0xFF;
      ASSERT_TRUE(FindPanelDirection(&s, &code, first, second)) << first << " - " << second;
      EXPECT_EQ(code, c);
      CalibrationValues v;
      ComputeCalibration(&s, code, screen.width, screen.height, &v);
      if (c == 0) upright = Values(v);
      EXPECT_EQ(Values(v), upright);
      if (screen.values != nullptr) {
        EXPECT_EQ(Values(v), screen.values);
      }
    }
  }
}

TEST(CalibrationMath, TheFailureTextShowsBothPatterns) {
  struct {
    const char* first;
    const char* second;
  } rows[] = {{"00000000", "00000000"}, {"00001101", "00001110"}};
  for (auto& r : rows) {
    WCHAR text[DIRECTION_MESSAGE_CHARS];
    FormatDirectionMessage(r.first, r.second, text);
    EXPECT_EQ(sim::ToUtf8(text), std::string("Incorrect Panel Direction! ( ") + r.first + " - " + r.second +
                                     " )\nIt may be caused by the Pinout of Touch Panel is not supported or touched on "
                                     "incorrect position during the calibration.");
  }
}

}  // namespace
