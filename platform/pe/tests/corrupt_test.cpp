// Damaged variants of the fixtures, each refused with the message that names its fault; and
// sweeps over truncations and byte changes that must never crash, only refuse or map.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"

namespace kr::pe::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Where the structures of a valid fixture are in its file.
struct FileLayout {
  // A reference, so the parsed file must outlive the layout. Damage functions use it to look up
  // sections and directories of the intact file.
  const PeFile& file;
  std::uint32_t coff;      // the COFF header, after "PE\0\0"
  std::uint32_t optional;  // the optional header
  std::uint32_t sections;  // the section table

  // Members are initialized in the order they are declared, and each start builds on the one
  // before, so coff, optional and sections must stay in that order. The field at 0x3c gives the
  // signature's offset, the COFF header takes 20 bytes, and its 16-bit field at 16 is the optional
  // header's size, put together from two bytes.
  explicit FileLayout(const PeFile& parsed)
      : file(parsed),
        coff(ReadU32(&parsed.bytes()[0x3c]) + 4),
        optional(coff + 20),
        sections(optional + (parsed.bytes()[coff + 16] | (parsed.bytes()[coff + 17] << 8))) {}

  // In a PE32 optional header the directories start at byte 96 and take 8 bytes each, RVA first
  // and then size. Cases that add 4 to the result therefore damage the size.
  std::uint32_t DirectoryEntry(Directory d) const { return optional + 96 + 8 * static_cast<std::uint32_t>(d); }
  // The pointer difference is the section's index, which is its place in the table as well;
  // headers take 40 bytes, so index 2 lies 80 bytes in. The name must exist in the fixture,
  // because the result is not tested.
  std::uint32_t SectionHeader(const char* name) const {
    return sections + 40 * static_cast<std::uint32_t>(SectionNamed(file, name) - file.sections().data());
  }
  // The file offset of the data of directory `d`, plus `offset`.
  std::uint32_t InDirectory(Directory d, std::uint32_t offset) const {
    // Only the directory's start is translated from RVA to file offset; the offset is then added
    // in the file, so it must stay within the data of the same section.
    return FileOffsetOf(file, file.directory(d).rva) + offset;
  }
};

