// MessageBoxW: a modal box with a caption, an icon, text that may span lines, and its buttons.
//
// The box runs its own message loop, which keeps dispatching every message of the thread (other
// windows go on working); its owner is disabled meanwhile and enabled again before the box goes,
// so that the owner is activated again. Enter chooses the default (first) button, Escape the
// Cancel button or, when there is none, the only one. A WM_QUIT ends the box and is posted again.
// A box without an owner is top-most, so that it shows above a full-screen top-most window.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "kernel/guest_frames.h"
#include "fonts.h"
#include "gdi_service.h"
#include "dialog.h"
#include "gwes.h"
#include "input.h"
#include "message_box_log.h"
#include "sounds.h"
#include "kernel/locks.h"

namespace sim {
namespace {

// These sizes are in pixels. CreateBox lays the box out with them and BoxProc paints with them, so
// both must keep using the same values. The shapes in DrawIcon are fixed numbers that do not scale
// with kIconSize.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;
// This is compared with a button's index in its set, not with its identifier, to pick the one that
// gets BS_DEFPUSHBUTTON.
constexpr WORD kFirstButtonId = 0;  // control identifiers are the IDOK ... IDNO results

// The buttons stand from left to right in this order, and BoxKey takes the front one for Enter, so
// a set must not be empty.
struct ButtonSet {
  UINT type;
  std::vector<std::pair<int, const char16_t*>> buttons;
};

// The table is built once and lives on, so MessageBoxW may keep a pointer into it. MB_OK must stay
// first, because an unknown type falls back to the front entry.
const std::vector<ButtonSet>& ButtonSets() {
  static const std::vector<ButtonSet> sets{
      {MB_OK, {{IDOK, u"OK"}}},
      {MB_OKCANCEL, {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}}},
      {MB_ABORTRETRYIGNORE, {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}}},
      {MB_YESNOCANCEL, {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}}},
      {MB_YESNO, {{IDYES, u"&Yes"}, {IDNO, u"&No"}}},
      {MB_RETRYCANCEL, {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}}},
  };
  return sets;
}

// Shared by the window, whose procedure records the click, and by the loop in MessageBoxW, which
// reads it. The loop's own reference keeps it valid after the window is destroyed. A result of 0
// means that no button was chosen.
struct BoxState : ControlState {
  std::u16string text;
  UINT icon = 0;
  // In client coordinates, computed once by CreateBox and reused by each WM_PAINT.
  RECT text_rect{};
  bool done = false;
  int result = 0;
};

