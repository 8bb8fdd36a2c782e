// Kernel objects behind handles, and waiting for them.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "callsite.h"
#include "kernel.h"
#include "machine.h"
#include "race_annotations.h"
#include "text.h"

namespace sim {

std::string Event::Describe() const {
  return "event " + Hex(handle_value) + (manual ? " (manual reset, " : " (auto reset, ") +
         (state ? "signalled)" : "not signalled)");
}

std::string ThreadObject::Describe() const { return "thread '" + thread_name + "' to end"; }

// Needs mu_ held, as Register and CreateEvent do, because it advances the handle counter and
// changes the table. Successive objects get values 4 apart.
HANDLE Kernel::AddObject(std::shared_ptr<KernelObject> obj) {
  uint32_t value = next_handle_;
  next_handle_ += 4;  // values are never reused, so a stale handle cannot reach a new object
  obj->handle_value = value;
  handles_.Add(value, std::move(obj));
  machine_.ownership().HandleCreated(value);  // a program's handle is accounted for at its end
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

KernelObject* Kernel::FindLocked(HANDLE h) {
  auto value = reinterpret_cast<uintptr_t>(h);
  // Without this check the cast below would cut a 64-bit value down, and 0x100000008 would find
  // the object of handle 8.
  if (value > UINT32_MAX) return nullptr;
  return handles_.Find(static_cast<uint32_t>(value));
}

// A handle of another kind gives null just as an unknown one does, so SetEvent on a thread's
// handle returns false. The pointer is borrowed from the table; use it under mu_.
Event* Kernel::FindEventLocked(HANDLE h) {
  KernelObject* obj = FindLocked(h);
  return obj != nullptr && obj->kind == KernelObject::Kind::kEvent ? static_cast<Event*>(obj) : nullptr;
}

ThreadObject* Kernel::FindThreadLocked(HANDLE h) {
  KernelObject* obj = FindLocked(h);
  return obj != nullptr && obj->kind == KernelObject::Kind::kThread ? static_cast<ThreadObject*>(obj) : nullptr;
}

std::shared_ptr<KernelObject> Kernel::LookupLocked(HANDLE h) {
  auto value = reinterpret_cast<uintptr_t>(h);
  if (value > UINT32_MAX) return nullptr;
  // Shares ownership, unlike FindLocked, so the caller may keep the object after mu_ is released
  // and the handle closed.
  return handles_.Share(static_cast<uint32_t>(value));
}

HANDLE Kernel::Register(std::shared_ptr<KernelObject> obj) {
  Lock lk(mu_);
  return AddObject(std::move(obj));
}

std::shared_ptr<KernelObject> Kernel::Lookup(HANDLE h) {
  Lock lk(mu_);
  return LookupLocked(h);
}

HANDLE Kernel::CreateEvent(bool manual_reset, bool initial_state) {
  Lock lk(mu_);
  return AddObject(std::make_shared<Event>(manual_reset, initial_state));
}

// Wakes the waiters that the object can satisfy now, oldest first.
void Kernel::Satisfy(KernelObject& obj) {
  for (WaitBlock* wb : obj.waiters) {
    // Asked again for each waiter, because Acquire may use the signal up; the remaining waiters
    // then stay queued.
    if (!obj.Signalled()) break;
    if (wb->done) continue;
    for (size_t i = 0; i < wb->objects.size(); ++i) {
      // Stops at the first match, so a wait that lists the same object twice reports the lower
      // index.
      if (wb->objects[i] == &obj) {
        wb->satisfied = static_cast<int>(i);
        break;
      }
    }
    // The block stays in the waiter lists until its thread runs EndWait, and this mark keeps a
    // second object from satisfying it meanwhile. If A and then B are set before the thread runs,
    // it returns A's index and this wait does not consume B.
    wb->done = true;
    obj.Acquire();
    MakeRunnable(wb->thread);
  }
}

bool Kernel::SetEvent(HANDLE h) {
  Lock lk(mu_);
  Event* ev = FindEventLocked(h);
  if (ev == nullptr) return false;
  race::Release(ev);  // what the setter did comes before what a satisfied waiter does
  ev->state = true;
  Satisfy(*ev);
  return true;
}

bool Kernel::ResetEvent(HANDLE h) {
  Lock lk(mu_);
  Event* ev = FindEventLocked(h);
  if (ev == nullptr) return false;
  ev->state = false;
  return true;
}

bool Kernel::PulseEvent(HANDLE h) {
  Lock lk(mu_);
  Event* ev = FindEventLocked(h);
  if (ev == nullptr) return false;
  race::Release(ev);
  ev->state = true;
  Satisfy(*ev);
  // Cleared under the same hold of the lock, so only threads already queued can be woken; with
  // none waiting the pulse leaves no trace.
  ev->state = false;
  return true;
}

bool Kernel::Close(HANDLE h) {
  std::shared_ptr<KernelObject> obj;
  {
    Lock lk(mu_);
    auto value = reinterpret_cast<uintptr_t>(h);
    if (value > UINT32_MAX) return false;
    // `obj` takes over the table's reference, so the object is still alive for OnClose after the
    // lock is gone. A second Close of the same handle finds nothing and returns false.
    obj = handles_.Remove(static_cast<uint32_t>(value));
    if (obj == nullptr) return false;
    // Its waiters wait on: the object lives until the last of them has gone (EndWait).
    if (!obj->waiters.empty()) {
      obj->closed = true;
      closed_while_waited_.push_back(obj);
    }
  }
  machine_.ownership().HandleClosed(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)));
  obj->OnClose();
  return true;
}

