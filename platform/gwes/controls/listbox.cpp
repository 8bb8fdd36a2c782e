// List boxes: single selection, optionally sorted, with a vertical scroll bar that shows when
// the items overflow. A press selects the item under the pointer (dragging moves the selection);
// each change the user makes sends LBN_SELCHANGE to the parent when the list has LBS_NOTIFY, as
// do LBN_SETFOCUS and LBN_KILLFOCUS. Changes made through messages notify nothing.
#include "listbox.h"

#include <algorithm>

#include "gwes/gdi_service.h"
#include "gwes/nonclient.h"

namespace sim {
namespace {

// Only A to Z change, so an accented capital and its small letter, such as 0xC9 and 0xE9, stay
// different when sorting and searching.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The rank CollateCompare looks at before the character itself. Anything from 0x80 up ranks with
// the letters, so accented letters sort after z by their code.
int CharClass(char16_t c) {
  if (c >= u'0' && c <= u'9') return 1;
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80) return 2;
  return 0;  // spaces, punctuation and symbols
}

// A client rectangle starts at 0,0, so its bottom edge is the height.
int ClientHeight(HWND hwnd) {
  RECT c;
  GetClientRect(hwnd, &c);
  return c.bottom;
}

// Counts whole rows only, and at least one: a client 70 high with items 16 high gives 4. The inner
// max guards the division, as item_height is 0 in a new ListState.
int Rows(HWND hwnd, const ListState& s) { return std::max(1, ClientHeight(hwnd) / std::max(1, s.item_height)); }

// Gives -1 where there is no item. With top 3 and items 16 high, y 37 is item 3 + 2 = 5. Negative
// y is turned away first because division truncates towards zero: -5 / 16 would give the top item.
int ItemAt(const ListState& s, LONG y) {
  if (y < 0) return -1;
  int i = s.top + static_cast<int>(y) / std::max(1, s.item_height);
  return i < static_cast<int>(s.items.size()) ? i : -1;
}

// Call this after any change to the items, top or the item height: it decides whether the bar
// shows, brings top back into range and repaints. Callers may therefore leave top out of range
// before the call.
void UpdateScroll(HWND hwnd, ListState& s) {
  int count = static_cast<int>(s.items.size());
  if (s.wants_vscroll) ShowScrollBar(hwnd, SB_VERT, count > Rows(hwnd, s));
  int rows = Rows(hwnd, s);
  // The last page stays full: 10 items in 4 rows allow a top of at most 6. When everything fits,
  // top is 0.
  s.top = std::clamp(s.top, 0, std::max(0, count - rows));
  if (s.wants_vscroll) {
    // The range ends at the last index and the page is the row count, so the furthest thumb
    // position is 9 - 4 + 1 = 6 for 10 items in 4 rows, the same limit as the clamp above.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count - 1), static_cast<UINT>(rows), s.top, 0};
    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Scrolls no further than needed: with 4 rows, item 9 below the view makes top 6, and an item
// above the view becomes the top one. An index of -1 does nothing, not even a repaint.
void EnsureVisible(HWND hwnd, ListState& s, int i) {
  if (i < 0) return;
  int rows = Rows(hwnd, s);
  if (i < s.top) s.top = i;
  if (i >= s.top + rows) s.top = i - rows + 1;
  UpdateScroll(hwnd, s);
}

// A change of selection by the user: shown, and notified to the parent.
void Select(HWND hwnd, ListState& s, int i) {
  // Keeps a drag within one item, or an arrow key at the end of the list, from notifying the
  // parent again.
  if (i == s.sel) return;
  s.sel = i;
  EnsureVisible(hwnd, s, i);
  // Sent last, so a parent that asks for LB_GETCURSEL in its handler gets the new selection.
  if (s.notify && s.combo == nullptr) NotifyParent(hwnd, LBN_SELCHANGE);
}

LRESULT Insert(HWND hwnd, ListState& s, int index, const WCHAR* text) {
  if (text == nullptr) return LB_ERR;
  std::u16string t(text);
  int count = static_cast<int>(s.items.size());
  if (s.sorted) {
    // Finds the place after any equal items, so equals keep the order they were added in: "b" goes
    // into "a", "B", "c" at index 2. This relies on the items already being in CollateCompare
    // order.
    index = static_cast<int>(std::upper_bound(s.items.begin(), s.items.end(), t, [](const auto& a, const auto& b) {
                               return CollateCompare(a, b) < 0;
                             }) - s.items.begin());
  } else if (index < 0 || index > count) {
    // A negative index means append, which is how LB_ADDSTRING calls this; one past the count is
    // an error.
    if (index > count) return LB_ERR;
    index = count;
  }
  s.items.insert(s.items.begin() + index, t);
  // items and data are parallel vectors and must grow and shrink together at the same index.
  s.data.insert(s.data.begin() + index, 0);
  // Keeps the selection on the same item when one goes in at or before it. With no selection, sel
  // is -1 and below any index, so it stays.
  if (s.sel >= index) ++s.sel;
  UpdateScroll(hwnd, s);
  return index;
}

LRESULT Delete(HWND hwnd, ListState& s, int index) {
  if (index < 0 || index >= static_cast<int>(s.items.size())) return LB_ERR;
  s.items.erase(s.items.begin() + index);
  s.data.erase(s.data.begin() + index);
  if (s.sel == index) {
    s.sel = -1;  // the selected item is gone: nothing is selected
  } else if (s.sel > index) {
    --s.sel;
  }
  // Also pulls top back when the shorter list no longer reaches that far.
  UpdateScroll(hwnd, s);
  return static_cast<LRESULT>(s.items.size());
}

// LB_FINDSTRING and LB_FINDSTRINGEXACT: every item once, from the one after `start`, wrapping.
LRESULT Find(const ListState& s, WPARAM start_wp, const WCHAR* text, bool exact) {
  int count = static_cast<int>(s.items.size());
  // The empty list has to leave here, because the loop takes a remainder by count.
  if (text == nullptr || count == 0) return LB_ERR;
  int start = static_cast<int>(static_cast<INT_PTR>(start_wp));
  // An index out of range searches from the first item, as -1 does.
  if (start < -1 || start >= count) start = -1;
  std::u16string_view wanted(text);
  for (int k = 0; k < count; ++k) {
    // With 5 items and start 3 the order is 4, 0, 1, 2, 3, so the start item itself is tried last.
    int i = (start + 1 + k) % count;
    // Equal length plus a matching prefix amounts to equality with letter case ignored.
    bool match = exact ? s.items[i].size() == wanted.size() && StartsWithIgnoringCase(s.items[i], wanted)
                       : StartsWithIgnoringCase(s.items[i], wanted);
    if (match) return i;
  }
  return LB_ERR;
}

void Paint(HWND hwnd, ListState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  // ParentColors also sets the DC's text colour, which is read back below; a drop-down list does
  // not ask and takes the system's window colours.
  HBRUSH back = s.combo != nullptr ? reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1) : ParentColors(hwnd, dc, WM_CTLCOLORLISTBOX);
  if (s.combo != nullptr) SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  FillRect(dc, &client, back);
  HGDIOBJ old = SelectControlFont(hwnd, dc);
  SetBkMode(dc, TRANSPARENT);
  bool enabled = (TheGwes().Snapshot(hwnd).style & WS_DISABLED) == 0;
  // Read before the loop, which changes the DC's text colour for the selected row.
  COLORREF text = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  for (int i = s.top; i < static_cast<int>(s.items.size()); ++i) {
    LONG y = static_cast<LONG>(i - s.top) * s.item_height;
    // Tests the row's upper edge, so a last row that only partly fits is still drawn.
    if (y >= client.bottom) break;
    RECT row{0, y, client.right, y + s.item_height};
    bool selected = i == s.sel;
    if (selected) FillRect(dc, &row, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
    SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
    RECT t{row.left + 2, row.top, row.right, row.bottom};
    DrawTextW(dc, s.items[i].c_str(), static_cast<int>(s.items[i].size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (selected && s.focused && s.combo == nullptr) DrawFocusRect(dc, &row);
  }
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

void Scroll(HWND hwnd, ListState& s, WPARAM wp) {
  int rows = Rows(hwnd, s);
  int count = static_cast<int>(s.items.size());
  switch (LOWORD(wp)) {
    case SB_LINEUP: s.top -= 1; break;
    case SB_LINEDOWN: s.top += 1; break;
    case SB_PAGEUP: s.top -= rows; break;
    case SB_PAGEDOWN: s.top += rows; break;
    case SB_TOP: s.top = 0; break;
    // Deliberately too far: UpdateScroll brings it back to the last full page. The line and page
    // steps rely on the same clamp.
    case SB_BOTTOM: s.top = count; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: s.top = HIWORD(wp); break;
    default: return;
  }
  UpdateScroll(hwnd, s);
}

// The drop-down list of a combo box: the pointer moves the highlight, a release on an item
// chooses it, and a press outside the list dismisses it (its scroll bar excepted).
LRESULT ComboMouse(HWND hwnd, ListState& s, UINT msg, LPARAM lp) {
  POINT p = MousePoint(lp);
  RECT client;
  GetClientRect(hwnd, &client);
  bool inside = PtInRect(&client, p) != FALSE;
  // ItemAt looks only at y, so a point beside the list must be ruled out by the rectangle first.
  int item = inside ? ItemAt(s, p.y) : -1;
  switch (msg) {
    case WM_MOUSEMOVE:
      // Writes sel directly instead of going through EnsureVisible, so moving the pointer never
      // scrolls the list.
      if (item >= 0 && item != s.sel) s.sel = item, InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case WM_LBUTTONDOWN:
      if (inside) {
        s.tracking = true;
        if (item >= 0) s.sel = item, InvalidateRect(hwnd, nullptr, TRUE);
        break;
      }
      // VerticalScrollHit takes screen coordinates, and ClientToScreen converts in place, hence
      // the copy.
      if (POINT screen = p; ClientToScreen(hwnd, &screen)) {
        int code = VerticalScrollHit(hwnd, screen);
        if (code >= 0 && code != SB_THUMBTRACK) {
          Scroll(hwnd, s, static_cast<WPARAM>(code));
          break;
        }
      }
      ComboListDone(s.combo, false);
      break;
    case WM_LBUTTONUP:
      // A release away from the items does nothing, so the list stays open.
      if (item >= 0) {
        s.tracking = false;
        // Set before the call, since ComboListDone passes only the ok flag and not the item.
        s.sel = item;
        ComboListDone(s.combo, true);
      }
      break;
  }
  return 0;
}

LRESULT Mouse(HWND hwnd, ListState& s, UINT msg, LPARAM lp) {
  if (s.combo != nullptr) return ComboMouse(hwnd, s, msg, lp);
  POINT p = MousePoint(lp);
  switch (msg) {
    case WM_LBUTTONDOWN: {
      // Taken before the selection changes, so the parent hears of LBN_SETFOCUS before
      // LBN_SELCHANGE.
      SetFocus(hwnd);
      s.tracking = true;
      SetCapture(hwnd);
      int i = ItemAt(s, p.y);
      if (i >= 0) Select(hwnd, s, i);
      break;
    }
    case WM_MOUSEMOVE:
      if (s.tracking) {
        // A drag beyond the edges counts as the nearest row: in a client 64 high with items 16
        // high, y 200 becomes 63, the fourth row shown.
        int i = ItemAt(s, std::clamp<LONG>(p.y, 0, ClientHeight(hwnd) - 1));
        if (i >= 0) Select(hwnd, s, i);
      }
      break;
    case WM_LBUTTONUP:
      if (s.tracking) s.tracking = false, ReleaseCapture();
      break;
  }
  return 0;
}

void Key(HWND hwnd, ListState& s, WPARAM vk) {
  int count = static_cast<int>(s.items.size());
  if (count == 0) return;
  int rows = Rows(hwnd, s);
  // Without a selection i starts at -1, and Up, Down, Page Up and Home all lead to item 0.
  int i = s.sel;
  switch (vk) {
    case VK_UP: i = std::max(0, i - 1); break;
    case VK_DOWN: i = std::min(count - 1, i + 1); break;
    case VK_PRIOR: i = std::max(0, i - rows); break;
    // Counts from item 0 when nothing is selected: with 4 rows, Page Down then goes to item 4, or
    // to the last item of a shorter list.
    case VK_NEXT: i = std::min(count - 1, std::max(0, i) + rows); break;
    case VK_HOME: i = 0; break;
    case VK_END: i = count - 1; break;
    default: return;
  }
  Select(hwnd, s, i);
}

// The caller's buffer must hold the text and its terminating zero, one more than LB_GETTEXTLEN and
// the returned length say.
LRESULT CopyText(const ListState& s, WPARAM index, WCHAR* out) {
  int i = static_cast<int>(static_cast<INT_PTR>(index));
  if (i < 0 || i >= static_cast<int>(s.items.size()) || out == nullptr) return LB_ERR;
  std::copy(s.items[i].begin(), s.items[i].end(), out);
  out[s.items[i].size()] = 0;
  return static_cast<LRESULT>(s.items[i].size());
}

LRESULT ListMessage(HWND hwnd, ListState& s, UINT msg, WPARAM wp, LPARAM lp) {
  int count = static_cast<int>(s.items.size());
  // Goes through the signed type so that a wParam of -1 arrives as -1.
  int index = static_cast<int>(static_cast<INT_PTR>(wp));
  auto* text = reinterpret_cast<const WCHAR*>(lp);
  switch (msg) {
    case LB_ADDSTRING: return Insert(hwnd, s, -1, text);
    case LB_INSERTSTRING: return Insert(hwnd, s, index, text);
    case LB_DELETESTRING: return Delete(hwnd, s, index);
    case LB_RESETCONTENT:
      s.items.clear(), s.data.clear(), s.sel = -1, s.top = 0;
      UpdateScroll(hwnd, s);
      return LB_OKAY;
    case LB_SETCURSEL:
      if (index < -1 || index >= count) return LB_ERR;
      s.sel = index;
      EnsureVisible(hwnd, s, index);
      // Needed when the selection is cleared, since EnsureVisible returns early for -1 without
      // repainting.
      InvalidateRect(hwnd, nullptr, TRUE);
      return index < 0 ? LB_ERR : index;  // -1 clears the selection and answers LB_ERR
    // No selection is -1, which is also LB_ERR.
    case LB_GETCURSEL: return s.sel;
    case LB_GETSEL: return index >= 0 && index < count ? (index == s.sel ? 1 : 0) : LB_ERR;
    case LB_GETTEXT: return CopyText(s, wp, reinterpret_cast<WCHAR*>(lp));
    case LB_GETTEXTLEN: return index >= 0 && index < count ? static_cast<LRESULT>(s.items[index].size()) : LB_ERR;
    case LB_GETCOUNT: return count;
    case LB_FINDSTRING: return Find(s, wp, text, false);
    case LB_FINDSTRINGEXACT: return Find(s, wp, text, true);
    case LB_SELECTSTRING: {
      LRESULT found = Find(s, wp, text, false);
      if (found != LB_ERR) ListMessage(hwnd, s, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
      return found;
    }
    case LB_GETTOPINDEX: return s.top;
    case LB_SETTOPINDEX:
      // The max lets index 0 through for an empty list. UpdateScroll may then lower the top:
      // asking for 8 with 10 items in 4 rows gives 6.
      if (index < 0 || index >= std::max(1, count)) return LB_ERR;
      s.top = index;
      UpdateScroll(hwnd, s);
      return LB_OKAY;
    case LB_GETITEMDATA: return index >= 0 && index < count ? s.data[index] : LB_ERR;
    case LB_SETITEMDATA:
      if (index < 0 || index >= count) return LB_ERR;
      s.data[index] = lp;
      return LB_OKAY;
    case LB_GETITEMHEIGHT: return s.item_height;
    case LB_SETITEMHEIGHT:
      if (LOWORD(lp) == 0) return LB_ERR;
      s.item_height = LOWORD(lp);
      UpdateScroll(hwnd, s);
      return LB_OKAY;
    case LB_GETITEMRECT: {
      if (index < 0 || index >= count || lp == 0) return LB_ERR;
      RECT client;
      GetClientRect(hwnd, &client);
      // Relative to the scrolled view, so an item above the top has a negative y: with top 3 and
      // items 16 high, item 1 is at -32.
      LONG y = static_cast<LONG>(index - s.top) * s.item_height;
      *reinterpret_cast<RECT*>(lp) = RECT{0, y, client.right, y + s.item_height};
      return LB_OKAY;
    }
    // There is no separate caret: the selected item stands in for it, or item 0 without a
    // selection.
    case LB_GETCARETINDEX: return std::max(0, s.sel);
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CREATE) {
    auto s = std::make_shared<ListState>();
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    s->sorted = (cs->style & LBS_SORT) != 0;
    s->notify = (cs->style & LBS_NOTIFY) != 0;
    s->wants_vscroll = (cs->style & WS_VSCROLL) != 0;
    s->item_height = TheGdi().Font(nullptr).height;
    // The vertical bar shows when needed; a horizontal one would need LB_SETHORIZONTALEXTENT.
    TheGwes().Update(hwnd, [](Window& w) { w.style &= ~(WS_VSCROLL | WS_HSCROLL); });
    TheGwes().SetState(hwnd, s);
    return 0;
  }
  // Holding the shared pointer keeps the state alive until the return, even if a notified parent
  // destroys the list.
  auto s = StateOf<ListState>(hwnd);
  if (s == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  // The row height has to be taken here because FontMessage answers WM_SETFONT and the procedure
  // returns right after it.
  if (msg == WM_SETFONT) {
    s->item_height = TheGdi().Font(reinterpret_cast<HFONT>(wp)).height;
    UpdateScroll(hwnd, *s);
  }
  LRESULT result;
  if (FontMessage(hwnd, msg, wp, lp, &result)) return result;
  switch (msg) {
    case WM_PAINT: Paint(hwnd, *s); return 0;
    // Claims the background as erased, as Paint fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_SETFOCUS:
      s->focused = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      if (s->notify && s->combo == nullptr) NotifyParent(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      if (s->notify && s->combo == nullptr) NotifyParent(hwnd, LBN_KILLFOCUS);
      return 0;
    case WM_CAPTURECHANGED:
      // Capture taken by another window ends the drag, or later moves would go on selecting.
      if (s->combo == nullptr) s->tracking = false;
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: return Mouse(hwnd, *s, msg, lp);
    case WM_KEYDOWN: Key(hwnd, *s, wp); return 0;
    case WM_VSCROLL: Scroll(hwnd, *s, wp); return 0;
    default: return ListMessage(hwnd, *s, msg, wp, lp);
  }
}

}  // namespace

// Compares position by position, class first and then folded code, so "a{" comes before "a1"
// although the code of the brace is higher. When one text begins the other, the shorter is less.
// Zero means equal apart from the case of A to Z.
int CollateCompare(std::u16string_view a, std::u16string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = CharClass(a[i]), cb = CharClass(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    char16_t fa = Fold(a[i]), fb = Fold(b[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// An empty prefix matches any item. The length test comes first because the loop indexes item by
// the prefix's length.
bool StartsWithIgnoringCase(std::u16string_view item, std::u16string_view prefix) {
  if (prefix.size() > item.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Fold(item[i]) != Fold(prefix[i])) return false;
  }
  return true;
}

void RegisterListBoxClasses(Gwes& g) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ListBoxProc;
  // The same handle that SystemCursor(32512) makes.
  wc.hCursor = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x10000 + 32512));
  wc.lpszClassName = u"ListBox";
  g.RegisterClass(wc);
  // Both classes run the same procedure; the combo field of the state is what makes a list behave
  // as a drop-down.
  wc.lpszClassName = u"ComboLBox";
  g.RegisterClass(wc);
}

}  // namespace sim