// Put16 and Put32 copy the value in the host's byte order, which has to be little-endian like the
// file's. memcpy allows odd offsets, but nothing checks the range: `at` and the bytes after it
// must exist.
void Put16(Bytes& bytes, std::uint32_t at, std::uint16_t value) { std::memcpy(&bytes[at], &value, 2); }
void Put32(Bytes& bytes, std::uint32_t at, std::uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

// One way to break a fixture. `damage` changes a copy of the bytes, while the layout it gets still
// describes the intact file, so offsets stay right however much has been overwritten or cut.
struct CorruptCase {
  const char* what;
  Fixture fixture;
  std::function<void(Bytes&, const FileLayout&)> damage;
  const char* message;  // a part of the refusal
};

// Built once, on the first call. Each case should break one thing only: Parse stops at the first
// fault, so a second one earlier in its order would hide the message looked for.
const std::vector<CorruptCase>& Cases() {
  using D = Directory;
  constexpr Fixture kDll = Fixture::kDll;
  constexpr Fixture kExe = Fixture::kExe;
  static const std::vector<CorruptCase> cases = {
      // Truncated.
      {"empty", kDll, [](Bytes& b, const FileLayout&) { b.clear(); }, "too small for a DOS header"},
      {"cut in the DOS header", kDll, [](Bytes& b, const FileLayout&) { b.resize(40); }, "too small for a DOS header"},
      {"cut in the COFF header", kDll, [](Bytes& b, const FileLayout& l) { b.resize(l.coff + 10); },
       "runs past the end of the file"},
      {"cut in the optional header", kDll, [](Bytes& b, const FileLayout& l) { b.resize(l.optional + 50); },
       "optional header (224 bytes"},
      {"cut in the section table", kDll, [](Bytes& b, const FileLayout& l) { b.resize(l.sections + 50); },
       "SizeOfHeaders 0x400 exceeds the file"},
      {"cut in .data", kDll,
       [](Bytes& b, const FileLayout& l) { b.resize(SectionNamed(l.file, ".data")->file_offset + 4); },
       "section .data raw data (0x200 bytes at 0x600) runs past the end of the file"},
      // Not a PE32 i386 image.
      {"no MZ", kDll, [](Bytes& b, const FileLayout&) { b[1] = 'X'; }, "no MZ signature"},
      {"no PE signature", kDll, [](Bytes& b, const FileLayout& l) { b[l.coff - 3] = 'X'; }, "no PE signature"},
      {"e_lfanew past the end", kDll, [](Bytes& b, const FileLayout&) { Put32(b, 0x3c, 0xfffffff0); },
       "PE header at e_lfanew 0xfffffff0 runs past the end of the file"},
      {"x64 machine", kDll, [](Bytes& b, const FileLayout& l) { Put16(b, l.coff, 0x8664); },
       "machine 0x8664 is not i386"},
      {"PE32+", kDll, [](Bytes& b, const FileLayout& l) { Put16(b, l.optional, 0x20b); }, "PE32+ (64-bit) image"},
      {"ROM magic", kDll, [](Bytes& b, const FileLayout& l) { Put16(b, l.optional, 0x107); },
       "optional header magic 0x107 is not PE32"},
      {"not executable", kDll, [](Bytes& b, const FileLayout& l) { b[l.coff + 18] &= ~2; }, "not an executable image"},
      {"97 sections", kDll, [](Bytes& b, const FileLayout& l) { Put16(b, l.coff + 2, 97); }, "too many sections: 97"},
      {"optional header too short", kDll, [](Bytes& b, const FileLayout& l) { Put16(b, l.coff + 16, 64); },
       "shorter than PE32's 96"},
      {"optional header without room for its directories", kDll,
       [](Bytes& b, const FileLayout& l) { Put16(b, l.coff + 16, 100); }, "cannot hold its 16 data directories"},
      // Sizes and places.
      {"SizeOfImage 0", kDll, [](Bytes& b, const FileLayout& l) { Put32(b, l.optional + 56, 0); },
       "SizeOfImage 0x0 is not between"},
      {"SizeOfImage too small for .reloc", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.optional + 56, SectionNamed(l.file, ".reloc")->rva); },
       "too small for section .reloc"},
      {"SizeOfHeaders short of the section table", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.optional + 60, l.sections); },
       "does not cover the section table"},
      {".data raw data past the end of the file", kDll,
       [](Bytes& b, const FileLayout& l) {
         // Byte 20 of a section header is the file offset of its raw data. Set to the file's size,
         // the data starts exactly at the end, so none of it is there.
         Put32(b, l.SectionHeader(".data") + 20, static_cast<std::uint32_t>(b.size()));
       },
       "section .data raw data"},
      {".data raw data wrapping around", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.SectionHeader(".data") + 20, 0xffffff00); },
       "section .data raw data"},
      {".data over .text", kDll,
       [](Bytes& b, const FileLayout& l) {
         // Byte 12 is the section's RVA. Only .data's header changes, and .text keeps RVA 0x1000,
         // so both claim the same addresses.
         Put32(b, l.SectionHeader(".data") + 12, SectionNamed(l.file, ".text")->rva);
       },
       "section .data at RVA 0x1000 overlaps"},
      {"a section over the headers", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.SectionHeader(".text") + 12, 0x200); }, "overlaps the headers"},
      {"entry point outside the image", kDll, [](Bytes& b, const FileLayout& l) { Put32(b, l.optional + 16, 0x7ffff); },
       "entry point RVA 0x7ffff outside the image"},
      // Data directories.
      {"export directory outside the image", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.DirectoryEntry(D::kExport), l.file.headers().size_of_image); },
       "export directory (RVA"},
      {"import directory wrapping around", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.DirectoryEntry(D::kImport) + 4, 0xfffff000); },
       "import directory (RVA"},
      {"TLS directory", kDll,
       [](Bytes& b, const FileLayout& l) {
         // The fixture's own entry is replaced, RVA and then size, to announce a directory that is
         // refused as unsupported, whatever bytes lie at 0x3000.
         Put32(b, l.DirectoryEntry(D::kTls), 0x3000);
         Put32(b, l.DirectoryEntry(D::kTls) + 4, 24);
       },
       "thread-local storage is not supported"},
      {"delay-load imports", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.DirectoryEntry(D::kDelayImport) + 4, 32); },
       "delay-load imports are not supported"},
      {"CLR header", kDll, [](Bytes& b, const FileLayout& l) { Put32(b, l.DirectoryEntry(D::kClrRuntime), 0x3000); },
       "managed images are not supported"},
      // Relocations: the first block is for page 0x1000 and has 6 entries.
      {"relocation block for a page past the image", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kBaseRelocation, 0), 0x10000000); },
       "is for page 0x10000000, past the image"},
      {"relocation block longer than its directory", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kBaseRelocation, 4), 0x1000); },
       "has a size of 0x1000"},
      {"relocation block of size 0", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kBaseRelocation, 4), 0); }, "has a size of 0x0"},
      {"relocation of type DIR64", kDll,
       [](Bytes& b, const FileLayout& l) { Put16(b, l.InDirectory(D::kBaseRelocation, 8), 0xa00c); },
       "relocation of type 10 at RVA 0x100c is not supported"},
      {"relocation of the image's last 2 bytes", kDll,
       [](Bytes& b, const FileLayout& l) {
         // The page is the image's last one, so the block passes the check of its page and the
         // fault is left to the entry: SizeOfImage 0x7000 gives page 0x6000.
         Put32(b, l.InDirectory(D::kBaseRelocation, 0), l.file.headers().size_of_image - 0x1000);
         // Type 3 (HIGHLOW) with offset 0xffe: 0x6000 + 0xffe is 0x6ffe, where only 2 of the 4
         // bytes are inside the image.
         Put16(b, l.InDirectory(D::kBaseRelocation, 8), 0x3ffe);
       },
       "HIGHLOW relocation at RVA 0x6ffe outside the image"},
      // Imports: the first descriptor is PEIMPA.DLL's.
      {"import name RVA outside the image", kDll,
       [](Bytes& b, const FileLayout& l) {
         // Takes two steps: the descriptor's first field is the RVA of its lookup table, and the
         // first thunk of that table is overwritten. The new value has its high bit clear, so it
         // is read as the RVA of a name and not as an import by ordinal.
         Put32(b, FileOffsetOf(l.file, ReadU32(&b[l.InDirectory(D::kImport, 0)])), 0x7ffffff0);
       },
       "import name RVA 0x7ffffff0 outside the image (import 0 of PEIMPA.DLL)"},
      {"import DLL name outside the image", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kImport, 12), 0x12345678); },
       "DLL name RVA 0x12345678 outside the image"},
      {"import address table outside the image", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kImport, 16), 0x7ffffffe); },
       "import thunk 0 of PEIMPA.DLL outside the image"},
      // Exports.
      {"export address table past the image", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kExport, 20), 0xffff); },
       "export address table (65535 entries at RVA"},
      {"export name table past the image", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kExport, 24), 0x10000); },
       "export name table (65536 entries at RVA"},
      {"export counts past 16 bits", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kExport, 20), 0x10001); }, "ordinals are 16 bits"},
      {"export ordinal base past 16 bits", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kExport, 16), 0xfffa); }, "ordinals are 16 bits"},
      {"export name of an ordinal past the table", kDll,
       [](Bytes& b, const FileLayout& l) {
         // The field at 36 is the RVA of the name ordinals, 16-bit indexes into the address table.
         // The first becomes 0x20, which the message prints as 32.
         Put16(b, FileOffsetOf(l.file, ReadU32(&b[l.InDirectory(D::kExport, 36)])), 0x20);
       },
       "refers to address table entry 32"},
      {"export of an RVA outside the image", kDll,
       [](Bytes& b, const FileLayout& l) {
         // The field at 28 is the RVA of the export address table. Its first entry belongs to the
         // ordinal base, which is why the message speaks of ordinal 1.
         Put32(b, FileOffsetOf(l.file, ReadU32(&b[l.InDirectory(D::kExport, 28)])), 0x00fffff0);
       },
       "export ordinal 1 has RVA 0xfffff0, outside the image"},
      {"export directory smaller than its header", kDll,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.DirectoryEntry(D::kExport) + 4, 16); },
       "smaller than its 40-byte header"},
      // Resources: the root table is at offset 0; its first entry (type CONFIG) points at the
      // name table at 0x38, whose one entry (SETTINGS) points at a language table at 0x50.
      {"resource type table pointing at itself", kExe,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kResource, 0x14), 0x80000000); },
       "resource directory table at offset 0x0 loops back to the table at offset 0x0"},
      {"resource name table pointing back at the root", kExe,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kResource, 0x4c), 0x80000000); },
       "resource directory table at offset 0x38 loops back to the table at offset 0x0"},
      {"resource table with more entries than the directory holds", kExe,
       [](Bytes& b, const FileLayout& l) { Put16(b, l.InDirectory(D::kResource, 14), 0x7fff); },
       "runs out of the resource directory"},
      {"resource subtable past the directory", kExe,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kResource, 0x14), 0x80000ff8); },
       "resource directory table at offset 0xff8 runs out of the resource directory"},
      {"resource name past the directory", kExe,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kResource, 0x10), 0x8000fff0); },
       "resource type name at offset 0xfff0 runs out"},
      {"resource data outside the image", kExe,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kResource, 0x1a0), 0xfffffff0); },
       "resource CONFIG/SETTINGS data (RVA 0xfffffff0"},
      {"resource language entry pointing at a table", kExe,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kResource, 0x64), 0x80000070); },
       "points at a table, not at data"},
      {"resource name entry pointing at data", kExe,
       [](Bytes& b, const FileLayout& l) { Put32(b, l.InDirectory(D::kResource, 0x4c), 0x1a0); },
       "points at data, not at a table"},
  };
  return cases;
}

