// Writes what was carried out as a scenario file, a line per command as it happens, flushed, so
// that a session that is cut short still leaves a scenario that replays up to that point.
#pragma once

#include <ostream>
#include <string>

namespace krsim {

class ScenarioRecorder {
 public:
  explicit ScenarioRecorder(std::ostream& out) : out_(out) {}
  void Comment(const std::string& text) { out_ << "# " << text << std::endl; }
  void Command(const std::string& line) { out_ << line << std::endl; }
  bool good() const { return out_.good(); }

 private:
  std::ostream& out_;
};

}  // namespace krsim
