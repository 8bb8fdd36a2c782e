/*
 * Builds the simulated machine, publishes it in a process-wide pointer for callers that carry no
 * context, and takes it down in a fixed order. The constructor claims the pointer before it makes
 * the kernel and the loader, and the destructor clears it last, so code that runs during teardown
 * still finds the machine. Shutdown records the kernel's findings before it kills the threads,
 * unloads the modules on a new simulated thread, and then collects the leaks. Slot numbers for
 * services are shared by the whole process, while the instances in the slots belong to one
 * machine.
 */
#include "machine.h"

#include "guarded.h"
#include "paths.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

namespace sim {
namespace {

std::atomic<Machine*> g_current{nullptr};

// Looks at the first character alone: "1" and "10" are on; "true", an empty value and an unset
// variable are off.
bool EnvFlag(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] == '1';
}

}  // namespace

std::vector<std::string> ShutdownReport::Items() const {
  std::vector<std::string> items;
  if (stopped) {  // what stopped it, then a line for every thread and what it was doing
    std::istringstream lines(stop_report);
    std::string line;
    // Leading spaces go from every line but the first, and blank lines are skipped: "deadlock",
    // then "  a waits" gives "the machine stopped: deadlock" and "a waits".
    for (bool first = true; std::getline(lines, line); first = false) {
      const size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos) continue;
      items.push_back(first ? "the machine stopped: " + line : line.substr(start));
    }
  }
  for (const std::string& t : threads_left_behind) items.push_back("thread still alive at shutdown: " + t);
  for (auto& leak : leaks) {
    if (!leak.what.empty()) {
      items.push_back("leak: " + leak.what);
    } else {
      items.push_back("leak: " + std::to_string(leak.bytes) + " bytes allocated at " + leak.site + " (allocation #" +
                      std::to_string(leak.sequence) + ")");
    }
  }
  return items;
}

std::string ShutdownReport::Describe() const {
  std::string out;
  for (const std::string& item : Items()) out += item + "\n";
  return out;
}

// The initializers of debug_ and heap_ read options_, which works because options_ is declared
// before them in the class.
Machine::Machine(MachineOptions options)
    : options_(std::move(options)),
      debug_(options_.echo_debug_output || EnvFlag("KR_ECHO_DEBUG")),
      heap_(one_host_thread()) {
  Machine* expected = nullptr;
  if (!g_current.compare_exchange_strong(expected, this)) {
    std::fprintf(stderr, "sim: only one machine may exist at a time\n");
    std::abort();
  }
  if (options_.module_dir.empty()) options_.module_dir = ModuleDir();
  kernel_ = std::make_unique<Kernel>(*this, options_.clock, options_.seed);
  if (options_.time_limit_ms > 0) kernel_->SetTimeLimitUs(options_.time_limit_ms * 1000);
  loader_ = std::make_unique<Loader>(*this, options_.module_dir);
  // The callback captures nothing and asks g_current at each call. Memory mapped by the loader
  // counts for reads only; a write there is not vouched for.
  SetKnownMemory([](const void* p, size_t bytes, bool write) {
    Machine* m = g_current.load(std::memory_order_relaxed);
    return m != nullptr && (m->OwnsMemory(p, bytes) || (!write && m->loader().MapsReadable(p, bytes)));
  });
}

bool Machine::OwnsMemory(const void* p, size_t bytes) {
  if (const SimThread* t = Kernel::CurrentThread(); t != nullptr && t->fiber != nullptr) {
    // In addresses, not pointer differences, which overflow on a 32-bit host.
    const auto low = reinterpret_cast<uintptr_t>(t->fiber->stack_low());
    const auto begin = reinterpret_cast<uintptr_t>(p);
    // The size is compared first so that the last subtraction cannot wrap. With a stack of 0x1000
    // bytes and p at offset 0xf00, 0x100 bytes fit (0xf00 <= 0xf00) and 0x101 do not.
    if (begin >= low && bytes <= t->fiber->stack_size() && begin - low <= t->fiber->stack_size() - bytes) {
      return true;
    }
  }
  return heap_.Contains(p, bytes);
}

Machine::~Machine() {
  Shutdown();
  // Newest first; a service that goes can still reach the older ones.
  while (!services_.empty()) {
    // The service leaves the list and its slot before its destructor runs, so a Find from there
    // gets null and not an object half destroyed.
    std::unique_ptr<Service> going = std::move(services_.back());
    services_.pop_back();
    for (auto& slot : slots_) {
      if (slot.load() == going.get()) slot.store(nullptr);
    }
    going.reset();
  }
  SetKnownMemory(nullptr);  // the loader goes: from here on every caller's memory is checked
  loader_.reset();
  kernel_.reset();
  g_current.store(nullptr);
}

Machine& Machine::Current() {
  Machine* m = g_current.load();
  if (m == nullptr) {
    std::fprintf(stderr, "sim: a CE function was called while no machine exists\n");
    std::abort();
  }
  return *m;
}

Machine* Machine::CurrentOrNull() { return g_current.load(); }

size_t Machine::ServiceSlot(const char* type_name) {
  static Mutex mu;
  static std::map<std::string, size_t>* slots KR_PT_GUARDED_BY(mu) = new std::map<std::string, size_t>;  // outlives every module
  MutexLock lk(mu);
  // The size is read before the insertion, so the first name gets 0 and the next 1; a known name
  // keeps its number. The 65th name would get 64 and aborts.
  auto [it, made] = slots->emplace(type_name, slots->size());
  if (it->second >= kServiceSlots) {
    std::fprintf(stderr, "sim: more than %zu kinds of service\n", kServiceSlots);
    std::abort();
  }
  return it->second;
}

bool Machine::Run(std::function<void()> body, const std::string& name) {
  return kernel_->RunUntilDone(name, std::move(body));
}

void Machine::ReportLeftover(Leak leftover) {
  MutexLock lk(leftovers_mu_);
  leftovers_.push_back(std::move(leftover));
}

const ShutdownReport& Machine::Shutdown() {
  if (shut_down_) return report_;
  // Set before the work starts, so a nested or later call returns the same report and does not
  // tear down twice.
  shut_down_ = true;
  report_.stopped = kernel_->stopped();
  report_.stop_report = kernel_->stop_report();
  report_.threads_killed = kernel_->LiveThreadNames();
  report_.threads_left_behind = kernel_->LiveClientThreads();
  kernel_->KillAllThreads();
  // Modules detach on a simulated thread of their own, since DllMain may call the platform.
  bool clean = kernel_->RunUntilDone("shutdown", [this] { loader_->UnloadAll(); });
  if (!clean) {
    report_.stopped = true;
    report_.stop_report += "while unloading modules: " + kernel_->stop_report();
    kernel_->KillAllThreads();
  }
  // Read after the modules have detached, so blocks they free while unloading are not leaks, and
  // before the heap is released.
  report_.leaks = heap_.LiveBlocks();
  {
    MutexLock lk(leftovers_mu_);
    report_.leaks.insert(report_.leaks.end(), leftovers_.begin(), leftovers_.end());
  }
  heap_.Release();
  return report_;
}

}  // namespace sim
