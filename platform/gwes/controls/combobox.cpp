// Drop-down-list combo boxes (CBS_DROPDOWNLIST; the other kinds are drawn the same way).
//
// The window is as high as its selection field; the height it was created with is the height of
// its drop-down list, a top-most pop-up list box of class "ComboLBox". A press on the field drops
// the list down (CBN_DROPDOWN) and gives it the pointer: releasing on an item, or pressing and
// releasing on one later, chooses it (CBN_SELENDOK, CBN_CLOSEUP, then CBN_SELCHANGE); a press
// anywhere else closes it (CBN_SELENDCANCEL, CBN_CLOSEUP) and restores the selection. With the
// extended interface (CB_SETEXTENDEDUI) the down arrow key drops the list instead of F4.
#include "listbox.h"
#include "gwes/gdi_service.h"
#include "gwes/nonclient.h"

namespace sim {
namespace {

// The items and the current selection live in the list box alone, and this state holds only what
// the list cannot answer. A selection of -1 means none.
struct ComboState : ControlState {
  HWND list = nullptr;
  int dropped_height = 0;  // the list's height, from the height the combo box was created with
  bool dropped = false;
  bool extended_ui = false;
  bool focused = false;
  int sel_before_drop = -1;
};

// The 6 pixels are what Paint takes off the height: a 2-pixel sunken edge and a 1-pixel margin,
// both at top and bottom. A font 13 high gives a field of 19.
int FieldHeight(HFONT font) { return TheGdi().Font(font).height + 6; }

LRESULT List(const ComboState& s, UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageW(s.list, msg, wp, lp); }

void Paint(HWND hwnd, ComboState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  bool enabled = (TheGwes().Snapshot(hwnd).style & WS_DISABLED) == 0;
  // BF_ADJUST shrinks r to the inside of the edge, so the button and the field below are laid out
  // within it.
  DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  RECT button{r.right - kScrollBarWidth, r.top, r.right, r.bottom};
  RECT field{r.left, r.top, button.left, r.bottom};
  FillRect(dc, &field, reinterpret_cast<HBRUSH>((enabled ? COLOR_WINDOW : COLOR_BTNFACE) + 1));
  LRESULT sel = List(s, LB_GETCURSEL);
  if (sel >= 0) {
    WCHAR text[256] = {};
    // LB_GETTEXT is given no buffer size, so the length is checked first: 255 characters and the
    // terminator just fill the array. Longer text is not fetched.
    if (List(s, LB_GETTEXTLEN, static_cast<WPARAM>(sel)) < 256) List(s, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
    RECT t{field.left + 1, field.top + 1, field.right - 1, field.bottom - 1};
    // While the list is down it shows the selection itself, so the field is highlighted only when
    // closed.
    bool highlight = s.focused && !s.dropped;
    if (highlight) FillRect(dc, &t, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
    HGDIOBJ old = SelectControlFont(hwnd, dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : highlight ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    t.left += 2;
    DrawTextW(dc, text, -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
  }
  DrawEdge(dc, &button, s.dropped ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
  HBRUSH ink = reinterpret_cast<HBRUSH>((enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT) + 1);
  LONG cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
  for (int i = 0; i < 3; ++i) {  // the arrow pointing down
    // Right edges are exclusive, so the rows are 5, 3 and 1 pixels wide, each one pixel lower than
    // the last.
    RECT row{cx - 2 + i, cy - 1 + i, cx + 3 - i, cy + i};
    FillRect(dc, &row, ink);
  }
  EndPaint(hwnd, &ps);
}

void Drop(HWND hwnd, ComboState& s) {
  if (s.dropped) return;
  // The parent hears of the drop before the list is measured, so it can still fill the list in its
  // CBN_DROPDOWN handler and have the new items counted.
  NotifyParent(hwnd, CBN_DROPDOWN);
  s.sel_before_drop = static_cast<int>(List(s, LB_GETCURSEL));
  RECT w;
  GetWindowRect(hwnd, &w);
  int count = std::max<int>(1, static_cast<int>(List(s, LB_GETCOUNT)));
  int item = static_cast<int>(List(s, LB_GETITEMHEIGHT));
  // The 2 pixels are the list's top and bottom border. With a dropped height of 100 and items 16
  // high, 98 / 16 gives 6 whole items: ten items make a list 6 * 16 + 2 = 98 high, three items one
  // of 50. An empty list still gets one row.
  int fit = std::max(1, (s.dropped_height - 2) / std::max(1, item));  // whole items, as a list shows them
  int height = std::min(count, fit) * item + 2;
  MoveWindow(s.list, w.left, w.bottom, Width(w), height, FALSE);
  List(s, LB_SETCURSEL, static_cast<WPARAM>(s.sel_before_drop));
  s.dropped = true;
  // SW_SHOWNA shows the list without activating it. The focus must stay with the combo box, since
  // WM_KILLFOCUS rolls the list up again.
  ShowWindow(s.list, SW_SHOWNA);
  SetCapture(s.list);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void RollUp(HWND hwnd, ComboState& s, bool ok) {
  if (!s.dropped) return;
  // Cleared before any message goes out, so a nested RollUp from a handler returns at once and the
  // parent is not notified twice.
  s.dropped = false;
  // The old selection is put back before the parent is told, so a handler that asks for
  // CB_GETCURSEL already gets the restored item.
  if (!ok) List(s, LB_SETCURSEL, static_cast<WPARAM>(s.sel_before_drop));
  NotifyParent(hwnd, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
  ShowWindow(s.list, SW_HIDE);
  // The capture is released only if the list still holds it; another window may have taken it
  // meanwhile.
  if (GetCapture() == s.list) ReleaseCapture();
  NotifyParent(hwnd, CBN_CLOSEUP);
  InvalidateRect(hwnd, nullptr, TRUE);
  if (ok) NotifyParent(hwnd, CBN_SELCHANGE);
}

void ChangeBy(HWND hwnd, ComboState& s, int delta) {
  int count = static_cast<int>(List(s, LB_GETCOUNT));
  int sel = static_cast<int>(List(s, LB_GETCURSEL));
  // With nothing selected, either arrow picks item 0. At the last of five items, 4 + 1 is clamped
  // back to 4, which equals the selection, so the parent gets no CBN_SELCHANGE.
  int to = std::clamp(sel < 0 ? 0 : sel + delta, 0, count - 1);
  if (count == 0 || to == sel) return;
  List(s, LB_SETCURSEL, static_cast<WPARAM>(to));
  InvalidateRect(hwnd, nullptr, TRUE);
  NotifyParent(hwnd, CBN_SELCHANGE);
}

// F4 closes an open list in both modes but opens it only in the normal one. Return and F4 keep the
// new selection, Escape restores the old. Arrow keys step through the items only while the list is
// closed.
void Key(HWND hwnd, ComboState& s, WPARAM vk) {
  bool opens = s.extended_ui ? vk == VK_DOWN : vk == VK_F4;
  if (opens && !s.dropped) return Drop(hwnd, s);
  if (s.dropped && (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_F4)) return RollUp(hwnd, s, vk != VK_ESCAPE);
  if (!s.dropped && (vk == VK_UP || vk == VK_DOWN)) ChangeBy(hwnd, s, vk == VK_UP ? -1 : 1);
}

LRESULT Create(HWND hwnd, const CREATESTRUCTW& cs) {
  auto s = std::make_shared<ComboState>();
  int field = FieldHeight(nullptr);
  // The creation height covers field and list together: 120 with a field of 19 leaves 101 for the
  // list. A window created too low still gets a list as high as the field.
  s->dropped_height = std::max(cs.cy - field, field);
  DWORD list_style = WS_POPUP | WS_BORDER | LBS_NOTIFY | (cs.style & WS_VSCROLL) | ((cs.style & CBS_SORT) ? LBS_SORT : 0);
  s->list = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, u"ComboLBox", nullptr, list_style, 0, 0,
                            cs.cx, s->dropped_height, hwnd, nullptr, cs.hInstance, nullptr);
  // Returning -1 from WM_CREATE cancels the creation. No state is stored by then, so any later
  // message goes to DefWindowProcW.
  if (s->list == nullptr) return -1;
  if (auto ls = StateOf<ListState>(s->list)) ls->combo = hwnd;
  TheGwes().SetState(hwnd, s);
  TheGwes().Update(hwnd, [](Window& w) { w.style &= ~(WS_VSCROLL | WS_HSCROLL); });  // the list's, not the field's
  MoveWindow(hwnd, cs.x, cs.y, cs.cx, field, FALSE);
  return 0;
}

// List box results can be returned unchanged because LB_ERR and LB_ERRSPACE have the same values
// as CB_ERR and CB_ERRSPACE.
LRESULT ComboMessage(HWND hwnd, ComboState& s, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case CB_ADDSTRING: return List(s, LB_ADDSTRING, wp, lp);
    case CB_INSERTSTRING: return List(s, LB_INSERTSTRING, wp, lp);
    // Invalidating first is harmless: it only marks the field, and the later WM_PAINT reads the
    // list as it is after the deletion.
    case CB_DELETESTRING: InvalidateRect(hwnd, nullptr, TRUE); return List(s, LB_DELETESTRING, wp, lp);
    case CB_RESETCONTENT: InvalidateRect(hwnd, nullptr, TRUE); List(s, LB_RESETCONTENT); return CB_OKAY;
    case CB_GETCOUNT: return List(s, LB_GETCOUNT);
    case CB_GETCURSEL: return List(s, LB_GETCURSEL);
    case CB_SETCURSEL: {
      // An index past the list (or -1) clears the selection and answers CB_ERR.
      LRESULT r = List(s, LB_SETCURSEL, wp);
      if (r == LB_ERR) List(s, LB_SETCURSEL, static_cast<WPARAM>(-1));
      InvalidateRect(hwnd, nullptr, TRUE);
      return r == LB_ERR ? CB_ERR : r;
    }
    case CB_GETLBTEXT: return List(s, LB_GETTEXT, wp, lp);
    case CB_GETLBTEXTLEN: return List(s, LB_GETTEXTLEN, wp, lp);
    case CB_FINDSTRING: return List(s, LB_FINDSTRING, wp, lp);
    case CB_FINDSTRINGEXACT: return List(s, LB_FINDSTRINGEXACT, wp, lp);
    case CB_SELECTSTRING: InvalidateRect(hwnd, nullptr, TRUE); return List(s, LB_SELECTSTRING, wp, lp);
    case CB_GETITEMDATA: return List(s, LB_GETITEMDATA, wp, lp);
    case CB_SETITEMDATA: return List(s, LB_SETITEMDATA, wp, lp);
    case CB_GETITEMHEIGHT: return List(s, LB_GETITEMHEIGHT);
    case CB_SETITEMHEIGHT: return List(s, LB_SETITEMHEIGHT, 0, lp);
    case CB_SETEXTENDEDUI: s.extended_ui = wp != 0; return CB_OKAY;
    case CB_GETEXTENDEDUI: return s.extended_ui ? TRUE : FALSE;
    case CB_SHOWDROPDOWN:
      // Closing by message counts as a cancel, so the selection from before the drop returns.
      if (wp) Drop(hwnd, s); else RollUp(hwnd, s, false);
      return TRUE;
    case CB_GETDROPPEDSTATE: return s.dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      if (lp == 0) return CB_ERR;
      RECT w;
      GetWindowRect(hwnd, &w);
      *reinterpret_cast<RECT*>(lp) = RECT{w.left, w.top, w.right, w.bottom + s.dropped_height};
      return CB_OKAY;
    }
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK ComboProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_CREATE is handled before the state lookup because Create is what stores the state.
  if (msg == WM_CREATE) return Create(hwnd, *reinterpret_cast<CREATESTRUCTW*>(lp));
  auto s = StateOf<ComboState>(hwnd);
  if (s == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  // This branch does not return: FontMessage below still has to record the font for the field.
  // MoveWindow takes parent coordinates, hence the conversion of the screen corner.
  if (msg == WM_SETFONT) {  // the field follows the font's height
    SendMessageW(s->list, WM_SETFONT, wp, lp);
    RECT w = TheGwes().WindowRectScreen(hwnd);
    POINT at{w.left, w.top};
    ScreenToClient(GetParent(hwnd), &at);
    MoveWindow(hwnd, at.x, at.y, Width(w), FieldHeight(reinterpret_cast<HFONT>(wp)), FALSE);
  }
  LRESULT result;
  if (FontMessage(hwnd, msg, wp, lp, &result)) return result;
  switch (msg) {
    case WM_PAINT: Paint(hwnd, *s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_SETFOCUS:
      s->focused = true, InvalidateRect(hwnd, nullptr, TRUE);
      NotifyParent(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Rolling up first makes the parent see CBN_CLOSEUP before CBN_KILLFOCUS.
      RollUp(hwnd, *s, false);
      s->focused = false, InvalidateRect(hwnd, nullptr, TRUE);
      NotifyParent(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      if (s->dropped) {
        RollUp(hwnd, *s, true);
      } else {
        Drop(hwnd, *s);
      }
      return 0;
    case WM_KEYDOWN: Key(hwnd, *s, wp); return 0;
    case WM_DESTROY:
      // The list may already be gone, so its handle is tested first.
      if (IsWindow(s->list)) DestroyWindow(s->list);
      return 0;
    default: return ComboMessage(hwnd, *s, msg, wp, lp);
  }
}

}  // namespace

// Ends a drop from the list's side: ok keeps the selection, otherwise the old one returns. It does
// nothing if the list is already rolled up.
void ComboListDone(HWND combo, bool ok) {
  auto s = StateOf<ComboState>(combo);
  if (s == nullptr) return;
  // A press outside the list that lands on the field only closes it: it does not drop it again.
  RollUp(combo, *s, ok);
}

void RegisterComboBoxClass(Gwes& g) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ComboProc;
  wc.hCursor = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x10000 + 32512));
  wc.lpszClassName = u"ComboBox";
  g.RegisterClass(wc);
}

}  // namespace sim
