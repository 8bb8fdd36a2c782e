// Simulated threads and the scheduler: who runs, when the clock moves, and when the machine stops.
#include <sched.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "callsite.h"
#include "guarded.h"
#include "guest_frames.h"
#include "kernel.h"
#include "machine.h"
#include "pe_modules.h"
#include "race_annotations.h"

namespace sim {
namespace {

// The machine's library is linked, never loaded later: the fast model of thread-local storage.
thread_local SimThread* tls_self __attribute__((tls_model("initial-exec"))) = nullptr;

// Ends a thread from inside its own stack (ExitThread).
struct ThreadExit {
  DWORD code;
};

// A fault that no guarded call catches ends the process; first say which simulated thread it
// was, since in virtual time every one of them runs on the same host thread.
void ReportFault(int signal, const void* pc) {
  SimThread* t = tls_self;
  if (t == nullptr) return;
  std::string where = DescribeCode(pc);
  if (std::optional<GuestCodeAddress> guest = FindGuestCode(pc)) where += ", " + guest->located;
  std::fprintf(stderr, "sim: %s in simulated thread '%s' (id %u%s%s) at %s\n", strsignal(signal), t->name.c_str(),
               static_cast<unsigned>(t->id), t->start != nullptr ? ", " : "",
               t->start != nullptr ? DescribeCode(reinterpret_cast<const void*>(t->start)).c_str() : "",
               where.c_str());
}

const char* StateName(SimThread::State s) {
  switch (s) {
    case SimThread::State::kSuspended: return "suspended";
    case SimThread::State::kRunnable: return "runnable";
    case SimThread::State::kRunning: return "running";
    case SimThread::State::kBlocked: return "blocked";
    case SimThread::State::kFinished: return "finished";
  }
  return "?";
}

}  // namespace

Kernel::Kernel(Machine& machine, ClockMode mode, uint64_t seed)
    : machine_(machine),
      mode_(mode),
      seed_(seed),
      rng_state_(seed),
      mu_(mode == ClockMode::kVirtual),
      boot_(std::chrono::steady_clock::now()) {
  SetFaultReporter(&ReportFault);
  // Real time: a waiting thread spins before it sleeps only if its waker can run meanwhile.
  cpu_set_t cpus;
  if (mode == ClockMode::kReal && sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    WakeCounter::SetSpinning(CPU_COUNT(&cpus) > 1);
  }
}

Kernel::~Kernel() { KillAllThreads(); }

int64_t Kernel::NowUs() {
  if (mode_ == ClockMode::kVirtual) return now_us_.load(std::memory_order_relaxed);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - boot_).count();
}

