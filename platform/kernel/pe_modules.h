// The loader's PE32 modules: the target build's own DLLs and programs, as pe32 runs them.
//
// A module file that starts with "MZ" is a PE image. Its file is parsed once per process (kept by
// path while the file stays the same); every load maps it anew (fresh globals, as a real load
// gives), relocates it for where it lands, binds each import to the machine's implementation of
// that CE system module's function (ce_exports.h; an import the machine does not have fails the
// load, named in the debug output), and gives the sections their protections. The module's entry
// point is its DllMain (a DLL) or its program startup (an EXE); its exports are its export
// table's; its resources are its .rsrc section's.
//
// Code of a mapped image is named for reports by module and offset, and with the module's line
// tables (NAME.dbg beside it, which the target build writes) by function and source file, like
// host code (callsite.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pe/mapped_image.h"

namespace sim {

class DebugOutput;

// Whether the file is a PE image (it starts with "MZ").
bool IsPeFile(const std::filesystem::path& path);

struct PeModule {
  std::string name;  // the file's name
  std::filesystem::path path;
  kr::pe::MappedImage image;
};

// Maps, relocates, binds and protects the image of `path`; null with the last error set
// (ERROR_BAD_EXE_FORMAT for a file that is no image the machine runs, ERROR_PROC_NOT_FOUND or
// ERROR_MOD_NOT_FOUND for an import it does not have), the reason written to `debug`.
std::shared_ptr<PeModule> MapPeModule(const std::filesystem::path& path, DebugOutput& debug);

// The readable ranges of the mapped image, for the machine's checks of callers' memory.
std::vector<std::pair<uintptr_t, uintptr_t>> PeReadableRanges(const PeModule& module);

// Code of a mapped image: where `pc` is, for naming it; nullopt when no live image holds it.
struct GuestCodeAddress {
  std::string module;            // "KRTOUCH.DLL"
  std::filesystem::path path;
  uint32_t rva = 0;
  uint32_t preferred_address = 0;  // where it would be at the image's preferred base
  std::string located;             // "KRTOUCH.DLL+0x1be4 (in _ReportThreadProc@4+0x4)"
};
std::optional<GuestCodeAddress> FindGuestCode(const void* pc);

}  // namespace sim
