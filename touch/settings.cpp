// Moving the settings record between the controller and the instance's record buffer, and the
// working copy of the options the driver acts on.
#include <windows.h>

#include <string.h>

#include "touch_instance.h"

namespace {

// The options a touch screen runs with when its record cannot be read at attach: click mode 4
// with the right-button emulation off, no feedback sound.
const WorkingOptions kDefaultOptions = {
    kClickWhileTouching,  // ClickMode
    0,                    // AutoRightButtonMirror: the emulation is off
    OPTION_ON,            // AutoRightButton
    1,                    // ToggleOnTime: 1000 ms
    1,                    // ToggleOffTime: 1000 ms
    OPTION_ON,            // NotifyMode
    32,                   // HoldTolerance
    1,                    // FeedbackSound: none
    2468,                 // FeedbackTone: about 483 Hz
    16,                   // FeedbackDuration, ms
};

// A failed transfer's result code is left as the last error, so that the caller of the request
// that needed it can tell why.
BOOL TransferDone(DWORD result) {
  if (result == ERROR_SUCCESS) return TRUE;
  SetLastError(result);
  return FALSE;
}

}  // namespace

// Bytes 0 and 1 go out as 0: byte 0 selects report ID 0, byte 1 is the first data byte.
BOOL ReadSettingsRecord(TouchInstance* instance) {
  BYTE* bytes = reinterpret_cast<BYTE*>(instance->Record);
  bytes[0] = 0;
  bytes[1] = 0;
  DWORD received = 0;
  return TransferDone(instance->Table->GetDeviceReport(instance->Handle, HID_REPORT_TYPE_FEATURE, bytes,
                                                       SETTINGS_RECORD_SIZE, &received, HID_NO_TIMEOUT));
}

BOOL WriteSettingsRecord(TouchInstance* instance) {
  BYTE* bytes = reinterpret_cast<BYTE*>(instance->Record);
  bytes[0] = 0;
  bytes[1] = 0;
  return TransferDone(instance->Table->SetDeviceReport(instance->Handle, HID_REPORT_TYPE_FEATURE, bytes,
                                                       SETTINGS_RECORD_SIZE, HID_NO_TIMEOUT));
}

// Takes the state lock, so that no report and no timer callback sees half of the new options.
void RefreshWorkingOptions(TouchInstance* instance) {
  const DeviceSettingsRecord* r = instance->Record;
  EnterCriticalSection(&instance->StateLock);
  WorkingOptions& o = instance->Options;
  o.ClickMode = r->ClickMode;
  o.AutoRightButtonMirror = r->AutoRightButtonMirror;
  o.AutoRightButton = r->AutoRightButton;
  o.ToggleOnTime = r->ToggleOnTime;
  o.ToggleOffTime = r->ToggleOffTime;
  o.NotifyMode = r->NotifyMode;
  o.HoldTolerance = r->HoldTolerance;
  o.FeedbackSound = r->FeedbackSound;
  o.FeedbackTone = r->FeedbackTone;
  o.FeedbackDuration = r->FeedbackDuration;
  LeaveCriticalSection(&instance->StateLock);
}

void SetDefaultOptions(TouchInstance* instance) {
  EnterCriticalSection(&instance->StateLock);
  instance->Options = kDefaultOptions;
  LeaveCriticalSection(&instance->StateLock);
}
