// The writable data of a mapped module, and the modules the process keeps mapped between loads.
//
// A module of target code keeps its whole state in its writable data (plain records, no
// constructors or destructors of its own). Its image, taken right after dlopen and before any of
// its code has run (DllMain), is what a fresh mapping holds; putting it back gives the module the
// fresh globals of a real reload without mapping it anew. The instrumentation's coverage counters
// are left out of the image: they gather over the whole process, as a fuzzer reads them.
//
// Mapping a module costs more than a machine's whole boot, so a module that can be reset stays
// mapped when it is unloaded, even after its machine has ended, and the next machine that loads
// it gets it back reset. Only one machine exists at a time, so a kept module is used by at most
// one loader; a rebuilt file (other inode, size or time) is mapped anew.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace sim {

class ModuleImage {
 public:
  // The writable data of the object `handle` (from dlopen) mapped from `file`, outside the part
  // made read-only after relocation; null when its segments are not found.
  static std::unique_ptr<const ModuleImage> Take(void* handle, const std::filesystem::path& file);
  // Writes every byte back as it was taken.
  void PutBack() const;
  size_t bytes() const;

 private:
  struct Part {
    char* address;
    size_t pad;               // bytes before the data in `bytes`
    std::vector<char> bytes;
  };
  std::vector<Part> parts_;
};

// What tells a module's file from a rebuilt one.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
  static FileIdentity Of(const std::filesystem::path& file);  // all zero when it cannot be read
};

struct KeptModule {
  void* object = nullptr;  // dlopen handle
  FileIdentity file;
  std::shared_ptr<const ModuleImage> image;
};

// The process's modules that are mapped but loaded by no machine.
namespace kept_modules {

// Takes the kept mapping of `file` back, its data already reset. False when none is kept or the
// file has changed since it was mapped (that mapping is closed then).
bool Reuse(const std::filesystem::path& file, KeptModule* module);
// Keeps an unloaded module's mapping for the next load.
void Keep(const std::filesystem::path& file, KeptModule module);
// How many are kept (for tests).
size_t Count();

}  // namespace kept_modules
}  // namespace sim
