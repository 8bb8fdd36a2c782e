// The machine's registry: two roots (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER), keys with typed
// values, and the handles that programs hold on keys.
//
// Fault model. The machine installs a fault hook. Every call of create, open, query, set, enum
// and delete (RegDeleteKeyW and RegDeleteValueW both count as "delete") first asks the hook,
// giving the operation's name and the address of the code that called the API function; a non-zero
// answer is returned as the call's result and nothing is changed or written to the caller's
// out-parameters beyond clearing *phkResult. The hook decides which calls fail (the Nth of a kind,
// every one from a call site, ...). RegCloseKey never fails on purpose, so a program can always
// release what it holds. The hook runs outside the registry's lock, so it may be called from
// several threads at once and may itself use the registry.
//
// Behaviour, as on CE 6.0 where Win32 leaves a choice:
// - Names of keys and values compare with ASCII case folding and keep the case they were created
//   with. A key name has 1 to 255 characters.
// - Subkeys and values enumerate in the order they were created; a value set again keeps its
//   place. A restarted machine (CloneWithoutVolatile) and a loaded .reg file keep that order.
// - Paths separate key names with '\'. One trailing '\' is ignored; a leading '\' or an empty name
//   between two '\' gives ERROR_BAD_PATHNAME. An empty (or, for open, null) path names the key
//   itself, so opening it gives a new handle to the same key.
// - RegDeleteKeyW deletes the key with all its subkeys. Every handle still open on one of them
//   then answers ERROR_KEY_DELETED, until it is closed.
// - A non-volatile key cannot be created under a volatile one (ERROR_CHILD_MUST_BE_VOLATILE);
//   opening an existing key never changes its volatility.
// - Access masks are accepted and not enforced (CE has no key security). Reserved arguments must
//   be 0 (or null) and options must be REG_OPTION_NON_VOLATILE or REG_OPTION_VOLATILE, otherwise
//   ERROR_INVALID_PARAMETER. REG_DWORD data must be 4 bytes. Key classes are not kept: enumeration
//   reports an empty class and a zero last-write time.
// - Handles are 32-bit values from 0x40000004 upwards in steps of 4, never reused while the
//   registry lives (up to 2^28 opens), so they never collide with the predefined roots.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "windows.h"

namespace sim {

struct RegistryValue {
  std::u16string name;  // empty for the key's default value
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool operator==(const RegistryValue&) const = default;
};

// A copy of a key and everything below it, in enumeration order.
struct RegistryKeySnapshot {
  std::u16string name;
  bool is_volatile = false;
  std::vector<RegistryValue> values;
  std::vector<RegistryKeySnapshot> subkeys;
  bool operator==(const RegistryKeySnapshot&) const = default;
};

// One change of a batch (Registry::Apply). Keys it creates are non-volatile.
struct RegistryEdit {
  enum class Kind {
    kCreateKey,    // creates `path` and its missing parents
    kDeleteKey,    // deletes `path` with its subkeys; a missing key is no error
    kSetValue,     // sets `value` in `path`, creating the key when missing
    kDeleteValue,  // deletes the value named value.name; a missing one is no error
  };
  Kind kind = Kind::kCreateKey;
  HKEY root = HKEY_LOCAL_MACHINE;
  std::u16string path;  // below the root, with the path rules of the API
  RegistryValue value;
};

struct RegistryApplyResult {
  LONG code = ERROR_SUCCESS;
  std::size_t failed_edit = 0;  // index of the edit that failed, when code is not ERROR_SUCCESS
};

// What the fault hook is asked about.
struct RegistryOperation {
  std::string_view name;         // "create", "open", "query", "set", "enum" or "delete"
  const void* caller = nullptr;  // return address into the API's caller; null for direct calls
};

class Registry {
 public:
  using FaultHook = std::function<LONG(const RegistryOperation&)>;

  Registry();
  ~Registry();
  // Moving is for handing a registry to a new machine; it must not race other calls.
  Registry(Registry&&) noexcept;
  Registry& operator=(Registry&&) noexcept;

  // A new registry with the same non-volatile keys and values and none of the volatile keys,
  // handles or hook: what a machine has after a restart.
  Registry CloneWithoutVolatile() const;

  // An empty hook (the default) lets every call through.
  void SetFaultHook(FaultHook hook);

  // The Win32 calls, with their arguments and results. `caller` is for the fault hook only.
  LONG CreateKeyEx(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options, REGSAM sam,
                   LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition, const void* caller = nullptr);
  LONG OpenKeyEx(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM sam, PHKEY result, const void* caller = nullptr);
  LONG CloseKey(HKEY key);
  LONG QueryValueEx(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD data_size,
                    const void* caller = nullptr);
  LONG SetValueEx(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD data_size,
                  const void* caller = nullptr);
  LONG EnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved, LPWSTR key_class,
                 LPDWORD class_chars, PFILETIME last_write, const void* caller = nullptr);
  LONG EnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved, LPDWORD type,
                 LPBYTE data, LPDWORD data_size, const void* caller = nullptr);
  LONG DeleteKey(HKEY key, LPCWSTR sub_key, const void* caller = nullptr);
  LONG DeleteValue(HKEY key, LPCWSTR value_name, const void* caller = nullptr);

  // Applies every edit or none: the batch is tried on a copy first. The fault hook is not asked.
  RegistryApplyResult Apply(std::span<const RegistryEdit> edits);

  // The key at `path` below `key` (a root or an open handle); nullopt when there is none.
  std::optional<RegistryKeySnapshot> Snapshot(HKEY key, std::u16string_view path = {}) const;

  // Handles opened and not yet closed, to find programs that leak them.
  std::size_t OpenHandleCount() const;

 private:
  struct Impl;
  explicit Registry(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The running machine's registry, which the Reg* functions work on. The machine defines it.
Registry& CurrentRegistry();

}  // namespace sim
