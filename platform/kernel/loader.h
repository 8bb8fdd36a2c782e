// The module loader: LoadLibraryW, GetProcAddressW and FreeLibrary over shared objects.
//
// Modules are named as on the target ("KRTOUCH.DLL"); the name is matched case-insensitively
// against the files of the machine's module directory, a path before the name being ignored.
// Loading a loaded module raises its count and returns the same handle; the last FreeLibrary
// runs DllMain with DLL_PROCESS_DETACH and unloads it, so a module's globals start fresh when it
// is loaded again. A module of target code (the class driver, loaded and unloaded with every
// plug) is not unmapped: its writable data is put back as it was after its first load, which is
// what a fresh mapping would give, at a fraction of the cost. The machine's end unmaps all.
#pragma once

#include <windows.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel.h"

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
  // A writable range of a mapped module and what it held after the module's first load.
  struct DataImage {
    char* address;
    std::vector<char> bytes;
  };
  struct Module {
    std::string name;  // the file's name in the module directory
    std::filesystem::path path;
    void* object = nullptr;  // dlopen handle
    int count = 0;
    bool thread_calls = true;
    uintptr_t handle = 0;
    std::shared_ptr<const std::vector<DataImage>> fresh;  // null: unmapped at unload
  };
  using DllMainFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
  std::filesystem::path Resolve(const std::u16string& name);
  Module* FindLocked(HMODULE module);
  void CallDllMain(const Module& m, DWORD reason);
  void Unload(Module m);
  // Unmaps, or keeps mapped for a reset in place.
  void Release(Module m);
  static std::shared_ptr<const std::vector<DataImage>> TakeImage(void* object);
  static void PutBack(const std::vector<DataImage>& image);

  Machine& machine_;
  std::filesystem::path module_dir_;
  CriticalSectionObject* lock_;  // the loader lock: DllMain runs under it, as on the target
  std::map<uintptr_t, Module> modules_;
  std::map<std::filesystem::path, Module> unloaded_;  // mapped, waiting for a reset in place
  std::map<std::string, std::filesystem::path> files_;  // the module directory by folded name
  uintptr_t next_handle_ = 0x10000;
};

}  // namespace sim
