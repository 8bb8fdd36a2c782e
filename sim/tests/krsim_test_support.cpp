/*
 * Calls KrsimMain in the test's own process with string streams, so environment variables a test
 * sets reach the run directly. Output printed as JSON Lines goes through JsonLines, then Events,
 * which needs the objects-only list that JsonLines returns. A TestFolder must be made inside a
 * running test, whose name it takes, and must outlive the runs that read its files.
 */
#include "krsim_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "command_line.h"

namespace krsim::testing {

Ran Krsim(const std::vector<std::string>& args, const InteractiveOptions& interactive) {
  std::ostringstream out, errors;
  Ran r;
  r.code = KrsimMain(args, out, errors, interactive);
  r.out = out.str();
  r.errors = errors.str();
  return r;
}

Ran KrsimWithInput(const std::vector<std::string>& args, const std::string& in) {
  std::ostringstream out, errors;
  std::istringstream input(in);
  Ran r;
  r.code = KrsimMain(args, out, errors, {}, &input);
  r.out = out.str();
  r.errors = errors.str();
  return r;
}

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    nlohmann::json j = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a parse error yields a discarded value; a bare number such as 5 parses
    // but is refused too, since callers look up keys.
    if (j.is_discarded() || !j.is_object()) {
      ADD_FAILURE() << "not a JSON object: " << line;
      continue;
    }
    lines.push_back(std::move(j));
  }
  return lines;
}

std::vector<nlohmann::json> Events(const std::vector<nlohmann::json>& lines) {
  std::vector<nlohmann::json> events;
  for (const nlohmann::json& j : lines) {
    // Chosen by name, not position; an object without "event" is kept.
    if (j.value("event", "") != "machine" && j.value("event", "") != "summary") events.push_back(j);
  }
  return events;
}

TestFolder::TestFolder() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id keeps test processes running at once out of each other's folders.
  std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." + std::to_string(getpid());
  for (char& c : name) {
    // Parameterized tests have '/' in their names, which would nest folders.
    if (c == '/') c = '_';
  }
  path_ = std::filesystem::path(::testing::TempDir()) / ("krsim." + name);
  // Process ids recur, so an earlier run may have left this folder behind.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TestFolder::~TestFolder() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TestFolder::Write(const std::string& name, const std::string& text) const {
  const std::filesystem::path p = path_ / name;
  // The temporary stream closes at the end of this statement, so the text is flushed before the
  // caller gets the path.
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

}  // namespace krsim::testing
