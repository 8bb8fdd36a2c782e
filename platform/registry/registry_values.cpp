// The registry's calls on values: query, set, enumerate and delete.
#include <algorithm>
#include <optional>

#include "registry.h"
#include "registry_impl.h"
#include "kernel/locks.h"

namespace sim {

using registry_detail::KeyPtr;

LONG Registry::QueryValueEx(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                            LPDWORD data_size, const void* caller) {
  if (const LONG fault = impl_->InjectedFault("query", caller)) return fault;
  if (reserved || (data && !data_size)) return ERROR_INVALID_PARAMETER;
  const std::u16string name = registry_detail::CallerString(value_name);
  std::optional<RegistryValue> found;
  {
    MutexLock lock(impl_->mutex);
    LONG code = ERROR_SUCCESS;
    const KeyPtr base = impl_->Resolve(key, code);
    if (!base) return code;
    // Copied while the lock is held, because the pointer leads into the tree and another thread
    // may change or delete the value once the lock is released.
    if (const RegistryValue* value = registry_detail::FindValue(*base, name)) found = *value;
  }
  if (!found) return ERROR_FILE_NOT_FOUND;
  // For a 10-byte value, null data with a data_size pointer succeeds and reports 10; a 4-byte
  // buffer gives ERROR_MORE_DATA and also reports 10.
  return registry_detail::CopyValueOut(*found, type, data, data_size);
}

LONG Registry::SetValueEx(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data,
                          DWORD data_size, const void* caller) {
  if (const LONG fault = impl_->InjectedFault("set", caller)) return fault;
  // Null data with size 0 is allowed and stores a value with no bytes, except for REG_DWORD, which
  // the next check refuses.
  if (reserved != 0 || (!data && data_size != 0)) return ERROR_INVALID_PARAMETER;
  // CE checks the size of a number; a pointer's size here is a classic bug on a 64-bit host.
  if (type == REG_DWORD && data_size != sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
  RegistryValue value{registry_detail::CallerString(value_name), type,
                      data ? std::vector<BYTE>(data, data + data_size) : std::vector<BYTE>()};

  MutexLock lock(impl_->mutex);
  LONG code = ERROR_SUCCESS;
  const KeyPtr base = impl_->Resolve(key, code);
  if (!base) return code;
  registry_detail::StoreValue(*base, std::move(value));
  return ERROR_SUCCESS;
}

LONG Registry::EnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved, LPDWORD type,
                         LPBYTE data, LPDWORD data_size, const void* caller) {
  if (const LONG fault = impl_->InjectedFault("enum", caller)) return fault;
  if (!name || !name_chars || reserved || (data && !data_size)) return ERROR_INVALID_PARAMETER;
  RegistryValue found;
  {
    MutexLock lock(impl_->mutex);
    LONG code = ERROR_SUCCESS;
    const KeyPtr base = impl_->Resolve(key, code);
    if (!base) return code;
    if (index >= base->values.size()) return ERROR_NO_MORE_ITEMS;
    found = base->values[index];
  }
  // A name buffer that is too small returns before type, data or size is touched. When only the
  // data buffer is too small, *name_chars has already been overwritten: after "Dll" it holds 3,
  // and a retry needs at least 4, so the caller must set it again.
  if (const LONG code = registry_detail::CopyNameOut(found.name, name, name_chars)) return code;
  return registry_detail::CopyValueOut(found, type, data, data_size);
}

LONG Registry::DeleteValue(HKEY key, LPCWSTR value_name, const void* caller) {
  if (const LONG fault = impl_->InjectedFault("delete", caller)) return fault;
  const std::u16string name = registry_detail::CallerString(value_name);
  MutexLock lock(impl_->mutex);
  LONG code = ERROR_SUCCESS;
  const KeyPtr base = impl_->Resolve(key, code);
  if (!base) return code;
  // A null value_name reads as empty and so deletes the default value. The number of erased
  // entries tells a deleted value from a missing one.
  const auto erased =
      std::erase_if(base->values, [&](const RegistryValue& v) { return registry_detail::SameName(v.name, name); });
  return erased ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

}  // namespace sim
