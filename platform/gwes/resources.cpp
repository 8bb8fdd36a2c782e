// FindResourceW, LoadResource, LockResource, SizeofResource and LoadStringW over the .res image
// that a module carries (see res_file.h). The image stays in the module: a resource's data is
// read in place, and LoadResource's handle is its address, as on the platform.
#include <windows.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "kernel/machine.h"
#include "kernel/pe_modules.h"
#include "res_file.h"
#include "kernel/locks.h"

#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

namespace sim {
namespace {

// Finds resources in two kinds of module, PE images and modules that export a .res image, and
// gives both the same kind of handle: a number that Entry turns back into the resource's address
// and size.
class Resources final : public Service {
 public:
  explicit Resources(Machine& machine) : machine_(machine) {}

  // The entry handle of a resource, or 0 with the last error set.
  uintptr_t Find(HMODULE module, const ResourceId& name, const ResourceId& type) {
    // A null module skips this branch and is then refused by Image, so it ends in
    // ERROR_RESOURCE_DATA_NOT_FOUND. The shared pointer keeps the PE module alive during the
    // lookup.
    if (std::shared_ptr<const PeModule> pe = module == nullptr ? nullptr : machine_.loader().PeImage(module)) {
      return FindInImage(*pe, name, type);
    }
    const uint8_t* base = nullptr;
    size_t size = 0;
    if (!Image(module, &base, &size)) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return 0;
    }
    MutexLock lk(mu_);
    Directory& d = directories_[module];
    if (d.base != base) {  // first use, or the module was loaded again elsewhere
      // The base is stored before parsing, so a malformed image is parsed and reported once, not
      // at every lookup; the entries read before the fault stay usable.
      d = Directory{base, {}};
      if (const kr::Status parsed = ParseResFile(base, size, &d.entries); !parsed) {
        const std::string& why = parsed.error().message;
        machine_.debug().Write(u"resources: " + std::u16string(why.begin(), why.end()) + u"\n");
      }
    }
    // Separates the two failures: a type that is absent altogether, and a type that is present
    // without this name.
    bool type_seen = false;
    for (const ResourceEntry& e : d.entries) {
      if (!SameId(e.type, type)) continue;
      type_seen = true;
      if (SameId(e.name, name)) return Handle(e);
    }
    SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }

  // The returned pointer is used after the lock is released. That holds because handles_ only
  // grows, and a deque's push_back leaves references to existing elements valid; erasing entries
  // or changing to a vector would break it.
  const ResourceEntry* Entry(uintptr_t handle) {
    MutexLock lk(mu_);
    return handle == 0 || handle > handles_.size() ? nullptr : &handles_[handle - 1];
  }

 private:
  struct Directory {
    const uint8_t* base = nullptr;
    std::vector<ResourceEntry> entries;
  };

  static kr::pe::ResourceId ImageId(const ResourceId& id) {
    return id.is_ordinal ? kr::pe::ResourceId(id.ordinal) : kr::pe::ResourceId(std::u16string_view(id.name));
  }

  // A PE image's resources are its .rsrc section's, in its mapping: the first of any language.
  uintptr_t FindInImage(const PeModule& pe, const ResourceId& name, const ResourceId& type) {
    const kr::pe::ResourceTable& table = pe.image.file().resources();
    const kr::pe::Resource* r = table.Find(ImageId(type), ImageId(name));
    if (r == nullptr) {
      bool type_seen = false;
      for (const kr::pe::Resource& each : table.all()) type_seen = type_seen || each.type.Matches(ImageId(type));
      SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
      return 0;
    }
    ResourceEntry e{type, name, r->language, pe.image.HostPointer(r->rva), r->size};
    MutexLock lk(mu_);
    return Handle(e);
  }

