// Kernel figures: thread handoff through events against a bare std::condition_variable handoff,
// virtual-time handoffs per second beside the bare context switch they are built on
// (Boost.Context's jump_fcontext, ping-ponged in this run), and the host cost of virtual sleeps.
//
//   build/normal/platform/kernel/bench/kernel_bench [ROUND_TRIPS]
#include <windows.h>

#include <boost/context/detail/fcontext.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "kernel/machine.h"
#include "bench_args.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times the passing of control between two threads or contexts in several ways and prints each
// figure beside its bare counterpart. main runs the variants one after another with the same count
// of round trips, ten times as many for the context switch. Each simulated variant builds its own
// Machine and measures inside Run, while host time comes from the steady clock even where the
// machine's time is virtual.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Shared by pointer between both threads and kept on the starter's stack, so the starter must
// outlive Ponger.
struct PingPong {
  HANDLE ping;
  HANDLE pong;
  int round_trips;
};

DWORD WINAPI Ponger(LPVOID p) {
  auto* pp = static_cast<PingPong*>(p);
  // Runs exactly as many rounds as the starter; with one more, the infinite wait would never end.
  for (int i = 0; i < pp->round_trips; ++i) {
    WaitForSingleObject(pp->ping, INFINITE);
    SetEvent(pp->pong);
  }
  return 0;
}

// Seconds per handoff (two handoffs per round trip) through two auto-reset events.
double EventPingPong(sim::ClockMode clock, int round_trips, uint64_t* switches) {
  sim::MachineOptions o;
  o.clock = clock;
  sim::Machine machine(o);
  double per_handoff = 0;
  machine.Run([&] {
    // Auto-reset and initially unset: each wait uses up one signal, so no round can pass on the
    // signal of an earlier one.
    PingPong pp{CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr), round_trips};
    HANDLE t = CreateThread(nullptr, 0, Ponger, &pp, 0, nullptr);
    auto start = Clock::now();
    for (int i = 0; i < round_trips; ++i) {
      // Ponger may not be waiting yet; the event stays set until it does, so the first ping is not
      // lost.
      SetEvent(pp.ping);
      WaitForSingleObject(pp.pong, INFINITE);
    }
    // 20000 round trips are 40000 handoffs. Thread creation and the wait for its end stay outside
    // the measured span.
    per_handoff = Seconds(Clock::now() - start) / (2.0 * round_trips);
    // Ponger has to be finished before its events are closed and pp goes out of scope.
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    CloseHandle(pp.ping);
    CloseHandle(pp.pong);
  });
  *switches = machine.kernel().switch_count();
  return per_handoff;
}

// The same ping-pong between two host threads on one mutex and two condition variables.
double BarePingPong(int round_trips) {
  std::mutex mu;
  std::condition_variable ping_cv, pong_cv;
  bool ping = false, pong = false;
  std::thread other([&] {
    for (int i = 0; i < round_trips; ++i) {
      std::unique_lock lk(mu);
      // The flag, guarded by mu, carries the signal: a notification sent before this wait began is
      // still seen, and a spurious wakeup goes back to waiting.
      ping_cv.wait(lk, [&] { return ping; });
      ping = false;
      pong = true;
      pong_cv.notify_one();
    }
  });
  auto start = Clock::now();
  for (int i = 0; i < round_trips; ++i) {
    std::unique_lock lk(mu);
    ping = true;
    ping_cv.notify_one();
    pong_cv.wait(lk, [&] { return pong; });
    pong = false;
  }
  double per_handoff = Seconds(Clock::now() - start) / (2.0 * round_trips);
  // The thread uses the locals by reference, so it is joined before they are destroyed.
  other.join();
  return per_handoff;
}

// Seconds per switch between two bare user-space contexts, each switching straight back: what a
// virtual handoff costs at the least.
namespace ctx = boost::context::detail;
struct BarePair {
  ctx::fcontext_t main = nullptr;
  int round_trips = 0;
};
double BareContextSwitch(int round_trips) {
  static char stack[64 * 1024];
  BarePair pair{nullptr, round_trips};
  // The stack grows downwards, so the context gets the address just past the array's end.
  ctx::fcontext_t other = ctx::make_fcontext(stack + sizeof stack, sizeof stack, [](ctx::transfer_t t) {
    auto* p = static_cast<BarePair*>(t.data);
    // Never returns, as a context's entry function has nothing to return to; it is simply left
    // suspended after the last round.
    for (;;) t = ctx::jump_fcontext(t.fctx, p);
  });
  auto start = Clock::now();
  ctx::transfer_t t{other, &pair};
  // Each jump yields a new handle for the place where the other side stopped, and the old one must
  // not be used again.
  for (int i = 0; i < round_trips; ++i) t = ctx::jump_fcontext(t.fctx, &pair);
  return Seconds(Clock::now() - start) / (2.0 * round_trips);
}

double VirtualSleepHostSeconds(int sleeps, DWORD ms_each) {
  sim::Machine machine;
  double host = 0;
  machine.Run([&] {
    auto start = Clock::now();
    for (int i = 0; i < sleeps; ++i) Sleep(ms_each);
    host = Seconds(Clock::now() - start);
  });
  return host;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Argument args[] = {{"ROUND_TRIPS", "ping-pong round trips per handoff figure", 1, 1e8, 20000}};
  const int stop = bench::ParseArguments(
      argc, argv,
      "Thread handoffs through events in real time against a bare condition-variable handoff, handoffs\n"
      "per second in virtual time, and the host time that virtual sleeps of an hour cost.",
      args);
  // Zero is a status as well, given after --help; just -1 means go on.
  if (stop >= 0) return stop;
  const int round_trips = static_cast<int>(args[0].value);
  uint64_t switches = 0;
  double bare = BarePingPong(round_trips);
  // The switch count of this run is not printed; the virtual run overwrites it.
  double real = EventPingPong(sim::ClockMode::kReal, round_trips, &switches);
  std::printf("real time: event handoff %.2f us, bare condition-variable handoff %.2f us, ratio %.2f\n", real * 1e6,
              bare * 1e6, real / bare);
  double virt = EventPingPong(sim::ClockMode::kVirtual, round_trips, &switches);
  // For example, 0.25 us per handoff gives 4000000 handoffs per second.
  std::printf("virtual time: %.0f handoffs per second (%.2f us each, %llu thread switches)\n", 1.0 / virt, virt * 1e6,
              static_cast<unsigned long long>(switches));
  // At the upper limit of 1e8 this makes 1e9, which still fits a 32-bit int.
  const double bare_switch = BareContextSwitch(round_trips * 10);
  std::printf("virtual time: handoff %.1f ns, bare jump_fcontext switch %.1f ns, ratio %.1f\n", virt * 1e9,
              bare_switch * 1e9, virt / bare_switch);
  std::printf("virtual time: one Sleep of an hour took %.3f ms of host time\n", VirtualSleepHostSeconds(1, 3600000) * 1e3);
  // 3600 sleeps of 1000 ms add up to the same hour as the single sleep above, so the difference is
  // the cost per call.
  std::printf("virtual time: an hour of Sleep(1000) calls took %.3f ms of host time\n",
              VirtualSleepHostSeconds(3600, 1000) * 1e3);
  return 0;
}
