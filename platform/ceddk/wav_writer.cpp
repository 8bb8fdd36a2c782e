#include "ceddk/wav_writer.h"

#include <fstream>

#include "ceddk/pit_channel2.h"

namespace sim {
namespace {

// The sample at which machine time `us` falls, counted from `origin_us`.
int64_t SampleAt(int64_t us, int64_t origin_us) { return (us - origin_us) * kWavSampleRate / 1000000; }

void RenderSquare(const Tone& t, int64_t first, int64_t end, std::vector<int16_t>& out) {
  if (2 * uint64_t{PitChannel2::kInputHz} > uint64_t{t.divisor} * kWavSampleRate) return;  // above Nyquist
  // Half periods elapsed at sample k: k * 2 * f / rate, with f = input / divisor, in integers.
  const int64_t denominator = int64_t{t.divisor} * kWavSampleRate;
  for (int64_t n = first; n < end; ++n) {
    int64_t half_periods = (n - first) * 2 * PitChannel2::kInputHz / denominator;
    out[static_cast<size_t>(n)] = (half_periods % 2 == 0) ? kWavAmplitude : static_cast<int16_t>(-kWavAmplitude);
  }
}

void Put(std::ofstream& f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<int16_t> RenderTones(const std::vector<Tone>& tones) {
  return tones.empty() ? std::vector<int16_t>() : RenderTones(tones, tones.front().start_us);
}

std::vector<int16_t> RenderTones(const std::vector<Tone>& tones, int64_t origin) {
  if (tones.empty()) return {};
  const Tone& last = tones.back();
  std::vector<int16_t> samples(static_cast<size_t>(SampleAt(last.start_us + last.length_us, origin)), 0);
  for (const Tone& t : tones) {
    RenderSquare(t, SampleAt(t.start_us, origin), SampleAt(t.start_us + t.length_us, origin), samples);
  }
  return samples;
}

bool WriteWav(const std::vector<int16_t>& samples, const std::filesystem::path& path) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  f.write("RIFF", 4);
  Put(f, 36 + data_bytes, 4);
  f.write("WAVEfmt ", 8);
  Put(f, 16, 4);  // fmt chunk size
  Put(f, 1, 2);   // PCM
  Put(f, 1, 2);   // mono
  Put(f, kWavSampleRate, 4);
  Put(f, kWavSampleRate * 2, 4);  // bytes per second
  Put(f, 2, 2);                   // bytes per frame
  Put(f, 16, 2);                  // bits per sample
  f.write("data", 4);
  Put(f, data_bytes, 4);
  for (int16_t s : samples) Put(f, static_cast<uint16_t>(s), 2);
  return static_cast<bool>(f.flush());
}

}  // namespace sim
