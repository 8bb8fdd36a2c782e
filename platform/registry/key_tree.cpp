#include "key_tree.h"

#include <algorithm>

namespace sim::registry_detail {
namespace {

// Folds only A to Z; other letters, accented ones included, must match exactly.
char16_t FoldCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Marks the whole subtree, because a KeyPtr held elsewhere, as in the handle table, keeps a key
// alive after it has left the tree.
void MarkDeleted(Key& key) {
  key.deleted = true;
  for (const KeyPtr& sub : key.subkeys) MarkDeleted(*sub);
}

// The subkey of `key` named `name`, as the pointer its parent holds, or null.
const KeyPtr* FindIn(const Key& key, std::u16string_view name) {
  for (const KeyPtr& sub : key.subkeys) {
    if (SameName(sub->name, name)) return &sub;
  }
  return nullptr;
}

// How far the keys along `names` below `base` exist: `depth` names lead to `deepest` (base for
// none), whose parent is `parent` (null for base). The pointers are the tree's own and stay valid
// until the tree changes.
struct Walked {
  const KeyPtr* deepest;
  const KeyPtr* parent;
  std::size_t depth;
};

Walked WalkPath(const KeyPtr& base, std::span<const std::u16string_view> names) {
  Walked walked{&base, nullptr, 0};
  for (std::u16string_view name : names) {
    const KeyPtr* next = FindIn(**walked.deepest, name);
    if (next == nullptr) break;
    walked.parent = walked.deepest;
    walked.deepest = next;
    ++walked.depth;
  }
  return walked;
}

}  // namespace

bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

LONG SplitKeyPath(std::u16string_view path, KeyNames& names, const char** why) {
  names.clear();
  if (path.empty()) return ERROR_SUCCESS;
  if (path.front() == u'\\') {
    if (why) *why = "the path starts with '\\'";
    return ERROR_BAD_PATHNAME;
  }
  if (path.back() == u'\\') path.remove_suffix(1);
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(path.find(u'\\', start), path.size());
    const std::u16string_view name = path.substr(start, end - start);
    if (name.empty()) {
      if (why) *why = "the path has an empty key name";
      return ERROR_BAD_PATHNAME;
    }
    if (name.size() > kMaxKeyNameChars) {
      if (why) *why = "a key name is longer than 255 characters";
      return ERROR_INVALID_PARAMETER;
    }
    names.push_back(name);
    if (end == path.size()) return ERROR_SUCCESS;
    start = end + 1;
  }
}

KeyPtr FindSubkey(const Key& key, std::u16string_view name) {
  const KeyPtr* found = FindIn(key, name);
  return found != nullptr ? *found : nullptr;
}

// Points into the key's vector, so adding or removing values can invalidate it.
RegistryValue* FindValue(Key& key, std::u16string_view name) {
  for (RegistryValue& value : key.values) {
    if (SameName(value.name, name)) return &value;
  }
  return nullptr;
}

void StoreValue(Key& key, RegistryValue value) {
  if (RegistryValue* existing = FindValue(key, value.name)) {
    // Only type and data are replaced; the value keeps its place and the spelling it was first
    // stored with.
    existing->type = value.type;
    existing->data = std::move(value.data);
  } else {
    key.values.push_back(std::move(value));
  }
}

KeyPtr FindPath(const KeyPtr& base, std::span<const std::u16string_view> names) {
  const Walked walked = WalkPath(base, names);
  return walked.depth == names.size() ? *walked.deepest : nullptr;
}

LONG CheckCreate(const KeyPtr& base, std::span<const std::u16string_view> names, bool is_volatile) {
  const Walked walked = WalkPath(base, names);
  if (walked.depth == names.size()) return ERROR_SUCCESS;
  return (*walked.deepest)->is_volatile && !is_volatile ? ERROR_CHILD_MUST_BE_VOLATILE : ERROR_SUCCESS;
}

LONG PlanCreate(const KeyPtr& base, std::span<const std::u16string_view> names, bool is_volatile, CreatePlan& plan) {
  const Walked walked = WalkPath(base, names);
  plan.parent = *walked.deepest;
  plan.top = nullptr;
  plan.leaf = plan.parent;
  if (walked.depth == names.size()) return ERROR_SUCCESS;
  if (plan.parent->is_volatile && !is_volatile) return ERROR_CHILD_MUST_BE_VOLATILE;
  Key* above = nullptr;
  for (std::u16string_view name : names.subspan(walked.depth)) {
    auto key = std::make_shared<Key>();
    key->name.assign(name);
    key->is_volatile = is_volatile;
    if (above) {
      above->subkeys.push_back(key);
    } else {
      plan.top = key;
    }
    above = key.get();
    plan.leaf = std::move(key);
  }
  return ERROR_SUCCESS;
}

void Attach(const CreatePlan& plan) {
  // The one step that changes the live tree. A null top means the key already existed.
  if (plan.top) plan.parent->subkeys.push_back(plan.top);
}

bool DeletePath(const KeyPtr& base, std::span<const std::u16string_view> names) {
  const Walked walked = WalkPath(base, names);
  if (names.empty() || walked.depth != names.size()) return false;
  const KeyPtr gone = *walked.deepest;  // a copy: the parent's entry is erased below
  std::erase((*walked.parent)->subkeys, gone);
  MarkDeleted(*gone);
  return true;
}

KeyPtr CloneTree(const Key& key, bool keep_volatile) {
  auto copy = std::make_shared<Key>();
  copy->name = key.name;
  copy->is_volatile = key.is_volatile;
  copy->values = key.values;
  for (const KeyPtr& sub : key.subkeys) {
    // Dropping a volatile subkey drops everything below it. The key passed in is copied even if it
    // is volatile.
    if (keep_volatile || !sub->is_volatile) copy->subkeys.push_back(CloneTree(*sub, keep_volatile));
  }
  return copy;
}

RegistryKeySnapshot SnapshotOf(const Key& key) {
  RegistryKeySnapshot snapshot{key.name, key.is_volatile, key.values, {}};
  snapshot.subkeys.reserve(key.subkeys.size());
  for (const KeyPtr& sub : key.subkeys) snapshot.subkeys.push_back(SnapshotOf(*sub));
  return snapshot;
}

}  // namespace sim::registry_detail