TEST(PeCorrupt, EachDamageRefusedWithItsMessage) {
  for (const CorruptCase& c : Cases()) {
    // A missing fixture ends the whole test here, since none of its cases could be built; a wrong
    // refusal below only fails its own case.
    const auto valid = ParsedFixture(c.fixture);
    ASSERT_NE(valid, nullptr);
    // A fresh copy for each case, so that damage never adds up from one to the next.
    Bytes bytes(valid->bytes().begin(), valid->bytes().end());
    // The layout comes from the intact file and not from the copy, which may no longer parse at
    // all. The temporary lives until the call returns.
    c.damage(bytes, FileLayout(*valid));
    const auto parsed = PeFile::Parse(bytes);
    // An accepted file has no error to read, so the failure is recorded and the loop moves on to
    // the remaining cases.
    if (parsed) {
      ADD_FAILURE() << c.what << ": accepted";
      continue;
    }
    // Only a part of the message is compared, so wording around it may change, but the part must
    // be specific enough that another fault's message would not contain it.
    EXPECT_NE(parsed.error().message.find(c.message), std::string::npos) << c.what << ": " << parsed.error().message;
  }
}

// Parses `bytes`; when they are accepted, maps, binds and protects them and walks what they
// describe, as a loader would.
bool ParseAndUse(const Bytes& bytes, std::string& refusal) {
  // Returns whether Parse accepted the bytes, and fills `refusal` only when it did not. Anything
  // that goes wrong after that is a test failure, not a refusal: what has been accepted must also
  // be usable.
  auto parsed = PeFile::Parse(bytes);
  if (!parsed) {
    refusal = parsed.error().message;
    return false;
  }
  // The parsed file is moved out of the result, so `parsed` must not be used after this line. Map
  // takes it as a shared pointer.
  const auto file = std::make_shared<const PeFile>(std::move(parsed.value()));
  auto image = MappedImage::Map(file);
  if (!image) {
    // Only an image that cannot move may fail to map: its preferred base may be taken.
    EXPECT_TRUE(file->fixed_base()) << image.error().message;
    // Still counts as accepted. Whether the preferred base is free depends on the test process and
    // not on the bytes, and the callers count what the parser decides.
    return true;
  }
  // Every import gets the same made-up address, so binding does not depend on which names survived
  // the damage. Any failure here comes from the image itself.
  EXPECT_TRUE(image->BindImports([](std::string_view, const ImportEntry&) { return 0x1000u; }));
  // Each resource is looked up by the very IDs it was listed with, so everything the parser has
  // accepted must also be found.
  for (const Resource& r : file->resources().all()) EXPECT_TRUE(image->FindResource(r.type, r.name, r.language));
  // Only the lookup is exercised. Its result is dropped on purpose, so an export without an
  // address does not fail the test.
  for (std::string_view name : file->exports().names()) (void)image->ExportAddress(name);
  // Comes last because binding writes addresses into the image, and Protect takes write access
  // away from read-only pages.
  EXPECT_TRUE(image->Protect());
  return true;
}

