// The registry's calls on keys: create, open, close, enumerate and delete.
#include "registry.h"
#include "registry_impl.h"
#include "kernel/locks.h"

namespace sim {

using registry_detail::KeyPtr;

namespace {

// Every handle value has been given out (values are never reused): the call fails as it would
// on a registry that cannot take one more open key.
constexpr LONG kNoHandleLeft = ERROR_GEN_FAILURE;

}  // namespace

// Works in three steps under one lock: PlanCreate works out which keys are missing, the handle
// table takes the leaf, and Attach links the new keys into the tree.
LONG Registry::CreateKeyEx(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR /*key_class*/, DWORD options,
                           REGSAM /*sam*/, LPSECURITY_ATTRIBUTES /*security*/, PHKEY result, LPDWORD disposition,
                           const void* caller) {
  if (result) *result = nullptr;
  if (const LONG fault = impl_->InjectedFault("create", caller)) return fault;
  // With the volatile bit masked out nothing may remain, so 0 and REG_OPTION_VOLATILE pass. A null
  // sub_key is refused here, while OpenKeyEx reads it as an empty path.
  if (!result || !sub_key || reserved != 0 || (options & ~DWORD{REG_OPTION_VOLATILE}) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::u16string path = registry_detail::CallerString(sub_key);
  registry_detail::KeyNames names;
  if (const LONG code = registry_detail::SplitKeyPath(path, names)) return code;

  HKEY handle = nullptr;
  bool created = false;
  {
    MutexLock lock(impl_->mutex);
    LONG code = ERROR_SUCCESS;
    const KeyPtr base = impl_->Resolve(key, code);
    if (!base) return code;
    registry_detail::CreatePlan plan;
    if ((code = registry_detail::PlanCreate(base, names, (options & REG_OPTION_VOLATILE) != 0, plan))) return code;
    // The handle comes before Attach, so that running out of handles returns with the tree still
    // unchanged.
    handle = impl_->handles.Add(plan.leaf);
    if (handle == nullptr) return kNoHandleLeft;
    try {
      registry_detail::Attach(plan);
    } catch (...) {
      // The caller never receives this handle, so leaving it in the table would keep it counted as
      // open with nobody able to close it.
      impl_->handles.Remove(handle);
      throw;
    }
    created = plan.created();
  }
  *result = handle;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG Registry::OpenKeyEx(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM /*sam*/, PHKEY result,
                         const void* caller) {
  if (result) *result = nullptr;
  if (const LONG fault = impl_->InjectedFault("open", caller)) return fault;
  if (!result || options != 0) return ERROR_INVALID_PARAMETER;
  const std::u16string path = registry_detail::CallerString(sub_key);
  registry_detail::KeyNames names;
  if (const LONG code = registry_detail::SplitKeyPath(path, names)) return code;

  HKEY handle = nullptr;
  {
    MutexLock lock(impl_->mutex);
    LONG code = ERROR_SUCCESS;
    const KeyPtr base = impl_->Resolve(key, code);
    if (!base) return code;
    const KeyPtr found = registry_detail::FindPath(base, names);
    if (!found) return ERROR_FILE_NOT_FOUND;
    // Each open adds its own table entry, even for a key that is already open, so each handle
    // needs its own CloseKey.
    handle = impl_->handles.Add(found);
    if (handle == nullptr) return kNoHandleLeft;
  }
  *result = handle;
  return ERROR_SUCCESS;
}

LONG Registry::CloseKey(HKEY key) {
  MutexLock lock(impl_->mutex);
  // The roots have no entry in the handle table, so closing one succeeds and changes nothing.
  // Resolve is not used here because it refuses deleted keys, whose handles must still be
  // closable.
  if (impl_->Root(key)) return ERROR_SUCCESS;
  return impl_->handles.Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG Registry::EnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved, LPWSTR key_class,
                         LPDWORD class_chars, PFILETIME last_write, const void* caller) {
  if (const LONG fault = impl_->InjectedFault("enum", caller)) return fault;
  if (!name || !name_chars || reserved || (key_class && !class_chars)) return ERROR_INVALID_PARAMETER;
  std::u16string found;
  {
    MutexLock lock(impl_->mutex);
    LONG code = ERROR_SUCCESS;
    const KeyPtr base = impl_->Resolve(key, code);
    if (!base) return code;
    // The index is a position in the list as it is now. With subkeys A, B and C, deleting A after
    // reading index 0 makes index 1 return C, so B is skipped.
    if (index >= base->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    found = base->subkeys[index]->name;
  }
  // Even an empty class needs room for its terminator. Checking this before CopyNameOut leaves the
  // name buffer and *name_chars untouched on failure.
  if (key_class && *class_chars == 0) return ERROR_MORE_DATA;
  if (const LONG code = registry_detail::CopyNameOut(found, name, name_chars)) return code;
  if (key_class) {
    key_class[0] = u'\0';
    *class_chars = 0;
  }
  if (last_write) *last_write = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG Registry::DeleteKey(HKEY key, LPCWSTR sub_key, const void* caller) {
  if (const LONG fault = impl_->InjectedFault("delete", caller)) return fault;
  const std::u16string path = registry_detail::CallerString(sub_key);
  registry_detail::KeyNames names;
  if (const LONG code = registry_detail::SplitKeyPath(path, names)) return code;
  // A null or empty sub_key, which would mean the key behind the handle itself, ends here: only
  // keys below it can be deleted.
  if (names.empty()) return ERROR_INVALID_PARAMETER;

  MutexLock lock(impl_->mutex);
  LONG code = ERROR_SUCCESS;
  const KeyPtr base = impl_->Resolve(key, code);
  if (!base) return code;
  return registry_detail::DeletePath(base, names) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

}  // namespace sim
