// The simulated machine: everything a CE machine has, owned in one place.
//
// The CE functions take no context, so they reach the running machine through one process-wide
// "current machine"; exactly one machine exists at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "debug_output.h"
#include "faults.h"
#include "heap.h"
#include "kernel.h"
#include "loader.h"
#include "ownership.h"

namespace sim {

// A platform service owned by the machine (registry, device manager, timers, …). Services are
// created on first use and destroyed, newest first, after every thread has ended and every module
// has been unloaded.
class Service {
 public:
  virtual ~Service() = default;
};

struct MachineOptions {
  ClockMode clock = ClockMode::kVirtual;
  uint64_t seed = 1;
  std::filesystem::path module_dir;  // empty: $KR_MODULE_DIR
  bool echo_debug_output = false;    // also copy the debug port to stderr ($KR_ECHO_DEBUG=1)
  // Tests read the machine's logs of input, tones and timer firings afterwards. A long run (the
  // simulator) keeps none: it hears every event through the logs' hooks as it happens, and its
  // memory stays flat however long it runs.
  bool keep_logs = true;
  // Runs around the body of every simulated thread, on that thread: the test harness gives each
  // thread the traces of the test case that is running.
  std::function<void(const std::function<void()>& body)> thread_scope;
  // Virtual time: the machine stops (as it does in a deadlock, with the same report) when its
  // clock would pass this many milliseconds; 0: no limit.
  int64_t time_limit_ms = 0;
};

// What a machine's run and shutdown found.
struct ShutdownReport {
  bool stopped = false;          // the machine stopped because nothing could run any more
  std::string stop_report;       // the deadlock report when it stopped
  std::vector<std::string> threads_killed;  // threads that were still alive at shutdown
  // Of those, the ones programs and drivers made (Kernel::LiveClientThreads): what they left
  // behind; the machine's own service threads are alive at every shutdown.
  std::vector<std::string> threads_left_behind;
  // Local-heap blocks still allocated after every module unloaded, then what programs left
  // behind at their ends (handles, GDI objects, heap blocks; the system cleaned those up).
  std::vector<Leak> leaks;
  std::string Describe() const;
  // What was left behind, a line each: the stop, the threads left behind, the leaks.
  std::vector<std::string> Items() const;
};

class Machine {
 public:
  explicit Machine(MachineOptions options = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  static Machine& Current();          // aborts when there is none
  static Machine* CurrentOrNull();

  const MachineOptions& options() const { return options_; }
  // Virtual time: one host thread runs every simulated thread, so that the locks of the services
  // that only they reach need take no host lock (locks.h).
  bool one_host_thread() const { return options_.clock == ClockMode::kVirtual; }
  Kernel& kernel() { return *kernel_; }
  Heap& heap() { return heap_; }
  Faults& faults() { return faults_; }
  Loader& loader() { return *loader_; }
  DebugOutput& debug() { return debug_; }
  Ownership& ownership() { return ownership_; }

  // The machine's instance of a service, created on first use with T(Machine&). Every kind of
  // service has a slot of its own, found by its type's name (the modules are shared objects of
  // their own, each with its own copy of the template's statics).
  template <class T>
  T& Get() {
    static const size_t slot = ServiceSlot(typeid(T).name());
    if (Service* s = slots_[slot].load(std::memory_order_acquire)) return *static_cast<T*>(s);
    MutexLock lk(services_mu_);
    if (Service* s = slots_[slot].load(std::memory_order_relaxed)) return *static_cast<T*>(s);
    auto made = std::make_unique<T>(*this);
    T& ref = *made;
    services_.push_back(std::move(made));
    slots_[slot].store(&ref, std::memory_order_release);
    return ref;
  }

  // The machine's instance of a service if it has been created, else null.
  template <class T>
  T* Find() {
    static const size_t slot = ServiceSlot(typeid(T).name());
    return static_cast<T*>(slots_[slot].load(std::memory_order_acquire));
  }

  // Records what a program left behind at its end, for the shutdown report.
  void ReportLeftover(Leak leftover);

  // Whether [p, p + bytes) is memory the machine knows to be mapped: a live block of its heap,
  // or the stack of the simulated thread that asks.
  bool OwnsMemory(const void* p, size_t bytes);

  // Runs `body` as the simulated thread `name` until it returns or the machine stops.
  // Returns false when the machine stopped (see kernel().stop_report()).
  bool Run(std::function<void()> body, const std::string& name = "main");

  // Ends every thread, unloads every module, and reports what was left behind. Idempotent; the
  // destructor calls it when a test did not.
  const ShutdownReport& Shutdown();

 private:
  MachineOptions options_;
  DebugOutput debug_;
  Heap heap_;
  Faults faults_;
  Ownership ownership_;
  std::unique_ptr<Kernel> kernel_;
  std::unique_ptr<Loader> loader_;
  static constexpr size_t kServiceSlots = 64;
  static size_t ServiceSlot(const char* type_name);
  Mutex services_mu_;
  std::vector<std::unique_ptr<Service>> services_ KR_GUARDED_BY(services_mu_);  // creation order: destroyed newest first
  std::array<std::atomic<Service*>, kServiceSlots> slots_{};
  bool shut_down_ = false;
  ShutdownReport report_;
  Mutex leftovers_mu_;
  std::vector<Leak> leftovers_ KR_GUARDED_BY(leftovers_mu_);
};

}  // namespace sim
