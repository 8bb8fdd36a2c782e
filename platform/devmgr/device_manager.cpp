/*
 * Turns registry keys into running stream drivers and takes them down again. Activate reads the
 * key, reserves a handle and index, writes a key under Drivers\Active, loads the DLL and calls its
 * init; a later failure undoes the earlier steps. Calls into a driver are bracketed by BeginCall
 * and EndCall, which keep the idle event that Deactivate waits on before deinit. The lock mu_
 * guards the device table and each device's caller list, and is released before driver code, the
 * control hook or a registry edit runs.
 */
#include "devmgr/device_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/guarded.h"
#include "kernel/guest_frames.h"
#include "kernel/text.h"
#include "registry/registry_service.h"

namespace sim {
namespace {

// Names match without regard to case, and a value of the right name but another type is passed
// over. Trailing NULs are stripped, so the result can be compared and joined.
std::optional<std::u16string> StringValue(const RegistryKeySnapshot& key, std::u16string_view name) {
  for (const RegistryValue& v : key.values) {
    if (FoldCase(v.name) != FoldCase(name) || (v.type != REG_SZ && v.type != REG_EXPAND_SZ)) continue;
    std::u16string s(v.data.size() / 2, u'\0');
    // The byte count comes from the string, not the data: 7 bytes make 3 characters and 6 are
    // copied, so an odd last byte cannot overrun the buffer.
    std::memcpy(s.data(), v.data.data(), s.size() * 2);
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
  }
  return std::nullopt;
}

std::optional<DWORD> DwordValue(const RegistryKeySnapshot& key, std::u16string_view name) {
  for (const RegistryValue& v : key.values) {
    if (FoldCase(v.name) == FoldCase(name) && v.type == REG_DWORD && v.data.size() == 4) {
      DWORD d;
      std::memcpy(&d, v.data.data(), 4);
      return d;
    }
  }
  return std::nullopt;
}

// The extra zeroed character is the terminator that REG_SZ data carries: "COM1:" becomes 12 bytes.
std::vector<BYTE> StringBytes(const std::u16string& s) {
  std::vector<BYTE> bytes((s.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), s.data(), s.size() * 2);
  return bytes;
}

template <class Fn>
Fn Export(HMODULE module, const std::u16string& prefix, const char* name) {
  // Prefix "COM" and name "Init" look up "COM_Init"; with no prefix the bare "Init" is looked up.
  std::string full = prefix.empty() ? name : ToUtf8(prefix) + "_" + name;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(Machine::Current().loader().Find(module, full)));
}

}  // namespace

DeviceManager::DeviceManager(Machine& machine) : machine_(machine) {}
DeviceManager::~DeviceManager() = default;

// Puts the device in the table before its driver is loaded, so that two activations at once cannot
// take the same index. Returns null only when the fixed index is taken.
std::shared_ptr<Device> DeviceManager::Reserve(const std::u16string& key, const std::u16string& prefix,
                                               DWORD fixed_index, bool* index_in_use) {
  Lock lk(mu_);
  auto d = std::make_shared<Device>();
  d->key = key;
  d->prefix = prefix;
  if (!prefix.empty()) {
    // The devices are read under the lock this function holds.
    auto in_use = [&prefix](const std::map<uint32_t, std::shared_ptr<Device>>& devices, DWORD i) {
      // Devices still starting or stopping count too, since their names are not free yet.
      return std::any_of(devices.begin(), devices.end(), [&](const auto& e) {
        return FoldCase(e.second->prefix) == FoldCase(prefix) && e.second->index == i;
      });
    };
    auto used = [&](DWORD i) KR_REQUIRES(mu_) { return in_use(devices_, i); };
    // 0xFFFFFFFF is what Activate passes when the key has no Index value.
    if (fixed_index != 0xFFFFFFFF) {
      if (used(fixed_index)) {
        *index_in_use = true;
        return nullptr;
      }
      d->index = fixed_index;
    } else {
      // The lowest free index from 1 is taken: with COM1: and COM3: present, the new device is
      // COM2:.
      d->index = 1;
      while (used(d->index)) ++d->index;
    }
    d->name = prefix + ToUtf16(std::to_string(d->index)) + u":";
  }
  d->handle = next_handle_;
  next_handle_ += 4;
  char active[32];
  // The number only goes up, so a new device does not inherit the active key of one that has gone.
  std::snprintf(active, sizeof active, "Drivers\\Active\\%02u", next_active_++);
  d->active_key = ToUtf16(active);
  // Created signalled because no call is in progress; otherwise deactivating a device that was
  // never called would wait forever.
  d->idle = machine_.kernel().CreateEvent(true, true);
  devices_.emplace(d->handle, d);
  return d;
}