DWORD Kernel::Wait(const HANDLE* handles, DWORD count, DWORD timeout_ms) {
  SimThread& self = Self();
  std::vector<std::shared_ptr<KernelObject>> release;  // destroyed after the lock is given up
  Lock lk(mu_);
  if (shutting_down_) throw MachineShutdown{};
  if (handles == nullptr || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
    self.last_error = ERROR_INVALID_PARAMETER;
    return WAIT_FAILED;
  }
  WaitBlock wb;
  wb.thread = &self;
  // Every handle is resolved before the wait is queued anywhere, so a bad one can return at once
  // with no waiter list to undo. GetCurrentThread()'s value is refused like an unknown handle.
  for (DWORD i = 0; i < count; ++i) {
    KernelObject* obj = handles[i] == GetCurrentThread() ? nullptr : FindLocked(handles[i]);
    if (obj == nullptr) {
      self.last_error = ERROR_INVALID_HANDLE;
      return WAIT_FAILED;
    }
    wb.objects.push_back(obj);
  }
  // Already satisfied: the lowest signalled index wins. A wait is a scheduling point either way.
  for (DWORD i = 0; i < count; ++i) {
    if (wb.objects[i]->Signalled()) {
      // Only the object at this index is acquired; others that are signalled too keep their state.
      // It is taken before the switch below, so a thread that runs in between finds it already
      // acquired.
      wb.objects[i]->Acquire();
      race::Acquire(wb.objects[i]);
      if (mode_ == ClockMode::kVirtual) {
        self.state = SimThread::State::kRunnable;
        if (SwitchAway(&self) == BlockResult::kShutdown) throw MachineShutdown{};
      }
      return WAIT_OBJECT_0 + i;
    }
  }
  // A poll never enters a waiter list, and the lock is given up before yielding.
  if (timeout_ms == 0) {
    lk.unlock();
    IdleYield(kNever);
    return WAIT_TIMEOUT;
  }
  // The lists now point at wb on this thread's stack, so EndWait must unlink it before this
  // function returns or throws. That is why it runs ahead of the shutdown check.
  for (KernelObject* obj : wb.objects) obj->waiters.push_back(&wb);
  self.wait = &wb;
  // Widened before multiplying: 5,000,000 ms is 5,000,000,000 µs, which does not fit in 32 bits.
  int64_t deadline = timeout_ms == INFINITE ? kNever : NowUs() + int64_t{timeout_ms} * 1000;
  BlockResult r = Block(&self, deadline, "waits for");
  EndWait(wb, release);
  if (r == BlockResult::kShutdown) throw MachineShutdown{};
  // The index stored by Satisfy decides between success and timeout; apart from shutdown, Block's
  // result is not consulted.
  if (wb.satisfied >= 0) {
    race::Acquire(wb.objects[static_cast<size_t>(wb.satisfied)]);
    return WAIT_OBJECT_0 + static_cast<DWORD>(wb.satisfied);
  }
  return WAIT_TIMEOUT;
}

