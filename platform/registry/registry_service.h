// The running machine's registry: a Registry owned by the machine, with the machine's fault
// injection behind its fault hook.
#pragma once

#include "kernel/machine.h"
#include "kr/result.h"
#include "registry/registry.h"

namespace sim {

class RegistryService final : public Service {
 public:
  explicit RegistryService(Machine& machine);
  Registry& registry() { return registry_; }
  // Replaces the whole registry, as a restart hands the persistent part to the next machine.
  void Replace(Registry registry);
  // Loads a .reg file; the loader's error (file and line) when it is malformed.
  kr::Status LoadFile(const std::string& path);

 private:
  void InstallFaultHook();
  Machine& machine_;
  Registry registry_;
};

}  // namespace sim
