// Rendering tones to a WAV file: the header, the sample count, and the waveform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ceddk/pit_channel2.h"
#include "ceddk/speaker.h"
#include "ceddk/wav_writer.h"
#include "driver_sequence.h"
#include "testing/harness.h"

namespace {

sim::Tone MakeTone(uint32_t divisor, int64_t start_ms, int64_t length_ms) {
  sim::Tone t;
  t.divisor = divisor;
  t.hz = static_cast<double>(sim::PitChannel2::kInputHz) / divisor;
  t.start_us = start_ms * 1000;
  t.length_us = length_ms * 1000;
  t.ended = true;
  return t;
}

// A file of this test process's own, so that test programs of several build trees can run at once.
std::filesystem::path TempFile(const char* name) {
  return std::filesystem::path(::testing::TempDir()) / (std::to_string(getpid()) + "-" + name);
}

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

// Sign changes within [first, end): twice the number of periods a square wave went through.
int Flips(const std::vector<int16_t>& s, size_t first, size_t end) {
  int flips = 0;
  for (size_t i = first + 1; i < end; ++i) flips += (s[i] > 0) != (s[i - 1] > 0);
  return flips;
}

TEST(Wav, FileHeaderAndSampleCountForKnownTones) {
  // 100 ms at ~1000 Hz, 150 ms of silence, 50 ms at ~440 Hz: 300 ms in all.
  const std::vector<sim::Tone> tones = {MakeTone(1193, 1000, 100), MakeTone(2712, 1250, 50)};
  auto path = TempFile("tones.wav");
  ASSERT_TRUE(sim::WriteWav(sim::RenderTones(tones), path));
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const uint32_t samples = 44100 * 300 / 1000;
  ASSERT_EQ(b.size(), 44 + 2 * samples);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(Le(b, 4, 4), 36 + 2 * samples);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le(b, 16, 4), 16u);     // fmt chunk size
  EXPECT_EQ(Le(b, 20, 2), 1u);      // PCM
  EXPECT_EQ(Le(b, 22, 2), 1u);      // mono
  EXPECT_EQ(Le(b, 24, 4), 44100u);  // sample rate
  EXPECT_EQ(Le(b, 28, 4), 88200u);  // bytes per second
  EXPECT_EQ(Le(b, 32, 2), 2u);      // bytes per frame
  EXPECT_EQ(Le(b, 34, 2), 16u);     // bits per sample
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(Le(b, 40, 4), 2 * samples);
  std::filesystem::remove(path);
}

TEST(Wav, SquareWavesAtTheTonesFrequenciesWithSilenceBetween) {
  const std::vector<sim::Tone> tones = {MakeTone(1193, 0, 100), MakeTone(2712, 250, 50), MakeTone(40, 400, 10),
                                        MakeTone(2000, 500, 0)};
  auto s = sim::RenderTones(tones);
  ASSERT_EQ(s.size(), 44100u / 2);  // to the end of the last tone, which is empty
  auto at_ms = [](int ms) { return static_cast<size_t>(44100 * ms / 1000); };
  for (size_t i = 0; i < at_ms(100); ++i) ASSERT_EQ(std::abs(s[i]), sim::kWavAmplitude) << i;
  for (size_t i = at_ms(100); i < at_ms(250); ++i) ASSERT_EQ(s[i], 0) << i;
  // ~1000.15 Hz for 100 ms: 100 periods, 200 flips less the one at the start.
  EXPECT_NEAR(Flips(s, 0, at_ms(100)), 199, 1);
  // ~439.96 Hz for 50 ms: 22 periods.
  EXPECT_NEAR(Flips(s, at_ms(250), at_ms(300)), 43, 1);
  for (size_t i = at_ms(400); i < at_ms(410); ++i) ASSERT_EQ(s[i], 0) << "29.8 kHz is above what 44.1 kHz holds";
  EXPECT_TRUE(sim::RenderTones({}).empty());
}

TEST(Wav, TheSpeakerWritesTheTonesItRecorded) {
  auto path = TempFile("speaker.wav");
  auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
    ceddk_test::SpeakerPorts ports;
    ceddk_test::PlayTone(ports, 1193, 100);
    Sleep(50);
    ceddk_test::PlayTone(ports, 2712, 50);
    EXPECT_TRUE(m.Get<sim::Speaker>().WriteWav(path));
    EXPECT_FALSE(m.Get<sim::Speaker>().WriteWav("/nonexistent/speaker.wav"));
  });
  EXPECT_TRUE(sim::testing::Clean(run));
  EXPECT_EQ(std::filesystem::file_size(path), 44u + 2u * (44100u * 200 / 1000));
  std::filesystem::remove(path);
}

}  // namespace
