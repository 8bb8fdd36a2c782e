/*
 * Keeps the window classes and the live windows, and takes a window from creation to destruction.
 * CreateWindow links a record in under mu_, then gives the lock up while the window procedure
 * handles WM_CREATE, WM_SIZE and WM_MOVE. DestroyTree goes the other way: off the screen,
 * WM_DESTROY, the children, and last Unlink and the erase. Since a window procedure may destroy
 * windows, an HWND is what crosses such a call, and the Window pointer is looked up again under
 * the lock.
 */
#include "gwes.h"

#include <algorithm>

#include "controls/controls.h"
#include "dialog.h"
#include "kernel/text.h"

namespace sim {

Gwes& TheGwes() { return Machine::Current().Get<Gwes>(); }

Gwes::Gwes(Machine& machine) : machine_(machine), mu_(machine.host_threads()) {
  // The classes every CE machine has; the common controls come with InitCommonControlsEx.
  RegisterSystemClasses(*this);
  RegisterDialogClasses(*this);
  constructing_ = false;
}

Gwes::~Gwes() = default;

// Makes the queue on first use, so a thread can be woken or posted to before it has asked for a
// message. The map holds the queue by pointer, which keeps the returned reference good when the
// map grows.
Gwes::Queue& Gwes::QueueOf(DWORD thread_id) {
  auto& q = queues_[thread_id];
  if (!q) {
    q = std::make_unique<Queue>();
    q->thread_id = thread_id;
    q->wake = machine_.kernel().CreateEvent(false, false);
  }
  return *q;
}

Gwes::Queue& Gwes::OwnQueue() { return QueueOf(Kernel::Self().id); }

Window* Gwes::Find(HWND hwnd) {
  auto it = windows_.find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)));
  return it == windows_.end() ? nullptr : it->second.get();
}

void Gwes::Wake(Queue& q) {
  machine_.kernel().SetEvent(q.wake);
  machine_.kernel().Nudge(q.thread_id);
}

void Gwes::WakeThread(DWORD thread_id) { Wake(QueueOf(thread_id)); }

void Gwes::SetSpy(std::function<void(const SpiedMessage&)> spy) {
  Lock lk(mu_);
  spy_ = std::move(spy);
}

void Gwes::SetPostHook(std::function<void(const PostedMessage&)> hook) {
  Lock lk(mu_);
  post_hook_ = std::move(hook);
}

void Gwes::SetVisibilityHook(std::function<void(const WindowVisibility&)> hook) {
  Lock lk(mu_);
  visibility_hook_ = std::move(hook);
}

// ---- Classes and windows ----------------------------------------------------------------------