TEST(PeCorrupt, EveryTruncationRefusedUntilTheSectionsAreWhole) {
  for (Fixture fixture : {Fixture::kDll, Fixture::kExe}) {
    const auto valid = ParsedFixture(fixture);
    ASSERT_NE(valid, nullptr);
    // The furthest end of any section's raw data is the shortest length at which the file must be
    // accepted. Sections need not lie in table order in the file, hence the maximum.
    std::size_t sections_end = 0;
    for (const Section& s : valid->sections())
      sections_end = std::max<std::size_t>(sections_end, s.file_offset + s.raw_size);
    // Tries every length from empty to one byte short of the whole file. If the sections ended at
    // 0xa00, a cut at 0x9ff would have to be refused and one at 0xa00 accepted.
    for (std::size_t size = 0; size < valid->bytes().size(); ++size) {
      // An exact copy rather than a view of the longer buffer, so a read past the cut also leaves
      // the vector and a memory checker can see it.
      const Bytes cut(valid->bytes().begin(), valid->bytes().begin() + size);
      // Serves only the failure message, and stays empty when the bytes were accepted.
      std::string refusal;
      // Past the sections' data lies only the symbol table, whose damage refuses nothing.
      EXPECT_EQ(ParseAndUse(cut, refusal), size >= sections_end) << "cut at " << size << ": " << refusal;
    }
  }
}

