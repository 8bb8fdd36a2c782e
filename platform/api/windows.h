// The CE/Win32 core API as the deliverables see it.
//
// This is the one switch between the two worlds: built for the target (32-bit Windows), the real
// SDK headers supply everything desktop Win32 shares with CE and ce_only.h adds what only CE has;
// built for the simulated machine, our own declarations in win32/ stand in for the SDK. A resource
// script compiled by the resource compiler (RC_INVOKED) sees only the constants of styles.
#pragma once

#if defined(_WIN32)
// The wrapped SDK header is a system header, as is this line that reaches it.
#pragma GCC system_header
#include_next <windows.h>
#elif defined(RC_INVOKED)
#include "win32/window_styles.h"
#else
#include "win32/types.h"
#include "win32/errors.h"
#include "win32/kernel.h"
#include "win32/strings.h"
#include "win32/registry.h"
#include "win32/gdi.h"
#include "win32/gwes.h"
#include "win32/dialogs.h"
#include "win32/resources.h"
#include "win32/files.h"
#endif

#ifndef RC_INVOKED
#include "ce_only.h"
#endif
