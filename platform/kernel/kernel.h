// The machine's kernel: simulated threads, the scheduler and clock, kernel objects and waits,
// and critical sections.
//
// The kernel decides who may run:
//   - In virtual time exactly one simulated thread runs at a time. Each is a user-space context
//     (a Fiber: its own stack with a guard page) on the one host thread that runs the machine,
//     and the scheduler switches from one to the next directly. A thread hands over at
//     scheduling points (every wait, sleep and contended lock, and every poll that finds nothing);
//     the next thread is drawn from the runnable ones by the machine's seeded generator. When no
//     thread can run the clock jumps to the earliest deadline; when nothing can ever run again
//     the machine stops with a report naming every thread and what it waits for.
//   - A poll that finds nothing (an empty PeekMessage, a wait with no timeout, a sub-millisecond
//     rest) costs at most one scheduler tick: the poller rests until the next tick boundary of
//     kTickUs (1 ms, CE's scheduler tick) or its own earlier deadline, never longer. So a polling
//     loop lets time pass at the pace of the tick, and a thread that polls once and goes on loses
//     at most the rest of one tick; a poll never makes the clock jump to another thread's later
//     deadline. Pollers alone, with no deadline anywhere and nobody else able to run, are polling
//     an unchanging world: after kMaxLonelyPollUs of that the machine stops as if deadlocked.
//   - A machine may be given a limit of virtual time: when the clock would pass it, the machine
//     stops with the same report, so that a loop which polls or sleeps for ever ends.
//   - In real time every simulated thread is a host thread, all run at once and deadlines follow
//     the host clock.
// All kernel state is guarded by one lock that is never held across a scheduling point: a host
// mutex in real time; in virtual time, where one host thread runs every context, no host lock.
// Everything that belongs to a thread (the current-thread pointer, its last error, its guarded
// calls, the test harness's traces) follows its context from switch to switch.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fiber.h"
#include "guest_frames.h"
#include "handle_table.h"
#include "locks.h"
#include "wake_counter.h"
#include "race_annotations.h"

namespace sim {

class Machine;
class Kernel;
struct SimThread;
struct WaitBlock;

enum class ClockMode { kVirtual, kReal };

// Thrown through a simulated thread's stack when the machine stops; caught where the thread began.
struct MachineShutdown {};

constexpr int64_t kNever = INT64_MAX;

// The scheduler tick: the most virtual time that a poll which found nothing lets pass.
constexpr int64_t kTickUs = 1000;
// How long pollers alone may poll a world with nothing pending before the machine stops.
constexpr int64_t kMaxLonelyPollUs = 100'000'000;

// A waitable kernel object behind a handle.
class KernelObject {
 public:
  enum class Kind { kEvent, kThread, kOther };  // which class it is, without asking the RTTI
  explicit KernelObject(Kind k = Kind::kOther) : kind(k) {}
  virtual ~KernelObject() = default;
  virtual bool Signalled() const = 0;
  // Called when a wait is satisfied by this object (an auto-reset event resets here).
  virtual void Acquire() {}
  virtual std::string Describe() const = 0;
  // Runs when its handle is closed, outside the kernel's lock (a device file closes its device).
  virtual void OnClose() {}
  const Kind kind;
  uint32_t handle_value = 0;               // the handle it was created under, for reports
  std::vector<WaitBlock*> waiters;          // FIFO; guarded by the kernel mutex
  bool closed = false;                      // its handle is closed; kept only for its waiters
};

class Event final : public KernelObject {
 public:
  Event(bool manual_reset, bool signalled) : KernelObject(Kind::kEvent), manual(manual_reset), state(signalled) {}
  bool Signalled() const override { return state; }
  void Acquire() override {
    if (!manual) state = false;
  }
  std::string Describe() const override;
  bool manual;
  bool state;
};

class ThreadObject final : public KernelObject {
 public:
  ThreadObject() : KernelObject(Kind::kThread) {}
  bool Signalled() const override { return finished; }
  std::string Describe() const override;
  std::string thread_name;
  DWORD thread_id = 0;
  bool finished = false;
  DWORD exit_code = STILL_ACTIVE;
  SimThread* thread = nullptr;  // null once the thread has ended
};

// The objects of one wait: most waits are for one or two, which need no allocation. The wait
// does not own them: an object closed while someone waits for it is kept by the kernel until
// its last waiter has gone (Kernel::Close).
class WaitObjects {
 public:
  void push_back(KernelObject* obj) {
    if (size_ < kInline) {
      inline_[size_++] = obj;
      return;
    }
    if (more_.empty()) more_.assign(inline_.begin(), inline_.end());
    more_.push_back(obj);
    ++size_;
  }
  size_t size() const { return size_; }
  KernelObject* operator[](size_t i) const { return size_ > kInline ? more_[i] : inline_[i]; }
  KernelObject* const* begin() const { return size_ > kInline ? more_.data() : inline_.data(); }
  KernelObject* const* end() const { return begin() + size_; }

