// KRTOUCH's per-touch-screen record and the operations its files share.
#pragma once

#include <ceddk.h>
#include <devload.h>
#include <ndis.h>
#include <windows.h>

#include "hid_client.h"
#include "touch_settings.h"

#define TOUCH_INSTANCE_SIGNATURE 0x4B526D68  // "hmRK" in memory order
#define INPUT_REPORT_SIZE 6                  // report ID byte, touch state, X, Y
#define DEVICE_NAME_CHARS 260

// States of the right-button machine (see click_modes.cpp).
enum RightButtonStateCode {
  kIdle = 0,
  kClickPending = 1,
  kHoldTiming = 2,
  kRightLinger = 3,
  kReleasePending = 0xFE,
  kPositionHold = 0xFF,
};

// Button bits as reported to the window system.
#define BUTTON_LEFT 0x01
#define BUTTON_RIGHT 0x02
#define BUTTON_MIDDLE 0x04

typedef struct RightButtonState {
  BYTE State;           // RightButtonStateCode
  BYTE PendingButtons;  // pressed by the timer in click mode 2
  BYTE RightMode;       // 1 while a touch presses the right button
  BYTE ToggleEvent;     // 0 none; 1 the touch that started the mode; 2 the touch in the linger
  BYTE HoldCheck;       // 0 none; 1 hold time over, next report decides; 2 hold confirmed
  WORD HoldLeft, HoldTop, HoldRight, HoldBottom;  // the hold square, inclusive, in report units
} RightButtonState;

// The option fields of the settings record that the driver acts on (bytes 16-23, 24, 26).
typedef struct WorkingOptions {
  BYTE ClickMode;
  BYTE AutoRightButtonMirror;
  BYTE AutoRightButton;
  BYTE ToggleOnTime;
  BYTE ToggleOffTime;
  BYTE NotifyMode;
  BYTE HoldTolerance;
  BYTE FeedbackSound;
  WORD FeedbackTone;
  WORD FeedbackDuration;
} WorkingOptions;

typedef struct ListLinks {
  struct ListLinks* Next;
  struct ListLinks* Prev;
} ListLinks;

typedef struct TouchInstance {
  DWORD Signature;  // TOUCH_INSTANCE_SIGNATURE
  HidClient* Handle;
  const HidClientTable* Table;
  HANDLE ReportThread;  // null once waited for
  LONG DeviceIndex;     // n of KRUn:; 0 until KRU_Init sets it
  DWORD VendorId;
  DWORD ProductId;
  DWORD ReleaseNumber;
  HANDLE StreamDevice;  // from ActivateDeviceEx; null when none
  WCHAR DeviceName[DEVICE_NAME_CHARS];
  NDIS_TIMER RightButtonTimer;
  RightButtonState RightButton;  // guarded by StateLock
  WorkingOptions Options;        // written under RecordLock and StateLock, read under StateLock
  volatile LONG Suspended;       // pointer output suspended; one word, no lock
  DeviceSettingsRecord* Record;  // guarded by RecordLock
  BYTE CurrentReport[INPUT_REPORT_SIZE];
  BYTE PreviousReport[INPUT_REPORT_SIZE];
  BYTE Buttons;  // as last reported to the window system; guarded by StateLock
  ListLinks Links;  // guarded by the list lock
  CRITICAL_SECTION RecordLock;
  CRITICAL_SECTION StateLock;
  // The timer's bookkeeping, guarded by StateLock: a callback that finds the timer disarmed, or
  // armed again for a later time, belongs to an arming that no longer counts and does nothing.
  BOOL TimerArmed;
  DWORD TimerDue;                   // tick at which the current arming expires
  BOOL Removing;                    // removal has begun: the timer is never armed again
  volatile LONG CallbacksRunning;   // timer callbacks between entry and exit
  BOOL VolatileKeyCreated;
} TouchInstance;

// ---- Instance list and announcements (instance_list.cpp) ----
void InitializeInstanceList(void);
void DeleteInstanceList(void);
void LinkTouchInstance(TouchInstance* instance);
void UnlinkTouchInstance(TouchInstance* instance);
void PostDeviceChange(UINT message, const TouchInstance* instance);
void SetNotificationWindow(HWND window);  // null: none; announces the present touch screens
void ClearNotificationWindow(void);

// ---- Lifecycle (attach.cpp) ----
void FreeTouchInstance(TouchInstance* instance);

// ---- Settings record (settings.cpp); the caller holds RecordLock ----
BOOL ReadSettingsRecord(TouchInstance* instance);
BOOL WriteSettingsRecord(TouchInstance* instance);
void RefreshWorkingOptions(TouchInstance* instance);
void SetDefaultOptions(TouchInstance* instance);

// ---- Report loop (report_loop.cpp) ----
DWORD WINAPI ReportThreadProc(LPVOID parameter);
void ButtonChangeFlags(DWORD* flags, TouchInstance* instance, BYTE buttons);
void EmitPointer(DWORD flags, DWORD x, DWORD y);
BOOL IsTouched(const BYTE* report);
WORD ReportX(const BYTE* report);
WORD ReportY(const BYTE* report);

// ---- Click modes (click_modes.cpp); the caller holds StateLock ----
BYTE ApplyClickMode(TouchInstance* instance, BYTE touchButton);
void RightButtonTimerProc(PVOID systemSpecific1, PVOID context, PVOID systemSpecific2, PVOID systemSpecific3);
void StopRightButtonTimer(TouchInstance* instance);

// ---- Sound (sound.cpp) ----
void InitializeSpeaker(void);
void DeleteSpeaker(void);
void PlayTone(WORD divisor, DWORD milliseconds);
void PlayFeedbackTone(const TouchInstance* instance);
void PlayToggleOnSound(void);
void PlayToggleOffSound(void);
void PlayTestTone(void);
