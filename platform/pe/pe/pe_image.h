// PE32 images for i386: parsed once from a file's bytes (PeFile, here), then mapped, relocated,
// bound and protected as often as needed (MappedImage, mapped_image.h).
//
// Supported: PE32 (optional header magic 0x10b) executables and DLLs for i386 (machine 0x14c);
// headers, up to 96 sections, the data directories; base relocations of the types ABSOLUTE and
// HIGHLOW; imports by name (with hint) and by ordinal, bound through the caller's resolver;
// exports by name and by ordinal, and the module name of the export directory; the resource
// tree; the COFF symbol table's function symbols, for naming addresses.
//
// Refused, each with a message that names it: anything that is not a PE32 i386 image (no MZ or
// PE signature, another machine, PE32+, an object file), a structure or a string outside the file
// or the image, sections out of order or overlapping, SizeOfImage too small for a section, a data
// directory outside the image, other relocation types, thread-local storage (a TLS directory),
// delay-load imports, managed code (a CLR header), images of more than kMaxImageSize bytes, and
// tables past the limits of a real module (65536 imports, exports or resources; names longer
// than kMaxNameLength).
//
// Not supported, without refusing the image: bound imports (every import is bound afresh;
// the bound import directory is ignored), forwarded exports (refused when looked up), the
// security (certificate), debug, exception and load-configuration directories (ignored), the
// checksum (not verified), and language fallback in resource lookups.
//
// The parser reads every offset and size of the file as untrusted: whatever the bytes, it reads
// nothing outside the file and describes nothing outside the image; an image it accepts maps,
// relocates and binds without touching memory outside its mapping.
//
// Caching: a PeFile holds everything a mapping needs (a copy of the file's bytes, the validated
// section layout, the list of fixups, the imports) and is immutable once parsed, so a loader
// parses each file once, keeps a std::shared_ptr<const PeFile> per file (keyed by its path and
// modification time, say), and maps it again at every load: a mapping then costs one mmap, the
// copies of the headers and sections, the fixups and the binding (some 40 us for KRTOUCH.DLL).
// The library keeps no global state (but the host's page size, read once); a PeFile may be
// shared by any number of threads and mappings at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/exports.h"
#include "pe/imports.h"
#include "pe/resources.h"
#include "kr/result.h"
#include "pe/symbols.h"

namespace kr::pe {

inline constexpr std::uint32_t kMaxSections = 96;           // what the Windows loader accepts
inline constexpr std::uint32_t kMaxImageSize = 256u << 20;  // SizeOfImage; CE modules are far smaller
inline constexpr std::uint32_t kMaxNameLength = 1024;       // DLL, import, export and forwarder names

// Fields of the COFF and optional headers a loader uses.
struct ImageHeaders {
  std::uint16_t characteristics = 0;  // COFF Characteristics: kImageDll, kImageRelocsStripped, ...
  std::uint32_t time_date_stamp = 0;
  std::uint32_t image_base = 0;       // the preferred base; a mapping may be elsewhere
  std::uint32_t size_of_image = 0;    // bytes of the mapped image
  std::uint32_t size_of_headers = 0;  // bytes of the file mapped at the image's start
  std::uint32_t entry_point_rva = 0;  // AddressOfEntryPoint; 0: none
  std::uint32_t section_alignment = 0;
  std::uint32_t file_alignment = 0;
  std::uint16_t subsystem = 0;        // kSubsystemWindowsCeGui, ...
  std::uint16_t subsystem_major = 0;  // 6.0 for CE 6.0
  std::uint16_t subsystem_minor = 0;
  std::uint16_t dll_characteristics = 0;  // DYNAMIC_BASE 0x40, NX_COMPAT 0x100, ...
  std::uint32_t stack_reserve = 0;        // bytes
  std::uint32_t stack_commit = 0;
  std::uint32_t heap_reserve = 0;
  std::uint32_t heap_commit = 0;
};

inline constexpr std::uint16_t kImageRelocsStripped = 0x0001;
inline constexpr std::uint16_t kImageExecutable = 0x0002;
inline constexpr std::uint16_t kImageDll = 0x2000;
inline constexpr std::uint16_t kSubsystemWindowsGui = 2;
inline constexpr std::uint16_t kSubsystemWindowsCui = 3;
inline constexpr std::uint16_t kSubsystemWindowsCeGui = 9;

inline constexpr std::uint32_t kSectionCode = 0x00000020;
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr std::uint32_t kSectionRead = 0x40000000;
inline constexpr std::uint32_t kSectionWrite = 0x80000000;

struct Section {
  std::string name;               // ".text"; a long name ("/4") read from the COFF string table
  std::uint32_t rva = 0;          // VirtualAddress
  std::uint32_t size = 0;         // bytes in the image: VirtualSize, or SizeOfRawData when that is 0
  std::uint32_t file_offset = 0;  // PointerToRawData
  std::uint32_t file_size = 0;    // bytes copied from the file: min(SizeOfRawData, size); the rest is 0
  std::uint32_t raw_size = 0;     // SizeOfRawData, which the file holds whole
  std::uint32_t characteristics = 0;

