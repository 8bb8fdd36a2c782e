// The function table's transfer operations, and the table itself.
#include "kernel/guest_frames.h"
#include "usb/attach_worker.h"
#include "usb/caller_memory.h"
#include "usb/usb_funcs.h"

namespace sim::usb {
namespace {

// USB_SEND_TO_ENDPOINT wins when both flags are set, and the device is the recipient when neither
// is. The result is ORed into the request type byte, so it must hold only recipient bits.
uint8_t Recipient(DWORD flags) {
  if ((flags & USB_SEND_TO_ENDPOINT) != 0) return USB_REQUEST_FOR_ENDPOINT;
  if ((flags & USB_SEND_TO_INTERFACE) != 0) return USB_REQUEST_FOR_INTERFACE;
  return USB_REQUEST_FOR_DEVICE;
}

// A transfer issued without a routine returns only when it is complete.
USB_TRANSFER Issued(UsbCore& core, const TransferPtr& t) KR_REQUIRES(core.mu) {
  // Only a transfer with a routine is counted. One without is waited for here, and its handle is
  // returned even if it ended in an error, which the caller then reads through GetTransferStatus.
  if (t->routine != nullptr) ++core.completion_counts.issued_with_routine;
  if (t->routine == nullptr) core.WaitFinished(t);
  return ToHandle<USB_TRANSFER>(t->handle);
}

// The common path of the control operations: it checks direction and buffer, finds the device,
// asks the fault plan, then queues. Failures return a null handle.
USB_TRANSFER IssueControl(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID parameter, DWORD flags,
                          const UsbSetup& setup, LPVOID buffer) {
  const bool data_in = (flags & USB_IN_TRANSFER) != 0;
  // The direction flag must agree with bit 7 of the request type, but only when there is a data
  // stage. With length 0 neither the buffer nor the flag matters, so SetFeature can pass a null
  // buffer.
  if (setup.length > 0 && (buffer == nullptr || data_in != setup.DeviceToHost())) {
    return Fail<USB_TRANSFER>(ERROR_INVALID_PARAMETER);
  }
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  auto d = FindDevice(core, hDevice);
  if (!d) return nullptr;
  if (d->gone) return Fail<USB_TRANSFER>(ERROR_DEVICE_NOT_CONNECTED);
  // Asked last, so a call rejected by the checks above never reaches the fault plan. The 0 is the
  // control endpoint; IssueInterruptTransfer passes its pipe's address instead.
  if (core.faults.TakeRefusal(d->port, 0)) return Fail<USB_TRANSFER>(ERROR_NOT_ENOUGH_MEMORY);
  return Issued(core, core.QueueControl(d, setup, flags, buffer, routine, parameter));
}

// An interrupt IN transfer that completed with data, read for the first time: its report is taken.
bool TakesInput(Transfer& t) {
  if (t.taken || !t.complete || t.error != USB_NO_ERROR || t.transferred == 0 || t.endpoint == 0 ||
      (t.endpoint & USB_ENDPOINT_DIRECTION_IN) == 0) {
    return false;
  }
  // Set while the lock is still held, before TellInput lets go of it, so a second status call
  // cannot report the same transfer again.
  t.taken = true;
  return true;
}

// Hands the report to the input hook outside the lock. The bytes are read back from the
// client's buffer, which the client does not touch before it knows the status; a buffer that can
// no longer be read gives no report.
void TellInput(UsbCore& core, const Transfer& t) KR_REQUIRES(core.mu) {
  thread_local std::vector<uint8_t> bytes;  // one per thread, reused: no allocation per report
  bytes.resize(t.transferred);
  // Time and sequence number are drawn before the lock is released, so they belong to the moment
  // the status was read, not to when the hook gets to run.
  UsbInput input{t.port, t.endpoint, t.carried_us, core.kernel.NowUs(), core.kernel.NextSequence(), {}};
  // A copy, because the member may be replaced once the lock is released.
  std::function<void(const UsbInput&)> hook = core.input_hook;
  MutexUnlock unlocked(core.mu);
  if (CopyFromCaller(bytes.data(), t.buffer, bytes.size())) {
    input.bytes = bytes;
    hook(input);
  }
}

}  // namespace

namespace funcs {

// Nothing is queued until pipe, device, direction, buffer and fault plan have all been passed. The
// last parameter is ignored.
USB_TRANSFER WINAPI IssueInterruptTransfer(USB_PIPE hPipe, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID parameter,
                                           DWORD dwFlags, DWORD dwBufferSize, LPVOID lpvBuffer, ULONG) {
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  std::shared_ptr<Device> d;
  auto pipe = FindPipe(core, hPipe, &d);
  if (!pipe) return nullptr;
  // A pipe can still be found when its device is null or gone, so both are tested.
  if (!d || d->gone) return Fail<USB_TRANSFER>(ERROR_DEVICE_NOT_CONNECTED);
  const bool in = (dwFlags & USB_IN_TRANSFER) != 0;
  // The IN flag must match the direction bit of the endpoint address: an IN flag on address 0x02
  // fails, on 0x82 it passes. A null buffer is accepted only for size 0.
  if (in != ((pipe->address & USB_ENDPOINT_DIRECTION_IN) != 0) || (dwBufferSize > 0 && lpvBuffer == nullptr)) {
    return Fail<USB_TRANSFER>(ERROR_INVALID_PARAMETER);
  }
  if (core.faults.TakeRefusal(d->port, pipe->address)) return Fail<USB_TRANSFER>(ERROR_NOT_ENOUGH_MEMORY);
  TransferPtr t = core.NewTransfer(d, pipe);
  t->flags = dwFlags;
  t->buffer = static_cast<uint8_t*>(lpvBuffer);
  t->length = dwBufferSize;
  t->routine = routine;
  t->parameter = parameter;
  // The transfer must be in the queue before the frames are woken and before Issued, which may
  // wait for it to complete.
  pipe->queue.push_back(t);
  core.WakeFramesForIssued();
  return Issued(core, t);
}

USB_TRANSFER WINAPI IssueVendorTransfer(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID parameter,
                                        DWORD dwFlags, LPCUSB_DEVICE_REQUEST lpControlHeader, LPVOID lpvBuffer, ULONG) {
  USB_DEVICE_REQUEST request;
  // The header is copied into a local first, so the checks and the queued request use the same
  // values even if the caller changes its memory.
  if (!ReadCaller(lpControlHeader, &request)) return Fail<USB_TRANSFER>(ERROR_INVALID_PARAMETER);
  UsbSetup setup{request.bmRequestType, request.bRequest, request.wValue, request.wIndex, request.wLength};
  return IssueControl(hDevice, routine, parameter, dwFlags, setup, lpvBuffer);
}

USB_TRANSFER WINAPI GetDescriptor(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID parameter,
                                  DWORD dwFlags, UCHAR bType, UCHAR bIndex, WORD wLanguage, WORD wLength,
                                  LPVOID lpvBuffer) {
  // The descriptor type goes into the high byte of the value and the index into the low byte: type
  // 2, index 1 gives 0x0201.
  UsbSetup setup{static_cast<uint8_t>(USB_REQUEST_DEVICE_TO_HOST | USB_REQUEST_STANDARD | Recipient(dwFlags)),
                 USB_REQUEST_GET_DESCRIPTOR, static_cast<uint16_t>(bType << 8 | bIndex), wLanguage, wLength};
  // USB_IN_TRANSFER is added whatever the caller passed, so the direction check in IssueControl
  // agrees with the device-to-host request.
  return IssueControl(hDevice, routine, parameter, dwFlags | USB_IN_TRANSFER, setup, lpvBuffer);
}

USB_TRANSFER WINAPI SetFeature(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID parameter, DWORD dwFlags,
                               WORD wFeature, UCHAR bIndex) {
  UsbSetup setup{static_cast<uint8_t>(USB_REQUEST_HOST_TO_DEVICE | USB_REQUEST_STANDARD | Recipient(dwFlags)),
                 USB_REQUEST_SET_FEATURE, wFeature, bIndex, 0};
  // The IN flag is removed because this request goes to the device and has no data stage.
  return IssueControl(hDevice, routine, parameter, dwFlags & ~DWORD{USB_IN_TRANSFER}, setup, nullptr);
}

USB_TRANSFER WINAPI ClearFeature(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID parameter,
                                 DWORD dwFlags, WORD wFeature, UCHAR bIndex) {
  UsbSetup setup{static_cast<uint8_t>(USB_REQUEST_HOST_TO_DEVICE | USB_REQUEST_STANDARD | Recipient(dwFlags)),
                 USB_REQUEST_CLEAR_FEATURE, wFeature, bIndex, 0};
  return IssueControl(hDevice, routine, parameter, dwFlags & ~DWORD{USB_IN_TRANSFER}, setup, nullptr);
}

BOOL WINAPI GetTransferStatus(USB_TRANSFER hTransfer, LPDWORD lpdwBytesTransferred, LPDWORD lpdwError) {
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  TransferPtr t = FindTransfer(core, hTransfer);
  if (!t) return FALSE;
  // Both results are copied before TellInput can release the lock, so they describe one moment
  // even if the transfer changes meanwhile.
  const DWORD bytes = t->transferred;
  const DWORD error = t->complete ? t->error : USB_NOT_COMPLETE_ERROR;
  if (core.input_hook && TakesInput(*t)) TellInput(core, *t);
  // The caller's memory is written without the lock. Either pointer may be null; if the count
  // cannot be written, the error is not attempted.
  lk.unlock();
  bool written = (lpdwBytesTransferred == nullptr || WriteCaller(lpdwBytesTransferred, bytes)) &&
                 (lpdwError == nullptr || WriteCaller(lpdwError, error));
  return written ? TRUE : Fail<BOOL>(ERROR_INVALID_PARAMETER);
}

BOOL WINAPI IsTransferComplete(USB_TRANSFER hTransfer) {
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  TransferPtr t = FindTransfer(core, hTransfer);
  // FALSE stands both for an unknown handle and for a transfer still running.
  return t && t->complete ? TRUE : FALSE;
}

BOOL WINAPI CloseTransfer(USB_TRANSFER hTransfer) {
  UsbCore& core = RunningStack();
  UsbCore::Lock lk(core.mu);
  TransferPtr t = FindTransfer(core, hTransfer);
  if (!t) return FALSE;
  // Cancel, wait, then erase: the handle stays findable until the transfer has finished.
  core.Finish(t, USB_CANCELED_ERROR);
  core.WaitFinished(t);
  core.transfers.erase(t->handle);
  return TRUE;
}

}  // namespace funcs

// Code of the target calls these: each is a host entry (kernel/guest_frames.h).
const USB_FUNCS* UsbFunctionTable() {
  // The entries are positional, so their order must match the members of USB_FUNCS. The table is
  // static, so every call returns the same pointer.
  static const USB_FUNCS table = {
      sizeof(USB_FUNCS),
      kHostEntry<&funcs::GetDeviceInfo>,
      kHostEntry<&funcs::RegisterNotificationRoutine>,
      kHostEntry<&funcs::UnRegisterNotificationRoutine>,
      kHostEntry<&funcs::OpenPipe>,
      kHostEntry<&funcs::ClosePipe>,
      kHostEntry<&funcs::ResetPipe>,
      kHostEntry<&funcs::IsPipeHalted>,
      kHostEntry<&funcs::AbortPipeTransfers>,
      kHostEntry<&funcs::IssueInterruptTransfer>,
      kHostEntry<&funcs::IssueVendorTransfer>,
      kHostEntry<&funcs::GetDescriptor>,
      kHostEntry<&funcs::SetFeature>,
      kHostEntry<&funcs::ClearFeature>,
      kHostEntry<&funcs::GetTransferStatus>,
      kHostEntry<&funcs::IsTransferComplete>,
      kHostEntry<&funcs::CloseTransfer>,
  };
  return &table;
}

}  // namespace sim::usb
