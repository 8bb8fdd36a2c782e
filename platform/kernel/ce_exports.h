// The CE system modules as code of the target imports from them: each module's exports, by the
// names of platform/target's .def files, bound to the machine's implementation. The PE loader
// binds a module's imports here; a name that is missing is an import the machine does not have.
//
// Every function that could block or end its thread is reached through HostEntry (see
// guest_frames.h); the C library's functions and the variadic ones are bound as they are. On
// 32-bit x86 each entry is checked at compile time against the .def file's reading: __stdcall
// with that many bytes of arguments, or __cdecl.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace sim {

struct CeExport {
  const char* name;
  void* address;
  int stdcall_bytes;  // the @N of a __stdcall function, -1 for __cdecl
};

struct CeModule {
  const char* name;  // "coredll.dll"
  std::span<const CeExport> exports;
};

std::span<const CeModule> CeSystemModules();

// The system module `module` (its name's case ignored), or null.
const CeModule* FindCeModule(std::string_view module);
// The export `name` of the system module `module` (its name's case ignored), or null.
const CeExport* FindCeExport(std::string_view module, std::string_view name);

}  // namespace sim
