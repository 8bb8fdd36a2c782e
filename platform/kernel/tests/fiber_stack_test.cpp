// Stacks of ended contexts are kept for the next ones. A context left for good inside deep frames
// (they never return) leaves their guard zones marked on its stack in the address-sanitizer
// build. Whatever of them is left when the stack is handed on would be taken for an overflow when
// code the sanitizer does not instrument (the C++ library's own frames) puts a buffer there and
// passes it to a checked function: every stack handed out must be clear from end to end.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/fiber.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define KR_TEST_ASAN 1
#endif
#endif

namespace {

struct Contexts {
  sim::Fiber host = sim::Fiber::OfHostThread();
  sim::Fiber* self = nullptr;
  int depth = 0;
};

// Small frames, each with a buffer whose guard zones the sanitizer marks; at the bottom the
// context is left for good, its frames live.
void AbandonInDeepFrames(Contexts& c, int depth) {
  char buffer[40];
  char* volatile escaped = buffer;  // a buffer whose address escapes is guarded
  std::memset(escaped, depth, sizeof buffer);
  if (depth == 0) {
    sim::Fiber::Switch(*c.self, c.host, /*last=*/true);
  } else {
    AbandonInDeepFrames(c, depth - 1);
  }
  escaped[1] = escaped[0];
}

TEST(FiberStacks, AStackLeftInDeepFramesIsClearForTheNextContext) {
#ifndef KR_TEST_ASAN
  GTEST_SKIP() << "only the address-sanitizer build marks stacks";
#else
  Contexts c;
  // Deeper each round: some 40 KB of the sanitizer's frames, then more, on a stack kept from the
  // round before.
  for (int depth : {400, 2000, 100, 6000}) {
    const void* low = nullptr;
    {
      sim::Fiber deep([](void* p) {
        auto& c = *static_cast<Contexts*>(p);
        AbandonInDeepFrames(c, c.depth);
      }, &c, "deep");
      c.self = &deep;
      c.depth = depth;
      low = deep.stack_low();
      sim::Fiber::Switch(c.host, deep);
      ASSERT_NE(__asan_region_is_poisoned(const_cast<void*>(deep.stack_low()), deep.stack_size()), nullptr)
          << "the abandoned frames left no marks: the case tests nothing";
    }
    sim::Fiber next([](void*) {}, nullptr, "next");
    ASSERT_EQ(next.stack_low(), low) << "the stack was not kept for the next context";
    const void* marked = __asan_region_is_poisoned(const_cast<void*>(next.stack_low()), next.stack_size());
    EXPECT_EQ(marked, nullptr) << "depth " << depth << ": a mark left "
                               << (static_cast<const char*>(next.stack_low()) + next.stack_size() -
                                   static_cast<const char*>(marked))
                               << " bytes below the stack's top";
  }
#endif
}

}  // namespace
