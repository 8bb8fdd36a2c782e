/*
 * Registers the system control classes and gives their window procedures shared helpers for
 * notifying the parent, keeping the font and choosing colours, all working from the window's
 * current record.
 */
#include "controls.h"

#include "gwes/gdi_service.h"

namespace sim {

void RegisterSystemClasses(Gwes& g) {
  RegisterButtonClass(g);
  RegisterStaticClass(g);
  RegisterListBoxClasses(g);
  RegisterComboBoxClass(g);
}

void NotifyParent(HWND hwnd, WORD code) {
  Window w = TheGwes().Snapshot(hwnd);
  if (w.parent == nullptr) return;
  // The control's id goes in the low word and the code in the high word: id 5 with code 1 gives
  // 0x00010005.
  SendMessageW(w.parent, WM_COMMAND, MAKELONG(static_cast<WORD>(w.id), code), reinterpret_cast<LPARAM>(hwnd));
}

bool FontMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (msg == WM_SETFONT) {
    TheGwes().Update(hwnd, [&](Window& w) { w.font = reinterpret_cast<HFONT>(wp); });
    if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
    *result = 0;
    return true;
  }
  if (msg == WM_GETFONT) {
    *result = reinterpret_cast<LRESULT>(TheGwes().Snapshot(hwnd).font);
    return true;
  }
  return false;
}

// Returns the object selected before, which the caller must select back when done drawing.
HGDIOBJ SelectControlFont(HWND hwnd, HDC dc) {
  HFONT font = TheGwes().Snapshot(hwnd).font;
  return SelectObject(dc, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
}

HBRUSH ParentColors(HWND hwnd, HDC dc, UINT msg) {
  Window w = TheGwes().Snapshot(hwnd);
  LRESULT brush = 0;
  if (w.parent != nullptr) brush = SendMessageW(w.parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
  // A missing parent, or one that answers 0, leaves the choice to the default procedure.
  if (brush == 0) brush = DefWindowProcW(hwnd, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
  return reinterpret_cast<HBRUSH>(brush);
}

}  // namespace sim
