#include "gwes.h"

#include <algorithm>

#include "kernel/text.h"

namespace sim {

Gwes::Gwes(Machine& machine) : machine_(machine) {}

Gwes::~Gwes() = default;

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

// ---- Classes and windows ----------------------------------------------------------------------

ATOM Gwes::RegisterClass(const WNDCLASSW& wc) {
  if (wc.lpszClassName == nullptr || wc.lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Lock lk(mu_);
  std::u16string key = FoldCase(wc.lpszClassName);
  if (classes_.count(key) != 0) {
    lk.unlock();
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_unique<WindowClass>();
  cls->name = wc.lpszClassName;
  cls->wc = wc;
  cls->wc.lpszClassName = nullptr;
  cls->wc.lpszMenuName = nullptr;
  cls->instance = wc.hInstance;
  classes_.emplace(key, std::move(cls));
  return next_atom_++;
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
    if (parent != nullptr && parent_window == nullptr) {
      lk.unlock();
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    auto w = std::make_unique<Window>();
    w->handle = next_window_;
    next_window_ += 4;
    w->cls = cls->second.get();
    w->text = title == nullptr ? u"" : title;
    w->style = style;
    w->ex_style = ex_style;
    w->instance = instance;
    w->proc = cls->second->wc.lpfnWndProc;
    w->rect = rect;
    w->thread_id = Kernel::Self().id;
    // A child window's menu argument is its identifier; a top-level window's parent is its owner.
    if ((style & 0x40000000L /* WS_CHILD */) != 0) {
      w->parent = parent;
      w->id = reinterpret_cast<UINT_PTR>(menu);
      if (parent_window != nullptr) parent_window->children.push_back(w->handle);
    } else {
      w->owner = parent;
    }
    hwnd = HandleOf(w->handle);
    windows_.emplace(w->handle, std::move(w));
    OwnQueue();
  }
  CREATESTRUCTW cs{param, instance, menu, parent, static_cast<int>(rect.bottom - rect.top),
                   static_cast<int>(rect.right - rect.left), static_cast<int>(rect.top), static_cast<int>(rect.left),
                   static_cast<LONG>(style), title, class_name, ex_style};
  if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  return hwnd;
}

void Gwes::DestroyTree(HWND hwnd) {
  std::vector<uint32_t> children;
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    if (w == nullptr) return;
    children = w->children;
  }
  CallProc(hwnd, WM_DESTROY, 0, 0);
  for (uint32_t c : children) DestroyTree(HandleOf(c));
  Lock lk(mu_);
  Window* w = Find(hwnd);
  if (w == nullptr) return;
  if (Window* p = w->parent ? Find(w->parent) : nullptr) std::erase(p->children, w->handle);
  std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
  for (auto& [id, q] : queues_) {
    std::erase_if(q->posted, [&](const MSG& m) { return m.hwnd == hwnd; });
  }
  windows_.erase(w->handle);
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
  return Find(hwnd) != nullptr;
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
  fn(*w);
  return true;
}

std::vector<HWND> Gwes::Windows() {
  Lock lk(mu_);
  std::vector<HWND> out;
  for (auto& [h, w] : windows_) out.push_back(HandleOf(h));
  return out;
}

}  // namespace sim
