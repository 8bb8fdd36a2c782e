// Renders recorded tones as sound: 16-bit PCM mono at 44100 Hz, a square wave at each tone's
// frequency and silence between tones.
//
// The sound starts at machine time `origin_us` (the machine's start, so that a sound lines up with
// the events of the same run), or with the first tone; the gaps between tones keep their
// machine-time length. A frequency above half the sample rate cannot be represented and renders
// as silence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "ceddk/tone_recorder.h"

namespace sim {

constexpr uint32_t kWavSampleRate = 44100;
constexpr int16_t kWavAmplitude = 8000;

std::vector<int16_t> RenderTones(const std::vector<Tone>& tones);
std::vector<int16_t> RenderTones(const std::vector<Tone>& tones, int64_t origin_us);
// False when the file cannot be written.
bool WriteWav(const std::vector<int16_t>& samples, const std::filesystem::path& path);

}  // namespace sim
