// Message queues: posted and sent messages, input, quit, WM_PAINT, and the timers that feed
// WM_TIMER. A thread takes, in this order: messages sent to it, posted messages and input in the
// order they arrived, WM_QUIT, WM_PAINT for its windows that need painting, and WM_TIMER.
#include <algorithm>

#include "gwes.h"
#include "kernel/guest_frames.h"

namespace sim {

LRESULT Gwes::CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool posted) {
  WNDPROC proc;
  std::function<void(const SpiedMessage&)> spy;
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    if (w == nullptr) return 0;
    proc = w->proc;
    spy = spy_;
  }
  if (spy) spy(SpiedMessage{hwnd, msg, wp, lp, posted});
  return CallGuest(proc, hwnd, msg, wp, lp);
}

bool Gwes::Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (hwnd == nullptr) return PostToThread(Kernel::Self().id, msg, wp, lp);
  Lock lk(mu_);
  Window* w = Find(hwnd);
  if (w == nullptr) {
    lk.unlock();
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  Queue& q = QueueOf(w->thread_id);
  q.posted.push_back(Queued{MSG{hwnd, msg, wp, lp, machine_.kernel().TickCount(), {}}});
  Wake(q);
  Posted(hwnd, msg, wp, lp);
  return true;
}

bool Gwes::PostToThread(DWORD thread_id, UINT msg, WPARAM wp, LPARAM lp) {
  Lock lk(mu_);
  Queue& q = QueueOf(thread_id);
  q.posted.push_back(Queued{MSG{nullptr, msg, wp, lp, machine_.kernel().TickCount(), {}}});
  Wake(q);
  Posted(nullptr, msg, wp, lp);
  return true;
}

void Gwes::Posted(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!post_hook_) return;
  std::function<void(const PostedMessage&)> hook = post_hook_;
  Kernel& k = machine_.kernel();
  PostedMessage posted{hwnd, msg, wp, lp, k.NowUs(), k.NextSequence()};
  MutexUnlock unlocked(mu_);
  hook(posted);
}

bool Gwes::PostInput(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, POINT cursor, bool activates) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  if (w == nullptr) return false;
  Queue& q = QueueOf(w->thread_id);
  MSG m{hwnd, msg, wp, lp, machine_.kernel().TickCount(), cursor};
  // Moves coalesce, as on the platform: a reader sees where the pointer is, not every step.
  if (msg == WM_MOUSEMOVE && !q.posted.empty()) {
    MSG& last = q.posted.back().msg;
    if (last.message == WM_MOUSEMOVE && last.hwnd == hwnd && last.wParam == wp) {
      last = m;
      Wake(q);
      return true;
    }
  }
  q.posted.push_back(Queued{m, activates, false});
  Wake(q);
  return true;
}

bool Gwes::PostNext(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  if (w == nullptr) return false;
  Queue& q = QueueOf(w->thread_id);
  q.posted.push_front(Queued{MSG{hwnd, msg, wp, lp, machine_.kernel().TickCount(), {}}});
  Wake(q);
  return true;
}

void Gwes::PostActivation(HWND hwnd, POINT cursor) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  if (w == nullptr) return;
  Queue& q = QueueOf(w->thread_id);
  q.posted.push_back(Queued{MSG{hwnd, WM_NULL, 0, 0, machine_.kernel().TickCount(), cursor}, true, true});
  Wake(q);
}

LRESULT Gwes::Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD target;
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    if (w == nullptr) {
      lk.unlock();
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    target = w->thread_id;
  }
  if (target == Kernel::Self().id) return CallProc(hwnd, msg, wp, lp);
  // Another thread's window: queue the message there and wait for its answer, answering messages
  // sent to this thread meanwhile so that two threads sending to each other cannot deadlock.
  Kernel& k = machine_.kernel();
  SentMessage sm{hwnd, msg, wp, lp};
  sm.done_event = k.CreateEvent(true, false);
  HANDLE own_wake;
  {
    Lock lk(mu_);
    own_wake = OwnQueue().wake;
    Queue& q = QueueOf(target);
    q.sent.push_back(&sm);
    Wake(q);
  }
  HANDLE waits[2] = {sm.done_event, own_wake};
  for (;;) {
    {
      Lock lk(mu_);
      if (sm.done) break;
    }
    if (k.Wait(waits, 2, INFINITE) == WAIT_OBJECT_0 + 1) DeliverSentMessages();
  }
  k.Close(sm.done_event);
  return sm.result;
}

