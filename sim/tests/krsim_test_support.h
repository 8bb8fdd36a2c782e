// What the simulator's tests share: krsim run as a user runs it (arguments in, exit code and
// both streams out), its JSON Lines parsed back, and a folder of files for one test.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "interactive.h"

namespace krsim::testing {

struct Ran {
  int code = 0;
  std::string out;
  std::string errors;
};

Ran Krsim(const std::vector<std::string>& args, const InteractiveOptions& interactive = {});
// The same with `in` on its standard input.
Ran KrsimWithInput(const std::vector<std::string>& args, const std::string& in);

// Every line of `out` parsed; a line that is not valid JSON fails the test and is left out.
std::vector<nlohmann::json> JsonLines(const std::string& out);
// The records of the machine's events: every line but the first (machine) and the summary.
std::vector<nlohmann::json> Events(const std::vector<nlohmann::json>& lines);

// A fresh folder named after the running test, removed with its files at the end.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  const std::filesystem::path& path() const { return path_; }
  // Writes `text` to a file of the folder; its full path.
  std::string Write(const std::string& name, const std::string& text) const;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace krsim::testing
