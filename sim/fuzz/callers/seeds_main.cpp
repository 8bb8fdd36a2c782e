// krfuzz_callers_seeds DIR: writes the callers target's seed inputs into DIR, a file each.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "callers_seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir(argv[1]);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  for (const auto& [name, input] : krfuzz::callers::SeedInputs()) {
    std::vector<uint8_t> bytes = krfuzz::callers::Encode(input);
    // The target must read back the program the seed was written from.
    if (krfuzz::callers::Encode(krfuzz::callers::Decode(bytes)) != bytes) {
      std::fprintf(stderr, "%s: seed %s does not decode to what it encodes\n", argv[0], name.c_str());
      return 1;
    }
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], (dir / name).c_str());
      return 1;
    }
  }
  return 0;
}
