// The resistive panel in front of a W x H screen: where a finger is, in pixels, to what the
// controller's ADC reads on its two axes.
//
// Positions on the glass are continuous, in pixels from the screen's top-left corner: pixel
// (x, y) covers x to x + 1 and y to y + 1, the screen's left edge is 0 and its right edge W.
// Sample(px, py) touches the point (px, py), the top-left corner of pixel (px, py), which is
// also the centre of a cross drawn with a 2-pixel pen through (px, py) (the pen covers the
// columns px - 1 and px). A finger resting on a pixel touches its centre, (px + 1/2, py + 1/2):
// SampleSubpixel takes a position in sixteenths of a pixel for that.
//
// Along each screen direction the panel reads u = offset + gain * position / size, rounded to
// the nearest raw unit, plus noise, clamped to 0..1023. A mirrored direction reads 1023 - u (the
// wiring is reversed, the resistive layer is the same). With the axes exchanged the
// controller's first axis runs along the screen's Y. Mirroring and exchange are those of the
// orientation code: a panel built with code c is corrected exactly by code c.
//
// Faults the panel can inject: noise, uniform within +-noise_raw on each axis of every sample,
// drawn from a generator seeded by noise_seed, so a seed repeats its run exactly. Gains and
// offsets that leave 0..1023 saturate at the ends, as a real ADC does.
#pragma once

#include <cstdint>

#include "touch_controller/calibration.h"
#include "touch_controller/noise_source.h"

namespace kr::touch_controller {

// Positions given to SampleSubpixel are in these fractions of a pixel.
inline constexpr std::int32_t kSubpixels = 16;

struct PanelAxis {
  std::int32_t offset = 40;  // raw reading at the top/left screen edge
  std::int32_t gain = 940;   // raw units across the whole screen
};

struct PanelConfig {
  std::int32_t width_px = 800;  // the screen the panel covers; both must be positive
  std::int32_t height_px = 600;
  bool axes_exchanged = false;
  bool x_mirrored = false;
  bool y_mirrored = false;
  PanelAxis x;
  PanelAxis y;
  std::uint16_t noise_raw = 0;
  std::uint64_t noise_seed = 1;

  // The orientation code of the host's calibration that undoes this wiring.
  std::uint8_t OrientationCode() const {
    return static_cast<std::uint8_t>((axes_exchanged ? 4 : 0) | (y_mirrored ? 2 : 0) |
                                     (x_mirrored ? 1 : 0));
  }
};

class PanelModel {
 public:
  explicit PanelModel(const PanelConfig& config = {});

  // A touch at the point (px, py) in pixels; each call draws fresh noise.
  RawSample Sample(std::int32_t px, std::int32_t py);
  // A touch at (x, y) in sixteenths of a pixel: (16 * px + 8, 16 * py + 8) is pixel (px, py)'s
  // centre.
  RawSample SampleSubpixel(std::int32_t x, std::int32_t y);
  // The noise from now on (the generator goes on where it was).
  void SetNoise(std::uint16_t noise_raw) { config_.noise_raw = noise_raw; }

  const PanelConfig& Config() const { return config_; }

 private:
  std::uint16_t Along(const PanelAxis& axis, std::int32_t subpixel, std::int32_t size, bool mirrored);

  PanelConfig config_;
  NoiseSource noise_;
};

}  // namespace kr::touch_controller
