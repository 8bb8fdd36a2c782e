// krsim: boots the simulated machine, starts what it is told to start, and prints a summary.
//
//   krsim [--seed N] [--real-time] [--registry FILE] [--load MODULE]... [--for MS] [--echo-debug]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "devmgr/device_manager.h"
#include "kernel/machine.h"
#include "kernel/text.h"

namespace {

struct Args {
  uint64_t seed = 1;
  bool real_time = false;
  bool echo_debug = false;
  std::string registry;  // empty: the project's config/platform.reg
  std::vector<std::string> modules;
  DWORD run_ms = 1000;
};

void Usage() {
  std::puts(
      "usage: krsim [options]\n"
      "  --seed N          seed of the virtual-time scheduler (default 1)\n"
      "  --real-time       run on the host clock instead of virtual time\n"
      "  --registry FILE   the machine's registry at boot (default: the project's config/platform.reg)\n"
      "  --load MODULE     load a module (a DLL of the module directory) after boot; repeatable\n"
      "  --for MS          machine time to run before shutting down (default 1000)\n"
      "  --echo-debug      copy the machine's debug output to stderr");
}

bool Parse(int argc, char** argv, Args& a) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--seed" && (v = value())) {
      a.seed = std::strtoull(v, nullptr, 0);
    } else if (arg == "--real-time") {
      a.real_time = true;
    } else if (arg == "--echo-debug") {
      a.echo_debug = true;
    } else if (arg == "--registry" && (v = value())) {
      a.registry = v;
    } else if (arg == "--load" && (v = value())) {
      a.modules.push_back(v);
    } else if (arg == "--for" && (v = value())) {
      a.run_ms = static_cast<DWORD>(std::strtoul(v, nullptr, 0));
    } else {
      Usage();
      return arg == "--help";
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!Parse(argc, argv, args)) return 2;
  sim::MachineOptions options;
  options.seed = args.seed;
  options.clock = args.real_time ? sim::ClockMode::kReal : sim::ClockMode::kVirtual;
  options.echo_debug_output = args.echo_debug;
  std::printf("machine: %s, seed %llu\n", args.real_time ? "real time" : "virtual time",
              static_cast<unsigned long long>(args.seed));
  sim::Machine machine(options);
  int failures = 0;
  bool finished = machine.Run([&] {
    sim::BootOptions boot;
    boot.registry_file = args.registry.empty() ? sim::DefaultPlatformRegistry() : std::filesystem::path(args.registry);
    sim::BootResult booted = sim::Boot(machine, boot);
    if (!booted.ok) {
      std::printf("boot failed: %s\n", booted.error.c_str());
      ++failures;
      return;
    }
    std::printf("booted from %s\n", boot.registry_file.c_str());
    for (const std::u16string& key : booted.failed_built_ins) {
      std::printf("built-in device %s failed to start\n", sim::ToUtf8(key).c_str());
    }
    std::printf("devices:");
    for (const std::u16string& name : machine.Get<sim::DeviceManager>().DeviceNames()) {
      std::printf(" %s", sim::ToUtf8(name).c_str());
    }
    std::printf("\n");
    for (const std::string& name : args.modules) {
      HMODULE m = LoadLibraryW(sim::ToUtf16(name).c_str());
      std::printf("load %s: %s\n", name.c_str(), m != nullptr ? "ok" : ("failed, error " + std::to_string(GetLastError())).c_str());
      failures += m == nullptr;
    }
    Sleep(args.run_ms);
    std::printf("ran for %u ms of machine time\n", static_cast<unsigned>(GetTickCount()));
    std::printf("modules loaded:");
    for (const std::string& n : machine.loader().LoadedNames()) std::printf(" %s", n.c_str());
    std::printf("\nheap: %zu blocks, %zu bytes live\n", machine.heap().live_count(), machine.heap().live_bytes());
  });
  const sim::ShutdownReport& report = machine.Shutdown();
  std::printf("debug output: %zu lines\n", machine.debug().Lines().size());
  std::printf("shutdown: %s", finished && report.leaks.empty() ? "clean\n" : report.Describe().c_str());
  return (finished && failures == 0) ? 0 : 1;
}
