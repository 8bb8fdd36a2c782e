// Events and waits: the semantics as one table, run in both clock modes.
#include <windows.h>

#include <gtest/gtest.h>

#include "testing/harness.h"

namespace {

using sim::testing::Clean;

// One row of the table. The bodies capture nothing, so what a body shares with its threads goes
// through the thread parameter or a function-local static. Such statics outlive a run, and the
// bodies that use them set them again at the start.
struct WaitCase {
  const char* name;
  std::function<void()> body;  // runs on the machine; asserts inside
};

DWORD WaitOne(HANDLE h, DWORD ms) { return WaitForSingleObject(h, ms); }

std::vector<WaitCase> Cases() {
  return {
      {"auto-reset event releases one wait and resets",
       [] {
         HANDLE e = CreateEventW(nullptr, FALSE, TRUE, nullptr);
         EXPECT_EQ(WaitOne(e, 0), WAIT_OBJECT_0);
         // The first wait used up the signal, so a zero timeout now reports a timeout at once
         // instead of blocking.
         EXPECT_EQ(WaitOne(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
         CloseHandle(e);
       }},
      {"manual-reset event stays signalled until reset",
       [] {
         HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
         EXPECT_EQ(WaitOne(e, 0), WAIT_OBJECT_0);
         EXPECT_EQ(WaitOne(e, 0), WAIT_OBJECT_0);
         ResetEvent(e);
         EXPECT_EQ(WaitOne(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
         CloseHandle(e);
       }},
      {"wait-any: the lowest signalled index wins",
       [] {
         // Only events 1 and 2 start signalled, so the first wait returns index 1. They are
         // manual-reset and stay signalled, so once event 0 is set all three are ready and the
         // second wait must pick 0.
         HANDLE h[3] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, TRUE, nullptr),
                        CreateEventW(nullptr, TRUE, TRUE, nullptr)};
         EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 1);
         SetEvent(h[0]);
         EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, INFINITE), WAIT_OBJECT_0);
         for (HANDLE x : h) CloseHandle(x);
       }},
      {"finite timeout expires after its time",
       [] {
         HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
         DWORD start = GetTickCount();
         EXPECT_EQ(WaitOne(e, 50), static_cast<DWORD>(WAIT_TIMEOUT));
         // Only a lower bound, because in real time the thread may wake later than asked. The
         // unsigned difference holds even if the tick count wraps between the two readings.
         EXPECT_GE(GetTickCount() - start, 50u);
         CloseHandle(e);
       }},
      {"a closed or bogus handle fails with error 6",
       [] {
         HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
         CloseHandle(e);
         // INFINITE shows that a bad handle fails at once: nothing in this case could end a real
         // wait.
         EXPECT_EQ(WaitOne(e, INFINITE), WAIT_FAILED);
         EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
         // Cleared so that the next check can't pass on the error left by the wait above.
         SetLastError(0);
         EXPECT_EQ(WaitOne(reinterpret_cast<HANDLE>(0x7777), 0), WAIT_FAILED);
         EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
         EXPECT_FALSE(CloseHandle(e));
       }},
      {"SetEvent from another thread ends an INFINITE wait; thread handles signal at exit",
       [] {
         HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
         HANDLE t = CreateThread(
             nullptr, 0,
             [](LPVOID p) WINAPI -> DWORD {
               // Gives the creating thread time to block first, so that SetEvent ends a wait in
               // progress rather than signalling ahead of it.
               Sleep(20);
               SetEvent(static_cast<HANDLE>(p));
               return 42;
             },
             e, 0, nullptr);
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(WaitOne(e, INFINITE), WAIT_OBJECT_0);
         // The exit code is final only once the thread has ended, so this wait has to come before
         // GetExitCodeThread.
         EXPECT_EQ(WaitOne(t, INFINITE), WAIT_OBJECT_0);
         DWORD code = 0;
         EXPECT_TRUE(GetExitCodeThread(t, &code));
         EXPECT_EQ(code, 42u);
         EXPECT_EQ(WaitOne(t, 0), WAIT_OBJECT_0);  // stays signalled
         CloseHandle(t);
         CloseHandle(e);
       }},
      {"a handle closed during a wait: the wait goes on with the object and ends by another",
       [] {
         // Static because a lambda passed as a thread function can't capture; the waiter reads
         // both handles from here.
         static HANDLE pair[2];
         pair[0] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
         pair[1] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
         HANDLE waiter = CreateThread(
             nullptr, 0, [](LPVOID) WINAPI -> DWORD { return WaitForMultipleObjects(2, pair, FALSE, INFINITE); },
             nullptr, 0, nullptr);
         HANDLE lone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
         HANDLE timer = CreateThread(
             nullptr, 0, [](LPVOID p) WINAPI -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), 40); },
             lone, 0, nullptr);
         // Lets both threads enter their waits while the handles are still valid; a wait begun
         // after the close would fail instead. It must also stay well below the timer thread's 40
         // ms, so that the close falls inside that wait.
         Sleep(10);
         EXPECT_TRUE(CloseHandle(pair[0]));
         EXPECT_TRUE(CloseHandle(lone));  // its only waiter times out on the object it kept
         SetEvent(pair[1]);
         // 99 is neither expected result, so a GetExitCodeThread that stores nothing shows up in
         // the comparison.
         DWORD code = 99;
         EXPECT_EQ(WaitOne(waiter, INFINITE), WAIT_OBJECT_0);
         GetExitCodeThread(waiter, &code);
         // The waiter's exit code is its wait result. Index 1 shows that closing the first handle
         // neither ended the wait nor shifted the second one's position.
         EXPECT_EQ(code, WAIT_OBJECT_0 + 1);
         EXPECT_EQ(WaitOne(timer, INFINITE), WAIT_OBJECT_0);
         GetExitCodeThread(timer, &code);
         EXPECT_EQ(code, static_cast<DWORD>(WAIT_TIMEOUT));
         // The object served the wait to its end, but the handle value itself was already dead.
         EXPECT_EQ(WaitOne(pair[0], 0), WAIT_FAILED);
         CloseHandle(waiter);
         CloseHandle(timer);
         CloseHandle(pair[1]);
       }},
      {"PulseEvent releases a waiter and leaves the event reset",
       [] {
         HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
         HANDLE t = CreateThread(
             nullptr, 0, [](LPVOID p) WINAPI -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), 1000); }, e, 0,
             nullptr);
         // A pulse releases only threads already waiting. Sent too early it would be lost, and the
         // thread would return a timeout after its 1000 ms.
         Sleep(10);
         PulseEvent(e);
         WaitOne(t, INFINITE);
         DWORD code = 99;
         GetExitCodeThread(t, &code);
         EXPECT_EQ(code, WAIT_OBJECT_0);
         EXPECT_EQ(WaitOne(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
         CloseHandle(t);
         CloseHandle(e);
       }},
      {"ExitThread ends the thread with its code; a suspended thread runs after ResumeThread",
       [] {
         HANDLE t = CreateThread(
             nullptr, 0,
             [](LPVOID) WINAPI -> DWORD {
               ExitThread(7);
               return 0;
             },
             nullptr, CREATE_SUSPENDED, nullptr);
         // A running thread would exit almost at once, so the timeout shows that it is held. The
         // 30 ms must be finite, as nobody resumes it during this wait.
         EXPECT_EQ(WaitOne(t, 30), static_cast<DWORD>(WAIT_TIMEOUT));
         // The result is the suspend count before the call: 1 falls to 0 and the thread may run.
         EXPECT_EQ(ResumeThread(t), 1u);
         EXPECT_EQ(WaitOne(t, INFINITE), WAIT_OBJECT_0);
         DWORD code = 0;
         GetExitCodeThread(t, &code);
         EXPECT_EQ(code, 7u);
         CloseHandle(t);
       }},
      // Taken twice by one thread, which the lock analysis (that knows no recursive locks) refuses.
      {"critical sections are recursive and exclude other threads",
       []() KR_NO_THREAD_SAFETY_ANALYSIS {
         static CRITICAL_SECTION cs;
         static int shared;
         shared = 0;
         InitializeCriticalSection(&cs);
         EnterCriticalSection(&cs);
         EnterCriticalSection(&cs);
         HANDLE t = CreateThread(
             nullptr, 0,
             [](LPVOID) WINAPI -> DWORD {
               EnterCriticalSection(&cs);
               shared = 2;
               LeaveCriticalSection(&cs);
               return 0;
             },
             nullptr, 0, nullptr);
         // Time for the other thread to reach its EnterCriticalSection and block there, since this
         // one holds the section twice.
         Sleep(10);
         shared = 1;
         // The hold count goes from 2 to 1. If one leave freed the section, the other thread could
         // get in and write 2 before the check below.
         LeaveCriticalSection(&cs);
         EXPECT_EQ(shared, 1);  // still held once
         LeaveCriticalSection(&cs);
         WaitOne(t, INFINITE);
         EXPECT_EQ(shared, 2);
         CloseHandle(t);
         DeleteCriticalSection(&cs);
       }},
      {"thread priorities are CE's eight levels",
       [] {
         EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
         EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
         // The levels run from 0 to 7, so 8 is the first value out of range.
         EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 8));
         EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
       }},
  };
}

