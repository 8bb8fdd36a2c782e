// KRCLASS's library entry: the stream side's library lock lives from load to unload.
#include <windows.h>

#include "hid_records.h"
#include "kr_export.h"

KR_EXPORT BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(static_cast<HMODULE>(module));
      InitializeStreamSide();
      break;
    case DLL_PROCESS_DETACH:
      DeleteStreamSide();
      break;
    default:
      break;
  }
  return TRUE;
}
