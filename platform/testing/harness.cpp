#include "harness.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

namespace sim::testing {
namespace {

struct TraceEntry {
  uint64_t id;
  const char* file;
  int line;
  std::string message;
};

// The traces of one context: those it started with, then its own, oldest first.
struct ContextTraces {
  std::vector<TraceEntry> inherited;
  std::vector<TraceEntry> own;
};

// Machines come and go, so these are the harness's process-wide records, under one lock.
Mutex g_traces_mu;
std::vector<TraceEntry> g_live KR_GUARDED_BY(g_traces_mu);  // every case trace alive on any context: what a new thread inherits
std::unordered_map<const SimThread*, ContextTraces> g_threads KR_GUARDED_BY(g_traces_mu);  // the simulated threads' traces
uint64_t g_next_trace KR_GUARDED_BY(g_traces_mu) = 1;
thread_local ContextTraces t_host;  // a host thread's own traces

// GoogleTest's traces of this host thread, made from the traces of the context that runs on it.
// GoogleTest pops its traces from the top whichever object goes, and nothing else pushes any
// while a machine runs, so this list can be replaced as a whole.
thread_local std::list<::testing::ScopedTrace> t_mirror;

ContextTraces& TracesOfLocked(const SimThread* context) KR_REQUIRES(g_traces_mu) {
  return context != nullptr ? g_threads[context] : t_host;
}

void Mirror(const SimThread* context) {
  std::vector<TraceEntry> entries;
  {
    MutexLock lk(g_traces_mu);
    const ContextTraces& c = TracesOfLocked(context);
    entries = c.inherited;
    entries.insert(entries.end(), c.own.begin(), c.own.end());
  }
  t_mirror.clear();
  for (const TraceEntry& e : entries) t_mirror.emplace_back(e.file, e.line, e.message);
}

std::string ReplayNote(uint64_t seed) {
  return "seed " + std::to_string(seed) + " (replay with KR_SEED=" + std::to_string(seed) + ")";
}

// Runs a simulated thread's body with the traces it inherits and the machine's seed.
void RunWithTraces(const std::string& note, const std::function<void()>& thread_body) {
  const SimThread* self = Kernel::CurrentThread();
  {
    MutexLock lk(g_traces_mu);
    ContextTraces& c = g_threads[self];
    c.inherited = g_live;
    c.inherited.push_back({0, __FILE__, __LINE__, note});
  }
  Mirror(self);
  struct Forget {
    const SimThread* self;
    ~Forget() {
      {
        MutexLock lk(g_traces_mu);
        g_threads.erase(self);
      }
      t_mirror.clear();
    }
  } forget{self};
  thread_body();
}

// A simulated thread that loops without ever reaching a scheduling point (every call it makes
// fails at once, say) stops virtual time with it, so no limit of machine time can end it. This
// host thread watches the run: when neither the clock has moved nor a context has switched for
// 10 seconds of host time, it names the case, its traces, the seed and the thread that runs,
// and ends the test program, which then fails within seconds instead of at the test's timeout.
class Watchdog {
 public:
  Watchdog(Machine& machine, std::string note) : machine_(machine), note_(std::move(note)) {
    // $KR_STALL_SECONDS shortens the wait for the harness's own test of it.
    const char* stall = std::getenv("KR_STALL_SECONDS");
    if (stall != nullptr && std::atoi(stall) > 0) stall_seconds_ = std::atoi(stall);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info != nullptr) test_ = std::string(info->test_suite_name()) + "." + info->name();
    thread_ = std::thread([this] { Watch(); });
  }
  ~Watchdog() {
    {
      MutexLock lk(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // From the kernel's switch hook: `to` is the context that runs from now on (null: the host's).
  void Switched(SimThread* to) {
    running_.store(to, std::memory_order_release);
    switches_.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  void Watch() {
    uint64_t switches = ~0ull;
    int64_t now_us = -1;
    auto since = std::chrono::steady_clock::now();
    UniqueMutexLock lk(mu_);
    while (!done_) {
      cv_.wait_for(lk, std::chrono::milliseconds(250));
      if (done_) break;
      const uint64_t s = switches_.load(std::memory_order_relaxed);
      const int64_t t = machine_.kernel().NowUs();
      const auto host_now = std::chrono::steady_clock::now();
      if (s != switches || t != now_us) {
        switches = s, now_us = t, since = host_now;
      } else if (host_now - since >= std::chrono::seconds(stall_seconds_)) {
        Report(t);
      }
    }
  }

  [[noreturn]] void Report(int64_t now_us) {
    const SimThread* running = running_.load(std::memory_order_acquire);
    std::fflush(stdout);
    std::fprintf(stderr,
                 "\nsim::testing: %s: no scheduling point and no machine time for %d s of host time: thread '%s' "
                 "runs in a loop that never waits, at %lld ms of machine time, %s\n",
                 test_.empty() ? "(no test)" : test_.c_str(), stall_seconds_,
                 running != nullptr ? running->name.c_str() : "(the host's)", static_cast<long long>(now_us / 1000),
                 note_.c_str());
    {
      MutexLock traces(g_traces_mu);
      for (const TraceEntry& e : g_live) std::fprintf(stderr, "  %s:%d: %s\n", e.file, e.line, e.message.c_str());
    }
    std::fflush(stderr);
    std::_Exit(1);
  }

  Machine& machine_;
  const std::string note_;
  int stall_seconds_ = 10;
  std::string test_;
  std::atomic<const SimThread*> running_{nullptr};
  std::atomic<uint64_t> switches_{0};
  Mutex mu_;
  std::condition_variable_any cv_;
  bool done_ KR_GUARDED_BY(mu_) = false;
  std::thread thread_;
};

}  // namespace

CaseTrace::CaseTrace(const char* file, int line, std::string message, int) {
  const SimThread* context = Kernel::CurrentThread();
  {
    MutexLock lk(g_traces_mu);
    id_ = g_next_trace++;
    g_live.push_back({id_, file, line, message});
    TracesOfLocked(context).own.push_back({id_, file, line, std::move(message)});
  }
  Mirror(context);
}

CaseTrace::~CaseTrace() {
  const SimThread* context = Kernel::CurrentThread();
  {
    MutexLock lk(g_traces_mu);
    const auto mine = [&](const TraceEntry& e) { return e.id == id_; };
    std::erase_if(g_live, mine);
    std::erase_if(TracesOfLocked(context).own, mine);
  }
  Mirror(context);
}

uint64_t DefaultSeed() {
  const char* s = std::getenv("KR_SEED");
  return s != nullptr ? std::strtoull(s, nullptr, 0) : 1;
}

std::string RunOutcome::Describe() const {
  std::ostringstream out;
  out << (clock == ClockMode::kVirtual ? "virtual time, " : "real time, ") << ReplayNote(seed) << "\n"
      << report.Describe();
  return out.str();
}

RunOutcome RunOnMachine(MachineOptions options, const std::function<void(Machine&)>& body) {
  RunOutcome out;
  out.seed = options.seed;
  out.clock = options.clock;
  // Every simulated thread starts with the traces of the running case and the machine's seed.
  const std::string note =
      (options.clock == ClockMode::kVirtual ? "in virtual time, " : "in real time, ") + ReplayNote(options.seed);
  options.thread_scope = [note](const std::function<void()>& thread_body) { RunWithTraces(note, thread_body); };
  if (options.time_limit_ms == 0) options.time_limit_ms = kDefaultTimeLimitMs;
  Machine machine(options);
  std::unique_ptr<Watchdog> watchdog;
  if (options.clock == ClockMode::kVirtual) watchdog = std::make_unique<Watchdog>(machine, note);
  machine.kernel().SetSwitchHook([dog = watchdog.get()](SimThread* to) {
    if (dog != nullptr) dog->Switched(to);
    Mirror(to);
  });
  out.finished = machine.Run([&] { body(machine); });
  out.report = machine.Shutdown();
  machine.kernel().SetSwitchHook([](SimThread* to) { Mirror(to); });
  watchdog.reset();
  return out;
}

::testing::AssertionResult Clean(const RunOutcome& run) {
  if (run.finished && !run.report.stopped && run.report.leaks.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << run.Describe();
}

void ForSeeds(uint64_t first, int count, const std::function<void(uint64_t seed)>& fn) {
  if (std::getenv("KR_SEED") != nullptr) {
    fn(DefaultSeed());
    return;
  }
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("ForSeeds: " + ReplayNote(first + static_cast<uint64_t>(i)));
    fn(first + static_cast<uint64_t>(i));
  }
}

::testing::AssertionResult MappedAsDeliverable(Machine& m, const std::string& module) {
  int mapped = 0;
  for (const Loader::Mapping& each : m.loader().Mappings()) {
    if (each.name != module) continue;
    ++mapped;
    if (each.format != kDeliverableFormat) {
      return ::testing::AssertionFailure() << module << " was mapped as " << each.format << ", not " << kDeliverableFormat;
    }
  }
  if (mapped == 0) return ::testing::AssertionFailure() << module << " was never mapped";
  return ::testing::AssertionSuccess() << module << " was mapped " << mapped << " times as " << kDeliverableFormat;
}

}  // namespace sim::testing
