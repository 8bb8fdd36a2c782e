// CE power management: system power-state requests.
#pragma once

#include <windows.h>

#define POWER_STATE_ON 0x00010000
#define POWER_STATE_OFF 0x00020000
#define POWER_STATE_CRITICAL 0x00040000
#define POWER_STATE_BOOT 0x00080000
#define POWER_STATE_IDLE 0x00100000
#define POWER_STATE_SUSPEND 0x00200000
#define POWER_STATE_RESET 0x00800000

#if defined(_WIN32)
// Desktop Win32 has a SetSystemPowerState of its own with other parameters; the target build
// compiles CE's under another name.
#define SetSystemPowerState CeSetSystemPowerState
#endif

#ifdef __cplusplus
extern "C" {
#endif

DWORD WINAPI SetSystemPowerState(LPCWSTR pwsSystemState, DWORD StateFlags, DWORD Options);

#ifdef __cplusplus
}
#endif
