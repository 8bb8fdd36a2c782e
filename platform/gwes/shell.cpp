/*
 * Runs the task bar on a thread of its own and starts and stops that thread. Starting creates the
 * thread and waits on an event until the window exists and the work area is set; stopping posts
 * WM_QUIT and waits for the thread to end. Both work on one state record kept by the machine, in
 * which a non-null thread handle means the shell is running. The pressed look of the button is
 * kept with the window, and a change to it only invalidates the button, so drawing happens in
 * WM_PAINT.
 */
#include "shell.h"

#include "fonts.h"
#include "gwes.h"
#include "input.h"
#include "nonclient.h"

namespace sim {
namespace {

constexpr RECT kStartButton{2, 3, 56, kTaskBarHeight - 1};  // in the task bar's client area

struct ShellState : Service {
  explicit ShellState(Machine&) {}
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
  HWND task_bar = nullptr;
  HANDLE ready = nullptr;
};

struct TaskBarState : ControlState {
  bool pressed = false;
};

void PaintTaskBar(HWND hwnd, bool pressed) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  RECT top{0, 0, client.right, 1};
  FillRect(dc, &top, reinterpret_cast<HBRUSH>(COLOR_3DLIGHT + 1));
  RECT top2{0, 1, client.right, 2};
  FillRect(dc, &top2, reinterpret_cast<HBRUSH>(COLOR_BTNHIGHLIGHT + 1));
  RECT start = kStartButton;
  DrawEdge(dc, &start, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
  LOGFONTW lf = FontEngine::SystemLogFont();
  lf.lfWeight = FW_BOLD;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  if (pressed) OffsetRect(&start, 1, 1);
  DrawTextW(dc, u"Start", -1, &start, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The font must be out of the DC before it is deleted, so the old one is selected back first.
  SelectObject(dc, old);
  DeleteObject(font);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK TaskBarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The state is attached only after CreateWindowExW returns. Messages sent during creation find
  // none, so press does nothing and painting shows the button raised.
  auto state = std::dynamic_pointer_cast<TaskBarState>(TheGwes().State(hwnd));
  auto press = [&](bool down) {
    if (state == nullptr || state->pressed == down) return;
    state->pressed = down;
    InvalidateRect(hwnd, &kStartButton, TRUE);
  };
  switch (msg) {
    case WM_PAINT:
      PaintTaskBar(hwnd, state != nullptr && state->pressed);
      return 0;
    case WM_LBUTTONDOWN: {
      POINT p{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))};
      // With the capture held, the release arrives here even if the pointer has left the button,
      // so it can't stay pressed.
      if (PtInRect(&kStartButton, p)) press(true), SetCapture(hwnd);
      return 0;
    }
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) ReleaseCapture();
      press(false);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

void ShellMain(ShellState& s) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = TaskBarProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.hCursor = SystemCursor(32512);
  wc.lpszClassName = u"HHTaskBar";
  RegisterClassW(&wc);
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  HWND bar = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"HHTaskBar", u"", WS_POPUP, 0, h - kTaskBarHeight, w,
                             kTaskBarHeight, nullptr, nullptr, nullptr, nullptr);
  TheGwes().SetState(bar, std::make_shared<TaskBarState>());
  RECT work{0, 0, w, h - kTaskBarHeight};
  SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0);
  ShowWindow(bar, SW_SHOWNA);  // shown at boot without taking the activation
  UpdateWindow(bar);
  // Stored before the event is set, because StartShell returns this value as soon as it wakes.
  s.task_bar = bar;
  SetEvent(s.ready);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // A window can be destroyed only by the thread that made it, so this happens here and not in
  // StopShell.
  DestroyWindow(bar);
}

}  // namespace

HWND StartShell(Machine& machine) {
  ShellState& s = machine.Get<ShellState>();
  // A second start makes no new thread and returns the existing bar.
  if (s.thread != nullptr) return s.task_bar;
  s.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  s.thread = machine.kernel().CreateThread("shell", nullptr, nullptr, [&s] { ShellMain(s); }, false, &s.thread_id);
  WaitForSingleObject(s.ready, INFINITE);
  CloseHandle(s.ready);
  s.ready = nullptr;
  return s.task_bar;
}

void StopShell(Machine& machine) {
  ShellState& s = machine.Get<ShellState>();
  if (s.thread == nullptr) return;
  PostThreadMessageW(s.thread_id, WM_QUIT, 0, 0);
  // The fields are cleared only after the thread has ended, and its bar with it; a later
  // StartShell then begins afresh.
  WaitForSingleObject(s.thread, INFINITE);
  CloseHandle(s.thread);
  s.thread = nullptr;
  s.thread_id = 0;
  s.task_bar = nullptr;
}

}  // namespace sim
