// The command line of a benchmark program: --help, and positional numbers checked against their
// ranges, so that a mistyped argument stops the program with a message instead of measuring
// nothing and printing "inf us".
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

namespace bench {

struct Argument {
  const char* name;  // as the usage line shows it: "SECONDS"
  const char* help;
  double min;
  double max;
  double value;  // the default; the number given, once parsed
  bool whole = true;  // only whole numbers
};

// Reads argv into `args` in order. Returns -1 to go on, else the status to exit with: 0 after
// --help (on standard output), 2 after a bad command line (on standard error).
inline int ParseArguments(int argc, char** argv, const char* what, std::span<Argument> args) {
  const char* program = std::strrchr(argv[0], '/') != nullptr ? std::strrchr(argv[0], '/') + 1 : argv[0];
  auto usage = [&](std::FILE* out) {  // only for --help
    std::fprintf(out, "usage: %s", program);
    for (const Argument& a : args) std::fprintf(out, " [%s", a.name);
    for (std::size_t i = 0; i < args.size(); ++i) std::fputc(']', out);
    std::fprintf(out, "\n%s\n", what);
    for (const Argument& a : args) {
      std::fprintf(out, "  %-18s %s, %.10g to %.10g (default %.10g)\n", a.name, a.help, a.min, a.max, a.value);
    }
  };
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, message.c_str(), program);
    return 2;
  };
  if (argc - 1 > static_cast<int>(args.size())) {
    return fail("too many arguments (" + std::to_string(argc - 1) + "; it takes " + std::to_string(args.size()) + ")");
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    Argument& a = args[static_cast<std::size_t>(i - 1)];
    char* end = nullptr;
    const double value = std::strtod(argv[i], &end);
    const bool number = end != argv[i] && *end == '\0' && std::isfinite(value);
    if (!number || value < a.min || value > a.max || (a.whole && value != std::floor(value))) {
      char message[160];
      std::snprintf(message, sizeof message, "%s must be a %snumber from %.10g to %.10g, not '%s'", a.name,
                    a.whole ? "whole " : "", a.min, a.max, argv[i]);
      return fail(message);
    }
    a.value = value;
  }
  return -1;
}

}  // namespace bench
