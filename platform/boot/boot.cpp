/*
 * Brings a simulated machine up in a fixed order: registry, built-in devices, shell, USB drivers.
 * Only a registry file that fails to load ends the boot early, before any device is activated.
 */
#include "boot/boot.h"

#include <cstdlib>

#include "devmgr/device_manager.h"
#include "gwes/shell.h"
#include "kernel/paths.h"
#include "registry/registry_service.h"
#include "usb/usb_bus.h"

namespace sim {

BootResult Boot(Machine& machine, const BootOptions& options) {
  BootResult result;
  if (!options.registry_file.empty() &&
      !machine.Get<RegistryService>().LoadFile(options.registry_file.string(), &result.error)) {
    return result;
  }
  if (options.activate_built_ins) result.failed_built_ins = machine.Get<DeviceManager>().ActivateBuiltIns();
  if (options.start_shell) StartShell(machine);
  for (const std::u16string& driver : options.usb_drivers) {
    // A failed install is recorded by library name and the loop goes on, so ok being true does not
    // mean that every driver was installed.
    if (!machine.Get<UsbBus>().InstallDriver(driver)) result.failed_usb_drivers.push_back(driver);
  }
  result.ok = true;
  return result;
}

BootOptions StandardBoot() {
  BootOptions options;
  options.registry_file = DefaultPlatformRegistry();
  options.usb_drivers = {u"KRCLASS.DLL"};
  return options;
}

std::filesystem::path DefaultPlatformRegistry() { return SourceDir() / "config" / "platform.reg"; }

}  // namespace sim
