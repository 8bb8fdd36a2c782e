// The usbd exports: registering client drivers with the stack (client_registry.h). Each call is
// one registry operation for the machine's fault injection (FaultKind::kRegistry).
#include <usbdi.h>

#include "kernel/guest_frames.h"
#include "kernel/machine.h"
#include "registry/registry_service.h"
#include "usb/caller_memory.h"
#include "usb/client_registry.h"

namespace {

using sim::usb::ReadCaller;
using sim::usb::ReadCallerString;

// Gives the id as a copy, or nullopt when the caller's string cannot be read within the limit of
// 64 or is not a valid driver id. The exports turn both cases into ERROR_INVALID_PARAMETER.
std::optional<std::u16string> DriverId(LPCWSTR id) {
  auto s = ReadCallerString(id, 64);
  if (s && sim::usb::ValidDriverId(*s)) return s;
  return std::nullopt;
}

// Runs one registry operation unless the machine's faults refuse it; the truth value of the API.
template <class Op>
BOOL RegistryCall(const void* caller, Op&& op) {
  // The fault check comes before the operation, so a refused call never runs it and leaves the
  // registry as it was.
  sim::Machine& m = sim::Machine::Current();
  if (m.faults().ShouldFail(sim::FaultKind::kRegistry, caller)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // The operation returns a Win32 error code. A failure puts that code in the last error and gives
  // FALSE; success gives TRUE and leaves the last error alone here.
  LONG error = op(m.Get<sim::RegistryService>().registry());
  if (error != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(error));
  return error == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL InvalidParameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

extern "C" {

BOOL WINAPI RegisterClientDriverID(LPCWSTR szUniqueDriverId) {
  auto id = DriverId(szUniqueDriverId);
  // Bad arguments return before RegistryCall, so they do not reach the fault check.
  if (!id) return InvalidParameter();
  return RegistryCall(KR_API_CALLER(), [&](sim::Registry& r) { return sim::usb::RegisterDriverId(r, *id); });
}

BOOL WINAPI UnRegisterClientDriverID(LPCWSTR szUniqueDriverId) {
  auto id = DriverId(szUniqueDriverId);
  if (!id) return InvalidParameter();
  // KR_API_CALLER() is evaluated here in the export, and RegistryCall only hands the result on to
  // the fault check.
  return RegistryCall(KR_API_CALLER(), [&](sim::Registry& r) { return sim::usb::UnregisterDriverId(r, *id); });
}

BOOL WINAPI RegisterClientSettings(LPCWSTR lpszDriverLibFile, LPCWSTR lpszUniqueDriverId, LPCWSTR,
                                   LPCUSB_DRIVER_SETTINGS lpDriverSettings) {
  auto id = DriverId(lpszUniqueDriverId);
  // MAX_PATH is 260, so the limit passed is 259.
  auto library = ReadCallerString(lpszDriverLibFile, MAX_PATH - 1);
  USB_DRIVER_SETTINGS settings;
  // The settings are copied last, and only when the id and the library name are good; the
  // operation then works on this local copy, not on the caller's memory.
  if (!id || !library || !ReadCaller(lpDriverSettings, &settings)) return InvalidParameter();
  return RegistryCall(KR_API_CALLER(),
                      [&](sim::Registry& r) { return sim::usb::RegisterSettings(r, *library, *id, settings); });
}

// The second argument is ignored, as is the third of RegisterClientSettings: the id and the
// settings alone choose what is removed.
BOOL WINAPI UnRegisterClientSettings(LPCWSTR lpszUniqueDriverId, LPCWSTR, LPCUSB_DRIVER_SETTINGS lpDriverSettings) {
  auto id = DriverId(lpszUniqueDriverId);
  USB_DRIVER_SETTINGS settings;
  if (!id || !ReadCaller(lpDriverSettings, &settings)) return InvalidParameter();
  return RegistryCall(KR_API_CALLER(),
                      [&](sim::Registry& r) { return sim::usb::UnregisterSettings(r, *id, settings); });
}

}  // extern "C"
