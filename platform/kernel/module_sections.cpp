/*
 * Copies a loaded module's writable memory, writes it back later, and keeps unloaded modules
 * mapped in a process-wide table. Taking an image gets the load base from the dynamic linker,
 * walks the program headers for writable ranges, cuts out the coverage counters named in the
 * file's section table, and copies the rest. An unloaded module is filed under its path; the next
 * load takes it out, compares the file's identity, and either restores the image or closes the
 * mapping. The table's mutex covers the table only, not the checking or restoring of a module.
 */
#include "module_sections.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "sanitizers.h"
#include "locks.h"

namespace sim {
namespace {

using Range = std::pair<uintptr_t, uintptr_t>;  // [first, second)

// Module data includes the sanitizers' red zones between globals: copied unseen, by words where
// both ends are aligned alike (the parts of an image are), by bytes elsewhere.
KR_BULK_MEMORY void CopyUnseen(char* to, const char* from, size_t bytes) {
  size_t i = 0;
  // Words work only if both addresses leave the same remainder. If both end in 3, five single
  // bytes reach the boundary, words follow, and the last loop copies the tail; otherwise the last
  // loop copies everything.
  if ((reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) % sizeof(uint64_t) == 0) {
    for (; i < bytes && reinterpret_cast<uintptr_t>(to + i) % sizeof(uint64_t) != 0; ++i) {
      // Volatile accesses keep the compiler from turning the loop into a memcpy call, which the
      // sanitizers intercept and check against the red zones.
      static_cast<volatile char*>(to)[i] = static_cast<const volatile char*>(from)[i];
    }
    for (; i + sizeof(uint64_t) <= bytes; i += sizeof(uint64_t)) {
      *reinterpret_cast<volatile uint64_t*>(to + i) = *reinterpret_cast<const volatile uint64_t*>(from + i);
    }
  }
  for (; i < bytes; ++i) static_cast<volatile char*>(to)[i] = static_cast<const volatile char*>(from)[i];
}

struct FindSegments {
  ElfW(Addr) base;
  std::vector<Range> writable;  // outside the part made read-only after loading
};

int CollectWritable(dl_phdr_info* info, size_t, void* data) {
  auto* find = static_cast<FindSegments*>(data);
  // Returning 0 moves dl_iterate_phdr on to the next object; the 1 at the end stops it once the
  // object with this base has been handled.
  if (info->dlpi_addr != find->base) return 0;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t relro_end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    // Rounded down because protection works on whole pages: a part that ends at 0x5f80 is
    // read-only up to 0x5000 with 4 KiB pages, and the bytes after that stay writable and belong
    // in the image. This takes a pass of its own, so the order of the headers does not matter.
    if (ph.p_type == PT_GNU_RELRO) relro_end = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz) & ~(page - 1);
  }
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0) continue;
    uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    // The memory size, not the file size, so that zero-initialized globals are included.
    const uintptr_t end = begin + ph.p_memsz;
    // With relro_end at 0x5000, a segment [0x4000, 0x7000) starts at 0x5000, and one that ends
    // below 0x5000 becomes empty and is dropped. Without a read-only part relro_end is 0 and
    // nothing is cut.
    begin = std::max(begin, std::min(relro_end, end));
    if (end > begin) find->writable.emplace_back(begin, end);
  }
  return 1;
}

struct FindReadable {
  ElfW(Addr) base;
  std::vector<Range> readable;
};

int CollectReadable(dl_phdr_info* info, size_t, void* data) {
  auto* find = static_cast<FindReadable*>(data);
  if (info->dlpi_addr != find->base) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_R) == 0 || ph.p_memsz == 0) continue;
    find->readable.emplace_back(info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  return 1;
}

// The sections of the file that the coverage instrumentation owns (its counters), as offsets
// from the load base. An unreadable file has none.
std::vector<Range> CoverageSections(const std::filesystem::path& file) {
  std::vector<Range> found;
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return found;
  auto read_at = [fd](void* to, size_t bytes, off_t at) {
    // A short read counts as a failure, so a truncated file does not yield half-filled headers.
    return pread(fd, to, bytes, at) == static_cast<ssize_t>(bytes);
  };
  ElfW(Ehdr) header;
  std::vector<ElfW(Shdr)> sections;
  std::vector<char> names;
  // The entry size must match the struct the table is read into, and the name table's index must
  // lie within the table; a file without sections fails that last test too.
  if (read_at(&header, sizeof header, 0) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
      header.e_shentsize == sizeof(ElfW(Shdr)) && header.e_shstrndx < header.e_shnum) {
    sections.resize(header.e_shnum);
    if (!read_at(sections.data(), sections.size() * sizeof(ElfW(Shdr)), static_cast<off_t>(header.e_shoff))) {
      sections.clear();
    }
  }
  if (!sections.empty()) {
    const ElfW(Shdr)& table = sections[header.e_shstrndx];
    // The extra zero byte ends the last name even if the table does not. It is also why the bound
    // on sh_name below is names.size() - 1.
    names.resize(table.sh_size + 1, '\0');
    if (!read_at(names.data(), table.sh_size, static_cast<off_t>(table.sh_offset))) sections.clear();
  }
  for (const ElfW(Shdr)& s : sections) {
    if ((s.sh_flags & SHF_ALLOC) == 0 || s.sh_name >= names.size() - 1) continue;
    const std::string name = names.data() + s.sh_name;
    if (name == "__sancov_cntrs" || name == "__sancov_bools" || name == "__sancov_guards") {
      found.emplace_back(s.sh_addr, s.sh_addr + s.sh_size);
    }
  }
  close(fd);
  return found;
}

