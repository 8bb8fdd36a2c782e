// KRTOUCH's library entry: the list lock and the speaker lock live from load to unload.
#include <windows.h>

#include "kr_export.h"
#include "touch_instance.h"

KR_EXPORT BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(static_cast<HMODULE>(module));
      InitializeInstanceList();
      InitializeSpeaker();
      break;
    case DLL_PROCESS_DETACH:
      DeleteSpeaker();
      DeleteInstanceList();
      break;
    default:
      break;
  }
  return TRUE;
}