// Also used when WriteActiveKey failed, so the active key may not exist; the result of deleting it
// is ignored.
void DeviceManager::Discard(const std::shared_ptr<Device>& d) {
  RemoveActiveKey(*d);
  Lock lk(mu_);
  devices_.erase(d->handle);
}

// The edits are gathered first and applied together, so a bad entry returns false before the
// registry is touched.
bool DeviceManager::WriteActiveKey(Device& d, const REGINI* entries, DWORD count) {
  std::vector<RegistryEdit> edits;
  edits.push_back({RegistryEdit::Kind::kCreateKey, HKEY_LOCAL_MACHINE, d.active_key, {}});
  edits.push_back({RegistryEdit::Kind::kSetValue, HKEY_LOCAL_MACHINE, d.active_key, {u"Key", REG_SZ, StringBytes(d.key)}});
  if (!d.name.empty()) {
    edits.push_back(
        {RegistryEdit::Kind::kSetValue, HKEY_LOCAL_MACHINE, d.active_key, {u"Name", REG_SZ, StringBytes(d.name)}});
  }
  for (DWORD i = 0; i < count; ++i) {
    std::vector<BYTE> data(entries[i].dwLen);
    if (entries[i].lpszVal == nullptr || !GuardedCopy(data.data(), entries[i].lpData, entries[i].dwLen)) return false;
    edits.push_back({RegistryEdit::Kind::kSetValue, HKEY_LOCAL_MACHINE, d.active_key,
                     {entries[i].lpszVal, entries[i].dwType, std::move(data)}});
  }
  return machine_.Get<RegistryService>().registry().Apply(edits).code == ERROR_SUCCESS;
}

void DeviceManager::RemoveActiveKey(const Device& d) {
  RegistryEdit edit{RegistryEdit::Kind::kDeleteKey, HKEY_LOCAL_MACHINE, d.active_key, {}};
  machine_.Get<RegistryService>().registry().Apply(std::span(&edit, 1));
}

bool DeviceManager::FindEntryPoints(Device& d) {
  StreamEntryPoints& e = d.entry;
  e.init = Export<PFN_STREAM_INIT>(d.module, d.prefix, "Init");
  e.deinit = Export<PFN_STREAM_DEINIT>(d.module, d.prefix, "Deinit");
  e.open = Export<PFN_STREAM_OPEN>(d.module, d.prefix, "Open");
  e.close = Export<PFN_STREAM_CLOSE>(d.module, d.prefix, "Close");
  e.read = Export<PFN_STREAM_READ>(d.module, d.prefix, "Read");
  e.write = Export<PFN_STREAM_WRITE>(d.module, d.prefix, "Write");
  e.seek = Export<PFN_STREAM_SEEK>(d.module, d.prefix, "Seek");
  e.io_control = Export<PFN_STREAM_IOCONTROL>(d.module, d.prefix, "IOControl");
  // Only init and deinit are required. The other pointers may be null, and whoever calls through
  // them must check.
  return e.init != nullptr && e.deinit != nullptr;
}

