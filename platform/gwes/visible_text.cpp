#include "visible_text.h"

#include "geometry.h"
#include "gwes.h"
#include "kernel/text.h"

namespace sim {
namespace {

// A person reads a text without the spaces a layout put around it (" Right Button ").
std::u16string Trimmed(std::u16string text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return u"";
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

enum class Shows {
  kOwnText,   // the window's text, mnemonics removed
  kRawText,   // the window's text as it is (a static with SS_NOPREFIX)
  kLines,     // a list box's lines
  kSelected,  // a combo box: the selected entry of its list
  kNothing,   // track bars and other controls without a text
};

Shows WhatItShows(const Window& w) {
  const std::u16string cls = FoldCase(w.cls->name);
  if (cls == u"listbox" || cls == u"combolbox") return Shows::kLines;
  if (cls == u"combobox") return Shows::kSelected;
  if (cls == u"static") return (w.style & SS_NOPREFIX) != 0 ? Shows::kRawText : Shows::kOwnText;
  if (cls == u"button") return Shows::kOwnText;
  return w.text.empty() ? Shows::kNothing : Shows::kOwnText;
}

// The part of `r` (screen coordinates) that the window's parents leave on the screen.
RECT Clipped(Gwes& g, const Window& w, RECT r) {
  r = Intersect(r, g.Screen());
  for (HWND p = w.parent; p != nullptr && !Empty(r);) {
    r = Intersect(r, g.ClientRectScreen(p));
    p = g.Snapshot(p).parent;
  }
  return r;
}

// Whether a click at `at` reaches the control (or, when it lets the pointer through, its own
// top-level window) rather than a window that covers it.
bool Reaches(Gwes& g, HWND control, const Window& w, HWND top_level, POINT at) {
  HWND hit = g.WindowFromPoint(at, nullptr);
  if (hit == nullptr) return false;
  if (hit == control || g.IsDescendant(control, hit)) return true;
  const bool transparent = w.cls->hit_transparent != nullptr && w.cls->hit_transparent(w.style);
  return transparent && g.TopLevelOf(hit) == top_level;
}

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

std::u16string ListLine(HWND list, int index) {
  const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR || length < 0) return u"";
  std::u16string line(static_cast<size_t>(length) + 1, u'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(line.data()));
  line.resize(static_cast<size_t>(length));
  return line;
}

void AddLines(Gwes& g, HWND list, const Window& w, HWND top_level, std::vector<VisibleText>& out) {
  const RECT client = Clipped(g, w, g.ClientRectScreen(list));
  if (Empty(client)) return;
  const RECT origin = g.ClientRectScreen(list);
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  const LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
  for (LRESULT i = top < 0 ? 0 : top; i < count; ++i) {
    RECT item{};
    if (SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) == LB_ERR) break;
    const RECT shown = Intersect(Offset(item, origin.left, origin.top), client);
    if (Empty(shown)) break;  // the lines below it are out of the list's view as well
    const POINT at = Centre(shown);
    if (!Reaches(g, list, w, top_level, at)) continue;
    out.push_back(VisibleText{list, top_level, Trimmed(ListLine(list, static_cast<int>(i))), static_cast<int>(i), at});
  }
}

void AddControl(Gwes& g, HWND hwnd, HWND top_level, std::vector<VisibleText>& out) {
  const Window w = g.Snapshot(hwnd);
  if (w.handle == 0 || w.destroying || (w.style & WS_VISIBLE) == 0) return;
  const Shows shows = WhatItShows(w);
  if (shows == Shows::kLines) {
    AddLines(g, hwnd, w, top_level, out);
  } else if (shows != Shows::kNothing) {
    std::u16string text = w.text;
    if (shows == Shows::kOwnText) text = WithoutMnemonics(text);
    if (shows == Shows::kSelected) {
      const LRESULT sel = SendMessageW(hwnd, CB_GETCURSEL, 0, 0);
      text.clear();
      if (sel != CB_ERR) {
        const LRESULT length = SendMessageW(hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0);
        if (length > 0) {
          text.assign(static_cast<size_t>(length) + 1, u'\0');
          SendMessageW(hwnd, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text.data()));
          text.resize(static_cast<size_t>(length));
        }
      }
    }
    text = Trimmed(std::move(text));
    const RECT shown = Clipped(g, w, g.WindowRectScreen(hwnd));
    if (!text.empty() && !Empty(shown) && Reaches(g, hwnd, w, top_level, Centre(shown))) {
      out.push_back(VisibleText{hwnd, top_level, std::move(text), -1, Centre(shown)});
    }
  }
  for (uint32_t child : w.children) AddControl(g, ToHwnd(child), top_level, out);
}

}  // namespace

std::u16string WithoutMnemonics(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == u'&') {
      out += u'&';
      ++i;
    }
  }
  return out;
}

std::vector<VisibleText> VisibleTexts() {
  Gwes& g = TheGwes();
  std::vector<VisibleText> out;
  for (HWND top : g.ZOrder()) {
    const Window w = g.Snapshot(top);
    if (w.handle == 0 || w.destroying || (w.style & WS_VISIBLE) == 0) continue;
    // A top-level list (a combo box's dropped list) shows its lines; a window's caption is not a
    // control, its children are.
    if (WhatItShows(w) == Shows::kLines) {
      AddLines(g, top, w, top, out);
      continue;
    }
    for (uint32_t child : w.children) AddControl(g, ToHwnd(child), top, out);
  }
  return out;
}

std::optional<VisibleText> FindVisibleText(std::u16string_view prefix) {
  if (prefix.empty()) return std::nullopt;
  for (VisibleText& t : VisibleTexts()) {
    if (std::u16string_view(t.text).starts_with(prefix)) return std::move(t);
  }
  return std::nullopt;
}

}  // namespace sim
