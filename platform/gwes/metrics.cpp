// System metrics, the work area, and the sizes of window frames.
#include "gwes.h"
#include "nonclient.h"

extern "C" {

// Answers size queries from live window system state and from fixed sizes. The screen and work
// area are read from Gwes at each call, while caption and scroll bar sizes are the constants
// FrameOf uses. AdjustWindowRectEx grows a client rectangle by FrameOf, the reverse of
// ClientFromWindow.
int WINAPI GetSystemMetrics(int nIndex) {
  sim::Gwes& g = sim::TheGwes();
  switch (nIndex) {
    case SM_CXSCREEN: return sim::Width(g.Screen());
    case SM_CYSCREEN: return sim::Height(g.Screen());
    case SM_CXFULLSCREEN: return sim::Width(g.WorkArea());
    // The height left for a client area under one caption: a work area 214 high gives 194.
    case SM_CYFULLSCREEN: return sim::Height(g.WorkArea()) - sim::kCaptionHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return sim::kScrollBarWidth;
    case SM_CYCAPTION: return sim::kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return sim::kDialogFrame;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 20;
    case SM_MOUSEPRESENT: return 1;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    default: return 0;
  }
}

// Handles the two work area actions; another action, or a null pvParam, returns FALSE and changes
// nothing.
BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT, PVOID pvParam, UINT) {
  if (pvParam == nullptr) return FALSE;
  switch (uiAction) {
    case SPI_GETWORKAREA: *static_cast<RECT*>(pvParam) = sim::TheGwes().WorkArea(); return TRUE;
    case SPI_SETWORKAREA: sim::TheGwes().SetWorkArea(*static_cast<RECT*>(pvParam)); return TRUE;
    default: return FALSE;
  }
}

// WS_CAPTION alone gives frame 3 and caption 20, so 0,0,100,50 becomes -3,-23,103,53.
BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL, DWORD dwExStyle) {
  if (lpRect == nullptr) return FALSE;
  sim::FrameMetrics m = sim::FrameOf(dwStyle, dwExStyle);
  lpRect->left -= m.frame;
  lpRect->top -= m.frame + m.caption;
  lpRect->right += m.frame + m.vscroll;
  lpRect->bottom += m.frame + m.hscroll;
  return TRUE;
}

}  // extern "C"
