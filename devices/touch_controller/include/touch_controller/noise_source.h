// The panel's noise generator: SplitMix64, owned here rather than taken from <random> so that a
// seed gives the same noise with every standard library.
#pragma once

#include <cstdint>

namespace kr::touch_controller {

class NoiseSource {
 public:
  explicit NoiseSource(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = state_ += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in [-amplitude, amplitude]. The modulo bias is below 2^-50 for the small
  // amplitudes a panel has.
  std::int32_t Uniform(std::uint16_t amplitude) {
    if (amplitude == 0) return 0;
    const std::uint64_t range = 2ull * amplitude + 1;
    return static_cast<std::int32_t>(Next() % range) - amplitude;
  }

 private:
  std::uint64_t state_;
};

}  // namespace kr::touch_controller
