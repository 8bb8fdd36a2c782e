// Frames of code of the target on a simulated thread's stack.
//
// In pe32 the deliverables run as the target build's PE modules: code of another compiler whose
// frames carry no unwind information the host's C++ runtime can read. A host exception (the
// MachineShutdown that ends a blocked thread, the ThreadExit of ExitThread) must therefore never
// unwind through them, and never does:
//   - every host call into code that may be the target's goes through CallGuest, which marks a
//     hop: the place where the host's own frames go on if an exception comes back out;
//   - every host function that code of the target can call (its imports, the function tables the
//     machine hands it) is reached through HostEntry, which catches whatever the function throws
//     and carries it over the target's frames to the innermost hop, where it is thrown again and
//     unwinds the host's frames from there as usual.
// The target's frames that are jumped over hold nothing to undo (plain code, no destructors);
// the thread's x86 handler chain (fs:[0]) is put back as it was at the hop. A host module of
// target code (the tests' and fuzzers' clients, written by the same rules) may call the target's
// code directly: its frames are jumped over alike.
//
// Code of the target also finds a thread information block at fs:0, as on CE: its first word is
// the head of the thread's chain of structured-exception registrations, which the fault handler
// walks (DispatchGuestFault) before the machine's own guarded calls. Each host thread that runs
// code of the target gets its block on first use; in virtual time the contexts that share a host
// thread keep their own chain heads across switches (GuestState).
//
// Builds without code of the target (every one but pe32) have plain calls here.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

#include <windows.h>

#include "locks.h"

namespace sim {

// The machine never calls the target's code with one of its own locks held: that code may call
// back into the machine, or wait.
inline void AssertCallableGuest() { AssertNoMutexHeld("a platform lock is held while the machine calls the target's code"); }

#if defined(KR_PE32)

struct GuestHop {
  std::jmp_buf resume;      // CallGuest's frame, for the exception's way back
  GuestHop* outer = nullptr;
  uint32_t handler_chain;   // fs:[0] when the call began
  std::exception_ptr pending;
};

// The innermost host entry that code of the target called: which one, and from where.
struct HostEntrySite {
  const void* entry = nullptr;        // HostEntry<F>::Call; null outside any
  const void* guest_return = nullptr;  // its return address into the target's code
};

// A thread's guest state while its context is switched out: its hops, its handler chain and its
// innermost host entry.
struct GuestState {
  GuestHop* hops = nullptr;
  uint32_t handler_chain = 0xFFFFFFFFu;  // the end of the chain
  HostEntrySite entry;
};

// Swaps the running context's guest state for `next` and returns the one it had.
GuestState ExchangeGuestState(GuestState next);
GuestState CurrentGuestState();

void EnterGuest(GuestHop* hop);
void LeaveGuest(GuestHop* hop);
HostEntrySite EnterHost(const void* entry, const void* guest_return);  // returns the outer one
void LeaveHost(const HostEntrySite& outer);
// Who called a platform function, for fault rules and reports: its return address, or, when the
// function was called by a host entry on behalf of code of the target, that code's address.
const void* ApiCaller(const void* return_address);
// Carries the exception to the innermost hop. Without a hop (a host call into the target's code
// that bypassed CallGuest) the process ends with a report, since no frame could take it.
[[noreturn]] void HopOverGuestFrames(std::exception_ptr e);

// Structured exception handling for code of the target: when a fault's thread has handler
// registrations more recent than `host_guard` (the innermost guarded call of the machine's own,
// null for none), runs them as the platform would; true when one resumed the thread (the context
// is rewritten then).
bool DispatchGuestFault(int signal, void* siginfo, void* ucontext, const void* host_guard);

template <class F, class... Args>
decltype(auto) CallGuest(F fn, Args... args) {
  using R = decltype(fn(args...));
  AssertCallableGuest();
  struct Scope {
    GuestHop hop;
    Scope() { EnterGuest(&hop); }
    ~Scope() { LeaveGuest(&hop); }
  } scope;
  if (setjmp(scope.hop.resume) != 0) std::rethrow_exception(std::exchange(scope.hop.pending, nullptr));
  if constexpr (std::is_void_v<R>) {
    fn(args...);
  } else {
    return static_cast<R>(fn(args...));
  }
}

template <auto F, class Fn = decltype(F)>
struct HostEntry;

// One per calling convention of the platform's declarations.
#define KR_HOST_ENTRY_FOR(convention)                                                          \
  template <auto F, class R, class... A>                                                       \
  struct HostEntry<F, R(convention*)(A...)> {                                                  \
    static R convention Call(A... args) {                                                      \
      const HostEntrySite outer = EnterHost(reinterpret_cast<const void*>(&Call), __builtin_return_address(0)); \
      std::exception_ptr thrown;                                                               \
      try {                                                                                    \
        if constexpr (std::is_void_v<R>) {                                                     \
          F(args...);                                                                          \
          LeaveHost(outer);                                                                    \
          return;                                                                              \
        } else {                                                                               \
          R result = F(args...);                                                               \
          LeaveHost(outer);                                                                    \
          return result;                                                                       \
        }                                                                                      \
      } catch (...) {                                                                          \
        thrown = std::current_exception();                                                     \
      }                                                                                        \
      LeaveHost(outer);                                                                        \
      HopOverGuestFrames(std::move(thrown));                                                   \
    }                                                                                          \
  };
KR_HOST_ENTRY_FOR(__attribute__((stdcall)))
KR_HOST_ENTRY_FOR(__attribute__((cdecl)))
#undef KR_HOST_ENTRY_FOR

// A host function as code of the target reaches it.
template <auto F>
inline constexpr auto kHostEntry = &HostEntry<F>::Call;

#else

template <class F, class... Args>
decltype(auto) CallGuest(F fn, Args... args) {
  AssertCallableGuest();
  return fn(args...);
}

template <auto F>
inline constexpr auto kHostEntry = F;

inline const void* ApiCaller(const void* return_address) { return return_address; }

#endif

// The caller of the platform function it is written in (see ApiCaller).
#define KR_API_CALLER() ::sim::ApiCaller(__builtin_return_address(0))

}  // namespace sim