// The system's icons, drawn 32 x 32: the exclamation mark is a yellow triangle with a black
// border and a black '!'; the others are circles with a white sign.
void DrawIcon(HDC dc, int x, int y, UINT icon) {
  // Takes edges relative to the icon's corner; the right and bottom ones are exclusive, as in
  // FillRect.
  auto fill = [&](LONG l, LONG t, LONG r, LONG b, COLORREF c) {
    HBRUSH brush = CreateSolidBrush(c);
    RECT rc{x + l, y + t, x + r, y + b};
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
  };
  if (icon == MB_ICONEXCLAMATION) {
    for (int row = 0; row < 29; ++row) {
      // The triangle widens by a pixel on each side every two rows: row 0 spans x 15 to 17, row 28
      // spans 1 to 31.
      int half = row / 2 + 1;
      fill(16 - half, 2 + row, 16 + half, 3 + row, RGB(0, 0, 0));
      // The yellow is inset by one pixel on each side. Rows 0 and 1 have no room for it, and row
      // 28 stays black as the bottom border.
      if (row > 1 && row < 28) fill(17 - half, 2 + row, 15 + half, 3 + row, RGB(255, 255, 0));
    }
    fill(15, 10, 17, 22, RGB(0, 0, 0));
    fill(15, 24, 17, 27, RGB(0, 0, 0));
    return;
  }
  COLORREF disc = icon == MB_ICONHAND ? RGB(255, 0, 0) : RGB(0, 0, 255);
  for (int row = 0; row < 30; ++row) {
    // Distances are doubled to put the centre between two rows without fractions. Row 14 gives dy
    // = -1 and half = 14, a span of x 2 to 30; rows 0 and 29 give half = 0 and draw nothing.
    int dy = row * 2 - 29;
    int half = static_cast<int>(std::sqrt(std::max(0, 29 * 29 - dy * dy)) / 2);
    fill(16 - half, 1 + row, 16 + half, 2 + row, disc);
  }
  const char16_t* sign = icon == MB_ICONHAND ? u"X" : icon == MB_ICONQUESTION ? u"?" : u"i";
  RECT rc{x, y, x + kIconSize, y + kIconSize};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  DrawTextW(dc, sign, 1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Null for messages that arrive while CreateWindowExW still runs, since CreateBox attaches the
  // state only afterwards; hence the checks below.
  auto state = std::dynamic_pointer_cast<BoxState>(TheGwes().State(hwnd));
  switch (msg) {
    case WM_COMMAND:
      // The low word is the button's identifier, which is already the value to return. Setting
      // done ends the loop once this message has been dispatched.
      if (state != nullptr && HIWORD(wp) == BN_CLICKED) state->done = true, state->result = LOWORD(wp);
      return 0;
    case WM_CLOSE:
      return 0;  // only a button ends the box
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (state != nullptr) {
        if (state->icon != 0) DrawIcon(dc, kMargin, kMargin, state->icon);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        RECT r = state->text_rect;
        // The break and prefix flags must match those in MeasureText, or the lines could break
        // differently from the measured rectangle.
        DrawTextW(dc, state->text.c_str(), static_cast<int>(state->text.size()), &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE) {
        HWND first = GetWindow(hwnd, GW_CHILD);
        if (first != nullptr) SetFocus(first);
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}


// The text's size: lines break at line breaks, and between words past most of the screen's width.
SIZE MeasureText(const std::u16string& text) {
  HDC dc = GetDC(nullptr);
  // On a screen 480 wide, lines may grow to 360 pixels. DT_CALCRECT draws nothing and writes the
  // size needed back into r.
  RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN) * 3 / 4, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  ReleaseDC(nullptr, dc);
  return SIZE{Width(r), Height(r)};
}

// Works from the inside out: text size, client area, window size, then position. The box is
// returned still hidden, with its buttons made, or null if the window could not be created.
HWND CreateBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type,
               std::shared_ptr<BoxState> state, const ButtonSet& set) {
  state->text = text;
  state->icon = type & MB_ICONMASK;
  SIZE t = MeasureText(text);
  int icon_w = state->icon != 0 ? kIconSize + kMargin : 0;
  int buttons = static_cast<int>(set.buttons.size());
  // Gaps lie only between buttons, so three take 3 * 75 + 2 * 8 = 241 pixels.
  int buttons_w = buttons * kButtonWidth + (buttons - 1) * kButtonGap;
  int client_w = std::max<int>(icon_w + t.cx, buttons_w) + 2 * kMargin;
  int body_h = std::max<int>(state->icon != 0 ? kIconSize : 0, t.cy);
  int client_h = kMargin + body_h + kMargin + kButtonHeight + kMargin;
  // The shorter text is centred beside the icon: 16 pixels of text next to the 32-pixel icon start
  // at 12 + 8 = 20. Taller text starts at the margin.
  int text_top = kMargin + (body_h - t.cy) / 2;
  state->text_rect = RECT{kMargin + icon_w, text_top, kMargin + icon_w + t.cx, text_top + t.cy};
  DWORD style = WS_POPUP | WS_CAPTION;
  DWORD ex_style = WS_EX_DLGMODALFRAME | ((owner == nullptr || (type & MB_TOPMOST)) ? WS_EX_TOPMOST : 0);
  RECT r{0, 0, client_w, client_h};
  // This moves the left and top edges outwards too, so only the width and height of r are used
  // below.
  AdjustWindowRectEx(&r, style, FALSE, ex_style);
  RECT wa = TheGwes().WorkArea();
  int x = wa.left + (Width(wa) - Width(r)) / 2, y = wa.top + (Height(wa) - Height(r)) / 2;
  HWND box = CreateWindowExW(ex_style, u"MessageBox", caption.c_str(), style, x, y, Width(r), Height(r), owner, nullptr,
                             nullptr, nullptr);
  if (box == nullptr) return nullptr;
  TheGwes().SetState(box, state);
  int bx = (client_w - buttons_w) / 2, by = client_h - kMargin - kButtonHeight;
  for (size_t i = 0; i < set.buttons.size(); ++i) {
    DWORD bs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == kFirstButtonId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    // For a child window the menu argument is its identifier, which comes back in WM_COMMAND as
    // the box's result.
    CreateWindowExW(0, u"Button", set.buttons[i].second, bs, bx + static_cast<int>(i) * (kButtonWidth + kButtonGap), by,
                    kButtonWidth, kButtonHeight, box, reinterpret_cast<HMENU>(static_cast<uintptr_t>(set.buttons[i].first)),
                    nullptr, nullptr);
  }
  return box;
}

// Enter and Escape, which the box's loop reads before the focused button sees them.
bool BoxKey(HWND box, const MSG& m, const ButtonSet& set, BoxState& state) {
  // The loop sees the whole thread's messages, so keys for windows other than the box and its
  // children must pass through untouched.
  if (m.message != WM_KEYDOWN || (m.hwnd != box && !IsChild(box, m.hwnd))) return false;
  if (m.wParam == VK_RETURN) {
    state.done = true, state.result = set.buttons.front().first;
    return true;
  }
  if (m.wParam == VK_ESCAPE) {
    auto cancel = std::find_if(set.buttons.begin(), set.buttons.end(), [](auto& b) { return b.first == IDCANCEL; });
    // With several buttons and no Cancel, as in MB_YESNO, Escape is swallowed and the box stays
    // open.
    if (cancel == set.buttons.end() && set.buttons.size() > 1) return true;
    state.done = true, state.result = cancel != set.buttons.end() ? IDCANCEL : set.buttons.front().first;
    return true;
  }
  return false;
}

}  // namespace

// The hook is copied under the lock and called after it is released, so it can call back into the
// log without deadlocking.
void MessageBoxLog::Shown(const MessageBoxRecord& record) {
  std::function<void(const MessageBoxRecord&)> hook;
  MessageBoxRecord shown = record;
  shown.shown_us = machine_.kernel().NowUs();
  {
    MutexLock lk(mu_);
    records_.push_back(shown);
    hook = hook_;
  }
  if (hook) hook(shown);
}

void MessageBoxLog::Closed(HWND box, int result) {
  std::function<void(const MessageBoxRecord&)> hook;
  MessageBoxRecord closed;
  {
    MutexLock lk(mu_);
    // Searches from the newest and skips closed records, since a window handle may occur again in
    // a kept log. Without a match, no hook is called.
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
      if (it->box != box || !it->open()) continue;
      it->closed_us = machine_.kernel().NowUs();
      it->result = result;
      closed = *it;
      hook = hook_;
      // A reverse iterator's base() is one element further on, so next(it).base() is the record
      // itself. The copy above must come first, and the break must follow because erasing
      // invalidates the iterators.
      if (!machine_.options().keep_logs) records_.erase(std::next(it).base());
      break;
    }
  }
  if (hook) hook(closed);
}