// `ranges` less every part of `holes`.
std::vector<Range> Subtract(std::vector<Range> ranges, const std::vector<Range>& holes) {
  // Each hole is applied to what the earlier ones left: [10, 50) less [20, 30) gives [10, 20) and
  // [30, 50), and the next hole may split those again.
  for (const Range& hole : holes) {
    std::vector<Range> left;
    for (const Range& r : ranges) {
      // Ranges are half open, so a hole that only touches a range removes nothing from it.
      if (hole.second <= r.first || hole.first >= r.second) {
        left.push_back(r);
        continue;
      }
      if (r.first < hole.first) left.emplace_back(r.first, hole.first);
      if (hole.second < r.second) left.emplace_back(hole.second, r.second);
    }
    ranges = std::move(left);
  }
  return ranges;
}

struct Kept {
  Mutex mu;
  std::map<std::filesystem::path, KeptModule> modules KR_GUARDED_BY(mu);
};

Kept& TheKept() {
  static Kept* kept = new Kept;  // kept mappings stay until the process ends
  return *kept;
}

}  // namespace

std::unique_ptr<const ModuleImage> ModuleImage::Take(void* handle, const std::filesystem::path& file) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  FindSegments find{map->l_addr, {}};
  dl_iterate_phdr(CollectWritable, &find);
  if (find.writable.empty()) return nullptr;
  std::vector<Range> coverage = CoverageSections(file);
  // Section addresses in the file count from the load base, while the writable ranges are already
  // absolute; both must be absolute before the subtraction.
  for (Range& r : coverage) r = {r.first + map->l_addr, r.second + map->l_addr};
  auto image = std::unique_ptr<ModuleImage>(new ModuleImage);
  for (auto [begin, end] : Subtract(find.writable, coverage)) {
    // Kept at the address's offset within a word, so that the copies go by words.
    const size_t pad = begin % sizeof(uint64_t);
    // If begin leaves remainder 3, pad is 3 and the data starts at offset 3 of the buffer. The
    // buffer's size includes the pad, which PutBack and bytes() take off again.
    Part part{reinterpret_cast<char*>(begin), pad, std::vector<char>(pad + (end - begin))};
    CopyUnseen(part.bytes.data() + pad, part.address, end - begin);
    image->parts_.push_back(std::move(part));
  }
  return image;
}

// Overwrites the module's live globals without any lock, so none of the module's code may be
// running.
void ModuleImage::PutBack() const {
  for (const Part& part : parts_) CopyUnseen(part.address, part.bytes.data() + part.pad, part.bytes.size() - part.pad);
}

size_t ModuleImage::bytes() const {
  size_t n = 0;
  for (const Part& part : parts_) n += part.bytes.size() - part.pad;
  return n;
}

std::vector<Range> ReadableSegments(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
  FindReadable find{map->l_addr, {}};
  dl_iterate_phdr(CollectReadable, &find);
  return find.readable;
}

FileIdentity FileIdentity::Of(const std::filesystem::path& file) {
  FileIdentity id;
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.modified = st.st_mtim;
  return id;
}

namespace kept_modules {

bool Reuse(const std::filesystem::path& file, KeptModule* module) {
  Kept& kept = TheKept();
  UniqueMutexLock lk(kept.mu);
  auto it = kept.modules.find(file);
  if (it == kept.modules.end()) return false;
  // Moved out and erased under the lock, so this caller alone holds the mapping once the lock is
  // given up. The file check, dlclose, which can run the module's finalizers, and the copying then
  // happen without holding up the table.
  KeptModule found = std::move(it->second);
  kept.modules.erase(it);
  lk.unlock();
  // A file that has since been deleted counts as changed as well, since its identity now comes
  // back as zeros. `module` is left untouched when this returns false.
  if (!(found.file == FileIdentity::Of(file))) {
    dlclose(found.object);
    return false;
  }
  found.image->PutBack();
  *module = std::move(found);
  return true;
}

// The entry carries the dlopen handle without closing it, which is what keeps the module mapped
// until Reuse takes it out.
void Keep(const std::filesystem::path& file, KeptModule module) {
  Kept& kept = TheKept();
  MutexLock lk(kept.mu);
  // One machine at a time: a file's mapping is taken back before the next machine keeps it.
  assert(kept.modules.count(file) == 0 && "a module kept twice");
  kept.modules[file] = std::move(module);
}

size_t Count() {
  Kept& kept = TheKept();
  MutexLock lk(kept.mu);
  return kept.modules.size();
}

}  // namespace kept_modules
}  // namespace sim
