#include "fiber.h"

#include "locks.h"
#include "race_annotations.h"
#include "sanitizers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#if defined(KR_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define KR_FIBER_ASAN 1
#endif
#if defined(KR_TSAN)
#include <sanitizer/tsan_interface.h>
#define KR_FIBER_TSAN 1
#endif

namespace sim {
namespace {

namespace ctx = boost::context::detail;

#if defined(KR_FIBER_ASAN) || defined(KR_FIBER_TSAN)
constexpr size_t kStackBytes = 4 << 20;  // the sanitizers' frames are larger
#else
constexpr size_t kStackBytes = 1 << 20;
#endif

size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// Stacks of ended threads, kept for the next ones: a storm of plugs creates and ends threads by
// the thousand, and a fresh mapping costs three system calls.
class StackPool {
 public:
  void* Take() {
    {
      MutexLock lk(mu_);
      if (!free_.empty()) {
        void* m = free_.back();
        free_.pop_back();
        return m;
      }
    }
    void* m = mmap(nullptr, MappingBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                   -1, 0);
    if (m == MAP_FAILED) {
      std::perror("sim: a simulated thread's stack cannot be mapped");
      std::abort();
    }
    mprotect(m, PageSize(), PROT_NONE);  // the guard page: an overflow faults instead of overwriting
    return m;
  }
  // `deepest` is the lowest stack pointer the stack's context was left at.
  void Give(void* mapping, const void* deepest) {
#ifdef KR_FIBER_TSAN
    // ThreadSanitizer forgets what a mapping held only when it is unmapped: a stack kept for
    // another thread would carry the ended thread's accesses.
    (void)deepest;
    munmap(mapping, MappingBytes());
    return;
#endif
#ifdef KR_FIBER_ASAN
    // Frames that never returned (a thread ended inside them, or was dropped while switched out)
    // leave their poisoning behind. They lie above the lowest point the context was left at:
    // a frame below it returned, and an instrumented return clears its frame (a throw or a
    // longjmp out of one clears everything below the thrower too). The margin covers what a
    // switch itself leaves below the saved stack pointer. Clearing only that much, rather than
    // all of a 4 MB stack, is what makes a kept stack cheap.
    char* const low = static_cast<char*>(mapping) + PageSize();
    char* const top = low + kStackBytes;
    char* from = low;
    if (deepest != nullptr) {
      const auto at = reinterpret_cast<uintptr_t>(deepest) & ~(PageSize() - 1);
      const uintptr_t margin = kUnpoisonMarginPages * PageSize();
      if (at >= reinterpret_cast<uintptr_t>(low) + margin && at < reinterpret_cast<uintptr_t>(top)) {
        from = reinterpret_cast<char*>(at - margin);
      }
    }
    __asan_unpoison_memory_region(from, static_cast<size_t>(top - from));
#else
    (void)deepest;
#endif
    MutexLock lk(mu_);
    if (free_.size() < kKept) {
      free_.push_back(mapping);
      return;
    }
    munmap(mapping, MappingBytes());
  }
  static size_t MappingBytes() { return kStackBytes + PageSize(); }

 private:
  static constexpr size_t kKept = 64;
  static constexpr size_t kUnpoisonMarginPages = 4;
  Mutex mu_;
  std::vector<void*> free_ KR_GUARDED_BY(mu_);
};

StackPool& Pool() {
  static StackPool* pool = new StackPool;  // outlives every machine
  return *pool;
}

// What a switch hands to the context it resumes: who left, and (for a first start) who starts.
struct SwitchRecord {
  Fiber* from;
  Fiber* to;
};

}  // namespace

Fiber::Fiber(Entry entry, void* arg, const std::string& name) : entry_(entry), arg_(arg) {
  mapping_ = Pool().Take();
  mapping_size_ = StackPool::MappingBytes();
  stack_low_ = static_cast<char*>(mapping_) + PageSize();
  stack_size_ = kStackBytes;
  context_ = ctx::make_fcontext(static_cast<char*>(stack_low_) + stack_size_, stack_size_,
                                [](ctx::transfer_t t) { Trampoline(&t); });
  deepest_context_ = context_;
#ifdef KR_FIBER_TSAN
  tsan_fiber_ = __tsan_create_fiber(0);
  __tsan_set_fiber_name(tsan_fiber_, name.c_str());
#else
  (void)name;
#endif
}

Fiber Fiber::OfHostThread() {
#ifdef KR_FIBER_TSAN
  // A process that has only ever had one host thread lets the C++ library count references
  // without atomic instructions, which is right for contexts that share one host thread but
  // which ThreadSanitizer, seeing each context as a thread, takes for races. One short-lived
  // host thread ends that for the rest of the process.
  static const bool threaded = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)threaded;
#endif
  Fiber f;
  f.host_ = true;
  f.started_ = true;
#ifdef KR_FIBER_TSAN
  f.tsan_fiber_ = __tsan_get_current_fiber();
#endif
  return f;
}

