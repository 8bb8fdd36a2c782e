// The resource tree: three levels of directory tables (type, name, language) whose entries point
// at the next level, and at the last level at data entries. Offsets in the tree are relative to
// the resource directory and must stay inside it; data entries hold RVAs of the data.
#include <vector>

#include "bytes.h"
#include "format.h"
#include "parsers.h"

namespace kr::pe {
namespace {

using namespace format;

// Tables may share subtrees, so a small directory can describe a huge tree: both limits bound
// the work of reading one.
constexpr std::size_t kMaxResources = 0x10000;
// A shared table counts again each time it is reached. The limit on resources alone would not do,
// because tables that end in empty subtables cost work without yielding a resource.
constexpr std::size_t kMaxEntriesVisited = 0x40000;
// Levels run from 0 to 2 and index kLevelNames; ReadTable recurses only below the last level, so
// it is at most three calls deep.
constexpr int kLevels = 3;
constexpr const char* kLevelNames[kLevels] = {"type", "name", "language"};

// Walks the tree depth first and collects one Resource per language entry. It keeps references to
// the view and the directory, so both must outlive it.
class TreeReader {
 public:
  TreeReader(const ImageView& image, const DataDirectory& directory) : image_(image), directory_(directory) {}

  Result<void> ReadTable(std::uint32_t offset, int level, std::vector<std::uint32_t>& path, Resource& resource);
  // Moves the list out, so it is meant to be called once, after ReadTable has succeeded.
  std::vector<Resource> take() { return std::move(resources_); }

 private:
  // Takes 64-bit values so that a count times an entry size reaches the check without being cut to
  // 32 bits.
  bool Inside(std::uint64_t offset, std::uint64_t length) const { return InRange(offset, length, directory_.size); }
  // U32 and U16 dereference without a test. Callers must first have shown with Inside that the
  // bytes belong to the directory, and the directory itself must lie inside the image.
  std::uint32_t U32(std::uint32_t offset) const { return *image_.U32(directory_.rva + offset); }
  std::uint16_t U16(std::uint32_t offset) const { return *image_.U16(directory_.rva + offset); }
  Result<ResourceId> ReadId(std::uint32_t field, int level) const;
  Result<void> ReadData(std::uint32_t offset, const Resource& resource);