HANDLE DeviceManager::Activate(LPCWSTR key, const REGINI* entries, DWORD count, LPVOID parameter) {
  if (key == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (machine_.faults().ShouldFail(FaultKind::kDeviceActivation, nullptr)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::optional<RegistryKeySnapshot> snap = machine_.Get<RegistryService>().registry().Snapshot(HKEY_LOCAL_MACHINE, key);
  std::optional<std::u16string> dll = snap ? StringValue(*snap, u"Dll") : std::nullopt;
  if (!dll) {
    // A missing key and a key without a Dll string give different errors.
    SetLastError(snap ? ERROR_INVALID_DATA : ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::u16string prefix = StringValue(*snap, u"Prefix").value_or(u"");
  bool in_use = false;
  std::shared_ptr<Device> d = Reserve(key, prefix, DwordValue(*snap, u"Index").value_or(0xFFFFFFFF), &in_use);
  if (!d) {
    SetLastError(ERROR_DEVICE_IN_USE);
    return nullptr;
  }
  if (!WriteActiveKey(*d, entries, count)) {
    Discard(d);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  d->module = LoadLibraryW(dll->c_str());
  if (d->module == nullptr || !FindEntryPoints(*d)) {
    // The error is read before the cleanup calls, which could overwrite it.
    DWORD error = d->module == nullptr ? GetLastError() : ERROR_PROC_NOT_FOUND;
    if (d->module != nullptr) FreeLibrary(d->module);
    Discard(d);
    SetLastError(error);
    return nullptr;
  }
  // The driver receives the path of its active key, where the Key value leads back to the original
  // one. A context of 0 means that init failed.
  d->context = CallGuest(d->entry.init, d->active_key.c_str(), parameter);
  if (d->context == 0) {
    FreeLibrary(d->module);
    Discard(d);
    return nullptr;
  }
  // This second fault check fails an activation whose init has succeeded, so the rollback must
  // also call deinit, while the library is still loaded.
  if (machine_.faults().ShouldFail(FaultKind::kDeviceActivation, nullptr)) {
    CallGuest(d->entry.deinit, d->context);
    FreeLibrary(d->module);
    Discard(d);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Lock lk(mu_);
  // Until this is set, FindByName, DeviceNames and Deactivate pass the device over.
  d->ready = true;
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(d->handle));
}

bool DeviceManager::Deactivate(HANDLE device) {
  std::shared_ptr<Device> d;
  HANDLE idle;
  {
    Lock lk(mu_);
    auto it = devices_.find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(device)));
    if (it == devices_.end() || !it->second->ready || it->second->deactivating) {
      lk.unlock();
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    d = it->second;
    // From here BeginCall refuses new calls, so the caller list can only shrink.
    d->deactivating = true;
    idle = d->idle;
    // A driver that deactivates its own device from inside one of its calls cannot wait for
    // that call: only the other threads' calls are waited for.
    if (std::count(d->callers.begin(), d->callers.end(), Kernel::Self().id) > 0) idle = nullptr;
  }
  // Waits without mu_, which EndCall needs in order to signal the event.
  if (idle != nullptr) machine_.kernel().Wait(&idle, 1, INFINITE);
  CallGuest(d->entry.deinit, d->context);
  RemoveActiveKey(*d);
  FreeLibrary(d->module);
  Lock lk(mu_);
  // Erased last, so the name stays taken until the old driver has finished deinit.
  devices_.erase(d->handle);
  machine_.kernel().Close(d->idle);
  return true;
}

bool DeviceManager::BeginCall(const std::shared_ptr<Device>& d) {
  Lock lk(mu_);
  // A caller may still hold the pointer after the device was erased, hence the table lookup as
  // well as the flag.
  if (d->deactivating || devices_.count(d->handle) == 0) {
    lk.unlock();
    SetLastError(ERROR_INVALID_HANDLE_STATE);
    return false;
  }
  if (d->callers.empty()) machine_.kernel().ResetEvent(d->idle);
  d->callers.push_back(Kernel::Self().id);
  return true;
}

void DeviceManager::EndCall(const std::shared_ptr<Device>& d) {
  Lock lk(mu_);
  auto it = std::find(d->callers.begin(), d->callers.end(), Kernel::Self().id);
  // Removes one entry, not all of the thread's: a thread that entered twice keeps the device busy
  // until its second EndCall.
  if (it != d->callers.end()) d->callers.erase(it);
  if (d->callers.empty()) machine_.kernel().SetEvent(d->idle);
}

void DeviceManager::SetControlHook(std::function<void(const StreamControl&)> hook) {
  Lock lk(mu_);
  control_hook_ = std::move(hook);
}

void DeviceManager::ControlReturned(const Device& d, DWORD code, bool ok) {
  std::function<void(const StreamControl&)> hook;
  {
    Lock lk(mu_);
    if (!control_hook_) return;
    // The hook is copied so that it runs without mu_ and can call back into the manager.
    hook = control_hook_;
  }
  Kernel& k = machine_.kernel();
  hook(StreamControl{d.name, code, ok, k.NowUs(), k.NextSequence()});
}

std::vector<std::u16string> DeviceManager::ActivateBuiltIns() {
  std::vector<std::u16string> failed;
  std::optional<RegistryKeySnapshot> root =
      machine_.Get<RegistryService>().registry().Snapshot(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn");
  if (!root) return failed;
  std::vector<std::pair<DWORD, std::u16string>> order;
  // Keys without an Order value sort last; equal orders go by name, ignoring case.
  for (const RegistryKeySnapshot& k : root->subkeys) order.emplace_back(DwordValue(k, u"Order").value_or(0xFFFFFFFF), k.name);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : FoldCase(a.second) < FoldCase(b.second);
  });
  for (const auto& [o, name] : order) {
    std::u16string path = u"Drivers\\BuiltIn\\" + name;
    // A driver that fails is noted and the rest are still tried.
    if (Activate(path.c_str(), nullptr, 0, nullptr) == nullptr) failed.push_back(name);
  }
  return failed;
}

std::vector<std::u16string> DeviceManager::DeviceNames() {
  Lock lk(mu_);
  std::vector<std::u16string> names;
  for (auto& [h, d] : devices_) {
    if (d->ready && !d->deactivating && !d->name.empty()) names.push_back(d->name);
  }
  return names;
}

// The pointer keeps the Device object alive but not the driver active, so BeginCall must still
// succeed before an entry point is used.
std::shared_ptr<Device> DeviceManager::FindByName(const std::u16string& name) {
  Lock lk(mu_);
  for (auto& [h, d] : devices_) {
    if (d->ready && !d->deactivating && !d->name.empty() && FoldCase(d->name) == FoldCase(name)) return d;
  }
  return nullptr;
}

}  // namespace sim
