// The headers: DOS stub, PE signature, COFF header, PE32 optional header, data directories and
// section table, checked against the file and against each other.
#include <cstring>
#include <string>

#include "bytes.h"
#include "format.h"
#include "parsers.h"

namespace kr::pe {
namespace {

using namespace format;

struct CoffHeader {
  std::uint32_t offset = 0;  // of the COFF header in the file
  std::uint16_t section_count = 0;
  std::uint16_t optional_size = 0;
};

// The directories a loader of this machine cannot honour: a row each, with the reason.
struct UnsupportedDirectory {
  Directory directory;
  const char* refusal;
};
constexpr UnsupportedDirectory kUnsupported[] = {
    {Directory::kTls, "the image has a TLS directory: thread-local storage is not supported"},
    {Directory::kDelayImport, "the image has a delay-load import directory: delay-load imports are not supported"},
    {Directory::kClrRuntime, "the image has a CLR runtime header: managed images are not supported"},
};

constexpr const char* kDirectoryNames[kDirectoryCount] = {
    "export",
    "import",
    "resource",
    "exception",
    "security",
    "base relocation",
    "debug",
    "architecture",
    "global pointer",
    "TLS",
    "load configuration",
    "bound import",
    "import address table",
    "delay-load import",
    "CLR runtime",
    "reserved",
};

Result<CoffHeader> ParseCoff(const FileReader& file, HeaderLayout& layout) {
  if (file.size() > 0xffffffffu) return Error{"the file is larger than 4 GB"};
  if (file.size() < kDosHeaderSize) {
    return Error{"not a PE file: " + Decimal(file.size()) + " bytes, too small for a DOS header (64)"};
  }
  if (*file.U16(0) != kDosMagic) return Error{"not a PE file: no MZ signature"};
  const std::uint32_t pe_offset = *file.U32(kDosNewHeaderOffset);
  if (!file.Has(pe_offset, 4 + kCoffHeaderSize)) {
    return Error{"PE header at e_lfanew " + Hex(pe_offset) + " runs past the end of the file (" + Decimal(file.size()) +
                 " bytes)"};
  }
  if (*file.U32(pe_offset) != kPeSignature)
    return Error{"not a PE file: no PE signature at e_lfanew " + Hex(pe_offset)};
  CoffHeader coff;
  coff.offset = pe_offset + 4;
  const std::uint16_t machine = *file.U16(coff.offset + kCoffMachine);
  if (machine != kMachineI386) return Error{"machine " + Hex(machine) + " is not i386 (0x14c)"};
  coff.section_count = *file.U16(coff.offset + kCoffSectionCount);
  coff.optional_size = *file.U16(coff.offset + kCoffOptionalHeaderSize);
  if (coff.section_count > kMaxSections) {
    return Error{"too many sections: " + Decimal(coff.section_count) + " (96 at most)"};
  }
  layout.headers.time_date_stamp = *file.U32(coff.offset + kCoffTimeDateStamp);
  layout.headers.characteristics = *file.U16(coff.offset + kCoffCharacteristics);
  layout.symbol_table_offset = *file.U32(coff.offset + kCoffSymbolTable);
  layout.symbol_count = *file.U32(coff.offset + kCoffSymbolCount);
  if ((layout.headers.characteristics & kImageExecutable) == 0) {
    return Error{"not an executable image: the COFF header's EXECUTABLE_IMAGE flag is clear"};
  }
  return coff;
}

Result<void> ParseOptional(const FileReader& file, const CoffHeader& coff, HeaderLayout& layout) {
  const std::uint32_t at = coff.offset + kCoffHeaderSize;
  if (!file.Has(at, coff.optional_size)) {
    return Error{"optional header (" + Decimal(coff.optional_size) + " bytes at " + Hex(at) +
                 ") runs past the end of the file"};
  }
  if (coff.optional_size < 2) return Error{"no optional header: an object file, not an image"};
  const std::uint16_t magic = *file.U16(at);
  if (magic == kMagicPe32Plus) return Error{"PE32+ (64-bit) image: only PE32 is supported"};
  if (magic != kMagicPe32) return Error{"optional header magic " + Hex(magic) + " is not PE32 (0x10b)"};
  if (coff.optional_size < kOptDirectories) {
    return Error{"optional header of " + Decimal(coff.optional_size) + " bytes is shorter than PE32's 96"};
  }
  ImageHeaders& h = layout.headers;
  h.entry_point_rva = *file.U32(at + kOptEntryPoint);
  h.image_base = *file.U32(at + kOptImageBase);
  h.section_alignment = *file.U32(at + kOptSectionAlignment);
  h.file_alignment = *file.U32(at + kOptFileAlignment);
  h.subsystem_major = *file.U16(at + kOptSubsystemMajor);
  h.subsystem_minor = *file.U16(at + kOptSubsystemMinor);
  h.size_of_image = *file.U32(at + kOptSizeOfImage);
  h.size_of_headers = *file.U32(at + kOptSizeOfHeaders);
  h.subsystem = *file.U16(at + kOptSubsystem);
  h.dll_characteristics = *file.U16(at + kOptDllCharacteristics);
  h.stack_reserve = *file.U32(at + kOptStackReserve);
  h.stack_commit = *file.U32(at + kOptStackCommit);
  h.heap_reserve = *file.U32(at + kOptHeapReserve);
  h.heap_commit = *file.U32(at + kOptHeapCommit);
  // More than 16 directories is tolerated, as by Windows: the extra ones mean nothing.
  const std::uint32_t declared = *file.U32(at + kOptDirectoryCount);
  const std::uint32_t count = declared < kDirectoryCount ? declared : kDirectoryCount;
  if (kOptDirectories + std::uint64_t{count} * kDirectoryEntrySize > coff.optional_size) {
    return Error{"optional header of " + Decimal(coff.optional_size) + " bytes cannot hold its " + Decimal(count) +
                 " data directories"};
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = at + kOptDirectories + i * kDirectoryEntrySize;
    layout.directories[i] = {*file.U32(entry), *file.U32(entry + 4)};
  }
  if (h.size_of_image == 0 || h.size_of_image > kMaxImageSize) {
    return Error{"SizeOfImage " + Hex(h.size_of_image) + " is not between 1 and " + Hex(kMaxImageSize)};
  }
  if (h.size_of_headers > file.size() || h.size_of_headers > h.size_of_image) {
    return Error{"SizeOfHeaders " + Hex(h.size_of_headers) + " exceeds the file (" + Hex(file.size()) +
                 ") or SizeOfImage (" + Hex(h.size_of_image) + ")"};
  }
  if (h.entry_point_rva >= h.size_of_image) {
    return Error{"entry point RVA " + Hex(h.entry_point_rva) + " outside the image (SizeOfImage " +
                 Hex(h.size_of_image) + ")"};
  }
  return {};
}

std::string SectionName(std::span<const std::uint8_t> raw) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(raw.data(), 0, raw.size()));
  return std::string(reinterpret_cast<const char*>(raw.data()), end ? end - raw.data() : raw.size());
}