  const ImageView& image_;
  const DataDirectory& directory_;
  std::vector<Resource> resources_;
  std::size_t entries_visited_ = 0;
};

// The high bit tells the two kinds of ID apart: 0x0000000a is the number 10, while 0x8000fff0 is a
// string at offset 0xfff0 of the directory.
Result<ResourceId> TreeReader::ReadId(std::uint32_t field, int level) const {
  if ((field & kResourceHighBit) == 0) {
    if (field > 0xffff)
      return Error{std::string("resource ") + kLevelNames[level] + " ID " + Hex(field) + " is wider than 16 bits"};
    return ResourceId(static_cast<std::uint16_t>(field));
  }
  const std::uint32_t offset = field & ~kResourceHighBit;
  // The order matters: the 2-byte length must be inside before U16 may read it for the second
  // test. It counts UTF-16 units, so a name of 6 characters takes 2 + 12 bytes.
  if (!Inside(offset, 2) || !Inside(offset + 2, std::uint64_t{U16(offset)} * 2)) {
    return Error{std::string("resource ") + kLevelNames[level] + " name at offset " + Hex(offset) +
                 " runs out of the resource directory (" + Hex(directory_.size) + " bytes)"};
  }
  // The string is counted, not terminated, so exactly this many units are copied.
  std::u16string name(U16(offset), u'\0');
  for (std::size_t i = 0; i < name.size(); ++i)
    name[i] = static_cast<char16_t>(U16(offset + 2 + static_cast<std::uint32_t>(i) * 2));
  return ResourceId(std::u16string_view(name));
}

Result<void> TreeReader::ReadData(std::uint32_t offset, const Resource& resource) {
  if (!Inside(offset, kResourceDataEntrySize)) {
    return Error{"resource data entry at offset " + Hex(offset) + " runs out of the resource directory (" +
                 Hex(directory_.size) + " bytes)"};
  }
  // A copy, because the caller goes on using `resource` for the next entries of its table.
  Resource leaf = resource;
  leaf.rva = U32(offset);
  leaf.size = U32(offset + 4);
  leaf.code_page = U32(offset + 8);
  // Unlike the offsets in the tree, this is an RVA, so the data may lie outside the directory and
  // is checked against the whole image.
  if (!image_.Contains(leaf.rva, leaf.size)) {
    return Error{"resource " + leaf.type.ToString() + "/" + leaf.name.ToString() + " data (RVA " + Hex(leaf.rva) +
                 ", " + Hex(leaf.size) + " bytes) outside the image"};
  }
  // Tested before the push, so exactly 65536 resources are still accepted.
  if (resources_.size() == kMaxResources) return Error{"more than 65536 resources"};
  resources_.push_back(std::move(leaf));
  return {};
}

// Reads the table at `offset` of tree level `level` (0: types), with `path` the offsets of the
// tables above it and `resource` the type and name chosen so far.
Result<void> TreeReader::ReadTable(std::uint32_t offset, int level, std::vector<std::uint32_t>& path,
                                   Resource& resource) {
  if (!Inside(offset, kResourceTableHeaderSize)) {
    return Error{"resource directory table at offset " + Hex(offset) + " runs out of the resource directory (" +
                 Hex(directory_.size) + " bytes)"};
  }
  // Entries with names and entries with numbers form one array, so the counts are added. Which
  // kind an entry is comes from its own high bit in ReadId, not from its position.
  const std::uint32_t count = std::uint32_t{U16(offset + kResourceNamedCount)} + U16(offset + kResourceIdCount);
  const std::uint32_t entries = offset + kResourceTableHeaderSize;
  if (!Inside(entries, std::uint64_t{count} * kResourceEntrySize)) {
    return Error{"resource directory table at offset " + Hex(offset) + " (" + Decimal(count) +
                 " entries) runs out of the resource directory (" + Hex(directory_.size) + " bytes)"};
  }
  // Counted before the loop, so a table that breaks the limit is refused before its entries are
  // read.
  entries_visited_ += count;
  if (entries_visited_ > kMaxEntriesVisited) return Error{"the resource tree has more than 262144 entries"};
  // The table's own offset goes on the path too, so an entry that points back at its own table is
  // caught as a loop.
  path.push_back(offset);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = entries + i * kResourceEntrySize;
    auto id = ReadId(U32(entry), level);
    if (!id) return std::move(id).error();
    const std::uint32_t target = U32(entry + 4);
    const bool is_table = (target & kResourceHighBit) != 0;
    const std::uint32_t target_offset = target & ~kResourceHighBit;
    // The ID is moved away only on the first two levels; on the last one it is still read below.
    if (level == 0) resource.type = std::move(id.value());
    if (level == 1) resource.name = std::move(id.value());
    // Language entries are the leaves: they must point at data and carry a number. Every other
    // level must point at a table.
    if (level == kLevels - 1) {
      if (is_table) return Error{"resource language entry at offset " + Hex(entry) + " points at a table, not at data"};
      if (id->is_name()) return Error{"resource language entry at offset " + Hex(entry) + " is a string, not a LANGID"};
      resource.language = id->number();
      if (auto done = ReadData(target_offset, resource); !done) return done;
      continue;
    }
    if (!is_table) {
      return Error{std::string("resource ") + kLevelNames[level] + " entry at offset " + Hex(entry) +
                   " points at data, not at a table of the next level"};
    }
    // Only the tables above are compared, not all those seen, so two entries may share a subtable,
    // while a table that leads back to itself is refused.
    for (std::uint32_t above : path) {
      if (above == target_offset) {
        return Error{"resource directory table at offset " + Hex(offset) + " loops back to the table at offset " +
                     Hex(target_offset)};
      }
    }
    // An error leaves the path unpopped, which does no harm because ParseResources then gives up
    // the whole reader.
    if (auto done = ReadTable(target_offset, level + 1, path, resource); !done) return done;
  }
  // Siblings of this table must see only their own ancestors; a leftover offset would turn a
  // shared table into a false loop.
  path.pop_back();
  return {};
}

// Folds one unit to one unit, so 0x61 becomes 0x41 and 0xe9 becomes 0xc9. 0xf7 is the division
// sign, not a letter, and 0xff has its capital outside Latin-1; both stay.
char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xe0 && c <= 0xfe && c != 0xf7) return static_cast<char16_t>(c - 0x20);  // Latin-1 letters
  return c;
}

}  // namespace

Result<ResourceTable> ParseResources(const ImageView& image, const DataDirectory& directory) {
  // An image without resources is valid and gives an empty table.
  if (directory.size == 0) return ResourceTable();
  TreeReader reader(image, directory);
  std::vector<std::uint32_t> path;
  // The zero IDs are placeholders: levels 0 and 1 overwrite them before ReadData copies the
  // resource.
  Resource resource{ResourceId(std::uint16_t{0}), ResourceId(std::uint16_t{0})};
  if (auto done = reader.ReadTable(0, 0, path, resource); !done) return std::move(done).error();
  return ResourceTable(reader.take());
}

// A number never matches a string, even when both print alike. Comparing lengths first is sound
// because FoldCase never changes the number of units.
bool ResourceId::Matches(const ResourceId& other) const {
  if (is_name_ != other.is_name_) return false;
  if (!is_name_) return number_ == other.number_;
  if (name_.size() != other.name_.size()) return false;
  for (std::size_t i = 0; i < name_.size(); ++i) {
    if (FoldCase(name_[i]) != FoldCase(other.name_[i])) return false;
  }
  return true;
}

std::string ResourceId::ToString() const {
  if (!is_name_) return "#" + Decimal(number_);
  std::string text;
  for (char16_t c : name_) {
    if (c >= 0x20 && c < 0x7f) {
      text += static_cast<char>(c);
    } else {
      static constexpr char kDigits[] = "0123456789abcdef";
      text += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(c >> shift) & 0xf];
    }
  }
  return text;
}

const Resource* ResourceTable::Find(const ResourceId& type, const ResourceId& name,
                                    std::optional<std::uint16_t> language) const {
  // The first match in tree order wins; without a language that is the first one listed under the
  // name. The pointer refers into this table and lives no longer than it does.
  for (const Resource& resource : resources_) {
    if (resource.type.Matches(type) && resource.name.Matches(name) && (!language || resource.language == *language)) {
      return &resource;
    }
  }
  return nullptr;
}

}  // namespace kr::pe
