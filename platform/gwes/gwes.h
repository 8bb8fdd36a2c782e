// The window system's core: window classes, windows and their z-order, activation, focus and
// capture, invalidation and painting, one message queue per thread, posted and sent messages, and
// window and thread timers, all on the machine's clock.
//
// The window system's state is guarded by one host mutex that is never held while a window
// procedure runs, while GDI draws, or while a thread waits; a thread that waits for messages waits
// on its queue's kernel event, which is a scheduling point like any other wait.
//
// CE behaviour kept here, where it differs from desktop Windows:
//   - every window clips its children and its siblings (CE has no other mode);
//   - there are no non-client messages: the window system draws frames, captions and scroll bars
//     itself, and WM_CREATE is the first message a window receives;
//   - sibling z-order follows creation: a later child lies above an earlier one.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "geometry.h"
#include "kernel/machine.h"
#include "kernel/locks.h"

namespace sim {

struct WindowClass {
  std::u16string name;
  WNDCLASSW wc{};  // lpszClassName and lpszMenuName are not kept
  HINSTANCE instance = nullptr;
  // Whether a window of this class lets the pointer through to what lies below (a group box).
  bool (*hit_transparent)(DWORD style) = nullptr;
};

// State that a control of the window system keeps beside its window record.
struct ControlState {
  virtual ~ControlState() = default;
};

struct ScrollBarState {
  SCROLLINFO info{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
};

struct Window {
  uint32_t handle = 0;
  const WindowClass* cls = nullptr;
  std::u16string text;
  DWORD style = 0;     // WS_VISIBLE and WS_DISABLED are the window's visibility and enabled state
  DWORD ex_style = 0;
  HWND parent = nullptr;
  HWND owner = nullptr;
  UINT_PTR id = 0;  // the control identifier of a child window
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  RECT rect{};  // the whole window, in screen coordinates
  LONG user_data = 0;
  LONG_PTR dialog_longs[3] = {};  // DWL_MSGRESULT, DWL_DLGPROC, DWL_USER
  DWORD thread_id = 0;  // the thread that created it and receives its messages
  std::vector<uint32_t> children;  // bottom of the z-order first (creation order)
  RECT invalid{};        // client coordinates; empty when nothing waits to be painted
  bool erase = false;    // the invalid part still needs WM_ERASEBKGND
  bool frame_dirty = false;  // the non-client area needs drawing
  bool destroying = false;
  HFONT font = nullptr;  // the font a control or dialog draws with (WM_SETFONT)
  ScrollBarState vscroll;
  std::shared_ptr<ControlState> state;
};

// A message posted to a window or thread queue, as the post hook sees it.
struct PostedMessage {
  HWND hwnd;  // null for a thread message
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  int64_t time_us;
  uint64_t seq;  // the machine's event order (Kernel::NextSequence)
};

// A top-level window that came onto the screen or left it, as the visibility hook sees it.
struct WindowVisibility {
  HWND hwnd;
  std::u16string title;
  std::u16string class_name;
  bool shown;        // false: hidden, or destroyed while it showed
  int64_t time_us;
  uint64_t seq;      // the machine's event order (Kernel::NextSequence)
};

// One call of a window procedure, as the message spy sees it.
struct SpiedMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  bool posted;  // dispatched from the queue (posted, input, WM_PAINT, WM_TIMER) rather than sent
};

class Gwes final : public Service {
 public:
  explicit Gwes(Machine& machine);
  ~Gwes() override;

  // ---- Classes and windows (gwes.cpp) ----
  ATOM RegisterClass(const WNDCLASSW& wc, bool (*hit_transparent)(DWORD) = nullptr);
  HWND CreateWindow(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, RECT rect, HWND parent,
                    HMENU menu, HINSTANCE instance, LPVOID param);
  bool DestroyWindow(HWND hwnd);
  bool IsWindow(HWND hwnd);
  // A copy of the window's record (empty handle when there is none).
  Window Snapshot(HWND hwnd);
  // Runs `fn` on the live record under the lock; false when there is no such window.
  bool Update(HWND hwnd, const std::function<void(Window&)>& fn);
  std::vector<HWND> Windows();  // every live window, in creation order
  HWND FindTopLevel(const std::u16string* class_name, const std::u16string* title);
  std::shared_ptr<ControlState> State(HWND hwnd);
  void SetState(HWND hwnd, std::shared_ptr<ControlState> state);

