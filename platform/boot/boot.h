// The machine's boot: its registry from a .reg file, then the built-in devices of
// "Drivers\BuiltIn". Runs on a simulated thread of the machine (drivers' Init runs on it).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/machine.h"

namespace sim {

struct BootOptions {
  std::filesystem::path registry_file;  // empty: keep the registry as it is
  bool activate_built_ins = true;
};

struct BootResult {
  bool ok = false;
  std::string error;                        // why the boot failed (a malformed registry file)
  std::vector<std::u16string> failed_built_ins;  // keys whose activation failed; the boot goes on
};

BootResult Boot(Machine& machine, const BootOptions& options);

// The project's config/platform.reg.
std::filesystem::path DefaultPlatformRegistry();

}  // namespace sim