Result<void> ParseSection(const FileReader& file, std::uint32_t at, HeaderLayout& layout) {
  Section s;
  s.name = SectionName(file.Bytes(at + kSectionName, 8));
  const std::uint32_t virtual_size = *file.U32(at + kSectionVirtualSize);
  s.rva = *file.U32(at + kSectionVirtualAddress);
  const std::uint32_t raw_size = *file.U32(at + kSectionRawSize);
  s.file_offset = *file.U32(at + kSectionRawOffset);
  s.characteristics = *file.U32(at + kSectionCharacteristics);
  s.size = virtual_size != 0 ? virtual_size : raw_size;
  s.file_size = raw_size < s.size ? raw_size : s.size;
  const ImageHeaders& h = layout.headers;
  if (!InRange(s.rva, s.size, h.size_of_image)) {
    return Error{"SizeOfImage " + Hex(h.size_of_image) + " is too small for section " + s.name + " (RVA " + Hex(s.rva) +
                 ", " + Hex(s.size) + " bytes)"};
  }
  const std::uint32_t floor =
      layout.sections.empty() ? h.size_of_headers : layout.sections.back().rva + layout.sections.back().size;
  if (s.rva < floor) {
    return Error{"section " + s.name + " at RVA " + Hex(s.rva) +
                 " overlaps the headers or the section before it (which end at " + Hex(floor) + ")"};
  }
  if (raw_size != 0 && !file.Has(s.file_offset, raw_size)) {
    return Error{"section " + s.name + " raw data (" + Hex(raw_size) + " bytes at " + Hex(s.file_offset) +
                 ") runs past the end of the file (" + Hex(file.size()) + " bytes)"};
  }
  s.raw_size = raw_size;
  if (raw_size == 0) s.file_offset = 0;
  layout.sections.push_back(std::move(s));
  return {};
}

Result<void> ParseSectionTable(const FileReader& file, const CoffHeader& coff, HeaderLayout& layout) {
  const std::uint32_t table = coff.offset + kCoffHeaderSize + coff.optional_size;
  const std::uint64_t table_size = std::uint64_t{coff.section_count} * kSectionHeaderSize;
  if (!file.Has(table, table_size)) {
    return Error{"section table (" + Decimal(coff.section_count) + " sections at " + Hex(table) +
                 ") runs past the end of the file"};
  }
  if (table + table_size > layout.headers.size_of_headers) {
    return Error{"SizeOfHeaders " + Hex(layout.headers.size_of_headers) +
                 " does not cover the section table (which ends at " + Hex(table + table_size) + ")"};
  }
  for (std::uint32_t i = 0; i < coff.section_count; ++i) {
    if (auto done = ParseSection(file, table + i * kSectionHeaderSize, layout); !done) return done;
  }
  return {};
}

Result<void> CheckDirectories(const HeaderLayout& layout) {
  for (const UnsupportedDirectory& row : kUnsupported) {
    const DataDirectory& d = layout.directories[static_cast<std::size_t>(row.directory)];
    if (d.rva != 0 || d.size != 0) return Error{row.refusal};
  }
  for (std::size_t i = 0; i < kDirectoryCount; ++i) {
    const DataDirectory& d = layout.directories[i];
    // The security directory holds a file offset, and nothing of it is mapped.
    if (i == static_cast<std::size_t>(Directory::kSecurity) || (d.rva == 0 && d.size == 0)) continue;
    if (d.rva == 0 || !InRange(d.rva, d.size, layout.headers.size_of_image)) {
      return Error{std::string(kDirectoryNames[i]) + " directory (RVA " + Hex(d.rva) + ", " + Hex(d.size) +
                   " bytes) outside the image (SizeOfImage " + Hex(layout.headers.size_of_image) + ")"};
    }
  }
  return {};
}

}  // namespace

Result<HeaderLayout> ParseHeaders(std::span<const std::uint8_t> bytes) {
  const FileReader file(bytes);
  HeaderLayout layout;
  auto coff = ParseCoff(file, layout);
  if (!coff) return std::move(coff).error();
  if (auto done = ParseOptional(file, *coff, layout); !done) return std::move(done).error();
  if (auto done = ParseSectionTable(file, *coff, layout); !done) return std::move(done).error();
  if (auto done = CheckDirectories(layout); !done) return std::move(done).error();
  return layout;
}

}  // namespace kr::pe