  // ---- Geometry and z-order (zorder.cpp) ----
  RECT Screen();
  RECT WorkArea();
  void SetWorkArea(const RECT& r);
  RECT ClientRectScreen(HWND hwnd);  // the client area in screen coordinates
  RECT WindowRectScreen(HWND hwnd);
  // What of the window (its client area, or all of it) shows on the screen, in screen coordinates.
  Region VisibleRegion(HWND hwnd, bool client_only);
  HWND WindowFromPoint(POINT screen, bool* in_client);
  bool IsEnabledChain(HWND hwnd);  // the window and all its ancestors are enabled
  HWND TopLevelOf(HWND hwnd);
  bool IsDescendant(HWND ancestor, HWND hwnd);  // hwnd is ancestor or lies inside it
  std::vector<HWND> ZOrder();                   // top-level windows, top first
  bool Move(HWND hwnd, RECT rect_in_parent, bool repaint);
  void BringToTop(HWND hwnd);

  // ---- Visibility, activation, focus, capture (window_state.cpp) ----
  bool Show(HWND hwnd, int cmd);
  bool Enable(HWND hwnd, bool enable);
  HWND Activate(HWND hwnd);  // returns the previously active window
  HWND active();
  HWND SetFocus(HWND hwnd);
  HWND focus();
  HWND SetCapture(HWND hwnd);
  bool ReleaseCapture();
  HWND capture();

  // ---- Invalidation and painting (paint.cpp) ----
  bool Invalidate(HWND hwnd, const RECT* client_rect, bool erase);
  bool Validate(HWND hwnd, const RECT* client_rect);
  RECT UpdateRect(HWND hwnd);
  bool UpdateNow(HWND hwnd);  // UpdateWindow: the window, then its children
  HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
  void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
  void InvalidateFrame(HWND hwnd);
  // Draws the frames of the calling thread's windows that need it.
  void PaintFrames();

