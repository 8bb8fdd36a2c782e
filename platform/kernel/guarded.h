// Guarded access: touching memory that may not be mapped, and calling code that may fault,
// without taking the process down.
//
// A copy checks both sides through the kernel (process_vm_readv), so it never raises a signal.
// A guarded call catches SIGSEGV, SIGBUS, SIGILL and SIGFPE raised on its own thread while the
// called function runs and returns false instead; signals elsewhere go to whoever handled them
// before. Guards nest.
#pragma once

#include <cstddef>
#include <utility>

namespace sim {

bool GuardedCopy(void* dst, const void* src, size_t bytes);

bool GuardedCall(void (*fn)(void*), void* arg);

// The calling context's guard state, replaced by `state` (the kernel keeps each simulated
// thread's own across context switches).
void* ExchangeGuardState(void* state);

// Names the thread that faulted when a fault is nobody's guarded call's: called from the fault
// handler before the fault goes on to whoever handled it before (the kernel sets it).
void SetFaultReporter(void (*report)(int signal));

template <class F>
bool Guarded(F&& f) {
  return GuardedCall([](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }, &f);
}

}  // namespace sim
