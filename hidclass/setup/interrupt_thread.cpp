// The interrupt pipeline: one thread per interface keeps its interrupt transfers outstanding,
// routes each completed report into the queue of its collection after the power check, and
// reissues the transfer.
//
// Ending: the teardown sets the closing flag and then cancels the pipe's transfers. A transfer
// issued before the cancel completes and wakes the thread; one issued after it is never
// cancelled, but the flag was already set when it was issued. So the thread looks at the flag
// after every issue, before it waits, and after every wait, before it touches the pipe or
// routes a report: whatever the order of the two threads, it never waits for a transfer that
// nobody will complete.
#include <pm.h>
#include <windows.h>

#include "../hid_records.h"

namespace {

const DWORD kStallPauseMs = 25;

// The two debug lines name the source "setup" and these fixed line numbers: the wording the
// driver's documentation gives for the two messages, whatever line of this file writes them.
const WCHAR kDebugSource[] = TEXT("setup");
const DWORD kDocumentedLineNoTransfers = 739;
const DWORD kDocumentedLineWaitFailed = 815;

// Slots and their buffers live in one block: n slots, then n report buffers.
typedef struct TransferSlot {
  HANDLE Event;  // auto reset, set by the completion routine
  USB_TRANSFER Transfer;  // null when none is outstanding
  PBYTE Buffer;
} TransferSlot;

void DebugError(DWORD line) { NKDbgPrintfW(TEXT("ERROR: %s line %d: "), kDebugSource, line); }

BOOL Closing(HidInterface* hif) { return (ReadInterfaceFlags(hif) & HIF_CLOSING) != 0; }

// The report lengths count a report ID byte; a device without report IDs never sends it, so its
// transfers ask for one byte less (a report that fills its last packet then ends the transfer).
DWORD TransferLength(const HidInterface* hif) {
  return hif->Device->Description.ReportIDs[0].ReportID == 0 ? hif->MaxInputLength - 1 : hif->MaxInputLength;
}

BOOL Issue(HidInterface* hif, TransferSlot* slot) {
  slot->Transfer = hif->Funcs->IssueInterruptTransfer(hif->InterruptPipe, HidTransferComplete, slot->Event,
                                                      USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK, TransferLength(hif),
                                                      slot->Buffer, 0);
  return slot->Transfer != NULL;
}

// The report's collection through its report ID, then the power check, then its client's queue.
void RouteReport(HidDevice* device, const BYTE* report, DWORD length) {
  if (length == 0) return;  // an empty completion carries no report ID: nothing to route
  const HIDP_DEVICE_DESC& d = device->Description;
  BYTE id = d.ReportIDs[0].ReportID == 0 ? 0 : report[0];
  const HIDP_REPORT_IDS* entry = NULL;
  for (ULONG i = 0; i < d.ReportIDsLength && entry == NULL; ++i) {
    if (d.ReportIDs[i].ReportID == id) entry = &d.ReportIDs[i];
  }
  if (entry == NULL) return;
  ULONG c = 0;
  while (c < d.CollectionDescLength && d.CollectionDesc[c].CollectionNumber != entry->CollectionNumber) ++c;
  if (c == d.CollectionDescLength) return;
  ULONG buttons = 0;
  if (HidP_SysPowerEvent(reinterpret_cast<PCHAR>(const_cast<BYTE*>(report)), static_cast<USHORT>(length),
                         d.CollectionDesc[c].PreparsedData, &buttons) >= 0 &&
      (buttons & (SYS_BUTTON_POWER | SYS_BUTTON_SLEEP)) != 0) {
    SetSystemPowerState(NULL, POWER_STATE_SUSPEND, 0);
  }
  HidClient& client = device->Clients[c];
  if (client.ClientModule != NULL) QueueOffer(client.Queue, report, length, id);  // full: the newest is dropped
}

// A completed transfer: its report routed, or after a USB error the pipe recovered.
void TakeReport(HidInterface* hif, TransferSlot* slot) {
  DWORD transferred = 0, usb_error = 0;
  if (!hif->Funcs->GetTransferStatus(slot->Transfer, &transferred, &usb_error)) usb_error = USB_ERROR_UNREADABLE;
  hif->Funcs->CloseTransfer(slot->Transfer);
  slot->Transfer = NULL;
  if (usb_error != USB_NO_ERROR) {
    BOOL halted = FALSE;
    if (hif->Funcs->IsPipeHalted(hif->InterruptPipe, &halted) && halted) hif->Funcs->ResetPipe(hif->InterruptPipe);
    if (usb_error == USB_STALL_ERROR) ClearEndpointHalt(hif);
    Sleep(kStallPauseMs);
    return;  // the report is lost
  }
  if (transferred > hif->MaxInputLength) transferred = hif->MaxInputLength;
  RouteReport(hif->Device, slot->Buffer, transferred);
}

// Every slot still holding a transfer releases it and sees its completion; `consumed` is the
// slot whose completion the loop has already taken (or whose wait failed).
void CleanUp(TransferSlot* slots, DWORD issued, DWORD consumed, LPCUSB_FUNCS f) {
  for (DWORD i = 0; i < issued; ++i) {
    if (slots[i].Transfer != NULL) {
      f->CloseTransfer(slots[i].Transfer);
      if (i != consumed) WaitForSingleObject(slots[i].Event, INFINITE);
    }
    CloseHandle(slots[i].Event);
  }
}

DWORD WINAPI InterruptThreadProc(LPVOID parameter) {
  HidInterface* hif = static_cast<HidInterface*>(parameter);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  DWORD n = g_InterruptTransferCount;
  BYTE* block = static_cast<BYTE*>(LocalAlloc(LPTR, n * (sizeof(TransferSlot) + hif->MaxInputLength)));
  if (block == NULL) return 0;
  TransferSlot* slots = reinterpret_cast<TransferSlot*>(block);
  DWORD issued = 0;
  for (; issued < n; ++issued) {
    TransferSlot& s = slots[issued];
    s.Buffer = block + n * sizeof(TransferSlot) + issued * hif->MaxInputLength;
    s.Event = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (s.Event == NULL) break;
    if (!Issue(hif, &s)) {
      CloseHandle(s.Event);
      break;
    }
  }
  if (issued == 0) {
    DebugError(kDocumentedLineNoTransfers);
    NKDbgPrintfW(TEXT("USB HID: Unable to issue interrupt transfers\r\n"));
    LocalFree(block);
    return 0;
  }
  DWORD consumed = issued;  // none
  // Only the slots that were issued take part; the loop goes round them in turn. The look at the
  // closing flag before each wait follows every issue: the first ones, and each reissue.
  for (DWORD i = 0; !Closing(hif); i = (i + 1) % issued) {
    DWORD w = WaitForSingleObject(slots[i].Event, INFINITE);
    if (w != WAIT_OBJECT_0) {
      DebugError(kDocumentedLineWaitFailed);
      NKDbgPrintfW(TEXT("USB HID: Failure in WaitForSingleObject--returned %u\r\n"), w);
      consumed = i;
      break;
    }
    // Woken by the teardown's cancel: the pipe and the device are about to go; touch neither.
    if (Closing(hif)) {
      consumed = i;
      break;
    }
    TakeReport(hif, &slots[i]);
    if (!Issue(hif, &slots[i])) break;
  }
  CleanUp(slots, issued, consumed, hif->Funcs);
  LocalFree(block);
  return 0;
}

}  // namespace

BOOL StartInterruptThread(HidInterface* hif) {
  hif->InterruptThread = CreateThread(NULL, 0, InterruptThreadProc, hif, 0, NULL);
  return hif->InterruptThread != NULL;
}
