/*
 * Turns a PE file on disk into an image ready to run, and later names addresses inside it.
 * MapPeModule gets the parsed file from a process-wide cache, maps it, binds its imports and then
 * protects its sections; the first step that fails ends the load. A finished module also goes into
 * a process-wide list of weak pointers, which FindGuestCode searches for the image holding an
 * address. The list keeps no image alive: that is up to whoever holds the returned pointer.
 */
#include "pe_modules.h"

#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "ce_exports.h"
#include "debug_output.h"
#include "module_sections.h"
#include "text.h"
#include "locks.h"

namespace sim {
namespace {

// Files parsed once per process, kept while they stay the same file.
class ParsedFiles {
 public:
  // The parsed file, or the parser's reason why there is none.
  kr::Result<std::shared_ptr<const kr::pe::PeFile>> Get(const std::filesystem::path& path) {
    // Taken before the bytes are read: if the file is replaced in between, the entry carries the
    // old identity, so the next Get parses again instead of trusting a mismatched pair.
    const FileIdentity identity = FileIdentity::Of(path);
    {
      MutexLock lk(mu_);
      auto it = files_.find(path);
      if (it != files_.end() && it->second.identity == identity) return it->second.file;
    }
    // Reading and parsing run outside the lock, so two threads may parse the same new file at
    // once. The later one replaces the entry, and the earlier one's result lives on through its
    // shared pointer.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return kr::Error{"cannot be read"};
    kr::Result<kr::pe::PeFile> parsed = kr::pe::PeFile::Parse(bytes);
    // Failures are not kept, so the next Get for this path reads the file again.
    if (!parsed) return std::move(parsed).error();
    auto file = std::make_shared<const kr::pe::PeFile>(std::move(parsed).value());
    MutexLock lk(mu_);
    files_[path] = Entry{identity, file};
    return file;
  }

 private:
  struct Entry {
    FileIdentity identity;
    std::shared_ptr<const kr::pe::PeFile> file;
  };
  Mutex mu_;
  std::map<std::filesystem::path, Entry> files_ KR_GUARDED_BY(mu_);
};

ParsedFiles& Parsed() {
  static ParsedFiles* files = new ParsedFiles;  // outlives every machine
  return *files;
}

// The live images, for naming their code (any thread, also from a fault handler's report).
class LiveImages {
 public:
  void Add(const std::shared_ptr<PeModule>& m) {
    MutexLock lk(mu_);
    live_.push_back(m);
  }
  void Prune() {  // drops the images that are gone
    MutexLock lk(mu_);
    std::erase_if(live_, [](const std::weak_ptr<PeModule>& w) { return w.expired(); });
  }
  std::shared_ptr<PeModule> Holding(const void* pc) {
    MutexLock lk(mu_);
    for (const std::weak_ptr<PeModule>& w : live_) {
      // The strong reference keeps the image mapped while it is checked and for as long as the
      // caller holds the result.
      std::shared_ptr<PeModule> m = w.lock();
      if (m != nullptr && m->image.Contains(pc)) return m;
    }
    return nullptr;
  }

 private:
  Mutex mu_;
  std::vector<std::weak_ptr<PeModule>> live_ KR_GUARDED_BY(mu_);
};

LiveImages& Live() {
  static LiveImages* images = new LiveImages;  // outlives every machine
  return *images;
}

void Refuse(DebugOutput& debug, const std::string& module, const std::string& why, DWORD error) {
  debug.Write(ToUtf16("loader: " + module + ": " + why + "\n"));
  SetLastError(error);
}

}  // namespace

// A file that cannot be opened or is shorter than two bytes counts as no PE image.
bool IsPeFile(const std::filesystem::path& path) {
  // Plain system calls: every load asks, and a stream would cost a locale and buffers each time.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[2] = {};
  const bool pe = pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) && magic[0] == 'M' &&
                  magic[1] == 'Z';
  close(fd);
  return pe;
}

std::shared_ptr<PeModule> MapPeModule(const std::filesystem::path& path, DebugOutput& debug) {
  const std::string name = path.filename().string();
  kr::Result<std::shared_ptr<const kr::pe::PeFile>> file = Parsed().Get(path);
  if (!file) {
    Refuse(debug, name, file.error().message, ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  kr::Result<kr::pe::MappedImage> mapped = kr::pe::MappedImage::Map(*file);
  if (!mapped) {
    Refuse(debug, name, mapped.error().message, ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!mapped->executable()) {
    Refuse(debug, name, "mapped where its code cannot run", ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // Every import is one of a CE system module's functions that the machine implements.
  bool module_missing = false;
  kr::Result<kr::pe::BindReport> bound =
      mapped->BindImports([&](std::string_view dll, const kr::pe::ImportEntry& entry) -> uint32_t {
        // Noted before the ordinal test, so an ordinal import from an unknown module counts too.
        // One such import makes the whole load fail with ERROR_MOD_NOT_FOUND, even if others lack
        // only a function.
        if (FindCeModule(dll) == nullptr) module_missing = true;
        if (entry.by_ordinal) return 0;  // the .def files give no ordinals
        const CeExport* e = FindCeExport(dll, entry.name);
        return e == nullptr ? 0 : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->address));
      });
  if (!bound) {
    Refuse(debug, name, bound.error().message, ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  if (!bound->complete()) {
    // Names every unresolved import before giving up, so one failed load shows all that is
    // missing.
    for (const kr::pe::UnresolvedImport& u : bound->unresolved) {
      debug.Write(ToUtf16("loader: " + name + " imports " + u.Describe() + ", which the machine does not have\n"));
    }
    SetLastError(module_missing ? ERROR_MOD_NOT_FOUND : ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // Protection follows binding because binding writes addresses into the import table, which may
  // lie in a section that ends up read-only.
  if (kr::Status p = mapped->Protect(); !p) {
    Refuse(debug, name, p.error().message, ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto module = std::make_shared<PeModule>(PeModule{name, path, std::move(mapped).value()});
  // Pruning at each load keeps entries of unloaded images from piling up. The module is added only
  // once every step has succeeded, so a half-prepared image is never found.
  Live().Prune();
  Live().Add(module);
  return module;
}

// Ranges are host addresses with the end excluded: the headers first, then each readable section
// that is not empty. With the image at 0x10000000, a section at rva 0x1000 of size 0x200 gives
// 0x10001000 to 0x10001200.
std::vector<std::pair<uintptr_t, uintptr_t>> PeReadableRanges(const PeModule& module) {
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
  const kr::pe::MappedImage& image = module.image;
  const auto base = reinterpret_cast<uintptr_t>(image.host_base());
  ranges.emplace_back(base, base + image.file().headers().size_of_headers);
  for (const kr::pe::Section& s : image.file().sections()) {
    if (s.readable() && s.size != 0) ranges.emplace_back(base + s.rva, base + s.rva + s.size);
  }
  return ranges;
}

std::optional<GuestCodeAddress> FindGuestCode(const void* pc) {
  std::shared_ptr<PeModule> m = Live().Holding(pc);
  if (m == nullptr) return std::nullopt;
  std::optional<kr::pe::Location> where = m->image.Locate(pc);
  if (!where) return std::nullopt;
  // The preferred address ignores where the image landed: rva 0x1be4 with an image_base of
  // 0x10000000 gives 0x10001be4.
  return GuestCodeAddress{m->name, m->path, where->rva, m->image.file().headers().image_base + where->rva,
                          where->Describe(m->name)};
}

}  // namespace sim