bool Gwes::DeliverSentMessages() {
  bool any = false;
  for (;;) {
    SentMessage* sm;
    {
      Lock lk(mu_);
      Queue& q = OwnQueue();
      if (q.sent.empty()) return any;
      sm = q.sent.front();
      q.sent.pop_front();
    }
    any = true;
    LRESULT r = CallProc(sm->hwnd, sm->msg, sm->wp, sm->lp);
    Lock lk(mu_);
    sm->result = r;
    sm->done = true;
    machine_.kernel().SetEvent(sm->done_event);
  }
}

bool Gwes::Matches(const MSG& m, HWND filter, UINT min, UINT max) const {
  if (filter != nullptr && m.hwnd != filter) return false;
  if (min == 0 && max == 0) return true;
  return m.message >= min && m.message <= max;
}

bool Gwes::TakePaint(MSG* out, HWND filter, UINT min, UINT max) {
  DWORD self = Kernel::Self().id;
  for (auto& [h, w] : windows_) {  // creation order: a parent before its children
    if (w->thread_id != self || w->destroying || Empty(w->invalid) || !VisibleLocked(w.get())) continue;
    MSG m{HandleOf(h), WM_PAINT, 0, 0, machine_.kernel().TickCount(), {}};
    if (!Matches(m, filter, min, max)) continue;
    *out = m;
    return true;
  }
  return false;
}

bool Gwes::TakeMessage(MSG* out, Queued* how, HWND filter, UINT min, UINT max, bool remove, int64_t* next_due_us) {
  Lock lk(mu_);
  Queue& q = OwnQueue();
  *how = Queued{};
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (it->internal ? remove && (filter == nullptr || filter == it->msg.hwnd) : Matches(it->msg, filter, min, max)) {
      *out = it->msg;
      *how = *it;
      if (remove) q.posted.erase(it);
      q.last = *out;
      return true;
    }
  }
  if (q.quit && (filter == nullptr) && Matches(MSG{nullptr, WM_QUIT}, nullptr, min, max)) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, machine_.kernel().TickCount(), {}};
    if (remove) q.quit = false;
    return true;
  }
  if (TakePaint(out, filter, min, max)) return true;
  // Timers produce WM_TIMER only when nothing else is waiting; one message however many periods
  // have passed, and the next one stays on the original period.
  int64_t now = machine_.kernel().NowUs();
  *next_due_us = kNever;
  for (Timer& t : timers_) {
    if (t.thread_id != q.thread_id) continue;
    MSG m{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), machine_.kernel().TickCount(), {}};
    if (t.due_us <= now && Matches(m, filter, min, max)) {
      *out = m;
      if (remove) {
        while (t.due_us <= now) t.due_us += int64_t{t.elapse_ms} * 1000;
      }
      q.last = m;
      return true;
    }
    *next_due_us = std::min(*next_due_us, t.due_us);
  }
  return false;
}

// A press activates the top-level window it lands in, when that window's thread takes it.
void Gwes::ActivateForInput(HWND hwnd) {
  HWND top;
  {
    Lock lk(mu_);
    top = TopLevelLocked(hwnd);
    Window* w = Find(top);
    if (w == nullptr || (w->style & (WS_DISABLED | WS_VISIBLE)) != WS_VISIBLE || (w->ex_style & WS_EX_NOACTIVATE)) return;
    if (active_ == top) return;
  }
  Activate(top);
}

