// KRTOUCH's per-touch-screen record and the operations its files share.
#pragma once

#include <ceddk.h>
#include <devload.h>
#include <ndis.h>
#include <windows.h>

#include <kr_thread_safety.h>

#include "hid_client.h"
#include "touch_settings.h"

#define TOUCH_INSTANCE_SIGNATURE 0x4B526D68  // "hmRK" in memory order
#define INPUT_REPORT_SIZE 6                  // report ID byte, touch state, X, Y
#define DEVICE_NAME_CHARS 260
// The KRU stream driver's registration, given to the device manager at every attach; each touch
// screen's volatile key is a subkey of it, named after its device.
#define KRTOUCH_DRIVER_KEY TEXT("Drivers\\HID\\ClientDrivers\\KrTouch")

// ClickMode, byte 16 of the settings record: how touches become button presses. Any other value
// presses no button.
enum ClickModeCode {
  kClickPointerOnly = 1,    // no button, ever
  kClickAfterLiftOff = 2,   // a click 55 ms after the lift-off
  kClickAtTouchDown = 3,    // pressed at touch-down, released with the next report
  kClickWhileTouching = 4   // held while touching, with the press-and-hold right button
};

// AutoRightButtonMirror, AutoRightButton and NotifyMode switch their function on with exactly
// this value; any other value is off.
#define OPTION_ON 1

// States of the right-button machine (see click_modes.cpp).
enum RightButtonStateCode {
  kIdle = 0,
  kClickPending = 1,
  kHoldTiming = 2,
  kRightLinger = 3,
  kReleasePending = 0xFE,
  kPositionHold = 0xFF
};

// The touch that the right-button mode is about.
enum ToggleEventCode {
  kToggleNone = 0,
  kToggleStartingTouch = 1,  // the right-button touch that started the mode is in progress
  kToggleLingerTouch = 2     // the second touch, during the linger, is in progress
};

// How far the press-and-hold check has come.
enum HoldCheckCode {
  kHoldNone = 0,
  kHoldTimeOver = 1,   // the hold time has run out: the next report decides
  kHoldConfirmed = 2   // the finger stayed in the square: the next report completes the switch
};

// Button bits as reported to the window system.
#define BUTTON_LEFT 0x01
#define BUTTON_RIGHT 0x02
#define BUTTON_MIDDLE 0x04

typedef struct RightButtonState {
  BYTE State;           // RightButtonStateCode
  BYTE PendingButtons;  // pressed by the timer in click mode 2
  BYTE RightMode;       // TRUE while a touch presses the right button
  BYTE ToggleEvent;     // ToggleEventCode
  BYTE HoldCheck;       // HoldCheckCode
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
  RightButtonState RightButton KR_GUARDED_BY(StateLock);
  WorkingOptions Options KR_GUARDED_BY(StateLock);  // written under RecordLock as well
  volatile LONG Suspended;       // pointer output suspended; one word, no lock
  // The class driver has reported the removal: the reports still queued play no feedback tone,
  // so that they cannot hold the removal up. One word, no lock: the report thread may be in the
  // middle of a tone, with the state lock held, when it is set.
  volatile LONG Removed;
  DeviceSettingsRecord* Record KR_PT_GUARDED_BY(RecordLock);
  BYTE CurrentReport[INPUT_REPORT_SIZE];
  BYTE PreviousReport[INPUT_REPORT_SIZE];
  BYTE Buttons KR_GUARDED_BY(StateLock);  // as last reported to the window system
  ListLinks Links;  // guarded by the list lock
  CRITICAL_SECTION RecordLock;
  CRITICAL_SECTION StateLock;
  // The timer's bookkeeping: a callback that finds the timer disarmed, or armed again for a later
  // time, belongs to an arming that no longer counts and does nothing.
  BOOL TimerArmed KR_GUARDED_BY(StateLock);
  DWORD TimerDue KR_GUARDED_BY(StateLock);  // tick at which the current arming expires
  BOOL Removing KR_GUARDED_BY(StateLock);   // removal has begun: the timer is never armed again
  // Armings not yet consumed. An arming is consumed by the NdisCancelTimer that cancels it, or
  // else by its callback's last touch of the instance, which may come after the callback has
  // started without the instance knowing; the removal frees nothing while one is outstanding.
  volatile LONG TimerArmings;
  BOOL VolatileKeyCreated;
} TouchInstance;

// ---- Instance list and announcements (instance_list.cpp) ----
void InitializeInstanceList(void);
void DeleteInstanceList(void);
void LinkTouchInstance(TouchInstance* instance);
void UnlinkTouchInstance(TouchInstance* instance);
void SetNotificationWindow(HWND window);  // null: none; announces the present touch screens
void ClearNotificationWindow(void);

// ---- Lifecycle ----
// attach.cpp: HIDDeviceAttach builds the instance and activates its KRU device; at removal
// HIDDeviceNotifications stops the report thread and the timer and frees the instance.
// kru_lifecycle.cpp: KRU_Init, called inside that activation, names the instance, writes its
// volatile key and links it into the instance list; KRU_Deinit, called when FreeTouchInstance
// deactivates the device, undoes that.
void FreeTouchInstance(TouchInstance* instance);

// ---- Settings record (settings.cpp); the caller holds RecordLock ----
BOOL ReadSettingsRecord(TouchInstance* instance);
BOOL WriteSettingsRecord(TouchInstance* instance);
void RefreshWorkingOptions(TouchInstance* instance);
void SetDefaultOptions(TouchInstance* instance);

// ---- Report loop (report_loop.cpp) ----
DWORD WINAPI ReportThreadProc(LPVOID parameter);
void ButtonChangeFlags(DWORD* flags, TouchInstance* instance, BYTE buttons) KR_REQUIRES(instance->StateLock);
void EmitPointer(DWORD flags, DWORD x, DWORD y);
BOOL IsTouched(const BYTE* report);
WORD ReportX(const BYTE* report);
WORD ReportY(const BYTE* report);

// ---- Click modes (click_modes.cpp); the caller holds StateLock ----
BYTE ApplyClickMode(TouchInstance* instance, BYTE touchButton) KR_REQUIRES(instance->StateLock);
void RightButtonTimerProc(PVOID systemSpecific1, PVOID context, PVOID systemSpecific2, PVOID systemSpecific3);
void StopRightButtonTimer(TouchInstance* instance);

// ---- Sound (sound.cpp) ----
void InitializeSpeaker(void);
void DeleteSpeaker(void);
void PlayTone(WORD divisor, DWORD milliseconds);
void PlayFeedbackTone(const TouchInstance* instance) KR_REQUIRES(instance->StateLock);
void PlayToggleOnSound(void);
void PlayToggleOffSound(void);
void PlayTestTone(void);