void Kernel::EndWait(WaitBlock& wb, std::vector<std::shared_ptr<KernelObject>>& release) {
  wb.done = true;
  for (KernelObject* obj : wb.objects) {
    // Removes every entry for this wait, so an object listed twice is cleared in one go.
    std::erase(obj->waiters, &wb);
    if (!obj->closed || !obj->waiters.empty()) continue;
    auto it = std::find_if(closed_while_waited_.begin(), closed_while_waited_.end(),
                           [obj](const std::shared_ptr<KernelObject>& kept) { return kept.get() == obj; });
    if (it == closed_while_waited_.end()) continue;  // a wait for it twice: already handed over
    // Handed to the caller's list and not destroyed here: that would happen under mu_, and obj may
    // come up again later in this loop.
    release.push_back(std::move(*it));
    closed_while_waited_.erase(it);
  }
}

// ---- Critical sections ----------------------------------------------------------------------

CriticalSectionObject* Kernel::NewCriticalSection(std::string name, const void* site) {
  Lock lk(mu_);
  auto cs = std::make_unique<CriticalSectionObject>();
  cs->name = std::move(name);
  cs->site = site;
  // The pointer is both the map's key and what the caller holds; it stays valid until
  // DeleteCriticalSection erases the entry.
  CriticalSectionObject* raw = cs.get();
  critical_sections_.emplace(raw, std::move(cs));
  return raw;
}

void Kernel::DeleteCriticalSection(CriticalSectionObject* cs) {
  Lock lk(mu_);
  critical_sections_.erase(cs);
}

void Kernel::Enter(CriticalSectionObject* cs) {
  SimThread& self = Self();
  Lock lk(mu_);
  // The owner may enter again without blocking: two calls to Enter bring depth to 2, and it takes
  // two calls to Leave to give the section up.
  if (cs->owner == nullptr || cs->owner == &self) {
    cs->owner = &self;
    ++cs->depth;
    race::Acquire(cs);
    return;
  }
  cs->waiters.push_back(&self);
  self.lock_wait = cs;
  BlockResult r = Block(&self, kNever, "enters critical section");
  if (r == BlockResult::kShutdown) {
    // Without this, Leave could hand the section to a thread that is already unwinding and will
    // not leave it.
    std::erase(cs->waiters, &self);
    throw MachineShutdown{};
  }
  race::Acquire(cs);  // Leave handed the lock over to this thread
}

bool Kernel::TryEnter(CriticalSectionObject* cs) {
  SimThread& self = Self();
  Lock lk(mu_);
  // Refuses without queueing or changing anything when another thread owns the section; the owner
  // itself succeeds and goes one level deeper.
  if (cs->owner != nullptr && cs->owner != &self) return false;
  cs->owner = &self;
  ++cs->depth;
  race::Acquire(cs);
  return true;
}

void Kernel::Leave(CriticalSectionObject* cs) {
  SimThread& self = Self();
  Lock lk(mu_);
  // Also catches a section nobody owns, since a null owner differs from the caller too; depth
  // therefore never drops below zero.
  if (cs->owner != &self) {
    std::fprintf(stderr, "sim: thread '%s' leaves critical section '%s' that it does not own\n", self.name.c_str(),
                 cs->name.empty() ? DescribeCaller(cs->site).c_str() : cs->name.c_str());
    std::abort();
  }
  if (--cs->depth > 0) return;
  race::Release(cs);  // what the owner did comes before what the next owner does
  cs->owner = nullptr;
  if (!cs->waiters.empty()) {
    // Ownership passes straight to the longest waiter, with depth 1 set on its behalf. The section
    // is not free in between, so a thread that calls Enter before `next` runs has to queue behind
    // it.
    SimThread* next = cs->waiters.front();
    cs->waiters.erase(cs->waiters.begin());
    cs->owner = next;
    cs->depth = 1;
    MakeRunnable(next);
  }
}

}  // namespace sim
