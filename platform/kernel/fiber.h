// User-space execution contexts: the simulated threads of virtual time.
//
// In virtual time only one simulated thread runs at a time, so every simulated thread is a
// context of its own (a stack with a guard page below it) on the one host thread that runs the
// machine, and the scheduler switches from one to the next directly. The host thread's own stack
// is a context too (a Fiber made with Fiber::OfHostThread), where the machine's run starts and
// ends.
//
// The sanitizers are told about every switch: AddressSanitizer through its fiber interface, so
// that it knows which stack is in use; ThreadSanitizer through its fibers, one per context, so
// that each simulated thread is a thread of its own to it. A switch between two simulated
// threads carries no synchronisation for ThreadSanitizer (the machine's own objects say what
// synchronises them); a switch to or from the host thread does.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

class Fiber {
 public:
  using Entry = void (*)(void* arg);

  // A context that will run entry(arg) when first switched to. entry must never return: it ends
  // by switching away for good.
  Fiber(Entry entry, void* arg, const std::string& name);
  static Fiber OfHostThread();
  ~Fiber();
  Fiber(Fiber&& other) noexcept;
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;
  Fiber& operator=(Fiber&&) = delete;

  // Leaves `from` (the context that runs now) for `to`; returns when something switches back to
  // `from`. With `last`, `from` is never switched back to (its thread has ended).
  static void Switch(Fiber& from, Fiber& to, bool last = false);

  bool started() const { return started_; }
  // The stack's usable range, for reports.
  const void* stack_low() const { return stack_low_; }
  size_t stack_size() const { return stack_size_; }

 private:
  Fiber() = default;
  static void Trampoline(void* transfer);
  void Leave(void* context);  // `context` is where this context was left

  void* context_ = nullptr;     // where to jump to resume it
  // The lowest stack pointer this context was ever left at: frames still live when its thread
  // ended lie above it, and frames below it have returned, which cleared their poisoning.
  void* deepest_context_ = nullptr;
  void* mapping_ = nullptr;     // the stack with its guard page; null for the host thread's
  size_t mapping_size_ = 0;
  void* stack_low_ = nullptr;   // usable stack, above the guard page
  size_t stack_size_ = 0;
  Entry entry_ = nullptr;
  void* arg_ = nullptr;
  bool started_ = false;
  bool host_ = false;
  void* asan_fake_stack_ = nullptr;  // AddressSanitizer's state while switched out
  void* tsan_fiber_ = nullptr;       // ThreadSanitizer's fiber
};

}  // namespace sim
