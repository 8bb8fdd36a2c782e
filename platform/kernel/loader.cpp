/*
 * Maps a machine's modules from a host directory, either as PE images or as shared objects, and
 * hands out handles for them. A load resolves the name to a path, reuses an entry with that path
 * or maps the file, registers it and then calls its entry point; unloading deregisters first, then
 * detaches and releases. The module table is worked on under a kernel critical section that stays
 * held while DllMain runs. The readable ranges have a separate host mutex and must be kept in step
 * with the table. The directory listing used to resolve names is shared by all loaders in the
 * process.
 */
#include "loader.h"

#include <dlfcn.h>

#include "guest_frames.h"
#include "machine.h"
#include "module_sections.h"
#include "sanitizers.h"
#include "text.h"
#include "locks.h"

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
  // Only the presence of the symbol counts; it is not called.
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
    // No DllMain runs here: modules that still need their process detach must go through UnloadAll
    // first.
    if (m.object != nullptr || m.pe != nullptr) Release(std::move(m));
  }
}

void Loader::Release(Module m) {
  // PeImage hands out shared references, so the image can outlive its entry in modules_.
  if (m.pe != nullptr) return;  // unmapped with its last reference
  if (m.image == nullptr) {
    dlclose(m.object);
    return;
  }
  kept_modules::Keep(m.path, KeptModule{m.object, m.file, std::move(m.image)});
}

void Loader::Mapped(const Module& m) {
  std::vector<std::pair<uintptr_t, uintptr_t>> segments =
      m.pe != nullptr ? PeReadableRanges(*m.pe) : ReadableSegments(m.object);
  MutexLock lk(readable_mu_);
  for (auto [begin, end] : segments) readable_.push_back(Readable{begin, end, m.handle});
}

void Loader::Unmapped(uintptr_t handle) {
  MutexLock lk(readable_mu_);
  std::erase_if(readable_, [handle](const Readable& r) { return r.handle == handle; });
}

bool Loader::MapsReadable(const void* p, size_t bytes) {
  const auto begin = reinterpret_cast<uintptr_t>(p);
  MutexLock lk(readable_mu_);
  for (const Readable& r : readable_) {
    // The range must fit in one segment; one that spans two is refused. Comparing with the room
    // left avoids overflow in begin + bytes. For a segment 0x1000 to 0x3000 and p at 0x2800, 0x800
    // bytes fit and 0x801 do not.
    if (begin >= r.begin && begin < r.end && bytes <= r.end - begin) return true;
  }
  return false;
}

std::filesystem::path Loader::Resolve(const std::u16string& name) {
  std::string wanted = ToUtf8(name);
  // Both separators count, so "\Windows\KRTOUCH.DLL" is looked up as "KRTOUCH.DLL".
  auto slash = wanted.find_last_of("\\/");
  if (slash != std::string::npos) wanted = wanted.substr(slash + 1);
  wanted = FoldCase(wanted);
  // The folder's files by folded name, shared by the machines: one that is still there is taken
  // as it was found; a name not seen, or a file gone, has the folder read again.
  struct Folders {
    Mutex mu;
    std::map<std::filesystem::path, std::map<std::string, std::filesystem::path>> by_dir KR_GUARDED_BY(mu);
  };
  static Folders* folders = new Folders;  // outlives every machine
  MutexLock lk(folders->mu);
  std::map<std::string, std::filesystem::path>& files = folders->by_dir[module_dir_];
  std::error_code ec;
  if (auto it = files.find(wanted); it != files.end() && std::filesystem::is_regular_file(it->second, ec)) {
    return it->second;
  }
  // If the directory can't be read, the error code keeps the iterator from throwing, the list
  // stays empty and the result is an empty path.
  files.clear();
  for (const auto& entry : std::filesystem::directory_iterator(module_dir_, ec)) {
    // emplace keeps the first entry, so of two files whose names differ only in case, the one
    // listed first wins.
    if (entry.is_regular_file()) files.emplace(FoldCase(entry.path().filename().string()), entry.path());
  }
  auto it = files.find(wanted);
  return it == files.end() ? std::filesystem::path{} : it->second;
}

