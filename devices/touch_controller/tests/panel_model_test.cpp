/*
 * Tests the simulated panel that turns a touch position into two raw readings. A position is
 * scaled by the offset and gain of its screen axis, rounded and held within 0..1023, while the
 * wiring flags decide which reading is mirrored and on which sensor axis it appears. The same
 * flags form the orientation code, with which Orient must recover the screen directions. Noise
 * comes from a seeded sequence kept in the panel object, so tests that compare runs build a new
 * panel for each.
 */
#include "touch_controller/panel_model.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kr::touch_controller {
namespace {

// Touch at (200, 450) on 800 x 600: along X 40 + 940 * 200 / 800 = 275, along Y
// 100 + 800 * 450 / 600 = 700.
constexpr std::int32_t kAlongX = 275;
constexpr std::int32_t kAlongY = 700;

struct OrientationCase {
  bool exchanged, x_mirrored, y_mirrored;
  std::int32_t axis1, axis2;
};

const OrientationCase kOrientations[] = {
    {false, false, false, kAlongX, kAlongY},
    {false, true, false, 1023 - kAlongX, kAlongY},
    {false, false, true, kAlongX, 1023 - kAlongY},
    {false, true, true, 1023 - kAlongX, 1023 - kAlongY},
    {true, false, false, kAlongY, kAlongX},
    {true, true, false, kAlongY, 1023 - kAlongX},
    {true, false, true, 1023 - kAlongY, kAlongX},
    {true, true, true, 1023 - kAlongY, 1023 - kAlongX},
};

// A mirror flag belongs to the screen axis, not to the sensor axis: with the axes exchanged and X
// mirrored, it is axis2 that reads 1023 - 275 = 748. The panel thus mirrors before it exchanges,
// the reverse of the order in which Orient undoes it.
TEST(PanelModel, WiringDecidesWhichAxisReadsWhat) {
  for (const OrientationCase& c : kOrientations) {
    PanelConfig config;
    config.axes_exchanged = c.exchanged;
    config.x_mirrored = c.x_mirrored;
    config.y_mirrored = c.y_mirrored;
    // Y gets a span of its own; with equal spans, values scaled by the wrong axis could go
    // unnoticed.
    config.y = {100, 800};
    const std::uint8_t code = config.OrientationCode();
    SCOPED_TRACE(testing::Message() << "orientation " << int{code});
    const RawSample raw = PanelModel(config).Sample(200, 450);
    EXPECT_EQ(raw.axis1, c.axis1);
    EXPECT_EQ(raw.axis2, c.axis2);
    // The controller's correction with the same code gets the screen directions back.
    EXPECT_EQ(Orient(raw, code), (OrientedSample{kAlongX, kAlongY}));
  }
}

// Sets one flag at a time, starting from a fresh config, so that each bit is tied to its own flag.
TEST(PanelModel, OrientationCodeBitsFollowTheWiring) {
  PanelConfig config;
  config.x_mirrored = true;
  EXPECT_EQ(config.OrientationCode(), 1);
  config = {};
  config.y_mirrored = true;
  EXPECT_EQ(config.OrientationCode(), 2);
  config = {};
  config.axes_exchanged = true;
  EXPECT_EQ(config.OrientationCode(), 4);
}

TEST(PanelModel, ReadingIsOffsetPlusRoundedGainShare) {
  struct Case {
    PanelAxis axis;
    std::int32_t position, size_px;  // position in sixteenths of a pixel
    std::uint16_t expected;
  };
  // Positions count in sixteenths, so k / 2 is half a pixel and n * k + k / 2 is the centre of
  // pixel n.
  constexpr std::int32_t k = kSubpixels;
  const Case cases[] = {
      {{40, 940}, 0, 800, 40},            // default panel, left edge
      {{40, 940}, 800 * k, 800, 980},     // default panel, right edge
      {{0, 1000}, 1 * k, 3, 333},         // 333.3 rounds down
      {{0, 1000}, 2 * k, 3, 667},         // 666.7 rounds up
      {{0, 1023}, 1 * k, 2, 512},         // 511.5: halves round up
      {{40, 940}, -10 * k, 800, 28},      // off the screen: 28.25
      {{-20, 1100}, 0, 800, 0},           // saturates low
      {{-20, 1100}, 800 * k, 800, 1023},  // 1080 saturates high
      {{0, 1000}, k / 2, 3, 167},         // the centre of pixel 0: 166.7
      {{40, 940}, 16 * k + k / 2, 800, 59},   // the centre of pixel 16: 59.39
      {{40, 940}, 783 * k + k / 2, 800, 961},  // the centre of pixel 783: 960.6
      {{0, 1024}, 3, 64, 3},              // 3/16 of a pixel of 16 raw units
  };
  for (const Case& c : cases) {
    PanelConfig config;
    config.width_px = c.size_px;
    config.x = c.axis;
    // The config is neither exchanged nor mirrored, so axis1 is the X reading and the Y position
    // of 0 has no part in the result.
    EXPECT_EQ(PanelModel(config).SampleSubpixel(c.position, 0).axis1, c.expected)
        << c.axis.offset << " + " << c.axis.gain << " * " << c.position << " / 16 / " << c.size_px;
    // Sample takes whole pixels and must agree with the finer call at the pixel's near edge. Rows
    // that fall inside a pixel have no whole-pixel form and are left out.
    if (c.position % k == 0) {
      EXPECT_EQ(PanelModel(config).Sample(c.position / k, 0).axis1, c.expected) << "in whole pixels";
    }
  }
}

// Touches the same spot again and again, so any difference between samples is noise. At x = 400
// the X reading is 510, far enough from 0 and 1023 that clamping cannot hide an offset.
std::vector<RawSample> NoisySamples(std::uint64_t seed, std::uint16_t noise_raw, int count) {
  PanelConfig config;
  config.noise_raw = noise_raw;
  config.noise_seed = seed;
  PanelModel panel(config);
  std::vector<RawSample> samples;
  for (int i = 0; i < count; ++i) samples.push_back(panel.Sample(400, 300));
  return samples;
}

// Both axes of 500 samples give 1000 offsets, ample to meet all seven values from -3 to 3.
TEST(PanelModel, NoiseIsBoundedUniformAndRepeatsPerSeed) {
  constexpr std::uint16_t kNoise = 3;
  const RawSample clean = NoisySamples(7, 0, 1).front();
  const std::vector<RawSample> samples = NoisySamples(7, kNoise, 500);
  std::set<int> offsets;
  for (const RawSample& s : samples) {
    offsets.insert(s.axis1 - clean.axis1);
    offsets.insert(s.axis2 - clean.axis2);
  }
  // Comparing whole sets checks two things at once: no offset goes past the limit, and none within
  // it, the two extremes included, is missing.
  EXPECT_EQ(offsets, (std::set<int>{-3, -2, -1, 0, 1, 2, 3}));
  EXPECT_EQ(NoisySamples(7, kNoise, 500), samples);
  EXPECT_NE(NoisySamples(8, kNoise, 500), samples);
}

TEST(PanelModel, NoiseSetLaterAppliesFromTheNextSample) {
  PanelConfig config;
  config.noise_raw = 2;
  PanelModel panel(config);
  const RawSample clean = PanelModel().Sample(400, 300);
  bool noisy = false;
  // A single draw may be 0 and look clean, so one differing sample out of 50 is enough.
  for (int i = 0; i < 50; ++i) noisy |= !(panel.Sample(400, 300) == clean);
  EXPECT_TRUE(noisy);
  panel.SetNoise(0);
  // After the noise is switched off, by contrast, not one of the 50 samples may differ.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(panel.Sample(400, 300), clean);
}

}  // namespace
}  // namespace kr::touch_controller
