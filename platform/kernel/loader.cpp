#include "loader.h"

#include <dlfcn.h>

#include "machine.h"
#include "module_sections.h"
#include "sanitizers.h"
#include "text.h"

namespace sim {
namespace {

// Whether a module may be reset in place instead of unmapped (see loader.h).
bool Resettable(void* object) {
#if defined(KR_TSAN)
  // ThreadSanitizer forgets the accesses to a module's memory only when it is unmapped: kept
  // mapped, the globals' accesses in one machine would race with those of the next.
  (void)object;
  return false;
#else
  return dlsym(object, "KrResetsInPlace") != nullptr;
#endif
}

}  // namespace

Loader::Loader(Machine& machine, std::filesystem::path module_dir)
    : machine_(machine), module_dir_(std::move(module_dir)) {
  lock_ = machine_.kernel().NewCriticalSection("loader lock");
}

Loader::~Loader() {
  for (auto& [handle, m] : modules_) {
    if (m.object != nullptr) Release(std::move(m));
  }
}

void Loader::Release(Module m) {
  if (m.image == nullptr) {
    dlclose(m.object);
    return;
  }
  kept_modules::Keep(m.path, KeptModule{m.object, m.file, std::move(m.image)});
}

std::filesystem::path Loader::Resolve(const std::u16string& name) {
  std::string wanted = ToUtf8(name);
  auto slash = wanted.find_last_of("\\/");
  if (slash != std::string::npos) wanted = wanted.substr(slash + 1);
  wanted = FoldCase(wanted);
  if (auto it = files_.find(wanted); it != files_.end()) return it->second;
  // Not seen yet: the folder may have changed since it was last read.
  files_.clear();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(module_dir_, ec)) {
    if (entry.is_regular_file()) files_.emplace(FoldCase(entry.path().filename().string()), entry.path());
  }
  auto it = files_.find(wanted);
  return it == files_.end() ? std::filesystem::path{} : it->second;
}

Loader::Module* Loader::FindLocked(HMODULE module) {
  auto it = modules_.find(reinterpret_cast<uintptr_t>(module));
  return it == modules_.end() ? nullptr : &it->second;
}

void Loader::CallDllMain(const Module& m, DWORD reason) {
  auto entry = reinterpret_cast<DllMainFn>(dlsym(m.object, "DllMain"));
  if (entry != nullptr) entry(reinterpret_cast<HANDLE>(m.handle), reason, nullptr);
}

HMODULE Loader::Load(const std::u16string& name) {
  Kernel& k = machine_.kernel();
  std::filesystem::path path = Resolve(name);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  k.Enter(lock_);
  for (auto& [handle, m] : modules_) {
    if (m.path == path) {
      ++m.count;
      k.Leave(lock_);
      return reinterpret_cast<HMODULE>(handle);
    }
  }
  Module m{path.filename().string(), path, nullptr, 1, true, next_handle_, {}, nullptr};
  if (KeptModule kept; kept_modules::Reuse(path, &kept)) {  // reset already
    m.object = kept.object;
    m.file = kept.file;
    m.image = std::move(kept.image);
  } else {
    m.file = FileIdentity::Of(path);
    m.object = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.object == nullptr) {
      machine_.debug().Write(ToUtf16(std::string("loader: ") + dlerror() + "\n"));
      k.Leave(lock_);
      SetLastError(ERROR_BAD_FORMAT);
      return nullptr;
    }
    if (Resettable(m.object)) m.image = ModuleImage::Take(m.object, path);  // before DllMain runs
  }
  next_handle_ += 0x1000;
  modules_.emplace(m.handle, m);
  auto entry = reinterpret_cast<DllMainFn>(dlsym(m.object, "DllMain"));
  if (entry != nullptr && !entry(reinterpret_cast<HANDLE>(m.handle), DLL_PROCESS_ATTACH, nullptr)) {
    // A module that refuses to attach is detached and unloaded again at once.
    entry(reinterpret_cast<HANDLE>(m.handle), DLL_PROCESS_DETACH, nullptr);
    modules_.erase(m.handle);
    Release(m);
    k.Leave(lock_);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  k.Leave(lock_);
  return reinterpret_cast<HMODULE>(m.handle);
}

bool Loader::Free(HMODULE module) {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  Module* m = FindLocked(module);
  if (m == nullptr) {
    k.Leave(lock_);
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (--m->count == 0) {
    Module gone = *m;
    modules_.erase(gone.handle);
    Unload(gone);
  }
  k.Leave(lock_);
  return true;
}

void Loader::Unload(Module m) {
  CallDllMain(m, DLL_PROCESS_DETACH);
  Release(std::move(m));
}

FARPROC Loader::Find(HMODULE module, const std::string& export_name) {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  Module* m = FindLocked(module);
  void* sym = m == nullptr ? nullptr : dlsym(m->object, export_name.c_str());
  k.Leave(lock_);
  if (sym == nullptr) SetLastError(m == nullptr ? ERROR_INVALID_HANDLE : ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(sym);
}

bool Loader::DisableThreadCalls(HMODULE module) {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  Module* m = FindLocked(module);
  if (m != nullptr) m->thread_calls = false;
  k.Leave(lock_);
  if (m == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return m != nullptr;
}

std::u16string Loader::FileName(HMODULE module) {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  Module* m = FindLocked(module);
  std::u16string name = m == nullptr ? u"" : u"\\Windows\\" + ToUtf16(m->name);
  k.Leave(lock_);
  return name;
}

void Loader::NotifyThreadAttach() {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  for (auto& [handle, m] : modules_) {
    if (m.thread_calls) CallDllMain(m, DLL_THREAD_ATTACH);
  }
  k.Leave(lock_);
}

void Loader::NotifyThreadDetach() {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  for (auto& [handle, m] : modules_) {
    if (m.thread_calls) CallDllMain(m, DLL_THREAD_DETACH);
  }
  k.Leave(lock_);
}

void Loader::UnloadAll() {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  while (!modules_.empty()) {
    auto last = std::prev(modules_.end());
    Module m = last->second;
    modules_.erase(last);
    Unload(m);
  }
  k.Leave(lock_);
}

int Loader::LoadCount(const std::string& name) {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  int count = 0;
  for (auto& [handle, m] : modules_) {
    if (FoldCase(m.name) == FoldCase(name)) count = m.count;
  }
  k.Leave(lock_);
  return count;
}

HMODULE Loader::HandleOf(const std::string& name) {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  uintptr_t found = 0;
  for (auto& [handle, m] : modules_) {
    if (FoldCase(m.name) == FoldCase(name)) found = handle;
  }
  k.Leave(lock_);
  return reinterpret_cast<HMODULE>(found);
}

}  // namespace sim
