// The touch controller's settings record, the control codes of the touch driver's stream devices,
// and the window messages by which the driver announces touch screens.
#pragma once

#include <windows.h>

#include "compile_assert.h"

#include <stddef.h>

// The controller's 38-byte settings and status record. Byte 0 selects the HID feature report
// (report ID 0) and is not transferred; bytes 1 to 37 are the report's 37 data bytes. Packed,
// little-endian, 16-bit fields unsigned.
#pragma pack(push, 1)
typedef struct DeviceSettingsRecord {
  BYTE ReportId;               // 0 before every transfer
  BYTE Reserved1;              // 0 before every transfer
  WORD xMin;                   // raw X at the left screen edge
  WORD xCenter;                // raw X at the horizontal centre
  WORD xMax;                   // raw X at the right screen edge
  WORD yMin;                   // raw Y at the top edge
  WORD yCenter;                // raw Y at the vertical centre
  WORD yMax;                   // raw Y at the bottom edge
  BYTE OrientationCode;        // bit 0 X mirrored, bit 1 Y mirrored, bit 2 axes exchanged
  BYTE Reserved15;
  BYTE ClickMode;              // 1 pointer only, 2 click after lift-off, 3 click at touch-down, 4 drag
  BYTE AutoRightButtonMirror;  // with AutoRightButton: the right-button emulation
  BYTE AutoRightButton;
  BYTE ToggleOnTime;           // n: hold (n + 1) x 500 ms for a right-button touch
  BYTE ToggleOffTime;          // n: the right-button mode lingers (n + 1) x 500 ms
  BYTE NotifyMode;             // 1: toggle sounds
  BYTE HoldTolerance;          // half the side of the hold square, in report units
  BYTE FeedbackSound;          // 1 none, 2 touch-down, 3 lift-off, 4 both
  WORD FeedbackTone;           // speaker timer divisor
  WORD FeedbackDuration;       // ms
  WORD RawAxis1;               // live raw coordinate on the first axis, 0-1023
  WORD RawAxis2;               // live raw coordinate on the second axis, 0-1023
  BYTE TouchFlag;              // live: non-zero while touched
  BYTE Reserved33[5];
} DeviceSettingsRecord;
#pragma pack(pop)

#define SETTINGS_RECORD_SIZE 38

KR_COMPILE_ASSERT(sizeof(DeviceSettingsRecord) == SETTINGS_RECORD_SIZE, the_record_is_38_bytes);
KR_COMPILE_ASSERT(offsetof(DeviceSettingsRecord, xMin) == 2, xMin_at_byte_2);
KR_COMPILE_ASSERT(offsetof(DeviceSettingsRecord, yMax) == 12, yMax_at_byte_12);
KR_COMPILE_ASSERT(offsetof(DeviceSettingsRecord, OrientationCode) == 14, OrientationCode_at_byte_14);
KR_COMPILE_ASSERT(offsetof(DeviceSettingsRecord, ClickMode) == 16, ClickMode_at_byte_16);
KR_COMPILE_ASSERT(offsetof(DeviceSettingsRecord, FeedbackSound) == 23, FeedbackSound_at_byte_23);
KR_COMPILE_ASSERT(offsetof(DeviceSettingsRecord, FeedbackTone) == 24, FeedbackTone_at_byte_24);
KR_COMPILE_ASSERT(offsetof(DeviceSettingsRecord, FeedbackDuration) == 26, FeedbackDuration_at_byte_26);
KR_COMPILE_ASSERT(offsetof(DeviceSettingsRecord, RawAxis1) == 28, RawAxis1_at_byte_28);
KR_COMPILE_ASSERT(offsetof(DeviceSettingsRecord, RawAxis2) == 30, RawAxis2_at_byte_30);
KR_COMPILE_ASSERT(offsetof(DeviceSettingsRecord, TouchFlag) == 32, TouchFlag_at_byte_32);
KR_COMPILE_ASSERT(offsetof(DeviceSettingsRecord, Reserved33) == 33, Reserved33_at_byte_33);

// Control codes: device type 0xFFFF, buffered, any access. Code 0 plays the test tone on a touch
// screen's device and does nothing on the control device.
#define KR_CTL_CODE(function) CTL_CODE(0xFFFFu, (function), METHOD_BUFFERED, FILE_ANY_ACCESS)

// Per-touch-screen devices KRU1:, KRU2:, ...
#define IOCTL_TEST_TONE 0u
#define IOCTL_GET_SETTINGS_RECORD KR_CTL_CODE(0xC01)     // out: at least 38 bytes
#define IOCTL_SET_SETTINGS_RECORD KR_CTL_CODE(0xC02)     // in: at least 38 bytes
#define IOCTL_RESUME_POINTER_OUTPUT KR_CTL_CODE(0xC03)
#define IOCTL_SUSPEND_POINTER_OUTPUT KR_CTL_CODE(0xC04)
// The control device KRM1:
#define IOCTL_DEVICE_CHANGE_NOTIFY_ON KR_CTL_CODE(0xD00)   // in: 4 bytes, a window handle
#define IOCTL_DEVICE_CHANGE_NOTIFY_OFF KR_CTL_CODE(0xD01)

KR_COMPILE_ASSERT(IOCTL_GET_SETTINGS_RECORD == 0xFFFF3004u, get_record_code);
KR_COMPILE_ASSERT(IOCTL_SET_SETTINGS_RECORD == 0xFFFF3008u, set_record_code);
KR_COMPILE_ASSERT(IOCTL_RESUME_POINTER_OUTPUT == 0xFFFF300Cu, resume_code);
KR_COMPILE_ASSERT(IOCTL_SUSPEND_POINTER_OUTPUT == 0xFFFF3010u, suspend_code);
KR_COMPILE_ASSERT(IOCTL_DEVICE_CHANGE_NOTIFY_ON == 0xFFFF3400u, notify_on_code);
KR_COMPILE_ASSERT(IOCTL_DEVICE_CHANGE_NOTIFY_OFF == 0xFFFF3404u, notify_off_code);

// Posted to the window registered on KRM1:. wParam: low 16 bits the device index n of KRUn:,
// high 16 bits the release number; lParam: high 16 bits the vendor ID, low 16 bits the product ID.
#define WM_TOUCHSCREEN_DETACHED 0x8D00
#define WM_TOUCHSCREEN_ATTACHED 0x8D01