int Gwes::Get(MSG* out, HWND filter, UINT min, UINT max) {
  if (filter != nullptr && !IsWindow(filter)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  Kernel& k = machine_.kernel();
  HANDLE wake;
  {
    Lock lk(mu_);
    wake = OwnQueue().wake;
  }
  for (;;) {
    DeliverSentMessages();
    PaintFrames();
    int64_t next_due = kNever;
    Queued how;
    if (TakeMessage(out, &how, filter, min, max, true, &next_due)) {
      if (how.activates) ActivateForInput(out->hwnd);
      if (how.internal) continue;
      return out->message == WM_QUIT ? 0 : 1;
    }
    DWORD timeout = INFINITE;
    if (next_due != kNever) timeout = static_cast<DWORD>(std::max<int64_t>(0, (next_due - k.NowUs() + 999) / 1000));
    k.Wait(&wake, 1, timeout);
  }
}

bool Gwes::Peek(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
  for (;;) {
    DeliverSentMessages();
    PaintFrames();
    int64_t next_due = kNever;
    Queued how;
    if (TakeMessage(out, &how, filter, min, max, remove, &next_due)) {
      if (remove && how.activates) ActivateForInput(out->hwnd);
      if (how.internal) continue;
      return true;
    }
    machine_.kernel().IdleYield(next_due);  // a poll that found nothing lets time pass
    return false;
  }
}

LRESULT Gwes::Dispatch(const MSG& msg) {
  if (msg.message == WM_TIMER && msg.lParam != 0) {
    CallGuest(reinterpret_cast<TIMERPROC>(msg.lParam), msg.hwnd, UINT{WM_TIMER}, msg.wParam, machine_.kernel().TickCount());
    return 0;
  }
  if (msg.hwnd == nullptr) return 0;
  return CallProc(msg.hwnd, msg.message, msg.wParam, msg.lParam, true);
}

void Gwes::PostQuit(int code) {
  Lock lk(mu_);
  Queue& q = OwnQueue();
  q.quit = true;
  q.quit_code = code;
  Wake(q);
}

size_t Gwes::PostedCount(DWORD thread_id) {
  Lock lk(mu_);
  auto it = queues_.find(thread_id);
  return it == queues_.end() ? 0 : it->second->posted.size();
}

const MSG& Gwes::LastMessage() {
  Lock lk(mu_);
  return OwnQueue().last;
}

UINT_PTR Gwes::SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  Lock lk(mu_);
  DWORD thread = Kernel::Self().id;
  if (hwnd != nullptr) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
      lk.unlock();
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    thread = w->thread_id;
  } else {
    id = next_thread_timer_++;  // a thread timer gets an identifier of its own
  }
  if (elapse_ms == 0) elapse_ms = 1;
  int64_t due = machine_.kernel().NowUs() + int64_t{elapse_ms} * 1000;
  for (Timer& t : timers_) {
    if (t.hwnd == hwnd && t.id == id) {  // setting an existing timer again restarts it
      t = Timer{hwnd, id, elapse_ms, proc, thread, due};
      return id;
    }
  }
  timers_.push_back(Timer{hwnd, id, elapse_ms, proc, thread, due});
  Wake(QueueOf(thread));
  return hwnd != nullptr && id == 0 ? 1 : id;
}

bool Gwes::KillTimer(HWND hwnd, UINT_PTR id) {
  Lock lk(mu_);
  std::vector<DWORD> owners;
  size_t n = std::erase_if(timers_, [&](const Timer& t) {
    if (t.hwnd != hwnd || t.id != id) return false;
    owners.push_back(t.thread_id);
    return true;
  });
  // A thread waiting for messages may be waiting for this timer's expiry: it looks again, so that
  // no deadline of a killed timer is left in the machine.
  for (DWORD thread : owners) Wake(QueueOf(thread));
  if (n == 0) {
    lk.unlock();
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  return n != 0;
}

}  // namespace sim
