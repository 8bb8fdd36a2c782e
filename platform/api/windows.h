// The CE/Win32 core API as the deliverables see it.
//
// This is the one switch between the two worlds: built for the target (32-bit Windows), the real
// SDK headers supply everything desktop Win32 shares with CE and ce_only.h adds what only CE has;
// built for the simulated machine, our own declarations in win32/ stand in for the SDK.
#pragma once

#if defined(_WIN32)
#include_next <windows.h>
#else
#include "win32/types.h"
#include "win32/errors.h"
#include "win32/kernel.h"
#include "win32/strings.h"
#include "win32/registry.h"
#include "win32/gwes.h"
#include "win32/files.h"
#endif

#include "ce_only.h"