  bool Image(HMODULE module, const uint8_t** base, size_t* size) {
    if (module == nullptr) return false;
    // The caller's last error is put back after the two symbol lookups, so a module without these
    // exports leaves no trace of them there.
    DWORD saved = GetLastError();
    auto bytes = reinterpret_cast<const uint8_t*>(machine_.loader().Find(module, "KrResources"));
    auto count = reinterpret_cast<const uint32_t*>(machine_.loader().Find(module, "KrResourcesSize"));
    SetLastError(saved);
    if (bytes == nullptr || count == nullptr) return false;
    *base = bytes;
    *size = *count;
    return true;
  }

  // The same data address and size give the same number again, so repeated lookups neither change
  // a resource's handle nor grow the table. Counting from one leaves 0 free to mean not found.
  uintptr_t Handle(const ResourceEntry& e) KR_REQUIRES(mu_) {
    for (size_t i = 0; i < handles_.size(); ++i) {
      if (handles_[i].data == e.data && handles_[i].size == e.size) return i + 1;
    }
    handles_.push_back(e);
    return handles_.size();
  }

  Machine& machine_;
  Mutex mu_;
  std::map<HMODULE, Directory> directories_ KR_GUARDED_BY(mu_);
  std::deque<ResourceEntry> handles_ KR_GUARDED_BY(mu_);  // HRSRC values are indexes here, plus one
};

Resources& TheResources() { return Machine::Current().Get<Resources>(); }

}  // namespace
}  // namespace sim

extern "C" {

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  if (lpName == nullptr || lpType == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uintptr_t h = sim::TheResources().Find(hModule, sim::ToResourceId(lpName), sim::ToResourceId(lpType));
  return reinterpret_cast<HRSRC>(h);
}

// The module argument is ignored, as the HRSRC alone identifies the entry.
HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
  const sim::ResourceEntry* e = sim::TheResources().Entry(reinterpret_cast<uintptr_t>(hResInfo));
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<uint8_t*>(e->data);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

// Nothing to release: LoadResource allocates nothing and hands out the address inside the module.
BOOL WINAPI FreeResource(HGLOBAL) { return TRUE; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
  const sim::ResourceEntry* e = sim::TheResources().Entry(reinterpret_cast<uintptr_t>(hResInfo));
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return e->size;
}

// Returns the number of characters without the terminator, or 0 when the string is absent or
// empty.
int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (lpBuffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (cchBufferMax > 0) lpBuffer[0] = 0;  // an absent string reads as empty
  // String 35 is in block 35 / 16 + 1 = 3, at index 35 % 16 = 3, so the loop below steps over
  // three strings to reach it.
  HRSRC block = FindResourceW(hInstance, MAKEINTRESOURCE(uID / 16 + 1), RT_STRING);
  if (block == nullptr) return 0;
  auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(hInstance, block)));
  DWORD size = SizeofResource(hInstance, block);
  size_t at = 0;
  for (UINT i = 0; i <= uID % 16; ++i) {
    if (at + 2 > size) return 0;
    // Put together from bytes, low byte first, as the file stores it.
    uint16_t len = static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
    if (i == uID % 16) {
      // An empty slot, or a length reaching past the block, counts as a missing string and ends in
      // the error below.
      if (len == 0 || at + 2 + 2u * len > size) break;
      auto* text = reinterpret_cast<const WCHAR*>(p + at + 2);
      // Here lpBuffer is really the address of a pointer. The text in the block has no terminator,
      // so the caller needs the returned length.
      if (cchBufferMax == 0) {  // the platform hands out a pointer to the string in the module
        *reinterpret_cast<const WCHAR**>(lpBuffer) = text;
        return len;
      }
      // One place is kept for the terminator: a buffer of 5 receives 4 characters of an
      // 8-character string, and 4 is returned.
      int n = std::min<int>(len, cchBufferMax - 1);
      std::copy(text, text + n, lpBuffer);
      lpBuffer[n] = 0;
      return n;
    }
    // Skips the length word and the text: 8 bytes for a string of 3 characters, 2 for an empty
    // slot.
    at += 2 + 2u * len;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return 0;
}

}  // extern "C"
