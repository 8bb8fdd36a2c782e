#include "guarded.h"

#include "guest_frames.h"
#include "race_annotations.h"

#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace sim {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// With SA_NODEFER the handler runs with the signal mask as it was, so jumping out of it need not
// restore the mask (a system call per guard). ThreadSanitizer runs handlers with signals blocked
// on its own account: there the jump must restore the mask.
#if defined(KR_TSAN)
constexpr int kRestoreMask = 1;
#else
constexpr int kRestoreMask = 0;
#endif

thread_local sigjmp_buf* tls_guard __attribute__((tls_model("initial-exec"))) = nullptr;
struct sigaction g_previous[NSIG];
std::atomic<void (*)(int, const void*)> g_fault_reporter{nullptr};
std::atomic<bool (*)(const void*, size_t, bool)> g_known_memory{nullptr};

bool Known(const void* p, size_t bytes, bool write) {
  auto known = g_known_memory.load(std::memory_order_relaxed);
  return known != nullptr && known(p, bytes, write);
}

// Through the host kernel: a bad address is an error, never a signal.
bool CheckedCopy(void* dst, const void* src, size_t bytes);

// Where the fault happened, from the signal's context.
const void* FaultAddress(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_EIP]);
#else
  (void)uc;
  return nullptr;
#endif
}

void OnFault(int sig, siginfo_t* info, void* context) {
#if defined(KR_PE32)
  // Handlers that code of the target registered, when they are newer than the innermost guard.
  if (DispatchGuestFault(sig, info, context, tls_guard)) return;
#endif
  if (tls_guard != nullptr) siglongjmp(*tls_guard, sig);
  if (auto report = g_fault_reporter.load()) report(sig, FaultAddress(context));
  // Not ours: hand it to the handler that was there before (a sanitizer's, or the default).
  const struct sigaction& prev = g_previous[sig];
  if ((prev.sa_flags & SA_SIGINFO) != 0 && prev.sa_sigaction != nullptr) {
    prev.sa_sigaction(sig, info, context);
  } else if ((prev.sa_flags & SA_SIGINFO) == 0 && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
  } else {
    signal(sig, SIG_DFL);  // returning re-runs the faulting instruction, which now ends the process
  }
}

void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaction(sig, &sa, &g_previous[sig]);
  });
}

void CopyBytes(void* arg) {
  auto* a = static_cast<std::pair<std::pair<void*, const void*>, size_t>*>(arg);
  std::memmove(a->first.first, a->first.second, a->second);
}

}  // namespace

namespace {

// A plain copy when every side that needs checking is memory the machine knows to be its own.
bool Copy(void* dst, const void* src, size_t bytes, bool check_dst, bool check_src) {
  if (bytes == 0) return true;
  if (dst == nullptr || src == nullptr) return false;
  if ((!check_dst || Known(dst, bytes, true)) && (!check_src || Known(src, bytes, false))) {
    std::memmove(dst, src, bytes);
    return true;
  }
  return CheckedCopy(dst, src, bytes);
}

}  // namespace

bool GuardedCopy(void* dst, const void* src, size_t bytes) { return Copy(dst, src, bytes, true, true); }
bool CopyFromCaller(void* own, const void* caller, size_t bytes) { return Copy(own, caller, bytes, false, true); }
bool CopyToCaller(void* caller, const void* own, size_t bytes) { return Copy(caller, own, bytes, true, false); }

void SetKnownMemory(bool (*known)(const void* p, size_t bytes, bool write)) { g_known_memory.store(known); }

bool CopyStringFromCaller(std::u16string& out, const char16_t* caller, size_t max_chars) {
  if (caller == nullptr) return false;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  constexpr size_t kChunkChars = 128;
  char16_t chunk[kChunkChars];
  for (size_t i = 0; i <= max_chars;) {
    const char16_t* at = caller + i;
    if (Known(at, sizeof *at, false)) {  // the machine's own memory: a character at a time, checked
      if (*at == 0) return true;
      out.push_back(*at);
      ++i;
      continue;
    }
    // Up to the end of the page (a page is readable whole or not at all), at least one character
    // (one that straddles two pages is read as one copy).
    const uintptr_t address = reinterpret_cast<uintptr_t>(at);
    const size_t in_page = static_cast<size_t>((page - address % page) / sizeof(char16_t));
    const size_t n = std::max<size_t>(1, std::min({kChunkChars, max_chars + 1 - i, in_page}));
    if (!CheckedCopy(chunk, at, n * sizeof(char16_t))) return false;
    for (size_t k = 0; k < n; ++k) {
      if (chunk[k] == 0) return true;
      out.push_back(chunk[k]);
    }
    i += n;
  }
  return false;
}

