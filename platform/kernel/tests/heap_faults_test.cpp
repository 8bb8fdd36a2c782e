// Heap accounting, the leak report, and fault injection.
#include <windows.h>

#include <gtest/gtest.h>

#include "testing/harness.h"

namespace {

using sim::FaultKind;

// Not a tail call, so that the allocation's return address lies in this function.
__attribute__((noinline)) void AllocateAndForget() {
  // The volatile local must be stored to after LocalAlloc returns, which keeps the call out of
  // tail position and the unused result from being dropped.
  void* volatile p = LocalAlloc(LPTR, 24);
  (void)p;
}

TEST(Heap, ALeakIsReportedWithWhereItWasAllocated) {
  auto run = sim::testing::RunVirtual([](sim::Machine&) { AllocateAndForget(); });
  EXPECT_FALSE(sim::testing::Clean(run));
  ASSERT_EQ(run.report.leaks.size(), 1u);
  EXPECT_EQ(run.report.leaks[0].bytes, 24u);
  // The site is matched as a substring, so this holds only while AllocateAndForget keeps a frame
  // of its own, hence its noinline.
  EXPECT_NE(run.report.leaks[0].site.find("AllocateAndForget"), std::string::npos) << run.report.leaks[0].site;
}

TEST(Heap, BlocksAreZeroedSizedAndFreedOnce) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    // 38 is no multiple of 4 or 8, so the LocalSize check below would notice a size rounded up to
    // an alignment.
    auto* p = static_cast<unsigned char*>(LocalAlloc(LPTR, 38));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 38; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_EQ(LocalSize(p), 38u);
    EXPECT_EQ(m.heap().live_count(), 1u);
    // LocalFree returns null on success and hands the pointer back on failure, so the second call
    // must return p.
    EXPECT_EQ(LocalFree(p), nullptr);
    EXPECT_EQ(LocalFree(p), p);  // not a live block any more
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, 8), nullptr);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

__attribute__((noinline)) void* AllocateHere() {
  void* volatile p = LocalAlloc(LMEM_FIXED, 8);
  return p;
}

TEST(Faults, EachKindReachesTheCallerAsNullWithThePlatformsError) {
  struct Case {
    const char* name;
    FaultKind kind;
    std::function<bool()> attempt;  // true when the call succeeded (and cleaned up)
  };
  std::vector<Case> cases = {
      {"allocation", FaultKind::kAllocation,
       [] {
         // True only if both steps worked: null from LocalFree means that the block was freed.
         void* p = LocalAlloc(LPTR, 4);
         return p != nullptr && LocalFree(p) == nullptr;
       }},
      {"event", FaultKind::kEventCreation,
       [] {
         HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
         return e != nullptr && CloseHandle(e);
       }},
      {"thread", FaultKind::kThreadCreation,
       [] {
         HANDLE t = CreateThread(nullptr, 0, [](LPVOID) WINAPI -> DWORD { return 0; }, nullptr, 0, nullptr);
         if (t == nullptr) return false;
         WaitForSingleObject(t, INFINITE);
         return CloseHandle(t) != FALSE;
       }},
      {"library load", FaultKind::kLibraryLoad,
       [] {
         HMODULE m = LoadLibraryW(u"TESTMOD.DLL");
         return m != nullptr && FreeLibrary(m);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
      EXPECT_TRUE(c.attempt());
      // The count starts when the rule is set: the attempt above is not included, the next one is
      // call 1 and succeeds, the one after is call 2 and fails, and call 3 succeeds again.
      m.faults().FailNth(c.kind, 2);
      EXPECT_TRUE(c.attempt());  // the first call after the rule still succeeds
      // Cleared so that the error checked below can only come from the failed attempt.
      SetLastError(0);
      EXPECT_FALSE(c.attempt());
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
      EXPECT_TRUE(c.attempt());
      EXPECT_EQ(m.faults().injected(c.kind), 1u);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

TEST(Faults, EveryAllocationFromOneCallSite) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    // This rule goes by call site, not by count: both calls through AllocateHere fail, while the
    // allocation made directly in this lambda succeeds.
    m.faults().FailFrom(FaultKind::kAllocation, "AllocateHere");
    EXPECT_EQ(AllocateHere(), nullptr);
    EXPECT_EQ(AllocateHere(), nullptr);
    void* other = LocalAlloc(LPTR, 8);
    EXPECT_NE(other, nullptr);
    LocalFree(other);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
