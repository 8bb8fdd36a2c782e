// The report thread: every input report of the touch screen becomes exactly one absolute pointer
// event, after the feedback sound and the click-mode step.
#include <windows.h>

#include <string.h>

#include "touch_instance.h"

namespace {

// Which reports sound the feedback tone, by FeedbackSound; other values are silent.
struct FeedbackRule {
  BOOL at_touch_down;
  BOOL at_lift_off;
};
const FeedbackRule kFeedbackRules[] = {
    {FALSE, FALSE},  // 0: not a valid setting
    {FALSE, FALSE},  // 1: none
    {TRUE, FALSE},   // 2: touch-down
    {FALSE, TRUE},   // 3: lift-off
    {TRUE, TRUE},    // 4: both
};

// The down and up flags of each button bit.
struct ButtonFlags {
  BYTE bit;
  DWORD down;
  DWORD up;
};
const ButtonFlags kButtonFlags[] = {
    {BUTTON_LEFT, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
    {BUTTON_RIGHT, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
    {BUTTON_MIDDLE, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
};

// 0-1023 report units to the window system's 0-65535.
DWORD ScaleToAbsolute(WORD v) {
  DWORD scaled = static_cast<DWORD>(v) * 65535u / 1023u;
  return scaled > 65535u ? 65535u : scaled;
}

// Silent once the removal has begun (see TouchInstance::Removed).
void PlayFeedbackIfDue(TouchInstance* t) KR_REQUIRES(t->StateLock) {
  if (InterlockedCompareExchange(&t->Removed, 0, 0) != 0) return;
  BYTE setting = t->Options.FeedbackSound;
  if (setting >= sizeof kFeedbackRules / sizeof kFeedbackRules[0]) return;
  BOOL now = IsTouched(t->CurrentReport);
  BOOL before = IsTouched(t->PreviousReport);
  const FeedbackRule& rule = kFeedbackRules[setting];
  if ((now && !before && rule.at_touch_down) || (!now && before && rule.at_lift_off)) PlayFeedbackTone(t);
}

void ProcessReport(TouchInstance* t) {
  EnterCriticalSection(&t->StateLock);
  PlayFeedbackIfDue(t);
  BYTE touch_button =
      (t->Options.AutoRightButtonMirror == OPTION_ON && t->RightButton.RightMode) ? BUTTON_RIGHT : BUTTON_LEFT;
  BYTE buttons = ApplyClickMode(t, touch_button);
  DWORD flags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  ButtonChangeFlags(&flags, t, buttons);
  EmitPointer(flags, ScaleToAbsolute(ReportX(t->CurrentReport)), ScaleToAbsolute(ReportY(t->CurrentReport)));
  memcpy(t->PreviousReport, t->CurrentReport, INPUT_REPORT_SIZE);
  LeaveCriticalSection(&t->StateLock);
}

}  // namespace

BOOL IsTouched(const BYTE* report) { return report[1] != 0; }
WORD ReportX(const BYTE* report) { return static_cast<WORD>(report[2] | (report[3] << 8)); }
WORD ReportY(const BYTE* report) { return static_cast<WORD>(report[4] | (report[5] << 8)); }

void ButtonChangeFlags(DWORD* flags, TouchInstance* instance, BYTE buttons) {
  for (size_t i = 0; i < sizeof kButtonFlags / sizeof kButtonFlags[0]; ++i) {
    const ButtonFlags& b = kButtonFlags[i];
    if ((buttons & b.bit) != (instance->Buttons & b.bit)) *flags |= (buttons & b.bit) ? b.down : b.up;
  }
  instance->Buttons = buttons & (BUTTON_LEFT | BUTTON_RIGHT | BUTTON_MIDDLE);
}

void EmitPointer(DWORD flags, DWORD x, DWORD y) { mouse_event(flags, x, y, 0, 0); }

// Runs until the class driver fails a read, which it does once the touch screen is gone and its
// queued reports have been delivered. While pointer output is suspended reports are read and
// dropped: no sound, no state change, no event.
DWORD WINAPI ReportThreadProc(LPVOID parameter) {
  TouchInstance* t = static_cast<TouchInstance*>(parameter);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  for (;;) {
    DWORD received = 0;
    if (t->Table->ReadInputReport(t->Handle, t->CurrentReport, INPUT_REPORT_SIZE, &received, NULL,
                                  HID_NO_TIMEOUT) != ERROR_SUCCESS) {
      return 0;
    }
    if (InterlockedCompareExchange(&t->Suspended, 0, 0) == 0) ProcessReport(t);
  }
}
