#include "boot/boot.h"

#include <cstdlib>

#include "devmgr/device_manager.h"
#include "kernel/paths.h"
#include "registry/registry_service.h"

namespace sim {

BootResult Boot(Machine& machine, const BootOptions& options) {
  BootResult result;
  if (!options.registry_file.empty() &&
      !machine.Get<RegistryService>().LoadFile(options.registry_file.string(), &result.error)) {
    return result;
  }
  if (options.activate_built_ins) result.failed_built_ins = machine.Get<DeviceManager>().ActivateBuiltIns();
  result.ok = true;
  return result;
}

std::filesystem::path DefaultPlatformRegistry() { return SourceDir() / "config" / "platform.reg"; }

}  // namespace sim
