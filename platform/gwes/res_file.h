// The compiled resource file (.res) that a resource compiler writes and a module carries.
//
// A .res file is a sequence of entries, each a header followed by its data, both starting at
// DWORD boundaries:
//   DWORD DataSize, DWORD HeaderSize,
//   TYPE and NAME, each either 0xFFFF followed by a WORD ordinal or a NUL-terminated UTF-16 name,
//   padding to a DWORD boundary,
//   DWORD DataVersion, WORD MemoryFlags, WORD LanguageId, DWORD Version, DWORD Characteristics,
//   then DataSize bytes of data at HeaderSize bytes from the header's start.
// The file begins with an empty entry (DataSize 0, type and name ordinal 0) that marks it as
// 32-bit; it is skipped. A string table is type 6 in blocks of 16 strings: block n + 1 holds
// strings 16n to 16n + 15, each a WORD length and that many UTF-16 units.
//
// Modules carry their .res as two exported symbols: KrResources (the bytes) and KrResourcesSize
// (a 32-bit byte count); kr_add_resources in resources.cmake builds them from a .rc script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kr/result.h"

namespace sim {

struct ResourceId {
  bool is_ordinal = true;
  uint16_t ordinal = 0;
  std::u16string name;  // upper case, as resource compilers store names
};

struct ResourceEntry {
  ResourceId type;
  ResourceId name;
  uint16_t language = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

// Parses a .res image into `out`; an error when it is malformed (the entries before the fault stay).
kr::Status ParseResFile(const uint8_t* bytes, size_t size, std::vector<ResourceEntry>* out);

// A resource identifier of the API: an ordinal (MAKEINTRESOURCE), "#123", or a name.
ResourceId ToResourceId(const char16_t* id);
bool SameId(const ResourceId& a, const ResourceId& b);

}  // namespace sim
