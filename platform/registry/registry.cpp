// The registry's lifecycle, its fault hook, batches of edits and snapshots. The calls on keys and
// values are in registry_keys.cpp and registry_values.cpp.
#include "registry.h"

#include <algorithm>
#include <cstring>

#include "registry_impl.h"
#include "kernel/locks.h"

namespace sim {

using registry_detail::KeyPtr;

namespace {

KeyPtr NewRoot(std::u16string_view name) {
  auto root = std::make_shared<registry_detail::Key>();
  root->name.assign(name);
  return root;
}

}  // namespace

Registry::Impl::Impl() : local_machine(NewRoot(u"HKEY_LOCAL_MACHINE")), current_user(NewRoot(u"HKEY_CURRENT_USER")) {}

LONG Registry::Impl::InjectedFault(std::string_view operation, const void* caller) const {
  std::shared_ptr<const FaultHook> hook;
  {
    MutexLock lock(mutex);
    hook = fault_hook;
  }
  return hook ? (*hook)(RegistryOperation{operation, caller}) : ERROR_SUCCESS;
}

// The two roots are fixed handle values that are matched here, not looked up in the handle table.
// Takes no lock itself.
KeyPtr Registry::Impl::Root(HKEY key) const {
  if (key == HKEY_LOCAL_MACHINE) return local_machine;
  if (key == HKEY_CURRENT_USER) return current_user;
  return nullptr;
}

// Returns the key only when it is usable; otherwise null, with `code` telling an unknown handle
// from one whose key has been deleted. Snapshot calls it with the mutex held.
KeyPtr Registry::Impl::Resolve(HKEY key, LONG& code) const {
  KeyPtr found = Root(key);
  if (!found) found = handles.Find(key);
  code = !found ? ERROR_INVALID_HANDLE : found->deleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
  return code == ERROR_SUCCESS ? found : nullptr;
}

Registry::Registry() : impl_(std::make_unique<Impl>()) {}
Registry::Registry(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Registry::~Registry() = default;
Registry::Registry(Registry&&) noexcept = default;
Registry& Registry::operator=(Registry&&) noexcept = default;

Registry Registry::CloneWithoutVolatile() const {
  auto copy = std::make_unique<Impl>();
  MutexLock lock(impl_->mutex);
  MutexLock copy_lock(copy->mutex);  // nobody else has the copy yet: for the analysis
  copy->local_machine = registry_detail::CloneTree(*impl_->local_machine, false);
  copy->current_user = registry_detail::CloneTree(*impl_->current_user, false);
  return Registry(std::move(copy));
}

void Registry::SetFaultHook(FaultHook hook) {
  auto shared = hook ? std::make_shared<const FaultHook>(std::move(hook)) : nullptr;
  MutexLock lock(impl_->mutex);
  impl_->fault_hook = std::move(shared);
}

std::size_t Registry::OpenHandleCount() const {
  MutexLock lock(impl_->mutex);
  return impl_->handles.size();
}

std::optional<RegistryKeySnapshot> Registry::Snapshot(HKEY key, std::u16string_view path) const {
  registry_detail::KeyNames names;
  if (registry_detail::SplitKeyPath(path, names) != ERROR_SUCCESS) return std::nullopt;
  MutexLock lock(impl_->mutex);
  LONG code = ERROR_SUCCESS;
  const KeyPtr base = impl_->Resolve(key, code);
  if (!base) return std::nullopt;
  const KeyPtr found = registry_detail::FindPath(base, names);
  if (!found) return std::nullopt;
  return registry_detail::SnapshotOf(*found);
}

namespace {

// The pair of trees a batch works on: Apply passes clones first, then the live roots.
struct Roots {
  KeyPtr local_machine;
  KeyPtr current_user;
};

LONG ApplyEdit(const Roots& roots, const RegistryEdit& edit) {
  using Kind = RegistryEdit::Kind;
  const KeyPtr root = edit.root == HKEY_LOCAL_MACHINE   ? roots.local_machine
                      : edit.root == HKEY_CURRENT_USER ? roots.current_user
                                                       : nullptr;
  if (!root) return ERROR_INVALID_HANDLE;
  registry_detail::KeyNames names;
  if (const LONG code = registry_detail::SplitKeyPath(edit.path, names)) return code;
  if (edit.kind == Kind::kCreateKey || edit.kind == Kind::kSetValue) {
    registry_detail::CreatePlan plan;
    if (const LONG code = registry_detail::PlanCreate(root, names, false, plan)) return code;
    registry_detail::Attach(plan);
    if (edit.kind == Kind::kSetValue) registry_detail::StoreValue(*plan.leaf, edit.value);
    return ERROR_SUCCESS;
  }
  if (edit.kind == Kind::kDeleteKey) {
    if (names.empty()) return ERROR_ACCESS_DENIED;  // a root cannot go
    registry_detail::DeletePath(root, names);       // a missing key is no error
    return ERROR_SUCCESS;
  }
  if (const KeyPtr key = registry_detail::FindPath(root, names)) {
    std::erase_if(key->values, [&](const RegistryValue& v) { return registry_detail::SameName(v.name, edit.value.name); });
  }
  return ERROR_SUCCESS;
}

// Stops at the first failure and reports its index, leaving the earlier edits in place; Apply
// therefore tries the batch on clones first.
RegistryApplyResult ApplyAll(const Roots& roots, std::span<const RegistryEdit> edits) {
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (const LONG code = ApplyEdit(roots, edits[i])) return {code, i};
  }
  return {};
}

// Whether the batch cannot fail on `roots` as they are, so that it needs no trial run: each edit
// alone would succeed now, and no key is created or written after a key was deleted. Without
// deletions before it, an edit that succeeds alone also succeeds after the batch's earlier edits:
// they only add non-volatile keys, set and remove values, and a creation fails only below an
// existing volatile key. A deletion of a key below a root never fails (a missing key is no
// error), but it can leave a later creation below a volatile key.
bool CannotFail(const Roots& roots, std::span<const RegistryEdit> edits) {
  using Kind = RegistryEdit::Kind;
  registry_detail::KeyNames names;
  bool deleted = false;
  for (const RegistryEdit& edit : edits) {
    const KeyPtr root = edit.root == HKEY_LOCAL_MACHINE   ? roots.local_machine
                        : edit.root == HKEY_CURRENT_USER ? roots.current_user
                                                         : nullptr;
    if (!root) return false;
    names.clear();
    if (registry_detail::SplitKeyPath(edit.path, names) != ERROR_SUCCESS) return false;
    if (edit.kind == Kind::kDeleteKey) {
      if (names.empty()) return false;  // a root cannot go
      deleted = true;
      continue;
    }
    if (deleted && (edit.kind == Kind::kCreateKey || edit.kind == Kind::kSetValue)) return false;
    if ((edit.kind == Kind::kCreateKey || edit.kind == Kind::kSetValue) &&
        registry_detail::CheckCreate(root, names, false) != ERROR_SUCCESS) {
      return false;
    }
  }
  return true;
}

}  // namespace

RegistryApplyResult Registry::Apply(std::span<const RegistryEdit> edits) {
  MutexLock lock(impl_->mutex);
  const Roots live{impl_->local_machine, impl_->current_user};
  if (CannotFail(live, edits)) return ApplyAll(live, edits);
  const Roots trial{registry_detail::CloneTree(*impl_->local_machine, true),
                    registry_detail::CloneTree(*impl_->current_user, true)};
  if (const RegistryApplyResult result = ApplyAll(trial, edits); result.code != ERROR_SUCCESS) return result;
  return ApplyAll(Roots{impl_->local_machine, impl_->current_user}, edits);
}

namespace registry_detail {

std::u16string CallerString(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// On entry `*chars` is the buffer size including room for the terminator; on success it becomes
// the length without it. "Foo" needs 4 and reports 3; with 3 the call fails and writes nothing.
LONG CopyNameOut(std::u16string_view name, LPWSTR out, LPDWORD chars) {
  if (*chars <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = u'\0';
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

LONG CopyValueOut(const RegistryValue& value, LPDWORD type, LPBYTE data, LPDWORD data_size) {
  if (type) *type = value.type;
  // Without a size pointer only the type is reported, and no data is copied.
  if (!data_size) return ERROR_SUCCESS;
  const auto needed = static_cast<DWORD>(value.data.size());
  const bool fits = *data_size >= needed;
  // A value with no bytes skips the copy, as its vector may have a null data pointer.
  if (data && fits && needed != 0) std::memcpy(data, value.data.data(), needed);
  *data_size = needed;
  // The needed size is reported in either case. For an 8-byte value and a 4-byte buffer nothing is
  // copied, the size becomes 8 and the result is ERROR_MORE_DATA; with null `data` the same size
  // comes back as success.
  return data && !fits ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

}  // namespace registry_detail
}  // namespace sim