 private:
  static constexpr size_t kInline = 4;
  std::array<KernelObject*, kInline> inline_;
  std::vector<KernelObject*> more_;  // all of them, once there are more than kInline
  size_t size_ = 0;
};

// A pending wait of one thread on one or more objects.
struct WaitBlock {
  SimThread* thread = nullptr;
  WaitObjects objects;
  int satisfied = -1;  // index of the object that satisfied the wait
  bool done = false;   // satisfied or given up; signalling skips it from then on
};

// The lock object behind a CRITICAL_SECTION (and the platform's own scheduling-aware locks).
struct CriticalSectionObject {
  SimThread* owner = nullptr;
  uint32_t depth = 0;
  std::vector<SimThread*> waiters;  // first come, first served; empty takes no allocation
  std::string name;            // for reports; empty: named by where it was initialised
  const void* site = nullptr;  // the code that initialised it
};

struct SimThread {
  enum class State { kSuspended, kRunnable, kRunning, kBlocked, kFinished };

  Machine* machine = nullptr;
  DWORD id = 0;
  std::string name;      // "thread N" for a thread made without a name
  bool unnamed = false;  // made without a name (CreateThread's)
  std::shared_ptr<ThreadObject> object;
  LPTHREAD_START_ROUTINE start = nullptr;
  void* parameter = nullptr;
  std::function<void()> body;  // platform threads run a body instead of a start routine