std::vector<MessageBoxRecord> MessageBoxLog::records() const {
  MutexLock lk(mu_);
  return records_;
}

// With nested boxes this gives the inner one, and the outer one again after that closes.
std::optional<MessageBoxRecord> MessageBoxLog::open() const {
  MutexLock lk(mu_);
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->open()) return *it;
  }
  return std::nullopt;
}

void MessageBoxLog::SetHook(std::function<void(const MessageBoxRecord&)> hook) {
  MutexLock lk(mu_);
  hook_ = std::move(hook);
}

// Must run before the first MessageBoxW, as CreateBox finds the class by name.
void RegisterMessageBoxClass(Gwes& g) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = BoxProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.hCursor = SystemCursor(32512);
  wc.lpszClassName = u"MessageBox";
  g.RegisterClass(wc);
}

}  // namespace sim

extern "C" {

int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  using namespace sim;
  // A box that cannot be made (out of memory) shows nothing and returns 0.
  if (Machine::Current().faults().ShouldFail(FaultKind::kWindow, KR_API_CALLER())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const ButtonSet* set = &ButtonSets().front();
  for (const ButtonSet& s : ButtonSets()) {
    // The mask drops the icon and other flags, so MB_YESNO | MB_ICONQUESTION still selects the
    // MB_YESNO set.
    if (s.type == (uType & MB_TYPEMASK)) set = &s;
  }
  HWND owner = hWnd != nullptr ? TheGwes().TopLevelOf(hWnd) : nullptr;
  auto state = std::make_shared<BoxState>();
  HWND box = CreateBox(owner, lpText != nullptr ? lpText : u"", lpCaption != nullptr ? lpCaption : u"Error", uType, state, *set);
  if (box == nullptr) return 0;
  // EnableWindow returns whether the window was disabled before. The flag is set only if this call
  // did the disabling, so an owner that was already disabled stays so afterwards.
  bool disabled_owner = owner != nullptr && IsWindowEnabled(owner) && EnableWindow(owner, FALSE) == FALSE;
  if (state->icon != 0) MessageBeep(state->icon);
  MessageBoxLog& log = Machine::Current().Get<MessageBoxLog>();
  MessageBoxRecord record;
  record.box = box;
  record.owner = owner;
  record.caption = lpCaption != nullptr ? lpCaption : u"Error";
  record.text = state->text;
  record.type = uType;
  record.thread_id = GetCurrentThreadId();
  log.Shown(record);
  ShowWindow(box, SW_SHOW);
  bool quit = false;
  WPARAM quit_code = 0;
  MSG m;
  // The window can also be destroyed by code that runs during dispatch, which leaves done false.
  while (!state->done && IsWindow(box)) {
    int r = GetMessageW(&m, nullptr, 0, 0);
    if (r <= 0) {
      // Zero means WM_QUIT; a negative value is an error, which ends the box without posting a
      // quit.
      quit = r == 0;
      quit_code = m.wParam;
      break;
    }
    if (BoxKey(box, m, *set, *state)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (disabled_owner) EnableWindow(owner, TRUE);
  if (IsWindow(box)) DestroyWindow(box);
  // GetMessageW has removed the quit, so without this the caller's own loop would never see it.
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
  // A box ended by a quit, an error or its destruction reports IDCANCEL, even if it has no Cancel
  // button.
  int result = state->result != 0 ? state->result : IDCANCEL;
  log.Closed(box, result);
  return result;
}

}  // extern "C"
