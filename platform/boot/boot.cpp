/*
 * Brings a simulated machine from a registry file to running drivers and shell. Only a registry
 * file that fails to load ends the boot with an error; built-in devices and USB drivers that fail
 * are listed in the report and the boot goes on.
 */
#include "boot/boot.h"

#include <cstdlib>

#include "devmgr/device_manager.h"
#include "gwes/shell.h"
#include "kernel/paths.h"
#include "registry/registry_service.h"
#include "usb/usb_bus.h"

namespace sim {

kr::Result<BootReport> Boot(Machine& machine, const BootOptions& options) {
  // Comes first because the built-in devices activated below are found through registry keys.
  if (!options.registry_file.empty()) {
    if (kr::Status loaded = machine.Get<RegistryService>().LoadFile(options.registry_file.string()); !loaded) {
      return std::move(loaded).error();
    }
  }
  BootReport report;
  if (options.activate_built_ins) report.failed_built_ins = machine.Get<DeviceManager>().ActivateBuiltIns();
  if (options.start_shell) StartShell(machine);
  for (const std::u16string& driver : options.usb_drivers) {
    if (!machine.Get<UsbBus>().InstallDriver(driver)) report.failed_usb_drivers.push_back(driver);
  }
  return report;
}

BootOptions StandardBoot() {
  BootOptions options;
  options.registry_file = DefaultPlatformRegistry();
  options.usb_drivers = {u"KRCLASS.DLL"};
  return options;
}

std::filesystem::path DefaultPlatformRegistry() { return SourceDir() / "config" / "platform.reg"; }

}  // namespace sim
