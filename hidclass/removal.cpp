// The end of an interface: at removal, and on every failed setup.
//
// Order: the closing flag, the pipe's transfers cancelled, the interrupt thread waited for (it
// looks at the closing flag after every issue and after every wait, so it neither waits for a
// transfer issued after the cancel nor touches the pipe or routes a report once woken by it),
// the pipe closed, and only then the HidDevice torn down: so the thread never routes into a
// device being freed and never uses a closed pipe.
#include <windows.h>

#include <assert.h>
#include <string.h>

#include "hid_records.h"

namespace {

struct NotifyCall {
  PFN_HID_DEVICE_NOTIFICATIONS notify;
  PVOID context;
};

void CallNotify(void* p) {
  NotifyCall* c = static_cast<NotifyCall*>(p);
  c->notify(HID_NOTIFY_DEVICE_REMOVED, 0, c->context);
}

// Tells the client the device is gone (a fault inside is ignored) and unloads it.
void ReleaseClient(HidClient* client) {
  NotifyCall call = {reinterpret_cast<PFN_HID_DEVICE_NOTIFICATIONS>(reinterpret_cast<void (*)()>(
                         GetProcAddressW(client->ClientModule, TEXT("HIDDeviceNotifications")))),
                     client->ClientContext};
  if (call.notify != NULL) GuardedCall(CallNotify, &call);
  FreeLibrary(client->ClientModule);
  client->ClientModule = NULL;
}

}  // namespace

// Releases what was built: also a device whose building failed half way.
void TearDownDevice(HidDevice* device) {
  if (device == NULL || device->Signature != HID_DEVICE_SIGNATURE) return;
  ULONG collections = device->DescriptionFilled ? device->Description.CollectionDescLength : 0;
  if (device->Queues != NULL) {
    // Blocked readers drain what is queued and then learn of the removal.
    for (ULONG i = 0; i < collections; ++i) QueueSignalRemoved(&device->Queues[i]);
  }
  if (device->Clients != NULL) {
    for (ULONG i = 0; i < collections; ++i) {
      if (device->Clients[i].ClientModule != NULL) ReleaseClient(&device->Clients[i]);
      device->Clients[i].Signature = 0;
    }
    LocalFree(device->Clients);
  }
  if (device->Queues != NULL) {
    for (ULONG i = 0; i < collections; ++i) QueueDestroy(&device->Queues[i]);
    LocalFree(device->Queues);
  }
  if (device->DescriptionFilled) HidP_FreeCollectionDescription(&device->Description);
  device->Signature = 0;
  LocalFree(device);
}

void TearDownInterface(HidInterface* hif) {
  if (hif == NULL || hif->Signature != HID_INTERFACE_SIGNATURE) return;
  assert((ReadInterfaceFlags(hif) & HIF_CLOSING) == 0);  // set once, by the one teardown
  SetInterfaceFlag(hif, HIF_CLOSING);
  if (hif->InterruptPipe != NULL) hif->Funcs->AbortPipeTransfers(hif->InterruptPipe, 0);
  if (hif->InterruptThread != NULL) {
    WaitForSingleObject(hif->InterruptThread, INFINITE);
    CloseHandle(hif->InterruptThread);
    hif->InterruptThread = NULL;
  }
  if (hif->InterruptPipe != NULL) {
    hif->Funcs->ClosePipe(hif->InterruptPipe);
    hif->InterruptPipe = NULL;
  }
  if ((ReadInterfaceFlags(hif) & HIF_DEVICE_BUILT) != 0 || hif->Device != NULL) TearDownDevice(hif->Device);
  hif->Device = NULL;
  DeleteCriticalSection(&hif->Lock);
  if (hif->Instance != NULL) DeactivateDevice(hif->Instance);  // the device manager calls Deinit
  hif->Signature = 0;
  LocalFree(hif);
}

BOOL WINAPI HidRemovalNotification(LPVOID parameter, DWORD code, LPDWORD*, LPDWORD*, LPDWORD*, LPDWORD*) {
  if (code != USB_CLOSE_DEVICE) return FALSE;
  TearDownInterface(static_cast<HidInterface*>(parameter));
  return TRUE;
}