  // ---- Messages (messages.cpp) ----
  LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool posted = false);
  bool Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  bool PostToThread(DWORD thread_id, UINT msg, WPARAM wp, LPARAM lp);
  // Posts pointer or key input: stamped with the cursor position, a moving pointer replaces a
  // pointer move of the same window that is still waiting at the end of the queue.
  bool PostInput(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, POINT cursor, bool activates);
  // Posts ahead of everything waiting (TranslateMessage's characters come right after their key).
  bool PostNext(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // A press on a window's frame: activates it when its thread next looks at its queue.
  void PostActivation(HWND hwnd, POINT cursor);
  LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // GetMessageW: 1, 0 for WM_QUIT, -1 for a bad window filter.
  int Get(MSG* out, HWND filter, UINT min, UINT max);
  bool Peek(MSG* out, HWND filter, UINT min, UINT max, bool remove);
  LRESULT Dispatch(const MSG& msg);
  void PostQuit(int code);
  const MSG& LastMessage();
  // Messages posted to the thread (input included) that it has not taken yet.
  size_t PostedCount(DWORD thread_id);

  // ---- Timers ----
  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
  bool KillTimer(HWND hwnd, UINT_PTR id);

  // ---- A program has ended (process_end.cpp) ----
  // Called on the program's main thread once its entry point has returned: destroys the windows
  // of its threads (each gets WM_DESTROY, as when the platform ends a thread), kills their
  // timers, answers what was sent to them, drops their message queues, and unregisters the
  // window classes registered with the program's instance. Returns what it removed, described.
  std::vector<std::string> EndThreads(const std::set<uint32_t>& thread_ids, HINSTANCE instance);

  // ---- Tests: every call of a window procedure, in order ----
  void SetSpy(std::function<void(const SpiedMessage&)> spy);
  // Called with every posted message (not input) as it is posted, on the posting thread, outside
  // the window system's lock.
  void SetPostHook(std::function<void(const PostedMessage&)> hook);
  // Called whenever a top-level window becomes visible or stops being visible (hidden, or
  // destroyed while visible), on the thread that changed it, outside the window system's lock.
  void SetVisibilityHook(std::function<void(const WindowVisibility&)> hook);

 private:
  struct SentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result = 0;
    bool done = false;
    HANDLE done_event = nullptr;
  };
  struct Queued {
    MSG msg;
    bool activates = false;  // a button press: activates its top-level window when taken
    bool internal = false;   // only that activation (a press on a frame): never returned
  };
  struct Queue {
    DWORD thread_id = 0;
    HANDLE wake = nullptr;  // auto-reset; set when something arrives
    std::deque<Queued> posted;
    std::deque<SentMessage*> sent;
    bool quit = false;
    int quit_code = 0;
    MSG last{};
  };
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse_ms;
    TIMERPROC proc;
    DWORD thread_id;
    int64_t due_us;
  };
  using Lock = UniqueMutexLock;

  ATOM AddClass(const WNDCLASSW& wc, bool (*hit_transparent)(DWORD)) KR_REQUIRES(mu_);
  ATOM AddClassWhileConstructing(const WNDCLASSW& wc, bool (*hit_transparent)(DWORD)) KR_NO_THREAD_SAFETY_ANALYSIS;
  Queue& QueueOf(DWORD thread_id) KR_REQUIRES(mu_);
  // Tells the post hook, if any, outside the lock (which it gives up for the call).
  void Posted(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) KR_REQUIRES(mu_);
  Queue& OwnQueue() KR_REQUIRES(mu_);
  Window* Find(HWND hwnd) KR_REQUIRES(mu_);
  bool Matches(const MSG& m, HWND filter, UINT min, UINT max) const;
  void Wake(Queue& q) KR_REQUIRES(mu_);
  void WakeThread(DWORD thread_id) KR_REQUIRES(mu_);
  bool DeliverSentMessages();
  // Takes the next message for the calling thread; false when none.
  bool TakeMessage(MSG* out, Queued* how, HWND filter, UINT min, UINT max, bool remove, int64_t* next_due_us);
  bool TakePaint(MSG* out, HWND filter, UINT min, UINT max) KR_REQUIRES(mu_);
  void ActivateForInput(HWND hwnd);
  void DestroyTree(HWND hwnd);
  void Unlink(Window* w) KR_REQUIRES(mu_);  // out of the z-order, the focus, the capture and the queues
  HWND HandleOf(uint32_t value) const { return reinterpret_cast<HWND>(static_cast<uintptr_t>(value)); }

  // zorder.cpp, all with mu_ held
  bool TopmostLocked(const Window* w) KR_REQUIRES(mu_);
  void BringToTopLocked(Window* w) KR_REQUIRES(mu_);
  void PaintOrderLocked(std::vector<Window*>& out) KR_REQUIRES(mu_);
  void AppendSubtree(Window* w, std::vector<Window*>& out) KR_REQUIRES(mu_);
  bool VisibleLocked(const Window* w) KR_REQUIRES(mu_);
  RECT ClippedRectLocked(const Window* w) KR_REQUIRES(mu_);
  RECT ClientRectLocked(const Window* w) KR_REQUIRES(mu_);  // screen coordinates
  // Marks what lay under `screen` in windows below `above` (or everywhere) for repainting.
  void InvalidateBelowLocked(const RECT& screen, const Window* above, std::vector<DWORD>* wake) KR_REQUIRES(mu_);
  void InvalidateSubtreeLocked(Window* w) KR_REQUIRES(mu_);
  HWND TopLevelLocked(HWND hwnd) KR_REQUIRES(mu_);
  bool IsDescendantLocked(HWND ancestor, HWND hwnd) KR_REQUIRES(mu_);
  RECT ScreenLocked() KR_REQUIRES(mu_);
  void PaintDesktop(const RECT& screen);  // fills what no top-level window covers

  // window_state.cpp
  HWND NextToActivate(HWND leaving);
  // Tells the visibility hook, if any, that `w` (a top-level window) was shown or hidden, outside
  // the lock (which it gives up for the call).
  void VisibilityChanged(const Window& w, bool shown) KR_REQUIRES(mu_);

  Machine& machine_;
  Mutex mu_;
  std::map<std::u16string, std::unique_ptr<WindowClass>> classes_ KR_GUARDED_BY(mu_);  // by folded name
  std::map<uint32_t, std::unique_ptr<Window>> windows_ KR_GUARDED_BY(mu_);  // by handle: creation order
  std::vector<uint32_t> zorder_ KR_GUARDED_BY(mu_);  // top-level windows, bottom first
  std::unordered_map<DWORD, std::unique_ptr<Queue>> queues_ KR_GUARDED_BY(mu_);
  std::vector<Timer> timers_ KR_GUARDED_BY(mu_);
  HWND active_ KR_GUARDED_BY(mu_) = nullptr;
  HWND focus_ KR_GUARDED_BY(mu_) = nullptr;
  HWND capture_ KR_GUARDED_BY(mu_) = nullptr;
  RECT work_area_ KR_GUARDED_BY(mu_){};  // empty: the whole screen
  std::function<void(const SpiedMessage&)> spy_ KR_GUARDED_BY(mu_);
  std::function<void(const PostedMessage&)> post_hook_ KR_GUARDED_BY(mu_);
  std::function<void(const WindowVisibility&)> visibility_hook_ KR_GUARDED_BY(mu_);
  // True while the constructor runs: nobody else can reach the object yet, and the machine's
  // service lock is held, so taking mu_ then would order it after that lock, the reverse of
  // everywhere else (mu_ is held while the display is looked up).
  bool constructing_ = true;
  uint32_t next_window_ KR_GUARDED_BY(mu_) = 0x20000;
  UINT_PTR next_thread_timer_ KR_GUARDED_BY(mu_) = 1;
  ATOM next_atom_ KR_GUARDED_BY(mu_) = 0xC000;
};

// Helpers for the rest of the window system.
inline HWND ToHwnd(uint32_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }
Gwes& TheGwes();  // the current machine's window system

}  // namespace sim
