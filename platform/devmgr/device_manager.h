// The device manager: activates stream drivers from their registry keys, names their devices
// ("KRU1:"), and carries CreateFileW, DeviceIoControl, ReadFile, WriteFile, SetFilePointer and
// CloseHandle to the driver's entry points.
//
// As on CE 6.0: a device's index is the first free one of its prefix counting from 1, unless its
// key's "Index" fixes it; its active key under "Drivers\Active" holds "Key", "Name" and the
// caller's values; a key without "Prefix" gets no name and its driver's entry points are called
// Init, Deinit, … without a prefix. No lock of the device manager is held while a driver entry
// point runs, so drivers may activate and deactivate devices from anywhere, their Init included.
// Deactivation refuses new calls at once, waits for the calls already inside the driver, then
// calls Deinit; handles still open on the device fail from then on (ERROR_INVALID_HANDLE_STATE)
// and never reach the driver again. Callers' buffers are copied into the machine's own buffers
// for every call and back afterwards, so a driver never keeps a caller's pointer, and a caller
// buffer that cannot be read or written fails the call with ERROR_INVALID_PARAMETER.
//
// Faults: FaultKind::kDeviceActivation is asked twice per activation: before anything is done,
// and once more after the driver's Init succeeded (a failure there runs Deinit before the
// activation fails, so a driver never keeps state for a device that does not exist).
#pragma once

#include <devload.h>
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/machine.h"
#include "kernel/locks.h"

namespace sim {

struct StreamEntryPoints {
  PFN_STREAM_INIT init = nullptr;
  PFN_STREAM_DEINIT deinit = nullptr;
  PFN_STREAM_OPEN open = nullptr;
  PFN_STREAM_CLOSE close = nullptr;
  PFN_STREAM_READ read = nullptr;
  PFN_STREAM_WRITE write = nullptr;
  PFN_STREAM_SEEK seek = nullptr;
  PFN_STREAM_IOCONTROL io_control = nullptr;
};

struct Device {
  uint32_t handle = 0;
  std::u16string key;         // the driver's registry key
  std::u16string prefix;      // empty: no name, unprefixed entry points
  DWORD index = 0;
  std::u16string name;        // "KRU1:", or empty
  std::u16string active_key;  // "Drivers\Active\NN"
  HMODULE module = nullptr;
  StreamEntryPoints entry;
  DWORD_PTR context = 0;
  bool ready = false;         // Init has returned and the activation has completed
  bool deactivating = false;
  std::vector<DWORD> callers;  // threads inside an entry point of this device
  HANDLE idle = nullptr;       // manual reset: signalled while no call is inside the driver
};

// A DeviceIoControl call that reached a driver, as the control hook sees it once it returned.
struct StreamControl {
  std::u16string device;  // "KRU1:"
  DWORD code;
  bool ok;                // what the driver answered
  int64_t time_us;        // when it returned
  uint64_t seq;           // the machine's event order (Kernel::NextSequence)
};

class DeviceManager final : public Service {
 public:
  explicit DeviceManager(Machine& machine);
  ~DeviceManager() override;

  HANDLE Activate(LPCWSTR key, const REGINI* entries, DWORD count, LPVOID parameter);
  bool Deactivate(HANDLE device);
  // Activates every key under "Drivers\BuiltIn": ascending "Order" (keys without one last), then
  // by name. Returns the names of the keys whose activation failed.
  std::vector<std::u16string> ActivateBuiltIns();

  HANDLE OpenFile(LPCWSTR name, DWORD access, DWORD share);
  // Names of active devices, in activation order.
  std::vector<std::u16string> DeviceNames();
  std::shared_ptr<Device> FindByName(const std::u16string& name);

  // A call into the driver of `d` on behalf of an open handle; false (and the error set) when the
  // device is going or gone.
  bool BeginCall(const std::shared_ptr<Device>& d);
  void EndCall(const std::shared_ptr<Device>& d);

  // Called after every DeviceIoControl that reached a driver, on the calling thread, with no
  // lock of the device manager held (the simulator reports some control codes as events).
  void SetControlHook(std::function<void(const StreamControl&)> hook);
  void ControlReturned(const Device& d, DWORD code, bool ok);

 private:
  using Lock = UniqueMutexLock;
  std::shared_ptr<Device> Reserve(const std::u16string& key, const std::u16string& prefix, DWORD fixed_index,
                                  bool* index_in_use);
  void Discard(const std::shared_ptr<Device>& d);
  bool WriteActiveKey(Device& d, const REGINI* entries, DWORD count);
  void RemoveActiveKey(const Device& d);
  bool FindEntryPoints(Device& d);

  Machine& machine_;
  Mutex mu_;
  std::map<uint32_t, std::shared_ptr<Device>> devices_ KR_GUARDED_BY(mu_);  // by handle: activation order
  std::function<void(const StreamControl&)> control_hook_ KR_GUARDED_BY(mu_);
  uint32_t next_handle_ KR_GUARDED_BY(mu_) = 0x30000;
  DWORD next_active_ KR_GUARDED_BY(mu_) = 1;
};

}  // namespace sim
