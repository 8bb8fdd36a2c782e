// The running machine's registry: a Registry owned by the machine, with the machine's fault
// injection behind its fault hook.
#pragma once

#include "kernel/machine.h"
#include "registry/registry.h"

namespace sim {

class RegistryService final : public Service {
 public:
  explicit RegistryService(Machine& machine);
  Registry& registry() { return registry_; }
  // Replaces the whole registry, as a restart hands the persistent part to the next machine.
  void Replace(Registry registry);
  // Loads a .reg file; false with the loader's message (file and line) when it is malformed.
  bool LoadFile(const std::string& path, std::string* error);

 private:
  void InstallFaultHook();
  Machine& machine_;
  Registry registry_;
};

}  // namespace sim