  // Scheduling; guarded by the kernel mutex.
  State state = State::kRunnable;
  bool idle = false;             // runnable, but its last poll found nothing
  bool woken = false;            // the blocking call ended because something woke it
  int64_t deadline_us = kNever;  // when a block or idle poll ends by itself
  int64_t poll_due_us = kNever;  // an idle poller's own deadline (deadline_us is at most a tick away)
  const char* blocked_how = "";  // what the blocking call is, for the deadlock report
  const WaitBlock* wait = nullptr;                  // the objects it waits for, if any
  const CriticalSectionObject* lock_wait = nullptr;  // the lock it waits for, if any
  int priority = THREAD_PRIORITY_NORMAL;
  DWORD last_error = 0;
  // The USB port of the device whose work the thread does, 0 for none: set by the USB stack while
  // it attaches or removes that device, inherited by the threads a client creates meanwhile (a
  // driver's report thread), and carried by NDIS timers to their functions. The input, power and
  // tone records keep it, so that an event can be traced to the device that caused it.
  uint32_t usb_port = 0;
  // Virtual time: the thread's context, and its guarded-call state while it is switched out.
  std::unique_ptr<Fiber> fiber;
  void* guard_state = nullptr;
#if defined(KR_PE32)
  GuestState guest_state;  // its hops and handler chain while it is switched out
#endif
  // Real time: a host thread, released once for every time it may go on.
  WakeCounter wake;
  std::thread host;
};

// Called on the host thread each time virtual time switches contexts (null: the host thread's
// own); the test harness keeps GoogleTest's traces with the context that runs.
using SwitchHook = std::function<void(SimThread* to)>;

// The kernel's lock. In virtual time one host thread runs every simulated thread and nothing
// else touches the kernel meanwhile, so there it takes no host lock at all (and under
// ThreadSanitizer it orders nothing between the threads it serves: see race_annotations.h); in
// real time it is a host mutex.
class KR_CAPABILITY("mutex") KernelMutex {
 public:
  explicit KernelMutex(bool one_host_thread) : one_host_thread_(one_host_thread) {}
  void lock() KR_ACQUIRE() {
    if (one_host_thread_) {
      race::IgnoreAccessesBegin();
      assert(!held_ && "the kernel's lock taken twice");
      SetHeld(true);
      return;
    }
    mu_.lock();
  }
  void unlock() KR_RELEASE() {
    if (one_host_thread_) {
      SetHeld(false);
      race::IgnoreAccessesEnd();
      return;
    }
    if (deferred_.empty()) {
      mu_.unlock();
      return;
    }
    // The threads woken while it was held go on once it is free: woken under it, each would
    // first wait for it.
    waking_.swap(deferred_);
    mu_.unlock();
    for (WakeCounter* w : waking_) w->Release();
    waking_.clear();
  }
  // Real time, with it held: wakes a thread once it is given up.
  void WakeAfterUnlock(WakeCounter& wake) { deferred_.push_back(&wake); }
  // Virtual time: checks that nobody holds it (builds with assertions). It is never held across
  // a switch of contexts.
  void AssertFree() const { assert(!held_ && "the kernel's lock is held across a switch"); }

 private:
  void SetHeld(bool held) {
#ifndef NDEBUG
    held_ = held;
#else
    (void)held;
#endif
  }
  std::mutex mu_;
  const bool one_host_thread_;
  std::vector<WakeCounter*> deferred_;  // guarded by mu_
  // Being woken by the unlocker that has just given it up; another unlocker may take mu_ meanwhile
  // and must not touch this list, so each thread keeps its own.
  static inline thread_local std::vector<WakeCounter*> waking_;
#ifndef NDEBUG
  bool held_ = false;
#else
  static constexpr bool held_ = false;
#endif
};

// How a blocking call ended.
enum class BlockResult { kWoken, kTimedOut, kShutdown };

class Kernel {
 public:
  Kernel(Machine& machine, ClockMode mode, uint64_t seed);
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  ClockMode mode() const { return mode_; }
  uint64_t seed() const { return seed_; }

  // ---- Clock ----
  int64_t NowUs();
  DWORD TickCount() { return static_cast<DWORD>(NowUs() / 1000); }

  // ---- Threads ----
  // Creates a simulated thread. Returns its handle value (0 and an error code when refused).
  HANDLE CreateThread(std::string name, LPTHREAD_START_ROUTINE start, void* parameter,
                      std::function<void()> body, bool suspended, DWORD* thread_id);
  static SimThread* CurrentThread();       // null on a host thread that is not simulated
  static SimThread& Self();                // aborts on a host thread that is not simulated
  bool ResumeThread(HANDLE thread, DWORD* previous_count);
  SimThread* ThreadFromHandle(HANDLE h);  // GetCurrentThread's pseudo handle included; null if not a thread
  [[noreturn]] void ExitCurrentThread(DWORD code);

  // ---- Scheduling points ----
  void Yield();                         // stays runnable; another thread may run first
  // A poll found nothing: rest until `deadline_us` or the next tick, whichever comes first.
  void IdleYield(int64_t deadline_us);
  void SleepUs(int64_t duration_us);
  void Nudge(DWORD thread_id);          // a poller's input changed: it is no longer idle