// The pointer leads into modules_, so it may be dereferenced only under the loader lock and until
// the entry is erased.
Loader::Module* Loader::FindLocked(HMODULE module) {
  auto it = modules_.find(reinterpret_cast<uintptr_t>(module));
  return it == modules_.end() ? nullptr : &it->second;
}

// A DLL's entry point: a PE image's (a program has none of this kind), or a shared object's DllMain.
Loader::DllMainFn Loader::DllMainOf(const Module& m) {
  if (m.pe != nullptr) {
    std::optional<uint32_t> entry = m.pe->image.EntryPoint();
    if (!m.pe->image.file().is_dll() || !entry) return nullptr;
    // The entry point is a 32-bit absolute address, widened to a host pointer without adding a
    // base.
    return reinterpret_cast<DllMainFn>(static_cast<uintptr_t>(*entry));
  }
  return reinterpret_cast<DllMainFn>(dlsym(m.object, "DllMain"));
}

void Loader::CallDllMain(const Module& m, DWORD reason) {
  DllMainFn entry = DllMainOf(m);
  if (entry != nullptr) CallGuest(entry, reinterpret_cast<HANDLE>(m.handle), reason, static_cast<LPVOID>(nullptr));
}

void* Loader::FindExport(const Module& m, const std::string& export_name) {
  if (m.pe != nullptr) {
    kr::Result<uint32_t> address = m.pe->image.ExportAddress(export_name);
    return address ? reinterpret_cast<void*>(static_cast<uintptr_t>(*address)) : nullptr;
  }
  return dlsym(m.object, export_name.c_str());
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
    // Paths are compared after resolving, so different spellings of one name meet in the same
    // entry. DllMain is not called again.
    if (m.path == path) {
      ++m.count;
      k.Leave(lock_);
      return reinterpret_cast<HMODULE>(handle);
    }
  }
  // The handle is only consumed once mapping succeeds. Handles run 0x10000, 0x11000, 0x12000 and
  // are not reused, so the order of modules_ is load order, which UnloadAll relies on.
  Module m{path.filename().string(), path, nullptr, nullptr, 1, true, next_handle_, {}, nullptr};
  // A kept module is a shared object whose file is still the one it was mapped from (Reuse
  // checks), so only a module not kept has its file's format looked at.
  KeptModule kept;
  if (kept_modules::Reuse(path, &kept)) {  // reset already
    m.object = kept.object;
    m.file = kept.file;
    m.image = std::move(kept.image);
  } else if (IsPeFile(path)) {
    m.pe = MapPeModule(path, machine_.debug());
    if (m.pe == nullptr) {
      k.Leave(lock_);
      return nullptr;  // the error is set, and the reason written
    }
    mappings_.push_back({m.name, "PE32"});
  } else {
    m.file = FileIdentity::Of(path);
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps
    // one module's exports, such as DllMain, from resolving symbols in another.
    m.object = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.object == nullptr) {
      machine_.debug().Write(ToUtf16(std::string("loader: ") + dlerror() + "\n"));
      k.Leave(lock_);
      SetLastError(ERROR_BAD_FORMAT);
      return nullptr;
    }
    if (Resettable(m.object)) m.image = ModuleImage::Take(m.object, path);  // before DllMain runs
  }
  if (m.pe == nullptr) mappings_.push_back({m.name, "ELF"});
  next_handle_ += 0x1000;
  // Registered before the attach call, so the handle and the readable ranges are already valid
  // while DllMain runs. The map gets a copy; the local m stays usable below.
  modules_.emplace(m.handle, m);
  Mapped(m);
  DllMainFn entry = DllMainOf(m);
  const auto handle = reinterpret_cast<HANDLE>(m.handle);
  // A module without an entry point counts as attached.
  if (entry != nullptr && !CallGuest(entry, handle, DWORD{DLL_PROCESS_ATTACH}, static_cast<LPVOID>(nullptr))) {
    // A module that refuses to attach is detached and unloaded again at once.
    CallGuest(entry, handle, DWORD{DLL_PROCESS_DETACH}, static_cast<LPVOID>(nullptr));
    modules_.erase(m.handle);
    Unmapped(m.handle);
    // Release rather than Unload, which would run the detach a second time.
    Release(m);
    k.Leave(lock_);
    // Set after the detach call, so an error left by DllMain does not hide this one.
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
    // Moved out before the erase, which destroys what m points to. During the detach call the
    // handle is therefore no longer found.
    Module gone = std::move(*m);
    modules_.erase(gone.handle);
    Unmapped(gone.handle);
    Unload(std::move(gone));
  }
  k.Leave(lock_);
  return true;
}

