// The registry's tree of keys: nodes, name comparison and path walking. Not locked: the Registry
// that owns a tree serialises every access to it.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "registry.h"

namespace sim::registry_detail {

inline constexpr std::size_t kMaxKeyNameChars = 255;

struct Key {
  std::u16string name;
  bool is_volatile = false;
  bool deleted = false;  // removed from the tree; handles on it answer ERROR_KEY_DELETED
  std::vector<std::shared_ptr<Key>> subkeys;  // in creation order
  std::vector<RegistryValue> values;          // in creation order
};

using KeyPtr = std::shared_ptr<Key>;

// ASCII case folding: the registry's notion of the same name.
bool SameName(std::u16string_view a, std::u16string_view b);

// The key names of a path, in order. A path of up to kInline names (nearly every path) is kept
// without allocating, since every registry call and every edit splits one.
class KeyNames {
 public:
  static constexpr std::size_t kInline = 16;
  void clear() {
    size_ = 0;
    more_.clear();
  }
  void push_back(std::u16string_view name) {
    if (size_ < kInline) {
      inline_[size_++] = name;
      return;
    }
    if (more_.empty()) more_.assign(inline_.begin(), inline_.end());
    more_.push_back(name);
    ++size_;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::u16string_view> span() const {
    return more_.empty() ? std::span<const std::u16string_view>(inline_.data(), size_)
                         : std::span<const std::u16string_view>(more_);
  }
  operator std::span<const std::u16string_view>() const { return span(); }

 private:
  std::array<std::u16string_view, kInline> inline_;
  std::size_t size_ = 0;
  std::vector<std::u16string_view> more_;  // every name, once there are more than kInline
};

// Splits a subkey path into its key names under the path rules (see registry.h). On failure
// returns the Win32 code and, when `why` is given, a short reason.
LONG SplitKeyPath(std::u16string_view path, KeyNames& names, const char** why = nullptr);

KeyPtr FindSubkey(const Key& key, std::u16string_view name);
RegistryValue* FindValue(Key& key, std::u16string_view name);
// Sets a value; one set again keeps the case of its name and its place in the enumeration.
void StoreValue(Key& key, RegistryValue value);

// The key `names` leads to below `base` (base itself for no names), or null.
KeyPtr FindPath(const KeyPtr& base, std::span<const std::u16string_view> names);

// What creating `names` below a base key takes: the deepest existing key, and the chain of new
// keys to hang below it (none when the whole path exists). Planning changes nothing, so a caller
// can prepare everything that may fail before it calls Attach.
struct CreatePlan {
  KeyPtr parent;  // the deepest existing key of the path
  KeyPtr top;     // the first new key, null when the path exists
  KeyPtr leaf;    // the key the path names
  bool created() const { return top != nullptr; }
};
LONG PlanCreate(const KeyPtr& base, std::span<const std::u16string_view> names, bool is_volatile, CreatePlan& plan);
// What PlanCreate would return, without planning.
LONG CheckCreate(const KeyPtr& base, std::span<const std::u16string_view> names, bool is_volatile);
// Hangs the plan's new keys into the tree; throws only std::bad_alloc, leaving the tree as it was.
void Attach(const CreatePlan& plan);

// Removes the key `names` leads to (at least one name) from its parent and marks it and
// everything below it deleted. False when there is no such key.
bool DeletePath(const KeyPtr& base, std::span<const std::u16string_view> names);

// A deep copy; with keep_volatile false, volatile keys (and so everything below them) are left out.
KeyPtr CloneTree(const Key& key, bool keep_volatile);

RegistryKeySnapshot SnapshotOf(const Key& key);

}  // namespace sim::registry_detail
