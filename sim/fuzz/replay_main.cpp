// Replays fuzz inputs without the fuzzing engine, in any build: each argument is an input file,
// or a folder of them. A ".case" file is the project's own text form of an input (regression
// inputs in the source tree): lines starting with '#' say what it is, the rest are bytes in hex;
// one of them, "# decodes: ...", is what the input decodes to (case_description.h), checked
// before the case runs. Any other file is the raw input as the fuzzer wrote it. Targets tell what
// each input decodes to, its scheduler seed first ($KRFUZZ_VERBOSE=1, set here unless the caller
// set it). With --describe the inputs are not run: the "# decodes:" line of each is printed.
//
// Exit status: 0 when every input ran and passed its checks (a failing check aborts the
// process, as under the fuzzer), 1 when a case does not decode to what it says, 2 when an input
// could not be read.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "case_description.h"
#include "kr/result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a .case text; an error naming the line that holds something else than pairs of hex
// digits and spaces.
kr::Result<std::vector<uint8_t>> ParseCase(const std::string& text, const std::string& file) {
  std::vector<uint8_t> bytes;
  std::istringstream lines(text);
  std::string line;
  size_t number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line[0] == '#') continue;
    int high = -1;
    for (char c : line) {
      if (std::isspace(static_cast<unsigned char>(c))) {
        if (high >= 0) break;
        continue;
      }
      int digit = HexDigit(c);
      if (digit < 0) return kr::Error{"'" + std::string(1, c) + "' is not a hex digit", file, number};
      if (high < 0) {
        high = digit;
      } else {
        bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
        high = -1;
      }
    }
    if (high >= 0) return kr::Error{"an odd number of hex digits", file, number};
  }
  return bytes;
}

constexpr const char* kDecodesLine = "# decodes: ";

// The text of a case's "# decodes:" line; nullopt when it has none.
std::optional<std::string> DecodesLine(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(kDecodesLine, 0) == 0) return line.substr(std::strlen(kDecodesLine));
  }
  return std::nullopt;
}

enum class Replayed { kRan, kUnreadable, kMisdescribed };

Replayed ReplayFile(const std::filesystem::path& path, bool describe_only) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return Replayed::kUnreadable;
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> bytes;
  const bool is_case = path.extension() == ".case";
  if (is_case) {
    kr::Result<std::vector<uint8_t>> parsed = ParseCase(content, path.string());
    if (!parsed) {
      std::fprintf(stderr, "replay: %s\n", parsed.error().Describe().c_str());
      return Replayed::kUnreadable;
    }
    bytes = std::move(*parsed);
  } else {
    bytes.assign(content.begin(), content.end());
  }
  const std::string decodes = KrFuzzCaseDescription(bytes);
  if (describe_only) {
    std::printf("%s%s\n", kDecodesLine, decodes.c_str());
    return Replayed::kRan;
  }
  if (is_case) {
    std::optional<std::string> said = DecodesLine(content);
    if (!said || *said != decodes) {
      std::fprintf(stderr, "replay: %s %s\n  it decodes to: %s\n  (--describe prints the line)\n", path.c_str(),
                   said ? ("says it decodes to: " + *said).c_str() : "has no \"# decodes:\" line", decodes.c_str());
      return Replayed::kMisdescribed;
    }
  }
  std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return Replayed::kRan;
}

int Status(Replayed r) { return r == Replayed::kUnreadable ? 2 : 1; }

}  // namespace

int main(int argc, char** argv) {
  setenv("KRFUZZ_VERBOSE", "1", 0);
  int first = 1;
  const bool describe_only = argc > 1 && std::string(argv[1]) == "--describe";
  if (describe_only) ++first;
  if (argc <= first) {
    std::fprintf(stderr, "usage: %s [--describe] INPUT...   (files, .case files or folders of them)\n", argv[0]);
    return 2;
  }
  for (int i = first; i < argc; ++i) {
    std::filesystem::path path(argv[i]);
    std::error_code error;
    std::vector<std::filesystem::path> files{path};
    if (std::filesystem::is_directory(path, error)) {
      files.clear();
      for (const auto& entry : std::filesystem::directory_iterator(path, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
    }
    for (const auto& file : files) {
      Replayed r = ReplayFile(file, describe_only);
      if (r != Replayed::kRan) return Status(r);
    }
  }
  if (!describe_only) std::fprintf(stderr, "replay: every input passed\n");
  return 0;
}
