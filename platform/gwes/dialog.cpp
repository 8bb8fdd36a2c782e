// Creating dialogs from templates, and the default dialog procedure.
#include "dialog.h"

#include "dialog_template.h"
#include "kernel/guest_frames.h"
#include "fonts.h"
#include "gdi_service.h"
#include "input.h"
#include "nonclient.h"

namespace sim {
namespace {

LONG MulDivRound(LONG a, LONG b, LONG c) {  // as MulDiv: a * b / c rounded half away from zero
  int64_t p = int64_t{a} * b;
  // Half the divisor is added away from zero before the truncating division: 30 / 4 gives 8 and
  // -30 / 4 gives -8. The divisor must be positive. The product is 64 bits wide so that it cannot
  // overflow.
  int64_t q = p >= 0 ? (p + c / 2) / c : (p - c / 2) / c;
  return static_cast<LONG>(q);
}

LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefDlgProcW(hwnd, msg, wp, lp); }

// The messages whose answer a dialog procedure returns itself rather than through DWL_MSGRESULT.
bool ReturnsDirectly(UINT msg) {
  // For the colour messages the answer is a brush handle, so it has to come back as the return
  // value itself.
  return msg == WM_INITDIALOG || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC);
}

// Returns null when the template names no font. Otherwise the caller owns the new font and must
// see that it is deleted.
HFONT TemplateFont(const DialogTemplate& t) {
  if ((t.style & DS_SETFONT) == 0) return nullptr;
  LOGFONTW lf = FontEngine::SystemLogFont();
  // A negative height asks for the character height rather than the cell height; 9 points become
  // -12.
  lf.lfHeight = -MulDivRound(t.point_size, 96, 72);  // points at 96 dots per inch
  lf.lfWeight = t.weight == 0 ? FW_NORMAL : t.weight;
  lf.lfItalic = t.italic;
  lf.lfCharSet = t.charset;
  // Cuts a long face name so that the terminating zero still fits.
  size_t n = std::min<size_t>(t.face.size(), LF_FACESIZE - 1);
  std::copy(t.face.begin(), t.face.begin() + static_cast<ptrdiff_t>(n), lf.lfFaceName);
  lf.lfFaceName[n] = 0;
  return CreateFontIndirectW(&lf);
}

// Where the dialog goes: centred in the work area with DS_CENTER, otherwise at its template
// position from the owner's client area (the screen's corner without an owner).
POINT DialogPosition(const DialogTemplate& t, HWND owner, SIZE base, SIZE window) {
  if (t.style & DS_CENTER) {
    RECT wa = TheGwes().WorkArea();
    // Uses the whole window's size, frame included: a window 200 wide in a work area 240 wide
    // starts 20 from its left edge.
    return POINT{wa.left + (Width(wa) - window.cx) / 2, wa.top + (Height(wa) - window.cy) / 2};
  }
  POINT p{DialogUnitsToPixelsX(t.x, base), DialogUnitsToPixelsY(t.y, base)};
  if (owner != nullptr && !(t.style & DS_ABSALIGN)) {
    RECT c = TheGwes().ClientRectScreen(owner);
    p.x += c.left;
    p.y += c.top;
  }
  return p;
}

// On failure the controls already made stay behind as children, and the caller removes them by
// destroying the dialog.
bool CreateControls(HWND hdlg, const DialogTemplate& t, HINSTANCE instance, HFONT font, SIZE base) {
  for (const DialogItem& item : t.items) {
    LONG x = DialogUnitsToPixelsX(item.x, base), y = DialogUnitsToPixelsY(item.y, base);
    LONG cx = DialogUnitsToPixelsX(item.cx, base), cy = DialogUnitsToPixelsY(item.cy, base);
    HWND ctl = CreateWindowExW(item.ex_style, item.class_name.c_str(), item.text.c_str(), item.style | WS_CHILD, x, y,
                               cx, cy, hdlg, reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), instance,
                               const_cast<BYTE*>(item.extra));
    if (ctl == nullptr) {
      if (t.style & DS_NOFAILCREATE) continue;
      return false;
    }
    // Sent once the control exists, without asking for a redraw, as the dialog is still hidden.
    if (font != nullptr) SendMessageW(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  return true;
}

}  // namespace