namespace {

constexpr size_t kProbeBatch = 256;  // pages tried per system call

// The first byte of the range in each of its pages, batch by batch: `probe` gets the addresses
// of one batch and tells whether they all pass.
template <class Probe>
bool ForEachPage(const void* caller, size_t bytes, Probe&& probe) {
  if (bytes == 0) return true;
  uintptr_t begin = reinterpret_cast<uintptr_t>(caller);
  if (caller == nullptr || bytes - 1 > UINTPTR_MAX - begin) return false;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t last = begin + (bytes - 1);
  uintptr_t at = begin;
  char* batch[kProbeBatch];
  for (;;) {
    size_t n = 0;
    bool more = true;
    while (n < kProbeBatch && more) {
      batch[n++] = reinterpret_cast<char*>(at);
      uintptr_t next_page = (at & ~(page - 1)) + page;
      more = next_page != 0 && next_page <= last;
      at = next_page;
    }
    if (!probe(batch, n)) return false;
    if (!more) return true;
  }
}

void TouchBytes(void* arg) {
  auto* a = static_cast<std::pair<char**, size_t>*>(arg);
  for (size_t i = 0; i < a->second; ++i) (void)*static_cast<volatile char*>(a->first[i]);
}

void RewriteBytes(void* arg) {
  auto* a = static_cast<std::pair<char**, size_t>*>(arg);
  for (size_t i = 0; i < a->second; ++i) {
    volatile char* p = a->first[i];
    *p = *p;
  }
}

// Reads one byte at each address into `got`; with `write_back`, then writes them back.
bool ProbeBatch(char** at, size_t n, bool write_back) {
  char got[kProbeBatch];
  iovec local[kProbeBatch], remote[kProbeBatch];
  for (size_t i = 0; i < n; ++i) {
    local[i] = iovec{&got[i], 1};
    remote[i] = iovec{at[i], 1};
  }
  ssize_t r = process_vm_readv(getpid(), local, n, remote, n, 0);
  if (r >= 0 && !write_back) return static_cast<size_t>(r) == n;
  if (r >= 0 && static_cast<size_t>(r) != n) return false;
  if (r >= 0) r = process_vm_writev(getpid(), local, n, remote, n, 0);
  if (r >= 0) return static_cast<size_t>(r) == n;
  if (errno == EFAULT) return false;
  // The kernel refused the call itself (a sandbox without it): touch the bytes under a guard.
  std::pair<char**, size_t> args{at, n};
  return GuardedCall(write_back ? RewriteBytes : TouchBytes, &args);
}

}  // namespace

bool CallerReadable(const void* caller, size_t bytes) {
  if (bytes != 0 && Known(caller, bytes, false)) return true;
  return ForEachPage(caller, bytes, [](char** at, size_t n) { return ProbeBatch(at, n, false); });
}

bool CallerWritable(void* caller, size_t bytes) {
  if (bytes != 0 && Known(caller, bytes, true)) return true;
  return ForEachPage(caller, bytes, [](char** at, size_t n) { return ProbeBatch(at, n, true); });
}

namespace {

bool CheckedCopy(void* dst, const void* src, size_t bytes) {
  iovec local{dst, bytes};
  iovec remote{const_cast<void*>(src), bytes};
  ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (n == static_cast<ssize_t>(bytes)) return true;
  if (n >= 0 || errno == EFAULT) return false;
  // The kernel refused the call itself (a sandbox without it): fall back to a guarded copy.
  std::pair<std::pair<void*, const void*>, size_t> args{{dst, src}, bytes};
  return GuardedCall(CopyBytes, &args);
}

}  // namespace

bool GuardedCall(void (*fn)(void*), void* arg) {
  InstallOnce();
  sigjmp_buf here;
  // The guard pointer is the host thread's, but each simulated context has its own (the kernel
  // swaps it at every switch): its accesses are no simulated thread's.
  race::IgnoreAccessesBegin();
  sigjmp_buf* outer = tls_guard;
  race::IgnoreAccessesEnd();
  struct Restore {
    sigjmp_buf* outer;
    ~Restore() {
      race::IgnoreAccessesBegin();
      tls_guard = outer;
      race::IgnoreAccessesEnd();
    }
  } restore{outer};
#if defined(KR_PE32)
  // The jump out of a fault skips the frames in between, CallGuest's among them: their hops and
  // the handler chain are put back as they were here.
  const GuestState guest = CurrentGuestState();
  if (sigsetjmp(here, kRestoreMask) != 0) {
    ExchangeGuestState(guest);
    return false;
  }
#else
  if (sigsetjmp(here, kRestoreMask) != 0) return false;
#endif
  race::IgnoreAccessesBegin();
  tls_guard = &here;
  race::IgnoreAccessesEnd();
  fn(arg);
  return true;
}

void* ExchangeGuardState(void* state) {
  void* previous = tls_guard;
  tls_guard = static_cast<sigjmp_buf*>(state);
  return previous;
}

void SetFaultReporter(void (*report)(int signal, const void* pc)) {
  InstallOnce();
  g_fault_reporter.store(report);
}

}  // namespace sim
