#include "guest_frames.h"

#if defined(KR_PE32)

#include <asm/ldt.h>
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include "locks.h"

namespace sim {
namespace {

constexpr uint32_t kChainEnd = 0xFFFFFFFFu;

// The thread information block at fs:0, as much of it as code of the target reads: the handler
// chain's head and the block's own address.
struct ThreadInformationBlock {
  uint32_t exception_list;  // fs:[0]: the newest handler registration, kChainEnd for none
  uint32_t stack_base;
  uint32_t stack_limit;
  uint32_t sub_system_tib;
  uint32_t fiber_data;
  uint32_t arbitrary_user_pointer;
  uint32_t self;  // fs:[0x18]
  uint32_t reserved[9];
};

thread_local ThreadInformationBlock tls_tib __attribute__((tls_model("initial-exec"))) = {kChainEnd};
thread_local bool tls_tib_loaded __attribute__((tls_model("initial-exec"))) = false;
thread_local GuestHop* tls_hops __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local HostEntrySite tls_entry __attribute__((tls_model("initial-exec")));

// The bytes of a host entry's code, from its symbol (an instance of HostEntry<F>::Call), so that
// a return address can be told to lie in it. 0 when the symbol says nothing.
uintptr_t EntryExtent(const void* entry) {
  static Mutex mu;
  static std::unordered_map<const void*, uintptr_t> extents;
  MutexLock lk(mu);
  auto it = extents.find(entry);
  if (it != extents.end()) return it->second;
  Dl_info info{};
  void* found = nullptr;
  uintptr_t extent = 0;
  if (dladdr1(entry, &info, &found, RTLD_DL_SYMENT) != 0 && found != nullptr &&
      info.dli_saddr == entry) {
    extent = static_cast<const ElfW(Sym)*>(found)->st_size;
  }
  extents.emplace(entry, extent);
  return extent;
}

// The thread-local GDT entry that holds each host thread's block: the kernel picks a free one for
// the first thread, and every thread then sets its own copy of that entry (a new thread starts
// with copies of its creator's entries, so a free one need not be left).
std::atomic<int> g_tib_entry{-1};

// Points fs at this host thread's block: a thread-local segment of the GDT (set_thread_area), the
// kind glibc takes for gs, so nothing else on the thread is disturbed.
void LoadTib() {
  if (tls_tib_loaded) return;
  tls_tib.self = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&tls_tib));
  user_desc desc{};
  desc.entry_number = static_cast<unsigned>(g_tib_entry.load());
  desc.base_addr = tls_tib.self;
  desc.limit = sizeof(ThreadInformationBlock) - 1;
  desc.seg_32bit = 1;
  desc.useable = 1;
  if (syscall(SYS_set_thread_area, &desc) != 0) {
    std::perror("sim: no segment for the thread information block of code of the target");
    std::abort();
  }
  g_tib_entry.store(static_cast<int>(desc.entry_number));
  const uint16_t selector = static_cast<uint16_t>((desc.entry_number << 3) | 3);  // GDT, ring 3
  asm volatile("movw %0, %%fs" : : "r"(selector));
  tls_tib_loaded = true;
}

// ---- The platform's records of structured exception handling, as the target's code reads them.

struct ExceptionRecord {
  uint32_t code;
  uint32_t flags;
  uint32_t nested;  // ExceptionRecord*
  uint32_t address;
  uint32_t parameter_count;
  uint32_t parameters[15];
};

struct Context {  // CONTEXT of x86
  uint32_t flags;
  uint32_t debug_registers[6];
  uint8_t float_save[112];
  uint32_t seg_gs, seg_fs, seg_es, seg_ds;
  uint32_t edi, esi, ebx, edx, ecx, eax;
  uint32_t ebp, eip, seg_cs, eflags, esp, seg_ss;
  uint8_t extended_registers[512];
};
static_assert(offsetof(Context, edi) == 0x9C && offsetof(Context, eip) == 0xB8 && offsetof(Context, esp) == 0xC4);
static_assert(sizeof(Context) == 0x2CC && sizeof(ExceptionRecord) == 0x50);

struct Registration {
  uint32_t next;     // Registration*
  uint32_t handler;  // Handler
};
using Handler = int(__attribute__((cdecl))*)(ExceptionRecord*, void* registration, Context*, void* dispatcher);

constexpr uint32_t kContextFull = 0x10007;  // CONTEXT_FULL of x86: control, integer, segments
constexpr int kContinueExecution = 0;
constexpr int kContinueSearch = 1;

uint32_t ExceptionCode(int signal, const siginfo_t* info) {
  switch (signal) {
    case SIGILL: return 0xC000001D;  // illegal instruction
    case SIGFPE: return info->si_code == FPE_INTDIV ? 0xC0000094u : 0xC0000090u;  // divide by zero, float
    default: return 0xC0000005;      // SIGSEGV, SIGBUS: access violation
  }
}

}  // namespace

GuestState ExchangeGuestState(GuestState next) {
  GuestState previous{tls_hops, tls_tib.exception_list, tls_entry};
  tls_hops = next.hops;
  tls_tib.exception_list = next.handler_chain;
  tls_entry = next.entry;
  return previous;
}

