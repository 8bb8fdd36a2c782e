/*
 * Ties a Registry to its machine: the constructor and each replacement install a hook that turns
 * the machine's fault decision into ERROR_NOT_ENOUGH_MEMORY.
 */
#include "registry/registry_service.h"

#include "registry/reg_file.h"

namespace sim {

RegistryService::RegistryService(Machine& machine) : machine_(machine) { InstallFaultHook(); }

void RegistryService::InstallFaultHook() {
  registry_.SetFaultHook([this](const RegistryOperation& op) -> LONG {
    return machine_.faults().ShouldFail(FaultKind::kRegistry, op.caller) ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS;
  });
}

void RegistryService::Replace(Registry registry) {
  // The move also brings over the incoming registry's hook state, so this machine's hook must be
  // installed again.
  registry_ = std::move(registry);
  InstallFaultHook();
}

kr::Status RegistryService::LoadFile(const std::string& path) { return LoadRegFile(registry_, path); }

Registry& CurrentRegistry() { return Machine::Current().Get<RegistryService>().registry(); }

}  // namespace sim
