// The common controls the deliverables use: the track bar, and InitCommonControlsEx.
#pragma once

#if defined(_WIN32)
// The wrapped SDK header is a system header, as is this line that reaches it.
#pragma GCC system_header
#include_next <commctrl.h>
#else

#ifndef RC_INVOKED
#include <windows.h>

// Argument of InitCommonControlsEx: the caller fills in both fields, and the two DWORDs give the
// size of 8.
typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;  // sizeof(INITCOMMONCONTROLSEX): 8
  DWORD dwICC;   // ICC_ class sets
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
#endif

// Single bits, to be ORed together in dwICC; ICC_BAR_CLASSES is the set that includes the track
// bar.
#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_DATE_CLASSES 0x00000100
#define ICC_COOL_CLASSES 0x00000400

#ifdef RC_INVOKED
// The resource compiler skips windows.h above, so the name is a plain literal here, without TEXT.
#define TRACKBAR_CLASS "msctls_trackbar32"
#else
#define TRACKBAR_CLASSW TEXT("msctls_trackbar32")
#define TRACKBAR_CLASS TRACKBAR_CLASSW
#endif

// Track bar styles
#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
// Zero styles are defaults and cannot be tested with &: a track bar is horizontal when TBS_VERT is
// absent.
#define TBS_HORZ 0x0000
#define TBS_TOP 0x0004
#define TBS_BOTTOM 0x0000
// Same bit as TBS_TOP; TBS_VERT decides which of the two it means.
#define TBS_LEFT 0x0004
#define TBS_RIGHT 0x0000
#define TBS_BOTH 0x0008
#define TBS_NOTICKS 0x0010
#define TBS_ENABLESELRANGE 0x0020
#define TBS_FIXEDLENGTH 0x0040
#define TBS_NOTHUMB 0x0080
#define TBS_TOOLTIPS 0x0100

#ifndef RC_INVOKED
// Track bar messages
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_GETTIC (WM_USER + 3)
#define TBM_SETTIC (WM_USER + 4)
#define TBM_SETPOS (WM_USER + 5)
// Packs both ends into lParam as 16-bit halves: MAKELONG(0, 100) is 0x00640000. Wider limits need
// TBM_SETRANGEMIN and TBM_SETRANGEMAX.
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_SETSEL (WM_USER + 10)
#define TBM_SETSELSTART (WM_USER + 11)
#define TBM_SETSELEND (WM_USER + 12)
#define TBM_GETPTICS (WM_USER + 14)
#define TBM_GETTICPOS (WM_USER + 15)
#define TBM_GETNUMTICS (WM_USER + 16)
#define TBM_GETSELSTART (WM_USER + 17)
#define TBM_GETSELEND (WM_USER + 18)
#define TBM_CLEARSEL (WM_USER + 19)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TBM_GETTHUMBRECT (WM_USER + 25)
#define TBM_GETCHANNELRECT (WM_USER + 26)
#define TBM_SETTHUMBLENGTH (WM_USER + 27)
#define TBM_GETTHUMBLENGTH (WM_USER + 28)

// Scroll codes of WM_HSCROLL and WM_VSCROLL from a track bar
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
// Only this code and TB_THUMBTRACK carry the position in the high word of wParam; for the others,
// ask with TBM_GETPOS.
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

// Notifications through WM_NOTIFY
#define NM_FIRST (0U - 0U)
// Unsigned arithmetic wraps below zero, so this is 0xFFFFFFFF and NM_RELEASEDCAPTURE is
// 0xFFFFFFF0; compare them with an unsigned code.
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_CUSTOMDRAW (NM_FIRST - 12)
#define NM_RELEASEDCAPTURE (NM_FIRST - 16)

#ifdef __cplusplus
extern "C" {
#endif

// Registers the window classes, so it must succeed before a track bar is created by class name;
// FALSE on failure.
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* lpInitCtrls);
void WINAPI InitCommonControls(void);

#ifdef __cplusplus
}
#endif
#endif  // RC_INVOKED

#endif  // _WIN32