// splitmix64: small, fast, and the same on every platform, so a seed replays a run exactly.
uint64_t Kernel::NextRandom() {
  uint64_t z = (rng_state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

SimThread* Kernel::CurrentThread() { return tls_self; }

SimThread& Kernel::Self() {
  if (tls_self == nullptr) {
    std::fprintf(stderr, "sim: a CE function was called from a host thread that is not a simulated thread\n");
    std::abort();
  }
  return *tls_self;
}

HANDLE Kernel::CreateThread(std::string name, LPTHREAD_START_ROUTINE start, void* parameter,
                            std::function<void()> body, bool suspended, DWORD* thread_id) {
  std::vector<std::unique_ptr<SimThread>> ended;
  HANDLE handle;
  {
    Lock lk(mu_);
    // Reap threads that have ended, so that long runs do not accumulate host threads.
    for (auto it = threads_.begin(); it != threads_.end();) {
      if ((*it)->state == SimThread::State::kFinished) {
        ended.push_back(std::move(*it));
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    auto t = std::make_unique<SimThread>();
    t->machine = &machine_;
    t->id = next_thread_id_++;
    t->unnamed = name.empty();
    t->name = name.empty() ? "thread " + std::to_string(t->id) : std::move(name);
    t->start = start;
    t->parameter = parameter;
    t->body = std::move(body);
    // A client's thread works for the device its creator works for; the platform's own threads
    // (with a body) serve every device.
    if (start != nullptr && tls_self != nullptr) t->usb_port = tls_self->usb_port;
    t->state = suspended ? SimThread::State::kSuspended : SimThread::State::kRunnable;
    auto obj = std::make_shared<ThreadObject>();
    obj->thread_name = t->name;
    obj->thread_id = t->id;
    obj->thread = t.get();
    t->object = obj;
    handle = AddObject(obj);
    if (thread_id != nullptr) *thread_id = t->id;
    SimThread* raw = t.get();
    threads_.push_back(std::move(t));
    lonely_since_us_ = kNever;
    race::Release(obj.get());  // what the creator did before comes before the thread's start
    if (mode_ == ClockMode::kVirtual) {
      raw->fiber = std::make_unique<Fiber>(&Kernel::FiberMain, raw, raw->name);
    } else {
      raw->host = std::thread([this, raw] { ThreadMain(raw); });
    }
  }
  for (auto& t : ended) {
    if (t->host.joinable()) t->host.join();
  }
  return handle;
}

bool Kernel::ResumeThread(HANDLE thread, DWORD* previous_count) {
  Lock lk(mu_);
  ThreadObject* obj = FindThreadLocked(thread);
  if (obj == nullptr) return false;
  SimThread* t = obj->thread;
  *previous_count = (t != nullptr && t->state == SimThread::State::kSuspended) ? 1 : 0;
  if (*previous_count == 1) {
    t->state = SimThread::State::kRunnable;
    lonely_since_us_ = kNever;
    race::Release(obj);
    resume_cv_.notify_all();
  }
  return true;
}

SimThread* Kernel::ThreadFromHandle(HANDLE h) {
  if (h == GetCurrentThread()) return tls_self;
  Lock lk(mu_);
  ThreadObject* obj = FindThreadLocked(h);
  return obj != nullptr ? obj->thread : nullptr;
}

void Kernel::FiberMain(void* thread) {
  auto* self = static_cast<SimThread*>(thread);
  self->machine->kernel().ThreadMain(self);
}

void Kernel::ThreadMain(SimThread* self) {
  if (mode_ == ClockMode::kReal) {
    tls_self = self;
    Lock lk(mu_);
    while (!shutting_down_ && self->state == SimThread::State::kSuspended) resume_cv_.wait(lk);
    if (shutting_down_) {
      FinishThread(self, 0);
      return;
    }
    self->state = SimThread::State::kRunning;
  } else {
    // Virtual time: a context runs only when the scheduler has switched to it.
    Lock lk(mu_);
    if (shutting_down_) FinishThread(self, 0);  // never returns
  }
  race::Acquire(self->object.get());
  RunBody(self);
}

// The thread's code, then its end. In virtual time this never returns: the thread's context
// switches away for good.
void Kernel::RunBody(SimThread* self) {
  DWORD code = 0;
  bool attached = false;
  try {
    auto run = [&] {
      machine_.loader().NotifyThreadAttach();
      attached = true;
      if (self->body) {
        self->body();
      } else {
        code = CallGuest(self->start, self->parameter);
      }
    };
    if (machine_.options().thread_scope) {
      machine_.options().thread_scope(run);
    } else {
      run();
    }
  } catch (const ThreadExit& e) {
    code = e.code;
  } catch (const MachineShutdown&) {
    attached = false;  // the machine is going away: no more calls into modules
  }
  if (attached) {
    try {
      machine_.loader().NotifyThreadDetach();
    } catch (const MachineShutdown&) {
    }
  }
  self->body = nullptr;  // what the body holds is released before the context is given up
  Lock lk(mu_);
  FinishThread(self, code);
}

void Kernel::ExitCurrentThread(DWORD code) { throw ThreadExit{code}; }

void Kernel::FinishThread(SimThread* self, DWORD exit_code) {
  self->state = SimThread::State::kFinished;
  ThreadObject& obj = *self->object;
  obj.finished = true;
  obj.exit_code = exit_code;
  obj.thread = nullptr;
  race::Release(&obj);  // the thread's work comes before a wait for its end
  Satisfy(obj);
  const bool main = self == main_;
  if (main) {
    main_done_ = true;
    main_ = nullptr;
    done_cv_.notify_all();
  }
  if (mode_ == ClockMode::kReal) return;
  SimThread* next = nullptr;
  if (!main && !shutting_down_) next = PickNext();
  LeaveForGood(self, next);
}

// Virtual time: an ended thread's context hands over to the next thread, or to the host thread
// when the run is over (its main thread ended, the machine stopped, or the machine shuts down).
void Kernel::LeaveForGood(SimThread* self, SimThread* next) {
  if (next != nullptr) {
    ++switches_;
    next->state = SimThread::State::kRunning;
  }
  running_ = next;
  mu_.unlock();
  race::Release(&host_sync_);  // the host thread, when it takes over, comes after all the thread did
  SwitchContext(self, next, true);
  std::fprintf(stderr, "sim: the ended thread '%s' was switched to\n", self->name.c_str());
  std::abort();
}

void Kernel::SwitchContext(SimThread* from, SimThread* to, bool last) {
  race::IgnoreAccessesBegin();
  mu_.AssertFree();
  Fiber& from_fiber = from != nullptr ? *from->fiber : *host_fiber_;
  Fiber& to_fiber = to != nullptr ? *to->fiber : *host_fiber_;
  if (to == nullptr) race::Release(&host_sync_);
  void* guard = ExchangeGuardState(to != nullptr ? to->guard_state : nullptr);
  if (from != nullptr) from->guard_state = guard;
#if defined(KR_PE32)
  GuestState guest = ExchangeGuestState(to != nullptr ? to->guest_state : GuestState{});
  if (from != nullptr) from->guest_state = guest;
#endif
  tls_self = to;
  if (switch_hook_) switch_hook_(to);
  race::IgnoreAccessesEnd();
  Fiber::Switch(from_fiber, to_fiber, last);
}

void Kernel::MakeRunnable(SimThread* t) {
  if (t->state != SimThread::State::kBlocked) return;
  lonely_since_us_ = kNever;  // something other than polling happened
  t->state = SimThread::State::kRunnable;
  t->woken = true;
  t->idle = false;
  if (mode_ == ClockMode::kReal) mu_.WakeAfterUnlock(t->wake);
}

void Kernel::Nudge(DWORD thread_id) {
  Lock lk(mu_);
  for (auto& t : threads_) {
    if (t->id == thread_id) t->idle = false;
  }
  lonely_since_us_ = kNever;
}

BlockResult Kernel::Block(SimThread* self, int64_t deadline_us, const char* how) {
  if (shutting_down_) return BlockResult::kShutdown;
  self->woken = false;
  self->deadline_us = deadline_us;
  self->blocked_how = how;
  self->state = SimThread::State::kBlocked;
  BlockResult result;
  if (mode_ == ClockMode::kVirtual) {
    result = SwitchAway(self);
  } else {
    if (deadline_us == kNever && EveryThreadStuck(self)) StopMachine("no thread can run and nothing is pending");
    mu_.unlock();
    AssertNoMutexHeld();
    bool acquired = true;
    if (deadline_us == kNever) {
      self->wake.Acquire();
    } else {
      acquired = self->wake.TryAcquireUntil(boot_ + std::chrono::microseconds(deadline_us));
    }
    mu_.lock();
    // A wake that raced the timeout has released the semaphore: take it, so it stays balanced.
    if (!acquired && self->state == SimThread::State::kRunnable) self->wake.Acquire();
    result = shutting_down_ ? BlockResult::kShutdown : self->woken ? BlockResult::kWoken : BlockResult::kTimedOut;
  }
  self->state = SimThread::State::kRunning;
  self->wait = nullptr;
  self->lock_wait = nullptr;
  self->deadline_us = kNever;
  return result;
}

BlockResult Kernel::SwitchAway(SimThread* self) {
  AssertNoMutexHeld();  // whether or not another thread runs now, this is a scheduling point
  assert(running_ == self && "a thread that does not run gives the processor away");
  SimThread* next = PickNext();
  if (next == nullptr) {
    // The machine has stopped: back to the host thread, until the shutdown ends this thread.
    running_ = nullptr;
    mu_.unlock();
    SwitchContext(self, nullptr);
    mu_.lock();
    return BlockResult::kShutdown;
  }
  if (next != self) {
    ++switches_;
    running_ = next;
    next->state = SimThread::State::kRunning;
    mu_.unlock();
    SwitchContext(self, next);
    mu_.lock();
  }
  assert(running_ == self && "a thread resumed while another runs");
  self->state = SimThread::State::kRunning;
  if (shutting_down_) return BlockResult::kShutdown;
  return self->woken ? BlockResult::kWoken : BlockResult::kTimedOut;
}

SimThread* Kernel::PickNext() {
  if (main_done_ || stopped_) return nullptr;
  for (;;) {
    if (SimThread* t = PickRunnable(false)) return t;
    // Nobody can run now. Pollers rest at most a tick, so the clock can move while any is left;
    // but pollers alone in a world where nothing is pending will never see anything change.
    if (!NothingPending()) {
      lonely_since_us_ = kNever;
    } else if (lonely_since_us_ == kNever) {
      lonely_since_us_ = now_us_.load();
    } else if (now_us_.load() - lonely_since_us_ >= kMaxLonelyPollUs) {
      StopMachine("idle pollers with nothing pending");
      return nullptr;
    }
    switch (AdvanceClock()) {
      case ClockMove::kMoved:
        continue;
      case ClockMove::kTimeLimit:
        StopMachine("the machine's time limit of " + std::to_string(time_limit_us_ / 1000) + " ms ran out");
        return nullptr;
      case ClockMove::kNothingPending:
        StopMachine("deadlock: no thread can run and nothing is pending");
        return nullptr;
    }
  }
}

// No thread waits for a time of its own: neither a block with a deadline nor a poller whose
// poll looks out for one (a timer of its message queue, a frame, an expiry).
bool Kernel::NothingPending() const {
  for (auto& t : threads_) {
    if (t->state == SimThread::State::kBlocked && t->deadline_us != kNever) return false;
    if (t->state == SimThread::State::kRunnable && t->idle && t->poll_due_us != kNever) return false;
  }
  return true;
}

SimThread* Kernel::PickRunnable(bool idle) {
  // One pass over the threads keeps the candidates in their order; only a machine with more of
  // them than fit looks for the chosen one again.
  constexpr size_t kKept = 32;
  SimThread* kept[kKept];
  size_t candidates = 0;
  for (auto& t : threads_) {
    if (t->state != SimThread::State::kRunnable || t->idle != idle) continue;
    if (candidates < kKept) kept[candidates] = t.get();
    ++candidates;
  }
  if (candidates == 0) return nullptr;
  size_t pick = candidates == 1 ? 0 : NextRandom() % candidates;
  SimThread* chosen = pick < kKept ? kept[pick] : nullptr;
  for (auto it = threads_.begin(); chosen == nullptr && it != threads_.end(); ++it) {
    if ((*it)->state == SimThread::State::kRunnable && (*it)->idle == idle && pick-- == 0) chosen = it->get();
  }
  // The run's schedule, folded: which thread ran at which moment, decision by decision.
  schedule_digest_ = (schedule_digest_ ^ (uint64_t{chosen->id} << 40) ^ static_cast<uint64_t>(now_us_.load())) *
                     0x100000001B3ull;
  return chosen;
}

// Moves the virtual clock to the earliest deadline and lets everything due at it run; a deadline
// past the time limit is never reached.
Kernel::ClockMove Kernel::AdvanceClock() {
  int64_t earliest = kNever;
  for (auto& t : threads_) {
    bool waits = t->state == SimThread::State::kBlocked || (t->state == SimThread::State::kRunnable && t->idle);
    if (waits && t->deadline_us < earliest) earliest = t->deadline_us;
  }
  if (earliest == kNever) return ClockMove::kNothingPending;
  if (earliest > time_limit_us_) return ClockMove::kTimeLimit;
  if (earliest > now_us_.load()) now_us_.store(earliest);
  int64_t now = now_us_.load();
  for (auto& t : threads_) {
    if (t->state == SimThread::State::kBlocked && t->deadline_us <= now) {
      t->state = SimThread::State::kRunnable;
      t->woken = false;
    } else if (t->state == SimThread::State::kRunnable && t->idle) {
      t->idle = false;  // time has passed: every poller looks again
    }
  }
  return ClockMove::kMoved;
}

void Kernel::SetTimeLimitUs(int64_t limit_us) {
  Lock lk(mu_);
  time_limit_us_ = limit_us;
}

bool Kernel::EveryThreadStuck(const SimThread* self) const {
  if (main_done_) return false;
  for (auto& t : threads_) {
    if (t.get() == self || t->state == SimThread::State::kFinished || t->state == SimThread::State::kSuspended) continue;
    if (t->state != SimThread::State::kBlocked || t->deadline_us != kNever) return false;
  }
  return true;
}

void Kernel::StopMachine(std::string why) {
  if (stopped_) return;
  stopped_ = true;
  stop_report_ = why + " at " + std::to_string(NowUs() / 1000) + " ms\n" + DescribeThreadsLocked();
  done_cv_.notify_all();
}

void Kernel::Yield() {
  SimThread& self = Self();
  Lock lk(mu_);
  if (shutting_down_) throw MachineShutdown{};
  if (mode_ == ClockMode::kReal) {
    lk.unlock();
    std::this_thread::yield();
    return;
  }
  self.state = SimThread::State::kRunnable;
  if (SwitchAway(&self) == BlockResult::kShutdown) throw MachineShutdown{};
}

void Kernel::IdleYield(int64_t deadline_us) {
  SimThread& self = Self();
  Lock lk(mu_);
  if (shutting_down_) throw MachineShutdown{};
  if (mode_ == ClockMode::kReal) {
    lk.unlock();
    int64_t wait = std::min<int64_t>(1000, std::max<int64_t>(0, deadline_us - NowUs()));
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
    return;
  }
  self.state = SimThread::State::kRunnable;
  self.idle = true;
  const int64_t next_tick_us = (NowUs() / kTickUs + 1) * kTickUs;
  self.deadline_us = std::min(deadline_us, next_tick_us);
  self.poll_due_us = deadline_us;
  self.blocked_how = "polls";
  BlockResult r = SwitchAway(&self);
  self.idle = false;
  self.deadline_us = kNever;
  self.poll_due_us = kNever;
  if (r == BlockResult::kShutdown) throw MachineShutdown{};
}

void Kernel::SleepUs(int64_t duration_us) {
  if (duration_us <= 0) {
    Yield();
    return;
  }
  SimThread& self = Self();
  Lock lk(mu_);
  int64_t deadline = NowUs() + duration_us;
  while (true) {
    BlockResult r = Block(&self, deadline, "sleeps");
    if (r == BlockResult::kShutdown) throw MachineShutdown{};
    if (NowUs() >= deadline) return;
  }
}

bool Kernel::RunUntilDone(const std::string& name, std::function<void()> body) {
  {
    Lock lk(mu_);
    main_done_ = false;
    stopped_ = false;
    stop_report_.clear();
    shutting_down_ = false;
  }
  HANDLE h = CreateThread(name, nullptr, nullptr, std::move(body), true, nullptr);
  {
    Lock lk(mu_);
    main_ = FindThreadLocked(h)->thread;
    main_->state = SimThread::State::kRunnable;
    if (mode_ == ClockMode::kVirtual) {
      // The host thread runs the machine: it switches to the first thread and comes back when
      // the main thread has ended or the machine has stopped.
      if (!host_fiber_) host_fiber_ = std::make_unique<Fiber>(Fiber::OfHostThread());
      if (SimThread* first = PickNext()) {
        ++switches_;
        running_ = first;
        first->state = SimThread::State::kRunning;
        lk.unlock();
        SwitchContext(nullptr, first);
        race::Acquire(&host_sync_);
        lk.lock();
      }
    } else {
      resume_cv_.notify_all();
      while (!main_done_ && !stopped_) done_cv_.wait(lk);
    }
  }
  Close(h);
  return !stopped_;
}

void Kernel::KillAllThreads() {
  std::vector<std::unique_ptr<SimThread>> all;
  {
    Lock lk(mu_);
    shutting_down_ = true;
    if (mode_ == ClockMode::kVirtual) {
      // Each live thread in turn: its blocking call (or its start) sees the shutdown, its stack
      // unwinds, and its context hands back to the host thread.
      if (!host_fiber_) host_fiber_ = std::make_unique<Fiber>(Fiber::OfHostThread());
      for (;;) {
        SimThread* live = nullptr;
        for (auto& t : threads_) {
          if (t->state != SimThread::State::kFinished) {
            live = t.get();
            break;
          }
        }
        if (live == nullptr) break;
        running_ = live;
        live->state = SimThread::State::kRunning;
        lk.unlock();
        SwitchContext(nullptr, live);
        race::Acquire(&host_sync_);
        lk.lock();
      }
    } else {
      for (auto& t : threads_) {
        // Real time: blocked and suspended threads are parked; running ones see the flag at
        // their next scheduling point.
        if (t->state == SimThread::State::kBlocked) {
          t->state = SimThread::State::kRunnable;
          mu_.WakeAfterUnlock(t->wake);
        }
      }
      resume_cv_.notify_all();
    }
    all.swap(threads_);
    running_ = nullptr;
  }
  for (auto& t : all) {
    if (t->host.joinable()) t->host.join();
  }
  Lock lk(mu_);
  shutting_down_ = false;
}

std::vector<std::string> Kernel::LiveThreadNames() {
  Lock lk(mu_);
  std::vector<std::string> names;
  for (auto& t : threads_) {
    if (t->state != SimThread::State::kFinished) names.push_back(t->name);
  }
  return names;
}

std::string Kernel::ThreadOwner(const SimThread& t) {
  return t.unnamed ? CodeModule(reinterpret_cast<const void*>(t.start)) : t.name;
}

std::string Kernel::ThreadLabel(const SimThread& t) {
  std::string owner = ThreadOwner(t);
  return owner.empty() ? t.name : owner;
}

std::vector<std::string> Kernel::LiveClientThreads() {
  Lock lk(mu_);
  std::vector<std::string> threads;
  for (auto& t : threads_) {
    if (t->state == SimThread::State::kFinished || t->start == nullptr) continue;
    const std::string id = " (id " + std::to_string(t->id) + ")";
    const std::string owner = ThreadOwner(*t);
    if (!t->unnamed) {
      threads.push_back("'" + t->name + "'" + id);
    } else {
      threads.push_back((owner.empty() ? "a thread" : "a thread of " + owner) + id);
    }
  }
  return threads;
}

std::vector<LPTHREAD_START_ROUTINE> Kernel::LiveThreadStarts() {
  Lock lk(mu_);
  std::vector<LPTHREAD_START_ROUTINE> starts;
  for (auto& t : threads_) {
    if (t->state != SimThread::State::kFinished && t->start != nullptr) starts.push_back(t->start);
  }
  return starts;
}

std::string Kernel::DescribeThreads() {
  Lock lk(mu_);
  return DescribeThreadsLocked();
}

std::string Kernel::DescribeThreadsLocked() {
  std::ostringstream out;
  for (auto& t : threads_) {
    if (t->state == SimThread::State::kFinished) continue;
    out << "  thread '" << t->name << "' (id " << t->id;
    if (t->start != nullptr) out << ", " << DescribeCode(reinterpret_cast<const void*>(t->start));
    out << "): ";
    if (t->state == SimThread::State::kBlocked) {
      out << t->blocked_how;
      if (t->wait != nullptr) {
        for (size_t i = 0; i < t->wait->objects.size(); ++i) out << (i ? ", " : " ") << t->wait->objects[i]->Describe();
      }
      if (t->lock_wait != nullptr) {
        out << " '" << (t->lock_wait->name.empty() ? DescribeCaller(t->lock_wait->site) : t->lock_wait->name) << "'";
        if (t->lock_wait->owner != nullptr) out << " owned by thread '" << t->lock_wait->owner->name << "'";
      }
      if (t->deadline_us == kNever) {
        out << " [no time limit]";
      } else {
        out << " [until " << t->deadline_us / 1000 << " ms]";
      }
    } else {
      out << StateName(t->state) << (t->idle ? " (idle poll)" : "");
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace sim