  bool readable() const { return (characteristics & kSectionRead) != 0; }
  bool writable() const { return (characteristics & kSectionWrite) != 0; }
  bool executable() const { return (characteristics & kSectionExecute) != 0; }
  bool Contains(std::uint32_t rva_in) const { return rva_in >= rva && rva_in - rva < size; }
};

// The data directories by their index in the optional header.
enum class Directory : std::uint8_t {
  kExport = 0,
  kImport = 1,
  kResource = 2,
  kException = 3,
  kSecurity = 4,
  kBaseRelocation = 5,
  kDebug = 6,
  kArchitecture = 7,
  kGlobalPointer = 8,
  kTls = 9,
  kLoadConfig = 10,
  kBoundImport = 11,
  kImportAddressTable = 12,
  kDelayImport = 13,
  kClrRuntime = 14,
};
inline constexpr std::size_t kDirectoryCount = 16;

struct DataDirectory {
  std::uint32_t rva = 0;   // a file offset for kSecurity
  std::uint32_t size = 0;  // bytes; an empty directory is {0, 0}
};

// Where an RVA lies: its section and, when the symbol table has one, the function before it.
struct Location {
  std::uint32_t rva = 0;
  const Section* section = nullptr;          // nullptr in the headers or between sections
  const FunctionSymbol* function = nullptr;  // nullptr when no function symbol precedes it in its section
  std::uint32_t function_offset = 0;         // rva - function->rva
  bool in_headers = false;                   // rva < SizeOfHeaders

  // "KRTOUCH.DLL+0x1be4 (in _ReportThreadProc@4+0x4)"; without a function symbol "(in .text)",
  // "(in the headers)" or "(between sections)".
  std::string Describe(std::string_view module_name) const;
};

class PeFile {
 public:
  // Parses and checks the whole image: headers, section table, data directories, relocations,
  // imports, exports, resources (every error above refuses the image, and the message names the
  // first one met); and the symbol table (whose faults only leave names out: symbols().note()).
  // Keeps a copy of `bytes`.
  static Result<PeFile> Parse(std::span<const std::uint8_t> bytes);

  const ImageHeaders& headers() const { return headers_; }
  bool is_dll() const { return (headers_.characteristics & kImageDll) != 0; }
  std::optional<std::uint32_t> entry_point_rva() const;  // none when AddressOfEntryPoint is 0

  std::span<const Section> sections() const { return sections_; }
  const Section* SectionAt(std::uint32_t rva) const;  // the section holding rva, or nullptr
  const DataDirectory& directory(Directory which) const { return directories_[static_cast<std::size_t>(which)]; }

  // RVAs of the 32-bit words the HIGHLOW relocations adjust, in the relocation table's order.
  std::span<const std::uint32_t> fixups() const { return fixups_; }
  // True when the image cannot move: it has no relocation table and says its relocations were
  // stripped. MappedImage::Map then needs the preferred base.
  bool fixed_base() const;

  std::span<const ImportModule> imports() const { return imports_; }
  const ExportTable& exports() const { return exports_; }
  const ResourceTable& resources() const { return resources_; }
  const SymbolTable& symbols() const { return symbols_; }

  // Where `rva` lies in the image; nullopt when it is past SizeOfImage. The location points into
  // this PeFile.
  std::optional<Location> Locate(std::uint32_t rva) const;

  // The file's bytes, as given to Parse.
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  PeFile() = default;

  std::vector<std::uint8_t> bytes_;
  ImageHeaders headers_;
  std::vector<Section> sections_;  // ascending rva, not overlapping
  std::array<DataDirectory, kDirectoryCount> directories_{};
  std::vector<std::uint32_t> fixups_;
  std::vector<ImportModule> imports_;
  ExportTable exports_;
  ResourceTable resources_;
  SymbolTable symbols_;
};

}  // namespace kr::pe
