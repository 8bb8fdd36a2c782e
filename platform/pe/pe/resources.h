// The resource tree (.rsrc) of a parsed image, flattened to its leaves: each resource is one
// (type, name, language) triple with its data. The tree is exactly three levels deep (type, name,
// language), as resource compilers write it and FindResource reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::pe {

// The predefined types this project uses (the values of the Win32 RT_ constants).
inline constexpr std::uint16_t kResourceIcon = 3;
inline constexpr std::uint16_t kResourceDialog = 5;
inline constexpr std::uint16_t kResourceString = 6;
inline constexpr std::uint16_t kResourceRcdata = 10;
inline constexpr std::uint16_t kResourceGroupIcon = 14;

// A resource type or name: an integer ID (MAKEINTRESOURCE) or a UTF-16 string.
class ResourceId {
 public:
  ResourceId(std::uint16_t number) : number_(number) {}
  ResourceId(std::u16string_view name) : name_(name), is_name_(true) {}
  ResourceId(const char16_t* name) : ResourceId(std::u16string_view(name)) {}

  bool is_name() const { return is_name_; }
  std::uint16_t number() const { return number_; }  // 0 for a name
  const std::u16string& name() const { return name_; }

  // Numbers equal, or names equal ignoring the case of ASCII and Latin-1 letters, as
  // FindResource compares names (it upper-cases them); a number never matches a name.
  bool Matches(const ResourceId& other) const;
  // "#5" for a number, the name for a name (characters past ASCII as \uXXXX).
  std::string ToString() const;

 private:
  std::u16string name_;
  std::uint16_t number_ = 0;
  bool is_name_ = false;
};

struct Resource {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;  // LANGID: 0x0409 is English (United States)
  std::uint32_t rva = 0;       // of the data in the image
  std::uint32_t size = 0;      // bytes of data
  std::uint32_t code_page = 0;
};

class ResourceTable {
 public:
  ResourceTable() = default;
  explicit ResourceTable(std::vector<Resource> resources) : resources_(std::move(resources)) {}

  // Every resource, in the tree's order (types, then names, then languages, each as the
  // directory lists them: string names first, then IDs ascending).
  std::span<const Resource> all() const { return resources_; }

  // The resource of this type and name in `language`, or with no language given the first of
  // that type and name in the tree's order; nullptr when there is none. Languages match exactly
  // (there is no fallback from a sublanguage to its primary language or to neutral).
  const Resource* Find(const ResourceId& type, const ResourceId& name,
                       std::optional<std::uint16_t> language = std::nullopt) const;

 private:
  std::vector<Resource> resources_;
};

}  // namespace kr::pe
