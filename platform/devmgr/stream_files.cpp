// Handles on stream devices and the file API that reaches the drivers through them.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "devmgr/device_manager.h"
#include "kernel/guarded.h"
#include "kernel/guest_frames.h"
#include "kernel/text.h"

namespace sim {
namespace {

// An open handle on a stream device: the driver's open context, valid while the device lives.
class DeviceFile final : public KernelObject {
 public:
  DeviceFile(std::shared_ptr<Device> d, DWORD_PTR open_context) : device(std::move(d)), open(open_context) {}
  bool Signalled() const override { return false; }
  std::string Describe() const override { return "device file " + ToUtf8(device->name); }
  // Gives the driver's close the context its open returned. BeginCall comes first: once the device
  // is deactivating or gone it refuses, and the handle closes without entering a library that may
  // already be unloaded. A driver without a close entry point is skipped before any call is
  // counted, so each BeginCall that succeeds here is paired with one EndCall.
  void OnClose() override {
    DeviceManager& dm = Machine::Current().Get<DeviceManager>();
    if (device->entry.close == nullptr || !dm.BeginCall(device)) return;
    CallGuest(device->entry.close, open);
    dm.EndCall(device);
  }
  // Shared ownership keeps the record and its entry table readable after the manager has dropped
  // the device, which is why callers may test an entry point for null before BeginCall. It does
  // not keep the driver itself alive; only a successful BeginCall allows a call.
  std::shared_ptr<Device> device;
  DWORD_PTR open;
};

// Bytes past the end of the buffer a driver is given; a driver that writes there has overrun it.
constexpr size_t kGuardBytes = 64;
// Fills the bytes past the caller's length before the call; Overrun then looks for a byte that no
// longer holds this value.
constexpr BYTE kGuardFill = 0xA5;

// A caller's buffer, copied into the machine for one call and back after it. Nothing is set
// aside for it before the caller's bytes are known to be there: a bad pointer with a huge length
// costs a probe, not the length.
class CallBuffer {
 public:
  // False when the caller's bytes cannot be read.
  bool CopyIn(const void* caller, DWORD length) {
    if (caller != nullptr && !CallerReadable(caller, length)) return false;
    return Take(caller, length);
  }
  // An output buffer, copied in too so that what the driver leaves alone comes back unchanged:
  // false when the caller's bytes cannot be read and written.
  bool CopyInOutput(void* caller, DWORD length) {
    if (caller != nullptr && !CallerWritable(caller, length)) return false;
    return Take(caller, length);
  }
  // A null caller pointer stays null for the driver, though bytes_ still holds the guard; a
  // non-null pointer of length 0 gives a real address with only guard bytes behind it.
  BYTE* data() { return caller_ == nullptr ? nullptr : bytes_.data(); }
  bool Overrun() const {
    for (size_t i = length_; i < bytes_.size(); ++i) {
      if (bytes_[i] != kGuardFill) return true;
    }
    return false;
  }
  // The smaller of the two lengths is copied, so guard bytes never reach the caller: a driver
  // given 4 bytes that wrote 12 still changes 4. A null pointer counts as success.
  bool CopyOut(void* caller, DWORD length) const {
    return caller == nullptr || CopyToCaller(caller, bytes_.data(), std::min(length, length_));
  }

 private:
  bool Take(const void* caller, DWORD length) {
    caller_ = caller;
    length_ = length;
    bytes_.assign(length + kGuardBytes, kGuardFill);
    return caller == nullptr || CopyFromCaller(bytes_.data(), caller, length);
  }

