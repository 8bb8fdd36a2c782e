// The module loader: LoadLibraryW, GetProcAddressW and FreeLibrary over shared objects.
//
// Modules are named as on the target ("KRTOUCH.DLL"); the name is matched case-insensitively
// against the files of the machine's module directory, a path before the name being ignored.
// Loading a loaded module raises its count and returns the same handle; the last FreeLibrary
// runs DllMain with DLL_PROCESS_DETACH and unloads it, so a module's globals start fresh when it
// is loaded again.
//
// Which modules are unmapped at unload, by one rule: a module of target code (marked by
// module_marker.cpp: KRCLASS, KRTOUCH, KRPANEL and the tests' target-code modules) keeps its
// whole state in plain globals with no constructors of its own, so it is not unmapped. It stays
// mapped, also after its machine has ended, and its writable data is put back as it was right
// after it was first mapped (module_sections.h) when a machine loads it again: what a fresh
// mapping would give, at a fraction of the cost. Every other module (platform code linked as a
// module, the tests' modules built as platform code) is unmapped with dlclose, and so is every module
// in the ThreadSanitizer build. Either way the machine sees the same: DllMain's attach and detach,
// the counts, and globals that start fresh at every load.
#pragma once

#include <windows.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel.h"
#include "module_sections.h"

namespace sim {

class Machine;

class Loader {
 public:
  Loader(Machine& machine, std::filesystem::path module_dir);
  ~Loader();

  HMODULE Load(const std::u16string& name);  // null with the last error set on failure
  bool Free(HMODULE module);
  FARPROC Find(HMODULE module, const std::string& export_name);
  bool DisableThreadCalls(HMODULE module);
  std::u16string FileName(HMODULE module);

  void NotifyThreadAttach();
  void NotifyThreadDetach();
  // Unloads every module still loaded, newest first, running their process detach.
  void UnloadAll();

  int LoadCount(const std::string& name);  // 0 when not loaded
  const std::filesystem::path& module_dir() const { return module_dir_; }
  // The handle of a loaded module by its file name (case ignored), or null.
  HMODULE HandleOf(const std::string& name);

 private:
  struct Module {
    std::string name;  // the file's name in the module directory
    std::filesystem::path path;
    void* object = nullptr;  // dlopen handle
    int count = 0;
    bool thread_calls = true;
    uintptr_t handle = 0;
    FileIdentity file;  // when it was mapped
    std::shared_ptr<const ModuleImage> image;  // null: unmapped at unload
  };
  using DllMainFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
  std::filesystem::path Resolve(const std::u16string& name);
  Module* FindLocked(HMODULE module);
  void CallDllMain(const Module& m, DWORD reason);
  void Unload(Module m);
  // Unmaps, or keeps mapped for a reset in place.
  static void Release(Module m);

  Machine& machine_;
  std::filesystem::path module_dir_;
  CriticalSectionObject* lock_;  // the loader lock: DllMain runs under it, as on the target
  std::map<uintptr_t, Module> modules_;
  std::map<std::string, std::filesystem::path> files_;  // the module directory by folded name
  uintptr_t next_handle_ = 0x10000;
};

}  // namespace sim
