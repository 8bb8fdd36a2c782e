/*
 * Turns a touch position into two ADC readings: each screen direction is scaled, given noise and
 * clamped on its own, then the pair is swapped if the axes are exchanged.
 */
#include "touch_controller/panel_model.h"

#include "int_math.h"

namespace kr::touch_controller {

PanelModel::PanelModel(const PanelConfig& config) : config_(config), noise_(config.noise_seed) {}

RawSample PanelModel::Sample(std::int32_t px, std::int32_t py) {
  return SampleSubpixel(px * kSubpixels, py * kSubpixels);
}

RawSample PanelModel::SampleSubpixel(std::int32_t x, std::int32_t y) {
  // X draws its noise before Y, exchanged or not; reordering these lines would change what a seed
  // produces.
  const std::uint16_t along_x = Along(config_.x, x, config_.width_px, config_.x_mirrored);
  const std::uint16_t along_y = Along(config_.y, y, config_.height_px, config_.y_mirrored);
  if (config_.axes_exchanged) return {along_y, along_x};
  return {along_x, along_y};
}

std::uint16_t PanelModel::Along(const PanelAxis& axis, std::int32_t subpixel, std::int32_t size,
                                bool mirrored) {
  // With the defaults, pixel 400 of 800 is subpixel 6400: 40 + 940 * 6400 / 12800 = 510, or 513
  // mirrored.
  const std::int64_t ideal =
      axis.offset + RoundDiv(std::int64_t{axis.gain} * subpixel, std::int64_t{size > 0 ? size : 1} * kSubpixels);
  const std::uint16_t reading = ClampTo1023(ideal + noise_.Uniform(config_.noise_raw));
  return mirrored ? static_cast<std::uint16_t>(kRawMax - reading) : reading;
}

}  // namespace kr::touch_controller