Fiber::Fiber(Fiber&& other) noexcept
    : context_(other.context_),
      deepest_context_(other.deepest_context_),
      mapping_(other.mapping_),
      mapping_size_(other.mapping_size_),
      stack_low_(other.stack_low_),
      stack_size_(other.stack_size_),
      entry_(other.entry_),
      arg_(other.arg_),
      started_(other.started_),
      host_(other.host_),
      asan_fake_stack_(other.asan_fake_stack_),
      tsan_fiber_(other.tsan_fiber_) {
  other.mapping_ = nullptr;
  other.tsan_fiber_ = nullptr;
}

Fiber::~Fiber() {
#ifdef KR_FIBER_TSAN
  if (tsan_fiber_ != nullptr && !host_) __tsan_destroy_fiber(tsan_fiber_);
#endif
  if (mapping_ != nullptr) Pool().Give(mapping_, deepest_context_);
}

void Fiber::Leave(void* context) {
  context_ = context;
  if (deepest_context_ == nullptr || context < deepest_context_) deepest_context_ = context;
}

void Fiber::Trampoline(void* transfer) {
  race::IgnoreAccessesBegin();  // the switch's own records are nobody's simulated accesses
  auto* t = static_cast<ctx::transfer_t*>(transfer);
  auto* record = static_cast<SwitchRecord*>(t->data);
  record->from->Leave(t->fctx);
  Fiber* self = record->to;
#ifdef KR_FIBER_ASAN
  const void* from_low = nullptr;
  size_t from_size = 0;
  __sanitizer_finish_switch_fiber(nullptr, &from_low, &from_size);
  if (record->from->host_) record->from->stack_low_ = const_cast<void*>(from_low), record->from->stack_size_ = from_size;
#endif
  race::IgnoreAccessesEnd();
  self->entry_(self->arg_);
  std::fprintf(stderr, "sim: a simulated thread's context returned instead of switching away\n");
  std::abort();
}

void Fiber::Switch(Fiber& from, Fiber& to, bool last) {
  // The switch's own records are nobody's simulated accesses. A context that will be switched
  // back to ends the ignoring once it is; an ended one ends it before it leaves for good.
  race::IgnoreAccessesBegin();
  (void)last;
  SwitchRecord record{&from, &to};
  void* const target = to.context_;
  to.started_ = true;
#ifdef KR_FIBER_ASAN
  __sanitizer_start_switch_fiber(last ? nullptr : &from.asan_fake_stack_, to.stack_low_, to.stack_size_);
#endif
#ifdef KR_FIBER_TSAN
  void* const tsan_target = to.tsan_fiber_;
  const int tsan_flags = from.host_ || to.host_ ? 0 : __tsan_switch_to_fiber_no_sync;
  if (last) race::IgnoreAccessesEnd();
  __tsan_switch_to_fiber(tsan_target, tsan_flags);
#endif
  ctx::transfer_t t = ctx::jump_fcontext(target, &record);
  // Resumed: whoever switched here left its own context behind in the record it handed over.
  auto* back = static_cast<SwitchRecord*>(t.data);
  back->from->Leave(t.fctx);
#ifdef KR_FIBER_ASAN
  const void* from_low = nullptr;
  size_t from_size = 0;
  __sanitizer_finish_switch_fiber(from.asan_fake_stack_, &from_low, &from_size);
  if (back->from->host_) back->from->stack_low_ = const_cast<void*>(from_low), back->from->stack_size_ = from_size;
#endif
  race::IgnoreAccessesEnd();
}

}  // namespace sim