// The parameter is the clock mode, so the whole table runs once for each clock.
class WaitSemantics : public ::testing::TestWithParam<sim::ClockMode> {};

TEST_P(WaitSemantics, Table) {
  for (const WaitCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Each case gets a machine of its own, and its outcome is checked before the next case starts,
    // so a failure is reported under the name of the case that caused it.
    sim::MachineOptions o;
    o.clock = GetParam();
    auto run = sim::testing::RunOnMachine(o, [&](sim::Machine&) { c.body(); });
    EXPECT_TRUE(Clean(run));
  }
}

// The lambda supplies the last part of the test name, as in
// BothClocks/WaitSemantics.Table/Virtual.
INSTANTIATE_TEST_SUITE_P(BothClocks, WaitSemantics, ::testing::Values(sim::ClockMode::kVirtual, sim::ClockMode::kReal),
                         [](const auto& param_info) { return param_info.param == sim::ClockMode::kVirtual ? "Virtual" : "Real"; });

// Virtual time only: equality would be too strict for a real clock, for which the table above asks
// just a minimum.
TEST(Waits, TimeoutsInVirtualTimeAreExact) {
  auto run = sim::testing::RunVirtual([](sim::Machine&) {
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(e, 1), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(GetTickCount() - start, 1u);
    EXPECT_EQ(WaitForSingleObject(e, 250), static_cast<DWORD>(WAIT_TIMEOUT));
    // Still measured from the first start: 1 + 250 = 251, so a stray tick in either wait or
    // between them would show.
    EXPECT_EQ(GetTickCount() - start, 251u);
    CloseHandle(e);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