  // ---- Handles and objects ----
  HANDLE CreateEvent(bool manual_reset, bool initial_state);
  bool SetEvent(HANDLE h);
  bool ResetEvent(HANDLE h);
  bool PulseEvent(HANDLE h);
  DWORD Wait(const HANDLE* handles, DWORD count, DWORD timeout_ms);
  bool Close(HANDLE h);
  std::shared_ptr<KernelObject> Lookup(HANDLE h);
  // Puts an object of a platform service (a device file, …) behind a new handle.
  HANDLE Register(std::shared_ptr<KernelObject> obj);

  // ---- Critical sections ----
  CriticalSectionObject* NewCriticalSection(std::string name, const void* site = nullptr);
  void DeleteCriticalSection(CriticalSectionObject* cs);
  void Enter(CriticalSectionObject* cs);
  bool TryEnter(CriticalSectionObject* cs);
  void Leave(CriticalSectionObject* cs);

  // ---- Running and stopping ----
  // Starts the scheduler on a body that runs as the thread `name`; returns when that thread has
  // ended or the machine has stopped. Returns false if it stopped (deadlock) instead.
  bool RunUntilDone(const std::string& name, std::function<void()> body);
  const std::string& stop_report() const { return stop_report_; }
  bool stopped() const { return stopped_; }
  // Virtual time: the machine stops when its clock would pass limit_us (kNever: no limit).
  void SetTimeLimitUs(int64_t limit_us);
  // Ends every simulated thread that is still alive: each one's blocking call throws
  // MachineShutdown, its stack unwinds, and its host thread is joined.
  void KillAllThreads();
  std::vector<std::string> LiveThreadNames();
  // The live threads that programs and drivers made (those that run a start routine: CreateThread's
  // and the programs' main threads), each described as "'KRPANEL.EXE' (id 9)", or for a thread
  // without a name by the module of its start routine: "a thread of KRCLASS.DLL (id 14)". The
  // machine's own service threads are not among them.
  std::vector<std::string> LiveClientThreads();
  // Who a thread is: its name, or for a thread made without one the module of its start routine
  // ("KRCLASS.DLL"); empty when neither is known.
  static std::string ThreadOwner(const SimThread& t);
  // How a thread is named in reports: its owner, else "thread N".
  static std::string ThreadLabel(const SimThread& t);
  // The start routines of the live threads that run one (CreateThread's; platform threads run
  // a body), whether or not anyone keeps a handle of them.
  std::vector<LPTHREAD_START_ROUTINE> LiveThreadStarts();
  uint64_t switch_count() const { return switches_; }
  // A digest of every scheduling decision so far: equal for two runs that ran the same threads
  // in the same order at the same machine times.
  uint64_t schedule_digest() const { return schedule_digest_; }
  void SetSwitchHook(SwitchHook hook) { switch_hook_ = std::move(hook); }
  // The machine-wide order of logged events: every log of the machine (input, tones, posted
  // messages) stamps its records with the next number, so records of the same microsecond keep
  // the order in which they happened.
  uint64_t NextSequence() { return sequence_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::string DescribeThreads();  // every thread and what it does, as in the deadlock report

 private:
  using Lock = BasicUniqueLock<KernelMutex>;

  static void FiberMain(void* thread);
  void ThreadMain(SimThread* self);
  void RunBody(SimThread* self);
  void FinishThread(SimThread* self, DWORD exit_code) KR_REQUIRES(mu_);
  BlockResult Block(SimThread* self, int64_t deadline_us, const char* how) KR_REQUIRES(mu_);
  void MakeRunnable(SimThread* t) KR_REQUIRES(mu_);
  // Virtual time: hands the CPU to the next thread and waits until it is given back.
  BlockResult SwitchAway(SimThread* self) KR_REQUIRES(mu_);
  // Virtual time: leaves the context of `from` (null: the host thread's) for `to` (null: the
  // host thread's), without the lock; returns when something switches back to `from`.
  void SwitchContext(SimThread* from, SimThread* to, bool last = false);
  [[noreturn]] void LeaveForGood(SimThread* self, SimThread* next) KR_REQUIRES(mu_);
  SimThread* PickNext() KR_REQUIRES(mu_);
  SimThread* PickRunnable(bool idle) KR_REQUIRES(mu_);
  enum class ClockMove { kMoved, kNothingPending, kTimeLimit };
  ClockMove AdvanceClock() KR_REQUIRES(mu_);
  void StopMachine(std::string why) KR_REQUIRES(mu_);
  bool EveryThreadStuck(const SimThread* self) const KR_REQUIRES(mu_);
  void Satisfy(KernelObject& obj) KR_REQUIRES(mu_);
  // A wait has ended: it leaves its objects' queues; a closed object whose last waiter it was is
  // handed to `release`, to be destroyed once the lock is given up.
  void EndWait(WaitBlock& wb, std::vector<std::shared_ptr<KernelObject>>& release) KR_REQUIRES(mu_);
  HANDLE AddObject(std::shared_ptr<KernelObject> obj) KR_REQUIRES(mu_);
  std::shared_ptr<KernelObject> LookupLocked(HANDLE h) KR_REQUIRES(mu_);
  KernelObject* FindLocked(HANDLE h) KR_REQUIRES(mu_);  // the object behind a handle, kept alive by the lock only
  Event* FindEventLocked(HANDLE h) KR_REQUIRES(mu_);
  ThreadObject* FindThreadLocked(HANDLE h) KR_REQUIRES(mu_);
  std::string DescribeThreadsLocked() KR_REQUIRES(mu_);
  uint64_t NextRandom() KR_REQUIRES(mu_);

  Machine& machine_;
  const ClockMode mode_;
  const uint64_t seed_;
  uint64_t rng_state_ KR_GUARDED_BY(mu_);

  KernelMutex mu_;
  std::condition_variable_any done_cv_;    // real time: the host thread of RunUntilDone waits here
  std::condition_variable_any resume_cv_;  // real time: suspended threads wait here to start
  std::unique_ptr<Fiber> host_fiber_;      // virtual time: the context of the host thread
  char host_sync_ = 0;  // what every context's work comes before once the host thread takes over
  SwitchHook switch_hook_;
  std::atomic<int64_t> now_us_{0};   // virtual clock
  std::chrono::steady_clock::time_point boot_;
  std::vector<std::unique_ptr<SimThread>> threads_ KR_GUARDED_BY(mu_);  // creation order: the scheduler's order
  SimThread* running_ KR_GUARDED_BY(mu_) = nullptr;  // virtual time: the one thread that runs
  SimThread* main_ KR_GUARDED_BY(mu_) = nullptr;
  bool main_done_ KR_GUARDED_BY(mu_) = false;
  // Written with the lock held; read without it by stopped() and stop_report() on the host
  // thread once the run is over.
  bool stopped_ = false;
  std::string stop_report_;
  bool shutting_down_ KR_GUARDED_BY(mu_) = false;
  HandleTable handles_ KR_GUARDED_BY(mu_);
  // Objects whose handles were closed while threads waited for them, until the last wait ends.
  std::vector<std::shared_ptr<KernelObject>> closed_while_waited_ KR_GUARDED_BY(mu_);
  uint32_t next_handle_ KR_GUARDED_BY(mu_) = 0x100;
  DWORD next_thread_id_ KR_GUARDED_BY(mu_) = 1;
  uint64_t switches_ = 0;
  uint64_t schedule_digest_ = 0xCBF29CE484222325ull;
  std::atomic<uint64_t> sequence_{0};
  bool NothingPending() const KR_REQUIRES(mu_);
  int64_t time_limit_us_ KR_GUARDED_BY(mu_) = kNever;
  // Since when only pollers have run with nothing pending anywhere; kNever while something is.
  int64_t lonely_since_us_ KR_GUARDED_BY(mu_) = kNever;
  std::unordered_map<CriticalSectionObject*, std::unique_ptr<CriticalSectionObject>> critical_sections_
      KR_GUARDED_BY(mu_);
};

}  // namespace sim
