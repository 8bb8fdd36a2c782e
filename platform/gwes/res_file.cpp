/*
 * Reads a .res image entry by entry and brings resource identifiers to one comparable form.
 * ParseResFile starts a new Reader at each entry and tests once, after the header reads, whether
 * any of them ran out of bytes. The entries point into the caller's image, which must outlive
 * them. ToResourceId converts an API identifier to the same form, and SameId compares two,
 * ignoring the case of a to z.
 */
#include "res_file.h"

#include <cstring>

namespace sim {
namespace {

// A read that would pass the end returns 0, leaves the position alone and clears ok, which nothing
// sets again, so one test after several reads is enough.
struct Reader {
  const uint8_t* base;
  size_t size;
  size_t at;
  bool ok = true;

  uint32_t U32() {
    if (at + 4 > size) return ok = false, 0;
    uint32_t v;
    std::memcpy(&v, base + at, 4);
    at += 4;
    return v;
  }
  uint16_t U16() {
    if (at + 2 > size) return ok = false, 0;
    uint16_t v;
    std::memcpy(&v, base + at, 2);
    at += 2;
    return v;
  }
  ResourceId Id() {
    ResourceId id;
    uint16_t first = U16();
    if (first == 0xFFFF) {
      id.ordinal = U16();
      return id;
    }
    id.is_ordinal = false;
    // A failed U16 returns 0 and clears ok, so an unterminated name ends the loop too.
    for (uint16_t c = first; ok && c != 0; c = U16()) id.name += static_cast<char16_t>(c);
    return id;
  }
};

size_t AlignUp(size_t v) { return (v + 3) & ~size_t{3}; }

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

kr::Status ParseResFile(const uint8_t* bytes, size_t size, std::vector<ResourceEntry>* out) {
  size_t at = 0;
  while (at < size) {
    Reader r{bytes, size, at};
    uint32_t data_size = r.U32();
    uint32_t header_size = r.U32();
    ResourceEntry e;
    e.type = r.Id();
    e.name = r.Id();
    r.at = AlignUp(r.at);
    r.U32();  // DataVersion
    r.U16();  // MemoryFlags
    e.language = r.U16();
    if (!r.ok || header_size < 24 || at + header_size > size || at + header_size + data_size > size) {
      return kr::Error{"resource entry at offset " + std::to_string(at) + " runs past the end of the file"};
    }
    // The data is located by HeaderSize, not by the reader's position, so the header's remaining
    // fields need no reading.
    e.data = bytes + at + header_size;
    e.size = data_size;
    bool marker = data_size == 0 && e.type.is_ordinal && e.type.ordinal == 0;
    if (!marker) out->push_back(e);
    // The header size of at least 24 checked above makes every round advance, even for an entry
    // without data.
    at = AlignUp(at + header_size + data_size);
  }
  return kr::Ok();
}

ResourceId ToResourceId(const char16_t* id) {
  ResourceId out;
  auto v = reinterpret_cast<uintptr_t>(id);
  // A value that fits in 16 bits is an ordinal and must not be dereferenced.
  if ((v >> 16) == 0) {
    out.ordinal = static_cast<uint16_t>(v);
    return out;
  }
  if (id[0] == u'#') {  // "#123" names the ordinal 123
    uint32_t n = 0;
    for (const char16_t* p = id + 1; *p >= u'0' && *p <= u'9'; ++p) n = n * 10 + (*p - u'0');
    out.ordinal = static_cast<uint16_t>(n);
    return out;
  }
  out.is_ordinal = false;
  for (const char16_t* p = id; *p != 0; ++p) out.name += Upper(*p);
  return out;
}

bool SameId(const ResourceId& a, const ResourceId& b) {
  if (a.is_ordinal != b.is_ordinal) return false;
  if (a.is_ordinal) return a.ordinal == b.ordinal;
  if (a.name.size() != b.name.size()) return false;
  for (size_t i = 0; i < a.name.size(); ++i) {
    if (Upper(a.name[i]) != Upper(b.name[i])) return false;
  }
  return true;
}

}  // namespace sim
