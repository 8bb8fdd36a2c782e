// The function table's device and pipe operations.
#include "usb/caller_memory.h"
#include "usb/usb_bus.h"
#include "usb/usb_funcs.h"

namespace sim::usb {

UsbCore& RunningStack() { return Machine::Current().Get<UsbBus>().core(); }

// The count may disconnect the device right here. That sets gone but keeps the record in devices,
// so the lookup still succeeds and callers that need a live device must check gone themselves.
std::shared_ptr<Device> FindDevice(UsbCore& core, USB_HANDLE h) {
  auto it = core.devices.find(HandleValue(h));
  if (it == core.devices.end()) return Fail<std::shared_ptr<Device>>(ERROR_INVALID_HANDLE);
  core.CountCall(*it->second);
  return it->second;
}

// A pipe holds its device weakly, so a found pipe may come with a null *device. For an unknown
// handle *device is left untouched.
std::shared_ptr<Pipe> FindPipe(UsbCore& core, USB_PIPE h, std::shared_ptr<Device>* device) {
  auto it = core.pipes.find(HandleValue(h));
  if (it == core.pipes.end()) return Fail<std::shared_ptr<Pipe>>(ERROR_INVALID_HANDLE);
  *device = it->second->device.lock();
  if (*device) core.CountCall(**device);
  return it->second;
}

TransferPtr FindTransfer(UsbCore& core, USB_TRANSFER h) {
  auto it = core.transfers.find(HandleValue(h));
  if (it == core.transfers.end()) return Fail<TransferPtr>(ERROR_INVALID_HANDLE);
  // If this call is the one that removes the device, the transfer comes back already complete with
  // USB_DEVICE_NOT_RESPONDING_ERROR, unless it had completed before.
  if (auto device = it->second->device.lock()) core.CountCall(*device);
  return it->second;
}

namespace {

// Cancels the pipe's transfers that are not complete and waits for their routines.
void AbortLocked(UsbCore& core, const std::shared_ptr<Pipe>& pipe) KR_REQUIRES(core.mu) {
  // Copied because Finish erases each transfer from the queue and from core.late, which would
  // upset a loop over either. The copy also keeps the records alive while the lock is released
  // below.
  std::vector<TransferPtr> cancelled(pipe->queue.begin(), pipe->queue.end());
  for (const auto& t : core.late) {
    if (t->pipe.lock() == pipe) cancelled.push_back(t);
  }
  // All are finished before the first wait: WaitFinished gives up the lock, and a transfer still
  // queued then could be carried instead of cancelled.
  for (const auto& t : cancelled) core.Finish(t, USB_CANCELED_ERROR);
  for (const auto& t : cancelled) core.WaitFinished(t);
}

}  // namespace

namespace funcs {

LPCUSB_DEVICE_INFO WINAPI GetDeviceInfo(USB_HANDLE hDevice) {
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  auto d = FindDevice(core, hDevice);
  if (!d) return nullptr;
  // Tested before info, so a device removed before its enumeration reports not connected rather
  // than not ready.
  if (d->gone) return Fail<LPCUSB_DEVICE_INFO>(ERROR_DEVICE_NOT_CONNECTED);
  if (!d->info) return Fail<LPCUSB_DEVICE_INFO>(ERROR_NOT_READY);
  return d->info->info();
}

BOOL WINAPI RegisterNotificationRoutine(USB_HANDLE hDevice, LPDEVICE_NOTIFY_ROUTINE routine, LPVOID parameter) {
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  auto d = FindDevice(core, hDevice);
  if (!d) return FALSE;
  if (routine == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
  // Tests notified, not gone: between the unplug and the delivery of the notifications a routine
  // can still be registered.
  if (d->notified) return Fail<BOOL>(ERROR_DEVICE_NOT_CONNECTED);
  d->notifications.push_back({routine, parameter});
  return TRUE;
}

BOOL WINAPI UnRegisterNotificationRoutine(USB_HANDLE hDevice, LPDEVICE_NOTIFY_ROUTINE routine, LPVOID parameter) {
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  auto d = FindDevice(core, hDevice);
  if (!d) return FALSE;
  auto& list = d->notifications;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->routine == routine && it->parameter == parameter) {
      // Removes one entry per call; a pair registered twice has to be unregistered twice.
      list.erase(it);
      return TRUE;
    }
  }
  return Fail<BOOL>(ERROR_NOT_FOUND);
}

USB_PIPE WINAPI OpenPipe(USB_HANDLE hDevice, LPCUSB_ENDPOINT_DESCRIPTOR lpEndpointDescriptor) {
  USB_ENDPOINT_DESCRIPTOR wanted;
  // Read before the lock and the lookup, so an unreadable descriptor does not count towards
  // RemoveOnCall. Only its address is used; the rest comes from the device's own descriptors.
  if (!ReadCaller(lpEndpointDescriptor, &wanted)) return Fail<USB_PIPE>(ERROR_INVALID_PARAMETER);
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  auto d = FindDevice(core, hDevice);
  if (!d) return nullptr;
  if (d->gone) return Fail<USB_PIPE>(ERROR_DEVICE_NOT_CONNECTED);
  const USB_ENDPOINT* e = d->info ? d->info->FindEndpoint(wanted.bEndpointAddress) : nullptr;
  if (e == nullptr) return Fail<USB_PIPE>(ERROR_INVALID_PARAMETER);
  const USB_ENDPOINT_DESCRIPTOR& ed = e->Descriptor;
  // The low 11 bits hold the packet size, the bits above them something else: 0x0808 gives 8.
  const uint16_t max_packet = ed.wMaxPacketSize & 0x7FF;
  if ((ed.bmAttributes & USB_ENDPOINT_TYPE_MASK) != USB_ENDPOINT_TYPE_INTERRUPT ||
      (ed.bEndpointAddress & USB_ENDPOINT_DIRECTION_IN) == 0 || max_packet == 0) {
    return Fail<USB_PIPE>(ERROR_NOT_SUPPORTED);
  }
  for (const auto& open : d->pipes) {
    // One open pipe per endpoint address, whoever opened it, until ClosePipe takes it off this
    // list.
    if (open->address == ed.bEndpointAddress) return Fail<USB_PIPE>(ERROR_BUSY);
  }
  auto pipe = std::make_shared<Pipe>();
  pipe->handle = core.NewHandle();
  pipe->device = d;
  pipe->address = ed.bEndpointAddress;
  pipe->max_packet = max_packet;
  pipe->interval_ms = ed.bInterval == 0 ? 1 : ed.bInterval;
  core.pipes.emplace(pipe->handle, pipe);
  d->pipes.push_back(pipe);
  return ToHandle<USB_PIPE>(pipe->handle);
}

BOOL WINAPI ClosePipe(USB_PIPE hPipe) {
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  std::shared_ptr<Device> d;
  auto pipe = FindPipe(core, hPipe, &d);
  if (!pipe) return FALSE;
  // May release the lock while routines run, so the pipe is erased afterwards by handle and by
  // value, not through an iterator kept from the lookup.
  AbortLocked(core, pipe);
  core.pipes.erase(pipe->handle);
  if (d) std::erase(d->pipes, pipe);
  return TRUE;
}

BOOL WINAPI ResetPipe(USB_PIPE hPipe) {
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  std::shared_ptr<Device> d;
  auto pipe = FindPipe(core, hPipe, &d);
  if (!pipe) return FALSE;
  // Clears only the stack's own flag. A Stall rule is untouched, so the next transfer carried
  // would fail and halt the pipe again until the stall is cleared in the device.
  pipe->halted = false;
  core.WakeFrames();
  return TRUE;
}

BOOL WINAPI IsPipeHalted(USB_PIPE hPipe, LPBOOL lpbHalted) {
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  std::shared_ptr<Device> d;
  auto pipe = FindPipe(core, hPipe, &d);
  if (!pipe) return FALSE;
  BOOL halted = pipe->halted ? TRUE : FALSE;
  // The flag is copied and the lock released first, so the caller's memory is not touched under
  // the lock.
  lk.unlock();
  return WriteCaller(lpbHalted, halted) ? TRUE : Fail<BOOL>(ERROR_INVALID_PARAMETER);
}

// The flags are ignored: the call waits for the routines of the transfers it cancels, and on the
// completion thread it runs them itself. It succeeds with nothing queued too.
BOOL WINAPI AbortPipeTransfers(USB_PIPE hPipe, DWORD) {
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  std::shared_ptr<Device> d;
  auto pipe = FindPipe(core, hPipe, &d);
  if (!pipe) return FALSE;
  AbortLocked(core, pipe);
  return TRUE;
}

}  // namespace funcs
}  // namespace sim::usb
