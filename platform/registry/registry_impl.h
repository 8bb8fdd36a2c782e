// The state behind a Registry, shared by the files that implement its calls.
//
// Caller memory (names, data buffers, out-parameters) is read before the lock is taken and written
// after it is released: a bad caller pointer then faults outside the lock and cannot leave the
// registry locked for every other thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "handle_table.h"
#include "key_tree.h"
#include "registry.h"
#include "kernel/locks.h"

namespace sim {

struct Registry::Impl {
  mutable Mutex mutex;
  registry_detail::KeyPtr local_machine KR_GUARDED_BY(mutex);            // with the whole tree
  registry_detail::KeyPtr current_user KR_GUARDED_BY(mutex);             // with the whole tree
  registry_detail::HandleTable handles KR_GUARDED_BY(mutex);
  std::shared_ptr<const FaultHook> fault_hook KR_GUARDED_BY(mutex);

  Impl();
  // The hook's answer for one call; ERROR_SUCCESS lets it through. Takes the lock briefly.
  LONG InjectedFault(std::string_view operation, const void* caller) const;
  // The root a predefined handle names, or null.
  registry_detail::KeyPtr Root(HKEY key) const KR_REQUIRES(mutex);
  // The live key a root or an open handle names; `code` tells why there is none. Needs the lock.
  registry_detail::KeyPtr Resolve(HKEY key, LONG& code) const KR_REQUIRES(mutex);
};

namespace registry_detail {

// A caller's string; null reads as empty.
std::u16string CallerString(LPCWSTR text);

// Copies a name into a caller's buffer of *chars characters (terminator included); on success
// *chars becomes the name's length without the terminator. Too small: ERROR_MORE_DATA, nothing
// written.
LONG CopyNameOut(std::u16string_view name, LPWSTR out, LPDWORD chars);

// Hands a value to a caller the way RegQueryValueExW does: the type when asked, the size when
// asked, the data when there is room; too small a buffer gives ERROR_MORE_DATA with the size needed.
LONG CopyValueOut(const RegistryValue& value, LPDWORD type, LPBYTE data, LPDWORD data_size);

}  // namespace registry_detail
}  // namespace sim
