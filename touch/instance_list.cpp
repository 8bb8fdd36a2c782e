// The instance list (every touch screen whose KRU device completed its Init, in that order) and
// the one notification window that hears about touch screens coming and going. Both are guarded
// by the list lock; posting under it does not block.
#include <windows.h>

#include "touch_instance.h"

namespace {

CRITICAL_SECTION g_list_lock;
ListLinks g_list_head KR_GUARDED_BY(g_list_lock);  // circular, with a head node
HWND g_notify_window KR_GUARDED_BY(g_list_lock) = NULL;

TouchInstance* InstanceOf(ListLinks* links) {
  return reinterpret_cast<TouchInstance*>(reinterpret_cast<BYTE*>(links) - offsetof(TouchInstance, Links));
}

void PostDeviceChange(UINT message, const TouchInstance* instance) KR_REQUIRES(g_list_lock) {
  if (g_notify_window == NULL) return;
  DWORD wparam = (instance->ReleaseNumber << 16) | (static_cast<DWORD>(instance->DeviceIndex) & 0xFFFF);
  DWORD lparam = (instance->VendorId << 16) | (instance->ProductId & 0xFFFF);
  PostMessageW(g_notify_window, message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(static_cast<LONG>(lparam)));
}

}  // namespace

// Before any other thread can reach the list.
void InitializeInstanceList(void) KR_NO_THREAD_SAFETY_ANALYSIS {
  InitializeCriticalSection(&g_list_lock);
  g_list_head.Next = &g_list_head;
  g_list_head.Prev = &g_list_head;
  g_notify_window = NULL;
}

void DeleteInstanceList(void) { DeleteCriticalSection(&g_list_lock); }

void LinkTouchInstance(TouchInstance* instance) {
  EnterCriticalSection(&g_list_lock);
  ListLinks* links = &instance->Links;
  links->Prev = g_list_head.Prev;
  links->Next = &g_list_head;
  g_list_head.Prev->Next = links;
  g_list_head.Prev = links;
  PostDeviceChange(WM_TOUCHSCREEN_ATTACHED, instance);
  LeaveCriticalSection(&g_list_lock);
}

// Removes exactly this instance (found by identity, so that two instances whose device index is
// the same cannot leave a freed one behind) and announces its detach. An instance that was never
// linked was never announced either: it is left alone, and nobody hears of it.
void UnlinkTouchInstance(TouchInstance* instance) {
  EnterCriticalSection(&g_list_lock);
  for (ListLinks* l = g_list_head.Next; l != &g_list_head; l = l->Next) {
    if (InstanceOf(l) == instance) {
      l->Prev->Next = l->Next;
      l->Next->Prev = l->Prev;
      l->Next = l->Prev = NULL;
      PostDeviceChange(WM_TOUCHSCREEN_DETACHED, instance);
      break;
    }
  }
  LeaveCriticalSection(&g_list_lock);
}

void SetNotificationWindow(HWND window) {
  EnterCriticalSection(&g_list_lock);
  g_notify_window = window;
  for (ListLinks* l = g_list_head.Next; l != &g_list_head; l = l->Next) {
    PostDeviceChange(WM_TOUCHSCREEN_ATTACHED, InstanceOf(l));
  }
  LeaveCriticalSection(&g_list_lock);
}

void ClearNotificationWindow(void) {
  EnterCriticalSection(&g_list_lock);
  g_notify_window = NULL;
  LeaveCriticalSection(&g_list_lock);
}