ATOM Gwes::RegisterClass(const WNDCLASSW& wc, bool (*hit_transparent)(DWORD)) {
  if (wc.lpszClassName == nullptr || wc.lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!constructing_ && machine_.faults().ShouldFail(FaultKind::kWindowClass, __builtin_return_address(0))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (constructing_) return AddClassWhileConstructing(wc, hit_transparent);
  Lock lk(mu_);
  return AddClass(wc, hit_transparent);
}

// Classes are keyed by folded name, so names that fold alike collide and the second one fails with
// ERROR_CLASS_ALREADY_EXISTS. A failure uses up no atom.
ATOM Gwes::AddClass(const WNDCLASSW& wc, bool (*hit_transparent)(DWORD)) {
  std::u16string key = FoldCase(wc.lpszClassName);
  if (classes_.count(key) != 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_unique<WindowClass>();
  cls->name = wc.lpszClassName;
  cls->wc = wc;
  // Both pointers belong to the caller and may not outlive the call; the name has been copied
  // above.
  cls->wc.lpszClassName = nullptr;
  cls->wc.lpszMenuName = nullptr;
  cls->instance = wc.hInstance;
  cls->hit_transparent = hit_transparent;
  classes_.emplace(key, std::move(cls));
  return next_atom_++;
}

// The constructor registers the system's classes: nobody else can reach the object yet, and
// taking the lock there would order it after the machine's service lock (see constructing_).
ATOM Gwes::AddClassWhileConstructing(const WNDCLASSW& wc, bool (*hit_transparent)(DWORD)) {
  return AddClass(wc, hit_transparent);
}

HWND Gwes::CreateWindow(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, RECT rect, HWND parent,
                        HMENU menu, HINSTANCE instance, LPVOID param) {
  HWND hwnd;
  {
    Lock lk(mu_);
    auto cls = class_name == nullptr ? classes_.end() : classes_.find(FoldCase(class_name));
    if (cls == classes_.end()) {
      lk.unlock();
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    Window* parent_window = parent == nullptr ? nullptr : Find(parent);
    bool child = (style & WS_CHILD) != 0;
    if ((parent != nullptr && parent_window == nullptr) || (child && parent_window == nullptr)) {
      lk.unlock();
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    auto w = std::make_unique<Window>();
    w->handle = next_window_;
    // Handles only grow (0x20000, 0x20004, ...), which is what makes the handle-ordered map run in
    // creation order.
    next_window_ += 4;
    w->cls = cls->second.get();
    w->text = title == nullptr ? u"" : title;
    w->style = style & ~WS_VISIBLE;  // shown after WM_CREATE, as on the platform
    w->ex_style = ex_style;
    w->instance = instance;
    w->proc = cls->second->wc.lpfnWndProc;
    w->thread_id = Kernel::Self().id;
    Window* raw = w.get();
    hwnd = HandleOf(w->handle);
    windows_.emplace(w->handle, std::move(w));
    // A child window's menu argument is its identifier, and its position is relative to the
    // parent's client area; a top-level window's parent argument is its owner.
    if (child) {
      // With the parent's client area at (10, 30) on the screen, a child asked for at (5, 5) is
      // stored at (15, 35).
      RECT origin = ClientRectLocked(parent_window);
      raw->rect = Offset(rect, origin.left, origin.top);
      raw->parent = parent;
      raw->id = reinterpret_cast<UINT_PTR>(menu);
      parent_window->children.push_back(raw->handle);
    } else {
      raw->rect = rect;
      raw->owner = parent == nullptr ? nullptr : TopLevelLocked(parent);
      BringToTopLocked(raw);
    }
    OwnQueue();
  }
  // Height comes before width and y before x in this structure. The position is the caller's own,
  // not the screen position stored above, and the style still has WS_VISIBLE if it was asked for.
  CREATESTRUCTW cs{param, instance, menu, parent, static_cast<int>(rect.bottom - rect.top),
                   static_cast<int>(rect.right - rect.left), static_cast<int>(rect.top), static_cast<int>(rect.left),
                   static_cast<LONG>(style), title, class_name, ex_style};
  if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    // Set after DestroyWindow, whose WM_DESTROY handler could otherwise leave its own error
    // behind.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;  // destroyed itself while being created
  RECT client{};
  POINT client_pos{};
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    Window* p = w->parent != nullptr ? Find(w->parent) : nullptr;
    RECT c = ClientRectLocked(w);
    RECT base = p != nullptr ? ClientRectLocked(p) : RECT{};
    client = RECT{0, 0, Width(c), Height(c)};
    // Relative to the parent's client area: a client area at (110, 150) in a parent whose client
    // area starts at (100, 120) gives (10, 30) in WM_MOVE. With no parent the base is zero, so the
    // screen position goes out.
    client_pos = POINT{c.left - base.left, c.top - base.top};
  }
  CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELONG(client.right, client.bottom));
  CallProc(hwnd, WM_MOVE, 0, MAKELONG(client_pos.x, client_pos.y));
  if ((style & WS_VISIBLE) != 0) Show(hwnd, SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Takes the handle out of the shared lists and fields before the caller erases the record. Posted
// messages are dropped from the queues of every thread, while messages being sent are not touched
// here.
void Gwes::Unlink(Window* w) {
  HWND hwnd = HandleOf(w->handle);
  if (Window* p = w->parent ? Find(w->parent) : nullptr) std::erase(p->children, w->handle);
  std::erase(zorder_, w->handle);
  std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
  for (auto& [id, q] : queues_) {
    std::erase_if(q->posted, [&](const Queued& m) { return m.msg.hwnd == hwnd; });
  }
  if (focus_ == hwnd) focus_ = nullptr;
  if (capture_ == hwnd) capture_ = nullptr;
  if (active_ == hwnd) active_ = nullptr;
}

void Gwes::DestroyTree(HWND hwnd) {
  std::vector<HWND> owned;
  bool visible = false;
  bool top_level = false;
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    if (w == nullptr || w->destroying) return;
    // Set before any handler runs, so DestroyWindow called again from WM_DESTROY comes back at the
    // check above instead of recursing.
    w->destroying = true;
    Window* p = w->parent ? Find(w->parent) : nullptr;
    // A child whose parent is already being destroyed went off the screen with it, so the repaint
    // is done once, for the window at the root.
    visible = (w->style & WS_VISIBLE) != 0 && (p == nullptr || !p->destroying);
    top_level = w->parent == nullptr;
    // Handles are gathered first because DestroyTree takes the lock and changes this map. Windows
    // that another thread made are left alone, even if this one owns them.
    for (auto& [h, o] : windows_) {
      if (o->owner == hwnd && o->thread_id == w->thread_id) owned.push_back(HandleOf(h));
    }
  }
  // Owned windows go first; then the window leaves the screen, and activation moves on.
  for (HWND o : owned) DestroyTree(o);
  if (visible) {
    RECT was{};
    {
      Lock lk(mu_);
      Window* w = Find(hwnd);
      was = ClippedRectLocked(w);
      w->style &= ~WS_VISIBLE;
      std::vector<DWORD> wake;
      InvalidateBelowLocked(was, w, &wake);
      for (DWORD t : wake) WakeThread(t);
      if (top_level) VisibilityChanged(*w, false);
    }
    if (top_level) PaintDesktop(was);
  }
  if (top_level && active() == hwnd) Activate(NextToActivate(hwnd));
  {
    Lock lk(mu_);
    // Descendants count too: focus in a child is cleared when its parent goes, before WM_DESTROY
    // is sent.
    if (focus_ != nullptr && IsDescendantLocked(hwnd, focus_)) focus_ = nullptr;
    if (capture_ != nullptr && IsDescendantLocked(hwnd, capture_)) capture_ = nullptr;
  }
  // The window hears of it before its children, which still exist when the message arrives. The
  // child list is read only afterwards, because the handler may add or remove some.
  CallProc(hwnd, WM_DESTROY, 0, 0);
  std::vector<uint32_t> children;
  {
    Lock lk(mu_);
    if (Window* w = Find(hwnd)) children = w->children;
  }
  for (uint32_t c : children) DestroyTree(HandleOf(c));
  std::shared_ptr<ControlState> state;  // released outside the lock: a control may clean up
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    if (w == nullptr) return;
    Unlink(w);
    state = std::move(w->state);
    windows_.erase(w->handle);
  }
}

bool Gwes::DestroyWindow(HWND hwnd) {
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    if (w == nullptr) {
      lk.unlock();
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    if (w->thread_id != Kernel::Self().id) {  // only the thread that made a window destroys it
      lk.unlock();
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  DestroyTree(hwnd);
  return true;
}

bool Gwes::IsWindow(HWND hwnd) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  return w != nullptr;
}

Window Gwes::Snapshot(HWND hwnd) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  return w == nullptr ? Window{} : *w;
}

bool Gwes::Update(HWND hwnd, const std::function<void(Window&)>& fn) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  if (w == nullptr) return false;
  // The reference must not be kept: the record can be erased once the lock is released.
  fn(*w);
  return true;
}

std::vector<HWND> Gwes::Windows() {
  Lock lk(mu_);
  std::vector<HWND> out;
  for (auto& [h, w] : windows_) out.push_back(HandleOf(h));
  return out;
}

HWND Gwes::FindTopLevel(const std::u16string* class_name, const std::u16string* title) {
  Lock lk(mu_);
  // Walks from the top window down, so of several matches the uppermost wins. A null filter
  // matches anything, and hidden windows are found too.
  for (auto it = zorder_.rbegin(); it != zorder_.rend(); ++it) {
    Window* w = Find(HandleOf(*it));
    if (w == nullptr || w->destroying) continue;
    if (class_name != nullptr && FoldCase(w->cls->name) != FoldCase(*class_name)) continue;
    if (title != nullptr && FoldCase(w->text) != FoldCase(*title)) continue;
    return HandleOf(*it);
  }
  return nullptr;
}

// The caller's reference keeps the state alive even if the window is destroyed meanwhile.
std::shared_ptr<ControlState> Gwes::State(HWND hwnd) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  return w == nullptr ? nullptr : w->state;
}

void Gwes::SetState(HWND hwnd, std::shared_ptr<ControlState> state) {
  Lock lk(mu_);
  if (Window* w = Find(hwnd)) w->state = std::move(state);
}

}  // namespace sim
