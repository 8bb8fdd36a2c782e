// InitCommonControlsEx: registers the classes of the common controls the machine has, the bar
// classes (ICC_BAR_CLASSES: the track bar). Asking for any other class set fails.
#include <commctrl.h>

#include "gwes/controls/controls.h"
#include "trackbar.h"

extern "C" {

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* lpInitCtrls) {
  if (lpInitCtrls == nullptr || lpInitCtrls->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((lpInitCtrls->dwICC & ~static_cast<DWORD>(ICC_BAR_CLASSES)) != 0) return FALSE;
  DWORD saved = GetLastError();
  bool ok = (lpInitCtrls->dwICC & ICC_BAR_CLASSES) == 0 || sim::RegisterTrackBarClass(sim::TheGwes());
  SetLastError(saved);
  return ok ? TRUE : FALSE;
}

void WINAPI InitCommonControls(void) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
}

}  // extern "C"