TEST(PeCorrupt, EveryByteOfTheHeadersAndTablesChangedNeverCrashes) {
  for (Fixture fixture : {Fixture::kDll, Fixture::kExe}) {
    const auto valid = ParsedFixture(fixture);
    ASSERT_NE(valid, nullptr);
    // The headers, and the directories' tables (.edata, .idata, .reloc, .rsrc).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {{0, valid->headers().size_of_headers}};
    // Picks the sections by leaving out the three that hold the program's own contents, so a
    // section a fixture gains under another name is swept as well.
    for (const Section& s : valid->sections()) {
      if (s.name != ".text" && s.name != ".data" && s.name != ".rdata") ranges.emplace_back(s.file_offset, s.file_size);
    }
    std::size_t accepted = 0, refused = 0;
    for (const auto& [start, length] : ranges) {
      // Offsets here are file offsets, so the sections' ranges come from file_offset and not from
      // their RVAs.
      for (std::uint32_t at = start; at < start + length; ++at) {
        // 0x00 clears a byte and 0xff fills it. 0x80 sets just the top bit, which in the last byte
        // of a resource field turns a number into a string, or data into a table.
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xff}, std::uint8_t{0x80}}) {
          // Each variant differs from the fixture in at most one byte. Where the byte already has
          // the value, the file is intact and must simply be accepted.
          Bytes bytes(valid->bytes().begin(), valid->bytes().end());
          bytes[at] = value;
          std::string refusal;
          // The conditional yields one of the two counters itself, not a copy, so the increment
          // lands on the one chosen.
          ++(ParseAndUse(bytes, refusal) ? accepted : refused);
        }
      }
    }
    // Neither outcome is fixed for a single byte, since many fields may change without harm.
    // Together the two checks show that the sweep reached both paths; with only refusals, mapping
    // and binding would never have run.
    EXPECT_GT(refused, 0u);
    EXPECT_GT(accepted, 0u);
  }
}

}  // namespace
}  // namespace kr::pe::testing
