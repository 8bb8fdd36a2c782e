// The machine's boot: its registry from a .reg file, the built-in devices of "Drivers\BuiltIn",
// the shell's task bar, and the USB client drivers to install (as the platform's installer does on first use). Runs on
// a simulated thread of the machine (drivers' Init runs on it).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/machine.h"

namespace sim {

struct BootOptions {
  std::filesystem::path registry_file;  // empty: keep the registry as it is
  bool activate_built_ins = true;
  bool start_shell = true;  // the shell's task bar
  std::vector<std::u16string> usb_drivers;  // libraries whose USBInstallDriver runs at boot
};

struct BootResult {
  bool ok = false;
  std::string error;                        // why the boot failed (a malformed registry file)
  std::vector<std::u16string> failed_built_ins;  // keys whose activation failed; the boot goes on
  std::vector<std::u16string> failed_usb_drivers;  // libraries whose install failed; the boot goes on
};

// The simulated machine's usual boot: config/platform.reg, the built-ins, and KRCLASS installed.
BootOptions StandardBoot();

BootResult Boot(Machine& machine, const BootOptions& options);

// The project's config/platform.reg.
std::filesystem::path DefaultPlatformRegistry();

}  // namespace sim