HostEntrySite EnterHost(const void* entry, const void* guest_return) {
  HostEntrySite outer = tls_entry;
  tls_entry = HostEntrySite{entry, guest_return};
  return outer;
}

void LeaveHost(const HostEntrySite& outer) { tls_entry = outer; }

const void* ApiCaller(const void* return_address) {
  const HostEntrySite& e = tls_entry;
  if (e.entry == nullptr) return return_address;
  const auto at = reinterpret_cast<uintptr_t>(return_address), begin = reinterpret_cast<uintptr_t>(e.entry);
  return at >= begin && at - begin < EntryExtent(e.entry) ? e.guest_return : return_address;
}

GuestState CurrentGuestState() { return GuestState{tls_hops, tls_tib.exception_list, tls_entry}; }

void EnterGuest(GuestHop* hop) {
  LoadTib();
  hop->outer = tls_hops;
  hop->handler_chain = tls_tib.exception_list;
  tls_hops = hop;
}

void LeaveGuest(GuestHop* hop) {
  tls_hops = hop->outer;
  tls_tib.exception_list = hop->handler_chain;
}

void HopOverGuestFrames(std::exception_ptr e) {
  GuestHop* hop = tls_hops;
  if (hop == nullptr) {
    std::fprintf(stderr, "sim: a host exception reached code of the target that the host did not call through CallGuest\n");
    std::abort();
  }
  hop->pending = std::move(e);
  tls_tib.exception_list = hop->handler_chain;  // the registrations of the frames jumped over go
  std::longjmp(hop->resume, 1);
}

bool DispatchGuestFault(int signal, void* siginfo, void* ucontext, const void* host_guard) {
  if (!tls_tib_loaded) return false;
  auto* info = static_cast<siginfo_t*>(siginfo);
  auto* uc = static_cast<ucontext_t*>(ucontext);
  greg_t* r = uc->uc_mcontext.gregs;
  ExceptionRecord record{};
  record.code = ExceptionCode(signal, info);
  record.address = static_cast<uint32_t>(r[REG_EIP]);
  if (signal == SIGSEGV || signal == SIGBUS) {
    record.parameter_count = 2;
    record.parameters[0] = (r[REG_ERR] & 2) != 0 ? 1 : 0;  // the page-fault error code's write bit
    record.parameters[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info->si_addr));
  }
  Context context{};
  context.flags = kContextFull;
  context.seg_gs = static_cast<uint32_t>(r[REG_GS]);
  context.seg_fs = static_cast<uint32_t>(r[REG_FS]);
  context.seg_es = static_cast<uint32_t>(r[REG_ES]);
  context.seg_ds = static_cast<uint32_t>(r[REG_DS]);
  context.edi = static_cast<uint32_t>(r[REG_EDI]);
  context.esi = static_cast<uint32_t>(r[REG_ESI]);
  context.ebx = static_cast<uint32_t>(r[REG_EBX]);
  context.edx = static_cast<uint32_t>(r[REG_EDX]);
  context.ecx = static_cast<uint32_t>(r[REG_ECX]);
  context.eax = static_cast<uint32_t>(r[REG_EAX]);
  context.ebp = static_cast<uint32_t>(r[REG_EBP]);
  context.eip = static_cast<uint32_t>(r[REG_EIP]);
  context.seg_cs = static_cast<uint32_t>(r[REG_CS]);
  context.eflags = static_cast<uint32_t>(r[REG_EFL]);
  context.esp = static_cast<uint32_t>(r[REG_ESP]);  // the stack pointer that the signal's return restores
  context.seg_ss = static_cast<uint32_t>(r[REG_SS]);

  // Newest first, down the stack; a registration below the machine's own innermost guard is
  // older than it, and the guard decides first.
  const auto guard = reinterpret_cast<uintptr_t>(host_guard);
  for (uint32_t at = tls_tib.exception_list; at != kChainEnd && at != 0;) {
    if (guard != 0 && at > guard) break;
    auto* reg = reinterpret_cast<Registration*>(static_cast<uintptr_t>(at));
    auto handler = reinterpret_cast<Handler>(static_cast<uintptr_t>(reg->handler));
    const int disposition = handler(&record, reg, &context, nullptr);
    if (disposition == kContinueExecution) {
      r[REG_EDI] = static_cast<greg_t>(context.edi);
      r[REG_ESI] = static_cast<greg_t>(context.esi);
      r[REG_EBX] = static_cast<greg_t>(context.ebx);
      r[REG_EDX] = static_cast<greg_t>(context.edx);
      r[REG_ECX] = static_cast<greg_t>(context.ecx);
      r[REG_EAX] = static_cast<greg_t>(context.eax);
      r[REG_EBP] = static_cast<greg_t>(context.ebp);
      r[REG_EIP] = static_cast<greg_t>(context.eip);
      r[REG_EFL] = static_cast<greg_t>(context.eflags);
      r[REG_ESP] = static_cast<greg_t>(context.esp);
      return true;
    }
    if (disposition != kContinueSearch) return false;  // nested or collided: not handled here
    at = reg->next;
  }
  return false;
}

}  // namespace sim

#endif
