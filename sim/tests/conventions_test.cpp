// The small conventions of a command-line tool: --version, a scenario on standard input, output
// files written also when standard output is closed early, a WAV file that starts at machine time
// 0, no schedule digest where it means nothing (real time), a controller of rate 0, and a start
// that maps no window system of the host unless a window is asked for.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "command_line.h"
#include "krsim_test_support.h"

namespace krsim::testing {
namespace {

using nlohmann::json;

TEST(Conventions, VersionIsPrinted) {
  Ran r = Krsim({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string(kVersion) + "\n");
  EXPECT_EQ(r.out.rfind("krsim ", 0), 0u);
}

TEST(Conventions, ADashReadsTheScenarioFromStandardInput) {
  TestFolder folder;
  Ran r = KrsimWithInput({"--json", "-"}, "plug touch\nwait 10\ntouch 1 400 300\nwait 20\nlift 1\nwait 10\n");
  ASSERT_EQ(r.code, 0) << r.errors;
  size_t presses = 0;
  for (const json& e : Events(JsonLines(r.out))) presses += e["event"] == "pointer" && (e["flags"].get<unsigned>() & 2);
  EXPECT_EQ(presses, 1u);
  Ran bad = KrsimWithInput({"--json", "-"}, "wait 1\njump\n");
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.errors.find("line 2: unknown command 'jump'"), std::string::npos) << bad.errors;
}

// The WAV's samples at 44100 Hz, after its 44-byte header.
std::vector<int16_t> WavSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return samples;
}

TEST(Conventions, TheWavStartsAtMachineTimeZeroSoThatSoundAndEventsLineUp) {
  TestFolder folder;
  folder.Write("s.txt", "plug touch\nwait 100\ntone 1\nwait 300\n");
  Ran r = Krsim({"--json", "--wav", folder / "t.wav", folder / "s.txt"});
  ASSERT_EQ(r.code, 0) << r.errors;
  json tone;
  for (const json& e : Events(JsonLines(r.out))) {
    if (e["event"] == "tone") tone = e;
  }
  ASSERT_TRUE(tone.is_object()) << r.out;
  const std::vector<int16_t> samples = WavSamples(folder / "t.wav");
  const double start_ms = tone["t"].get<double>(), length_ms = tone["ms"].get<double>();
  const size_t first = static_cast<size_t>(start_ms * 44.1);  // the tone's first sample
  ASSERT_EQ(samples.size(), static_cast<size_t>((start_ms + length_ms) * 44.1)) << "from 0 to the tone's end";
  for (size_t i = 0; i < first; ++i) ASSERT_EQ(samples[i], 0) << "silence before the tone, sample " << i;
  EXPECT_NE(samples[first], 0) << "the tone begins at its event's time";
}

TEST(Conventions, OutputFilesAreWrittenWhenStandardOutputIsClosedEarly) {
  TestFolder folder;
  folder.Write("s.txt", "plug touch\nwait 50\ntone 1\n" + std::string(200, ' ') + "\n" +
                            [] {
                              std::string s;
                              for (int i = 0; i < 300; ++i) s += "touch 1 400 300\nwait 10\nlift 1\nwait 10\n";
                              return s;
                            }());
  const std::string wav = folder / "t.wav", capture = folder / "c.hid", shot = folder / "s.png";
  const std::string command = std::string(KRSIM_PATH) + " --wav " + wav + " --capture " + capture + " --screenshot " +
                              shot + " " + (folder / "s.txt") + " | head -n 1 > /dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << command;
  for (const std::string& file : {wav, capture, shot}) {
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(file, ec), 44u) << file << " was written";
  }
}

// SDL2 and the host's video and audio stacks behind it are most of a short run's start-up: a run
// without --interactive loads none of them (the loader's own log of every file it opens).
TEST(Conventions, ARunWithoutAWindowLoadsNoSdl) {
  TestFolder folder;
  folder.Write("s.txt", "wait 1\n");
  const std::string log = folder / "ld.log";
  const std::string command =
      "LD_DEBUG=files LD_DEBUG_OUTPUT=" + log + " " + std::string(KRSIM_PATH) + " " + (folder / "s.txt") + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string opened;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(folder / ""))) {
    if (entry.path().filename().string().rfind("ld.log", 0) != 0) continue;
    std::ifstream in(entry.path());
    opened += std::string(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(opened.find("libkr_machine.so"), std::string::npos) << "the loader's log names what it loads";
  EXPECT_EQ(opened.find("libSDL2"), std::string::npos) << opened;
}

TEST(Conventions, RealTimeWritesNoScheduleDigest) {
  TestFolder folder;
  folder.Write("s.txt", "plug touch\nwait 20\n");
  Ran json_run = Krsim({"--json", "--real-time", folder / "s.txt"});
  ASSERT_EQ(json_run.code, 0) << json_run.errors;
  EXPECT_FALSE(JsonLines(json_run.out).back().contains("schedule")) << json_run.out;
  Ran text = Krsim({"--real-time", folder / "s.txt"});
  EXPECT_EQ(text.out.find("(schedule"), std::string::npos) << text.out;
  Ran virtual_time = Krsim({"--json", folder / "s.txt"});
  EXPECT_TRUE(JsonLines(virtual_time.out).back()["schedule"].is_string());
}

TEST(Conventions, AControllerOfRateZeroSendsOnlyTheReportsOfReportLines) {
  TestFolder folder;
  folder.Write("s.txt", "plug touch rate=0\nwait 10\ntouch 1 400 300\nwait 50\nlift 1\nwait 10\nreport 1 1 512 512\n"
                        "wait 10\n");
  Ran r = Krsim({"--json", "--reports", folder / "s.txt"});
  ASSERT_EQ(r.code, 0) << r.errors;
  std::vector<std::string> inputs;
  for (const json& e : Events(JsonLines(r.out))) {
    if (e["event"] == "input") inputs.push_back(e["bytes"]);
  }
  EXPECT_EQ(inputs, std::vector<std::string>{"01 00 02 00 02"}) << "the touch and the lift send nothing";
}

}  // namespace
}  // namespace krsim::testing
