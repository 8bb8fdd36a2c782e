// Guarded access: faults become failures, and the process lives on.
#include <windows.h>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/guarded.h"
#include "testing/harness.h"

namespace {

// An address that is certainly not mapped: a page reserved without access.
void* UnmappedPage() {
  void* p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

__attribute__((no_sanitize("undefined"), noinline)) void DereferenceNull(void*) {
  volatile int* volatile p = nullptr;  // opaque to the optimiser: the store really happens
  *p = 1;
}

TEST(Guarded, CopiesFromAndToUnmappedMemoryFailCleanly) {
  for (sim::ClockMode clock : {sim::ClockMode::kVirtual, sim::ClockMode::kReal}) {
    sim::MachineOptions o;
    o.clock = clock;
    auto run = sim::testing::RunOnMachine(o, [](sim::Machine&) {
      void* bad = UnmappedPage();
      ASSERT_NE(bad, nullptr);
      char good[8] = "abcdefg";
      char out[8] = {};
      EXPECT_FALSE(CeSafeCopyMemory(out, bad, 8));
      EXPECT_FALSE(CeSafeCopyMemory(bad, good, 8));
      EXPECT_TRUE(CeSafeCopyMemory(out, good, 8));
      EXPECT_STREQ(out, "abcdefg");
      munmap(bad, 4096);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// The probes try a byte per page: a range fails at its first page that is missing or, for a
// write, read-only, however far away, and a write probe leaves the bytes as they were.
TEST(Guarded, RangeProbesFindTheFirstHoleOrReadOnlyPage) {
  auto run = sim::testing::RunVirtual([](sim::Machine&) {
    // Writable, read-only, missing.
    char* p = static_cast<char*>(mmap(nullptr, 3 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(p, MAP_FAILED);
    std::memset(p, 'w', 2 * 4096);
    ASSERT_EQ(mprotect(p + 4096, 4096, PROT_READ), 0);
    ASSERT_EQ(munmap(p + 2 * 4096, 4096), 0);
    EXPECT_TRUE(sim::CallerReadable(p, 2 * 4096));
    EXPECT_TRUE(sim::CallerWritable(p + 7, 4096 - 7));
    EXPECT_FALSE(sim::CallerWritable(p + 7, 4096 - 6));   // one byte into the read-only page
    EXPECT_FALSE(sim::CallerReadable(p + 4095, 4097 + 1));  // one byte into the hole
    EXPECT_FALSE(sim::CallerReadable(p, 0xFFFFFFF0));
    EXPECT_FALSE(sim::CallerWritable(p, 0xFFFFFFF0));
    EXPECT_FALSE(sim::CallerReadable(p + 2 * 4096, 1));
    EXPECT_TRUE(sim::CallerReadable(p + 2 * 4096, 0));  // nothing to read
    EXPECT_FALSE(sim::CallerReadable(p, SIZE_MAX));       // past the end of the address space
    EXPECT_FALSE(sim::CallerReadable(nullptr, 1));
    for (int i = 0; i < 2 * 4096; ++i) ASSERT_EQ(p[i], 'w') << i;
    munmap(p, 2 * 4096);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// A caller's string: read to its terminator and no further, in memory the machine knows (its
// heap: a block exactly as long as the string) and in memory it does not (host pages, read a page
// at a time), up to the limit of characters and up to a hole in the address space.
TEST(Guarded, CallerStringsEndAtTheirTerminatorTheLimitOrAHole) {
  auto run = sim::testing::RunVirtual([](sim::Machine&) {
    // Two host pages, then a hole.
    char* p = static_cast<char*>(mmap(nullptr, 3 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(p, MAP_FAILED);
    ASSERT_EQ(munmap(p + 2 * 4096, 4096), 0);
    char* const hole = p + 2 * 4096;
    struct Case {
      const char* what;
      ptrdiff_t at;  // from p, or (negative) back from the hole
      size_t chars;  // 'x' characters written there
      bool terminated;
      size_t max_chars;
      bool read;
    };
    const Case cases[] = {
        {"short", 0, 5, true, 10, true},
        {"exactly the limit", 0, 10, true, 10, true},
        {"one past the limit", 0, 11, true, 10, false},
        {"across two pages", 4096 - 200, 300, true, 1000, true},
        {"terminator in the page's last two bytes", -2 * 301, 300, true, 1000, true},
        {"runs into the hole", -2 * 300, 300, false, 1000, false},
        {"misaligned, its terminator across two pages", 4096 - 1 - 2 * 7, 7, true, 100, true},
        {"misaligned, its last character across the hole", -1 - 2 * 8, 8, false, 100, false},
    };
    for (const Case& c : cases) {
      std::memset(p, 0x55, 2 * 4096);
      char* at = c.at >= 0 ? p + c.at : hole + c.at;
      for (size_t i = 0; i < c.chars; ++i) std::memcpy(at + 2 * i, u"x", 2);
      if (c.terminated) std::memset(at + 2 * c.chars, 0, 2);
      std::u16string out;
      EXPECT_EQ(sim::CopyStringFromCaller(out, reinterpret_cast<const char16_t*>(at), c.max_chars), c.read) << c.what;
      if (c.read) {
        EXPECT_EQ(out, std::u16string(c.chars, u'x')) << c.what;
      }
    }
    munmap(p, 2 * 4096);
    // A block of the machine's heap holds the string and its terminator and nothing more: the
    // address sanitizer's build reports any read past it.
    auto* block = static_cast<char16_t*>(LocalAlloc(LMEM_FIXED, 4 * sizeof(char16_t)));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, u"abc", 4 * sizeof(char16_t));
    std::u16string out;
    EXPECT_TRUE(sim::CopyStringFromCaller(out, block, 100));
    EXPECT_EQ(out, u"abc");
    LocalFree(block);
    EXPECT_FALSE(sim::CopyStringFromCaller(out, nullptr, 100));
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Guarded, ACallThatDereferencesNullReturnsFailure) {
  for (sim::ClockMode clock : {sim::ClockMode::kVirtual, sim::ClockMode::kReal}) {
    sim::MachineOptions o;
    o.clock = clock;
    auto run = sim::testing::RunOnMachine(o, [](sim::Machine&) {
      EXPECT_FALSE(sim::GuardedCall(DereferenceNull, nullptr));
      int calls = 0;
      EXPECT_TRUE(sim::Guarded([&] { ++calls; }));
      EXPECT_EQ(calls, 1);
      // Nested guards: the inner fault is caught by the inner guard only.
      bool inner = true;
      EXPECT_TRUE(sim::Guarded([&] { inner = sim::GuardedCall(DereferenceNull, nullptr); }));
      EXPECT_FALSE(inner);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

}  // namespace

DWORD WINAPI FaultsUnguarded(LPVOID) {
  DereferenceNull(nullptr);
  return 0;
}

// In virtual time every simulated thread runs on one host thread: a fault that no guard catches
// still says which simulated thread it was, before the process ends as it would anyway.
TEST(GuardedDeathTest, AnUnguardedFaultNamesItsSimulatedThreadAndStartRoutine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(sim::testing::RunVirtual([](sim::Machine&) {
                 HANDLE t = CreateThread(nullptr, 0, FaultsUnguarded, nullptr, 0, nullptr);
                 WaitForSingleObject(t, INFINITE);
               }),
               "Segmentation fault in simulated thread 'thread 2' \\(id 2, .*FaultsUnguarded");
}
