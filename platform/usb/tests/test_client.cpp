// The test client driver, USBTEST.DLL (see test_client.h). Target code: it uses the stack only
// through usbdi.h, as a real client driver does.
#include "test_client.h"

#include <windows.h>

// Plays a scripted USB client driver and writes down what it saw. The stack enters through the
// exported functions; an accepted offer claims the next record in g_state, and that record, or a
// transfer slot inside it, becomes the parameter of the notification and completion routines.
// Those run later, so a record must be filled in before its first transfer is issued and must keep
// its address afterwards. The behaviours must be in place before the install call, since they
// decide both what is registered and how an offer is answered.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TestClientState g_state;

// Exact, case-sensitive match; with duplicate identifiers the first behaviour wins. Null means the
// offer is declined.
const TestClientBehaviour* BehaviourOf(LPCWSTR id) {
  for (DWORD i = 0; i < g_state.behaviour_count; ++i) {
    if (wcscmp(g_state.behaviours[i].id, id) == 0) return &g_state.behaviours[i];
  }
  return nullptr;
}

bool Issue(TestClientTransfer* t);

DWORD WINAPI CountRun(LPVOID parameter) {
  auto* t = static_cast<TestClientTransfer*>(parameter);
  InterlockedIncrement(&t->routine_runs);
  t->routine_thread = GetCurrentThreadId();
  // The run is counted before the transfer is closed, and the old handle is closed before Issue
  // overwrites it, so the slot never holds two open transfers.
  if (t->owner->reissue) {
    t->owner->funcs->CloseTransfer(t->transfer);
    Issue(t);
  }
  return 0;
}

bool Issue(TestClientTransfer* t) {
  TestClientAttach* a = t->owner;
  t->transfer = a->funcs->IssueInterruptTransfer(a->pipe, CountRun, t, USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK,
                                                 sizeof t->buffer, t->buffer, 0);
  if (t->transfer == nullptr) return false;
  InterlockedIncrement(&t->issued);
  return true;
}

BOOL WINAPI Notify(LPVOID parameter, DWORD code, LPDWORD*, LPDWORD*, LPDWORD*, LPDWORD*) {
  auto* a = static_cast<TestClientAttach*>(parameter);
  LONG runs = 0, issued = 0;
  // Both sums are taken before the closing loop below, because closing a transfer that is still
  // pending runs its routine and would hide one that came too late.
  for (DWORD i = 0; i < a->transfers_issued; ++i) {
    runs += a->transfers[i].routine_runs;
    issued += a->transfers[i].issued;
  }
  a->routines_run_at_notify = runs;
  a->issued_at_notify = issued;
  a->notify_code = code;
  a->notify_thread = GetCurrentThreadId();
  a->notify_time_ms = GetTickCount();
  InterlockedIncrement(&a->notifications);
  for (DWORD i = 0; i < a->transfers_issued; ++i) a->funcs->CloseTransfer(a->transfers[i].transfer);
  if (a->pipe != nullptr) a->funcs->ClosePipe(a->pipe);
  return TRUE;
}

void SendRequests(TestClientAttach* a, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    USB_DEVICE_DESCRIPTOR d;
    USB_TRANSFER t = a->funcs->GetDescriptor(a->device, nullptr, nullptr, USB_SHORT_TRANSFER_OK,
                                             USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, sizeof d, &d);
    DWORD bytes = 0, error = USB_NOT_COMPLETE_ERROR;
    // A request counts only if it was issued, its status could be read and it ended without error;
    // the initial error value keeps an unwritten status from passing.
    if (t != nullptr && a->funcs->GetTransferStatus(t, &bytes, &error) && error == USB_NO_ERROR) ++a->requests_ok;
    if (t != nullptr) a->funcs->CloseTransfer(t);
  }
}

void KeepTransfers(TestClientAttach* a, DWORD count) {
  if (count == 0) return;
  const USB_INTERFACE* i = a->interface_info;
  // Goes on to the next IN endpoint if one fails to open. A count of 0 never gets here, so such a
  // client holds no pipe at all.
  for (DWORD e = 0; e < i->Descriptor.bNumEndpoints && a->pipe == nullptr; ++e) {
    if (i->lpEndpoints[e].Descriptor.bEndpointAddress & USB_ENDPOINT_DIRECTION_IN) {
      a->pipe = a->funcs->OpenPipe(a->device, &i->lpEndpoints[e].Descriptor);
    }
  }
  if (a->pipe == nullptr) return;
  for (DWORD n = 0; n < count && n < TEST_CLIENT_MAX_TRANSFERS; ++n) {
    TestClientTransfer* t = &a->transfers[n];
    t->owner = a;
    if (!Issue(t)) return;
    a->transfers_issued = n + 1;
  }
}

// Exempt from the undefined behaviour sanitizer, so the null store ends in a real access fault and
// not in a sanitizer report.
__attribute__((no_sanitize("undefined"), noinline)) void Fault() {
  volatile int* volatile p = nullptr;  // opaque to the optimiser: the store really happens
  *p = 1;
}

}  // namespace

EXPORT TestClientState* WINAPI UsbTestState() { return &g_state; }

EXPORT BOOL WINAPI USBInstallDriver(LPCWSTR szDriverLibFile) {
  for (DWORD i = 0; i < g_state.behaviour_count; ++i) {
    const TestClientBehaviour& b = g_state.behaviours[i];
    if (!RegisterClientDriverID(b.id)) return FALSE;
    if (!RegisterClientSettings(szDriverLibFile, b.id, nullptr, &b.settings)) {
      UnRegisterClientDriverID(b.id);
      return FALSE;
    }
  }
  return TRUE;
}

EXPORT BOOL WINAPI USBUnInstallDriver(void) {
  BOOL all = TRUE;
  for (DWORD i = 0; i < g_state.behaviour_count; ++i) {
    const TestClientBehaviour& b = g_state.behaviours[i];
    // The accumulated result stands last, so a failure in one behaviour does not skip the removal
    // of the next.
    all = UnRegisterClientSettings(b.id, nullptr, &b.settings) && UnRegisterClientDriverID(b.id) && all;
  }
  return all;
}

EXPORT BOOL WINAPI USBDeviceAttach(USB_HANDLE hDevice, LPCUSB_FUNCS lpUsbFuncs, LPCUSB_INTERFACE lpInterface,
                                   LPCWSTR szUniqueDriverId, LPBOOL fAcceptControl,
                                   LPCUSB_DRIVER_SETTINGS lpDriverSettings, DWORD) {
  const TestClientBehaviour* b = BehaviourOf(szUniqueDriverId);
  if (b == nullptr || g_state.attach_count == TEST_CLIENT_MAX_ATTACHES) return FALSE;
  TestClientAttach* a = &g_state.attaches[g_state.attach_count++];
  wcsncpy(a->id, szUniqueDriverId, 31);
  a->device = hDevice;
  a->funcs = lpUsbFuncs;
  a->interface_info = lpInterface;
  a->settings = *lpDriverSettings;
  a->interface_number = lpInterface->Descriptor.bInterfaceNumber;
  a->thread_id = GetCurrentThreadId();
  // Copied before KeepTransfers runs, because CountRun reads it from the record.
  a->reissue = b->reissue;
  a->time_ms = GetTickCount();
  SendRequests(a, b->attach_requests);
  KeepTransfers(a, b->keep_transfers);
  *fAcceptControl = b->accept;
  if (b->register_notification) lpUsbFuncs->RegisterNotificationRoutine(hDevice, Notify, a);
  if (b->fault) Fault();
  return b->result;
}