  const void* caller_ = nullptr;
  DWORD length_ = 0;
  std::vector<BYTE> bytes_;
};

DeviceManager& Dm() { return Machine::Current().Get<DeviceManager>(); }

// Lookup may return another kind of kernel object or nothing; the cast turns both into null, and
// the caller then returns its own failure value with ERROR_INVALID_HANDLE already set. The
// returned pointer keeps the file object alive through the call, even if another thread closes the
// handle meanwhile.
std::shared_ptr<DeviceFile> FileOf(HANDLE h) {
  auto file = std::dynamic_pointer_cast<DeviceFile>(Machine::Current().kernel().Lookup(h));
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

void ReportOverrun(const DeviceFile& f, const char* call) {
  Machine::Current().debug().Write(u"device manager: the driver of " + f.device->name + u" wrote past the buffer of " +
                                   ToUtf16(call) + u"\n");
}

// Runs one entry-point call of the handle's device, or fails when the device is going or gone.
template <class Fn>
bool WithDevice(const std::shared_ptr<DeviceFile>& f, Fn&& fn) {
  // BeginCall has set the error when it refuses, so callers just return their failure value.
  // EndCall must follow fn, since deactivation waits until no call is left inside.
  if (!Dm().BeginCall(f->device)) return false;
  fn();
  Dm().EndCall(f->device);
  return true;
}

}  // namespace

HANDLE DeviceManager::OpenFile(LPCWSTR name, DWORD access, DWORD share) {
  std::shared_ptr<Device> d = name == nullptr ? nullptr : FindByName(name);
  if (!d) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (d->entry.open == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  if (!BeginCall(d)) return INVALID_HANDLE_VALUE;
  // The driver's open gets the device's context; later calls get the value it returns here, kept
  // as DeviceFile::open.
  DWORD_PTR open = CallGuest(d->entry.open, d->context, access, share);
  EndCall(d);
  if (open == 0) {
    if (GetLastError() == 0) SetLastError(ERROR_GEN_FAILURE);
    return INVALID_HANDLE_VALUE;
  }
  return machine_.kernel().Register(std::make_shared<DeviceFile>(d, open));
}

}  // namespace sim

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD, DWORD, HANDLE) {
  return sim::Dm().OpenFile(lpFileName, dwDesiredAccess, dwShareMode);
}

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED) {
  auto f = sim::FileOf(hDevice);
  if (!f) return FALSE;
  if (f->device->entry.io_control == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  sim::CallBuffer in, out;
  DWORD returned = 0;
  // Read in before the driver runs, both to reject a bad pointer early and so that a driver which
  // leaves the count alone hands the caller's own value back.
  if (lpBytesReturned != nullptr && !sim::CopyFromCaller(&returned, lpBytesReturned, sizeof returned)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null buffer is copied with length 0, yet the driver is still passed the caller's size below,
  // together with a null pointer.
  if (!in.CopyIn(lpInBuffer, lpInBuffer ? nInBufferSize : 0) ||
      !out.CopyInOutput(lpOutBuffer, lpOutBuffer ? nOutBufferSize : 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL ok = FALSE;
  if (!sim::WithDevice(f, [&] {
        ok = sim::CallGuest(f->device->entry.io_control, f->open, dwIoControlCode, in.data(), nInBufferSize,
                            out.data(), nOutBufferSize, lpBytesReturned ? &returned : nullptr);
      })) {
    return FALSE;
  }
  if (in.Overrun() || out.Overrun()) sim::ReportOverrun(*f, "DeviceIoControl");
  // Saved here because the control hook and the copies below run before the return and may change
  // the thread's last error.
  DWORD error = GetLastError();
  sim::Machine::Current().Get<sim::DeviceManager>().ControlReturned(*f->device, dwIoControlCode, ok != FALSE);
  if (!out.CopyOut(lpOutBuffer, nOutBufferSize) ||
      (lpBytesReturned != nullptr && !sim::CopyToCaller(lpBytesReturned, &returned, sizeof returned))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SetLastError(error);
  return ok;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED) {
  auto f = sim::FileOf(hFile);
  if (!f) return FALSE;
  if (f->device->entry.read == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  sim::CallBuffer buf;
  if (!buf.CopyInOutput(lpBuffer, lpBuffer ? nNumberOfBytesToRead : 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD n = 0;
  if (!sim::WithDevice(f, [&] { n = sim::CallGuest(f->device->entry.read, f->open, buf.data(), nNumberOfBytesToRead); })) return FALSE;
  if (buf.Overrun()) sim::ReportOverrun(*f, "ReadFile");
  // 0xFFFFFFFF is the driver's failure answer: no error is set here, and the caller's buffer and
  // count are left as they were.
  if (n == 0xFFFFFFFF) return FALSE;
  // The driver's count bounds the copy, capped at the size asked for: 4 requested and 2 returned
  // copies 2 bytes.
  if (!buf.CopyOut(lpBuffer, std::min(n, nNumberOfBytesToRead)) ||
      (lpNumberOfBytesRead != nullptr && !sim::CopyToCaller(lpNumberOfBytesRead, &n, sizeof n))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED) {
  auto f = sim::FileOf(hFile);
  if (!f) return FALSE;
  if (f->device->entry.write == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  sim::CallBuffer buf;
  if (!buf.CopyIn(lpBuffer, lpBuffer ? nNumberOfBytesToWrite : 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD n = 0;
  if (!sim::WithDevice(f, [&] { n = sim::CallGuest(f->device->entry.write, f->open, buf.data(), nNumberOfBytesToWrite); })) return FALSE;
  if (n == 0xFFFFFFFF) return FALSE;
  if (lpNumberOfBytesWritten != nullptr && !sim::CopyToCaller(lpNumberOfBytesWritten, &n, sizeof n)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG, DWORD dwMoveMethod) {
  auto f = sim::FileOf(hFile);
  if (!f) return INVALID_SET_FILE_POINTER;
  if (f->device->entry.seek == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_SET_FILE_POINTER;
  }
  DWORD pos = INVALID_SET_FILE_POINTER;
  // When the device refuses the call, the lambda never runs and pos keeps the failure value set
  // above.
  sim::WithDevice(f, [&] { pos = sim::CallGuest(f->device->entry.seek, f->open, lDistanceToMove, static_cast<WORD>(dwMoveMethod)); });
  return pos;
}

HANDLE WINAPI ActivateDeviceEx(LPCWSTR lpszDevKey, LPCVOID lpRegEnts, DWORD cRegEnts, LPVOID lpvParam) {
  return sim::Dm().Activate(lpszDevKey, static_cast<const REGINI*>(lpRegEnts), cRegEnts, lpvParam);
}

BOOL WINAPI DeactivateDevice(HANDLE hDevice) { return sim::Dm().Deactivate(hDevice) ? TRUE : FALSE; }

}  // extern "C"