void Loader::Unload(Module m) {
  // Must precede Release, since the entry point's code has to be mapped still. It runs even if
  // thread calls are disabled.
  CallDllMain(m, DLL_PROCESS_DETACH);
  Release(std::move(m));
}

FARPROC Loader::Find(HMODULE module, const std::string& export_name) {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  Module* m = FindLocked(module);
  void* sym = m == nullptr ? nullptr : FindExport(*m, export_name);
  k.Leave(lock_);
  // Once the lock is left, m is only compared with null, not dereferenced.
  if (sym == nullptr) SetLastError(m == nullptr ? ERROR_INVALID_HANDLE : ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(sym);
}

FARPROC Loader::ProgramEntry(HMODULE module) {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  Module* m = FindLocked(module);
  void* entry = nullptr;
  if (m != nullptr && m->pe != nullptr) {
    std::optional<uint32_t> address = m->pe->image.EntryPoint();
    // A PE image that is a DLL yields null here, the reverse of DllMainOf.
    if (!m->pe->image.file().is_dll() && address) entry = reinterpret_cast<void*>(static_cast<uintptr_t>(*address));
  } else if (m != nullptr) {
    entry = dlsym(m->object, "WinMain");
  }
  k.Leave(lock_);
  return reinterpret_cast<FARPROC>(entry);
}

std::shared_ptr<const PeModule> Loader::PeImage(HMODULE module) {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  Module* m = FindLocked(module);
  // Copied under the lock; the caller's reference keeps the image mapped even after a final Free.
  std::shared_ptr<const PeModule> pe = m == nullptr ? nullptr : m->pe;
  k.Leave(lock_);
  return pe;
}

std::vector<Loader::Mapping> Loader::Mappings() {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  // Entries stay after an unload, so a module loaded, freed and loaded again is listed twice.
  std::vector<Mapping> out = mappings_;
  k.Leave(lock_);
  return out;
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
  // A path as the target sees it, not the host path. An unknown handle gives an empty string and
  // sets no error.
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
  // Runs in load order, like the attach, not in reverse.
  for (auto& [handle, m] : modules_) {
    if (m.thread_calls) CallDllMain(m, DLL_THREAD_DETACH);
  }
  k.Leave(lock_);
}

void Loader::UnloadAll() {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  while (!modules_.empty()) {
    // The last entry is looked up afresh each round because a detach call may itself change
    // modules_. Counts are ignored: a module loaded three times gets one detach.
    auto last = std::prev(modules_.end());
    Module m = std::move(last->second);
    modules_.erase(last);
    Unmapped(m.handle);
    Unload(std::move(m));
  }
  k.Leave(lock_);
}

int Loader::LoadCount(const std::string& name) {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  int count = 0;
  for (auto& [handle, m] : modules_) {
    // The whole name is compared, with no path stripped as in Load.
    if (FoldCase(m.name) == FoldCase(name)) count = m.count;
  }
  k.Leave(lock_);
  return count;
}

HMODULE Loader::HandleOf(const std::string& name) {
  Kernel& k = machine_.kernel();
  k.Enter(lock_);
  // Handles start at 0x10000, so zero can stand for not found.
  uintptr_t found = 0;
  for (auto& [handle, m] : modules_) {
    if (FoldCase(m.name) == FoldCase(name)) found = handle;
  }
  k.Leave(lock_);
  return reinterpret_cast<HMODULE>(found);
}

}  // namespace sim