SIZE DialogBaseUnits(HFONT font) {
  RealFont& f = TheGdi().Font(font);
  int width = f.TextWidth(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The average width of the 52 letters, rounded: dividing by 26 gives twice the average, so a
  // total of 338 gives 13 and then 7.
  return SIZE{(width / 26 + 1) / 2, f.height};
}

// Four horizontal units make one average character width and eight vertical units one font height.
// With a base of 7 by 13, 50 units across are 88 pixels and 14 units down are 23.
LONG DialogUnitsToPixelsX(LONG units, SIZE base) { return MulDivRound(units, base.cx, 4); }
LONG DialogUnitsToPixelsY(LONG units, SIZE base) { return MulDivRound(units, base.cy, 8); }

// Null for a window without dialog state, which includes a dialog still inside its CreateWindowExW
// call, so callers must check.
std::shared_ptr<DialogState> DialogOf(HWND hdlg) { return std::dynamic_pointer_cast<DialogState>(TheGwes().State(hdlg)); }

HWND FirstTabStop(HWND hdlg) {
  Gwes& g = TheGwes();
  for (uint32_t c : g.Snapshot(hdlg).children) {
    Window w = g.Snapshot(ToHwnd(c));
    // Tests the control's own visible bit, which works while the dialog itself is still hidden.
    // Only direct children are considered.
    if ((w.style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) == (WS_TABSTOP | WS_VISIBLE)) return ToHwnd(c);
  }
  return nullptr;
}

void RegisterDialogClasses(Gwes& g) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DialogWindowProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.hCursor = SystemCursor(32512);
  wc.lpszClassName = u"Dialog";
  g.RegisterClass(wc);
  RegisterMessageBoxClass(g);
}

}  // namespace sim

extern "C" {

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  if (lpTemplate == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  sim::DialogTemplate t = sim::ParseDialogTemplate(lpTemplate);
  HFONT font = sim::TemplateFont(t);
  // The font comes first because the dialog's size, its position and its controls are all measured
  // in units of it.
  SIZE base = sim::DialogBaseUnits(font);
  DWORD ex_style = t.ex_style | ((t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0);
  // The dialog is created hidden and shown only after its controls exist and WM_INITDIALOG has
  // been handled.
  DWORD style = t.style & ~WS_VISIBLE;
  RECT r{0, 0, sim::DialogUnitsToPixelsX(t.cx, base), sim::DialogUnitsToPixelsY(t.cy, base)};
  // The template gives the size of the client area; this grows it by the frame and caption.
  AdjustWindowRectEx(&r, style, FALSE, ex_style);
  SIZE window{sim::Width(r), sim::Height(r)};
  POINT at = sim::DialogPosition(t, hWndParent, base, window);
  LPCWSTR cls = t.class_name.empty() ? u"Dialog" : t.class_name.c_str();
  HWND hdlg = CreateWindowExW(ex_style, cls, t.title.c_str(), style, at.x, at.y, window.cx, window.cy, hWndParent,
                              nullptr, hInstance, nullptr);
  if (hdlg == nullptr) {
    // No state owns the font yet, so it is deleted here. Once the state holds it, WM_DESTROY
    // deletes it, also when creating the controls fails.
    if (font != nullptr) DeleteObject(font);
    return nullptr;
  }
  auto state = std::make_shared<sim::DialogState>();
  state->font = font;
  sim::TheGwes().SetState(hdlg, state);
  sim::TheGwes().Update(hdlg, [&](sim::Window& w) { w.font = font; });
  if (font != nullptr) SendMessageW(hdlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (!sim::CreateControls(hdlg, t, hInstance, font, base)) {
    DestroyWindow(hdlg);
    return nullptr;
  }
  // Set only now, so messages sent while the controls were being created do not reach the dialog
  // procedure before WM_INITDIALOG.
  state->proc = lpDialogFunc;
  // Only a proposal for WM_INITDIALOG's wParam. The tab stop is looked up again afterwards, since
  // the procedure may have hidden or disabled controls.
  HWND first = sim::FirstTabStop(hdlg);
  LRESULT set_focus = SendMessageW(hdlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), dwInitParam);
  if (!IsWindow(hdlg)) return nullptr;  // the dialog procedure destroyed it
  // TRUE asks for the default focus: the first tab stop, given now when the dialog is shown, or
  // kept until it is activated.
  if (set_focus != 0) state->saved_focus = sim::FirstTabStop(hdlg);
  if (t.style & WS_VISIBLE) {
    ShowWindow(hdlg, SW_SHOWNORMAL);
    if (set_focus != 0 && state->saved_focus != nullptr && GetActiveWindow() == hdlg) SetFocus(state->saved_focus);
  }
  // Showing the dialog and moving the focus run its procedure, which may destroy it.
  return IsWindow(hdlg) ? hdlg : nullptr;
}

HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
  HRSRC res = FindResourceW(hInstance, lpTemplateName, RT_DIALOG);
  if (res == nullptr) return nullptr;
  auto* tmpl = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(hInstance, res)));
  return CreateDialogIndirectParamW(hInstance, tmpl, hWndParent, lpDialogFunc, dwInitParam);
}

LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // The local pointer keeps the state valid if the dialog procedure destroys the window during the
  // call.
  std::shared_ptr<sim::DialogState> state = sim::DialogOf(hDlg);
  if (state != nullptr && state->proc != nullptr) {
    INT_PTR r = sim::CallGuest(state->proc, hDlg, Msg, wParam, lParam);
    // The dialog's own font goes with it, whatever its procedure did with WM_DESTROY.
    if (Msg == WM_DESTROY && state->font != nullptr) DeleteObject(state->font), state->font = nullptr;
    if (r != 0 || !IsWindow(hDlg)) {
      // A nonzero answer means handled and skips the defaults below. For most messages it is only
      // that flag, and the sender gets the value stored under DWL_MSGRESULT.
      if (sim::ReturnsDirectly(Msg)) return r;
      return sim::TheGwes().Snapshot(hDlg).dialog_longs[0];  // DWL_MSGRESULT
    }
  }
  switch (Msg) {
    case WM_ACTIVATE:
      if (state == nullptr) return 0;
      if (LOWORD(wParam) != WA_INACTIVE) {
        // The saved control may have been destroyed in the meantime; then the first tab stop is
        // used, or the dialog itself if there is none.
        HWND to = IsWindow(state->saved_focus) ? state->saved_focus : sim::FirstTabStop(hDlg);
        SetFocus(to != nullptr ? to : hDlg);
      } else if (HWND f = GetFocus(); f != nullptr && IsChild(hDlg, f)) {
        // Remembered so that the next activation returns the focus to the same control.
        state->saved_focus = f;
      }
      return 0;
    case WM_SETFOCUS:
      if (state != nullptr && IsWindow(state->saved_focus) && IsChild(hDlg, state->saved_focus)) {
        SetFocus(state->saved_focus);
      }
      return 0;
    case WM_DESTROY:
      if (state != nullptr && state->font != nullptr) DeleteObject(state->font), state->font = nullptr;
      return 0;
    case WM_CLOSE:
      // Closing acts like pressing Cancel: the command is posted and nothing is destroyed here, so
      // the dialog procedure decides what happens.
      PostMessageW(hDlg, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return 0;
    case WM_SETFONT:
      // Only records the font for WM_GETFONT; the font that WM_DESTROY deletes remains the one in
      // the state.
      sim::TheGwes().Update(hDlg, [&](sim::Window& w) { w.font = reinterpret_cast<HFONT>(wParam); });
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(sim::TheGwes().Snapshot(hDlg).font);
    case DM_GETDEFID:
      for (uint32_t c : sim::TheGwes().Snapshot(hDlg).children) {
        sim::Window w = sim::TheGwes().Snapshot(sim::ToHwnd(c));
        if (w.cls != nullptr && w.cls->name == u"Button" && (w.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
          // The flag in the high word tells a found button from the plain 0 returned when there is
          // none.
          return MAKELONG(w.id, DC_HASDEFID);
        }
      }
      return 0;
    default:
      return DefWindowProcW(hDlg, Msg, wParam, lParam);
  }
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
  std::shared_ptr<sim::DialogState> state = sim::DialogOf(hDlg);
  if (state == nullptr) return FALSE;
  // Recorded before hiding, so that code run by ShowWindow's messages already finds the dialog
  // ended. The window is hidden and not destroyed, which leaves the result in its state.
  state->ended = true;
  state->result = nResult;
  ShowWindow(hDlg, SW_HIDE);
  return TRUE;
}

}  // extern "C"
