// The controls of the window system: the classes every machine has (Button, Static, ListBox,
// ComboBox and the combo box's drop-down list), registered with the window system, and what every
// control shares (the common controls' track bar of platform/commctrl too): notifying the
// parent, fonts, and the colours the parent chooses for them.
#pragma once

#include <windows.h>

#include <memory>

#include "gwes/gwes.h"

namespace sim {

void RegisterSystemClasses(Gwes& g);
void RegisterButtonClass(Gwes& g);
void RegisterStaticClass(Gwes& g);
void RegisterListBoxClasses(Gwes& g);
void RegisterComboBoxClass(Gwes& g);

// WM_COMMAND(MAKEWPARAM(id, code), hwnd) to the control's parent.
void NotifyParent(HWND hwnd, WORD code);
// WM_SETFONT and WM_GETFONT, kept in the window record; true when msg was one of them.
bool FontMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
// Selects the control's font into a DC and returns the one it replaced.
HGDIOBJ SelectControlFont(HWND hwnd, HDC dc);
// Asks the parent for the control's colours (WM_CTLCOLORSTATIC, ...): sets the DC's text and
// background colours and returns the brush to fill with.
HBRUSH ParentColors(HWND hwnd, HDC dc, UINT ctlcolor_msg);

// A control's state of type T, or null.
template <class T>
std::shared_ptr<T> StateOf(HWND hwnd) {
  return std::dynamic_pointer_cast<T>(TheGwes().State(hwnd));
}

// Pointer coordinates of a mouse message, signed: the capture window also sees points outside.
inline POINT MousePoint(LPARAM lp) {
  return POINT{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))};
}

}  // namespace sim
