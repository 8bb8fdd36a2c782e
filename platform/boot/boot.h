// The machine's boot: its registry from a .reg file, the built-in devices of "Drivers\BuiltIn",
// the shell's task bar, and the USB client drivers to install (as the platform's installer does on first use). Runs on
// a simulated thread of the machine (drivers' Init runs on it).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/machine.h"
#include "kr/result.h"

namespace sim {

struct BootOptions {
  std::filesystem::path registry_file;  // empty: keep the registry as it is
  bool activate_built_ins = true;
  bool start_shell = true;  // the shell's task bar
  std::vector<std::u16string> usb_drivers;  // libraries whose USBInstallDriver runs at boot
};

// What failed of a boot that went on.
struct BootReport {
  std::vector<std::u16string> failed_built_ins;    // keys whose activation failed
  std::vector<std::u16string> failed_usb_drivers;  // libraries whose install failed
};

// The simulated machine's usual boot: config/platform.reg, the built-ins, and KRCLASS installed.
BootOptions StandardBoot();

// An error when the boot could not go on: the registry file's (a malformed line, with its file
// and line).
kr::Result<BootReport> Boot(Machine& machine, const BootOptions& options);

// The project's config/platform.reg.
std::filesystem::path DefaultPlatformRegistry();

}  // namespace sim
