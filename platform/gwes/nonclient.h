// The non-client area of windows: the frame, the caption and the vertical scroll bar that the
// window system draws itself (CE sends no non-client messages), and their geometry.
#pragma once

#include <windows.h>

namespace sim {

constexpr int kCaptionHeight = 20;    // SM_CYCAPTION
constexpr int kDialogFrame = 3;       // SM_CXDLGFRAME
constexpr int kScrollBarWidth = 13;   // SM_CXVSCROLL, also the height of its arrow buttons
constexpr int kTaskBarHeight = 26;    // the shell's task bar along the bottom of the screen

struct FrameMetrics {
  int frame = 0;    // thickness of the frame on every side
  int caption = 0;  // height of the caption below the top frame
  int vscroll = 0;  // width of the vertical scroll bar inside the right frame
  int hscroll = 0;  // height of the horizontal scroll bar inside the bottom frame
};

FrameMetrics FrameOf(DWORD style, DWORD ex_style);
RECT ClientFromWindow(const RECT& window, DWORD style, DWORD ex_style);

// Draws the frame, caption and scroll bar of a window; called on the window's thread.
void DrawNonClient(HWND hwnd);

// Where a screen point falls on a window's vertical scroll bar: SB_LINEUP, SB_LINEDOWN,
// SB_PAGEUP, SB_PAGEDOWN, SB_THUMBTRACK on the thumb, or -1 off the bar.
int VerticalScrollHit(HWND hwnd, POINT screen);

}  // namespace sim
