// The module loader: LoadLibraryW, GetProcAddressW and FreeLibrary over shared objects and, in
// pe32, over the target build's PE images (pe_modules.h), which are mapped anew at every load.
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
#include <mutex>
#include <string>
#include <vector>

#include "kernel.h"
#include "module_sections.h"
#include "pe_modules.h"
#include "locks.h"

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

  // The entry point of a program module: its startup (a PE image's entry point) or its WinMain;
  // null when it has none.
  FARPROC ProgramEntry(HMODULE module);
  // The PE image of a loaded module; null for a shared object or an unknown handle.
  std::shared_ptr<const PeModule> PeImage(HMODULE module);

  // Every module this machine mapped (a load that found it loaded maps nothing), in order, with
  // the format of its file: "PE32" (the target build's images) or "ELF" (shared objects).
  struct Mapping {
    std::string name;
    std::string format;
  };
  std::vector<Mapping> Mappings();

  int LoadCount(const std::string& name);  // 0 when not loaded
  // Whether [p, p + bytes) lies in the mapped image of a loaded module (any thread; no
  // scheduling point).
  bool MapsReadable(const void* p, size_t bytes);
  const std::filesystem::path& module_dir() const { return module_dir_; }
  // The handle of a loaded module by its file name (case ignored), or null.
  HMODULE HandleOf(const std::string& name);

 private:
  struct Module {
    std::string name;  // the file's name in the module directory
    std::filesystem::path path;
    void* object = nullptr;  // dlopen handle; null for a PE image
    std::shared_ptr<PeModule> pe;  // the mapped PE image, or null
    int count = 0;
    bool thread_calls = true;
    uintptr_t handle = 0;
    FileIdentity file;  // when it was mapped
    std::shared_ptr<const ModuleImage> image;  // null: unmapped at unload
  };
  using DllMainFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
  std::filesystem::path Resolve(const std::u16string& name);
  Module* FindLocked(HMODULE module);
  static DllMainFn DllMainOf(const Module& m);
  void CallDllMain(const Module& m, DWORD reason);
  void* FindExport(const Module& m, const std::string& export_name);
  void Unload(Module m);
  // Unmaps, or keeps mapped for a reset in place.
  static void Release(Module m);
  void Mapped(const Module& m);     // m joined modules_
  void Unmapped(uintptr_t handle);  // it left modules_

  Machine& machine_;
  std::filesystem::path module_dir_;
  CriticalSectionObject* lock_;  // the loader lock: DllMain runs under it, as on the target
  std::map<uintptr_t, Module> modules_;
  std::vector<Mapping> mappings_;
  uintptr_t next_handle_ = 0x10000;
  struct Readable {
    uintptr_t begin;
    uintptr_t end;
    uintptr_t handle;
  };
  Mutex readable_mu_;  // a host lock: probing a caller's memory is no scheduling point
  std::vector<Readable> readable_ KR_GUARDED_BY(readable_mu_);  // the loaded modules' segments
};

}  // namespace sim
