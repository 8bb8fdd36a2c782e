// Message queues: ordering across threads, posted and sent messages, quit, and timers.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gwes/input_log.h"
#include "testing/harness.h"

namespace {

using sim::testing::Clean;

// Points at the running test's own vector. It must be set before MakeWindow, because WM_CREATE is
// already logged through it, and the vector must outlive the window.
std::vector<std::string>* g_log;

// Each logged line is "tick message wParam" in decimal, so WM_USER + 1 with wParam 4 at tick 0
// reads "0 1025 4". The tests search for these fields by their surrounding spaces.
LRESULT CALLBACK LoggingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= WM_USER || msg == WM_CREATE || msg == WM_DESTROY || msg == WM_TIMER) {
    g_log->push_back(std::to_string(GetTickCount()) + " " + std::to_string(msg) + " " + std::to_string(wp));
  }
  if (msg == WM_USER + 9) return static_cast<LRESULT>(wp * 2);  // answers sent messages
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND MakeWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = LoggingProc;
  wc.lpszClassName = u"TestWindow";
  RegisterClassW(&wc);  // once per machine; later calls fail harmlessly
  // Class names compare without regard to case, so the lower-case name finds the class registered
  // above.
  return CreateWindowExW(0, u"testwindow", u"t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

struct Target {
  HWND hwnd;
  HANDLE ready;
};

// The Target lives on the test body's stack, so the body has to wait for this thread before it
// returns.
DWORD WINAPI PosterThread(LPVOID p) {
  auto* t = static_cast<Target*>(p);
  for (WPARAM i = 0; i < 5; ++i) PostMessageW(t->hwnd, WM_USER + 1, i, 0);
  EXPECT_EQ(SendMessageW(t->hwnd, WM_USER + 9, 21, 0), 42);  // waits for the window's thread
  PostMessageW(t->hwnd, WM_USER + 2, 99, 0);
  return 0;
}

TEST(Messages, PostedInOrderSentAnsweredQuitLast) {
  std::vector<std::string> log;
  g_log = &log;
  auto run = sim::testing::RunVirtual([](sim::Machine&) {
    Target t{MakeWindow(), nullptr};
    ASSERT_NE(t.hwnd, nullptr);
    HANDLE th = CreateThread(nullptr, 0, PosterThread, &t, 0, nullptr);
    MSG m;
    int got = 0;
    // Six are the five WM_USER + 1 and the final WM_USER + 2. The sent WM_USER + 9 runs inside
    // GetMessageW and is not returned by it, so it does not count; without this loop the sender
    // would stay blocked.
    while (got < 6 && GetMessageW(&m, nullptr, 0, 0) > 0) {
      DispatchMessageW(&m);
      ++got;
    }
    WaitForSingleObject(th, INFINITE);
    CloseHandle(th);
    PostQuitMessage(3);
    PostMessageW(t.hwnd, WM_USER + 3, 0, 0);  // posted after the quit, still delivered before it
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 3));
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 3u);
    DestroyWindow(t.hwnd);
    EXPECT_FALSE(IsWindow(t.hwnd));
    EXPECT_FALSE(PostMessageW(t.hwnd, WM_USER, 0, 0));  // a destroyed window: harmless failure
  });
  EXPECT_TRUE(Clean(run));
  std::vector<std::string> posted;
  for (auto& l : log) {
    // The tick has no space before it and wParam none after it, so " 1025 " can match only the
    // message field. What follows the last space is wParam.
    if (l.find(" 1025 ") != std::string::npos) posted.push_back(l.substr(l.rfind(' ') + 1));
  }
  EXPECT_EQ(posted, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  ASSERT_GE(log.size(), 3u);
  EXPECT_NE(log.back().find(" 2 "), std::string::npos);  // WM_DESTROY
}

TEST(Messages, PeekFiltersByWindowAndCanLeaveTheMessage) {
  auto run = sim::testing::RunVirtual([](sim::Machine&) {
    std::vector<std::string> log;
    g_log = &log;
    HWND a = MakeWindow(), b = MakeWindow();
    PostMessageW(a, WM_USER + 1, 1, 0);
    PostMessageW(b, WM_USER + 1, 2, 0);
    MSG m;
    // The filter passes over a's message, which was posted first, and PM_NOREMOVE leaves b's in
    // the queue for the next call to take.
    EXPECT_TRUE(PeekMessageW(&m, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
    // A null window accepts messages for any window of this thread; only a's is left.
    EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE));
    EXPECT_EQ(m.hwnd, a);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(a);
    DestroyWindow(b);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Timers, ThreadAndWindowTimersTickOnTheMachineClock) {
  std::vector<std::string> log;
  g_log = &log;
  // Static because the timer callback must convert to a plain function pointer and so cannot
  // capture. It is cleared in case the test is repeated in one process.
  static std::vector<DWORD> ticks;
  ticks.clear();
  auto run = sim::testing::RunVirtual([](sim::Machine&) {
    HWND w = MakeWindow();
    DWORD start = GetTickCount();
    // Without a window the id passed in is ignored, and the returned one is needed to kill the
    // timer. The callback runs from DispatchMessageW.
    UINT_PTR thread_timer = SetTimer(nullptr, 0, 1000, [](HWND, UINT, UINT_PTR, DWORD now) CALLBACK { ticks.push_back(now); });
    ASSERT_NE(thread_timer, 0u);
    SetTimer(w, 7, 250, nullptr);
    MSG m;
    while (ticks.size() < 3 && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    EXPECT_EQ(GetTickCount() - start, 3000u);
    EXPECT_TRUE(KillTimer(nullptr, thread_timer));
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_FALSE(KillTimer(w, 7));
    DestroyWindow(w);
  });
  EXPECT_TRUE(Clean(run));
  EXPECT_EQ(ticks, (std::vector<DWORD>{1000, 2000, 3000}));
  int window_ticks = 0;
  // 275 is WM_TIMER and 7 the window timer's id; each comparison adds 0 or 1.
  for (auto& l : log) window_ticks += l.find(" 275 7") != std::string::npos;
  // Every 250 ms before 3000 ms; at 3000 ms the older thread timer comes first and ends the loop.
  EXPECT_EQ(window_ticks, 11);
}

// A killed timer leaves no deadline behind: its thread, waiting for messages, stops waiting for it.
TEST(Timers, AKilledTimerLeavesNoDeadlineBehind) {
  static HWND window;
  std::vector<std::string> log;
  g_log = &log;
  auto run = sim::testing::RunVirtual([](sim::Machine&) {
    window = MakeWindow();
    SetTimer(window, 1, 5000, nullptr);
    // Closing the handle does not end the thread, which runs on and kills the timer at 10 ms, long
    // before its 5000 ms are up.
    CloseHandle(CreateThread(
        nullptr, 0,
        [](LPVOID) WINAPI -> DWORD {
          Sleep(10);
          KillTimer(window, 1);
          return 0;
        },
        nullptr, 0, nullptr));
    MSG m;
    GetMessageW(&m, nullptr, 0, 0);  // nothing ever comes
  });
  EXPECT_TRUE(run.report.stopped);
  // rfind from position 0 tests for a prefix. A deadline left behind would put the stop later than
  // 10 ms.
  EXPECT_EQ(run.report.stop_report.rfind("deadlock: no thread can run and nothing is pending at 10 ms", 0), 0u)
      << run.report.stop_report;
}

// An empty poll rests for one tick, so a polling loop sees every timer message at its time.
TEST(Timers, APollingLoopSeesEveryTimerAtItsTime) {
  auto run = sim::testing::RunVirtual([](sim::Machine&) {
    SetTimer(nullptr, 0, 1000, nullptr);
    MSG m;
    int timer_messages = 0;
    int empty_polls = 0;
    while (timer_messages < 30) {
      if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        timer_messages += m.message == WM_TIMER;
        // The count already includes this message, so the third must arrive at exactly 3000 ms.
        EXPECT_EQ(GetTickCount(), 1000u * static_cast<DWORD>(timer_messages));
      } else {
        ++empty_polls;
      }
    }
    EXPECT_EQ(GetTickCount(), 30000u);
    // Each 1000 ms interval has 1000 empty polls, and 30 intervals make 30000.
    EXPECT_EQ(empty_polls, 30000);  // one a tick
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Input, MouseEventsAreLoggedWithTimeAndThread) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    Sleep(5);
    mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, 100, 65535, 0, 0);
    Sleep(55);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    auto log = m.Get<sim::InputLog>().Pointer();
    ASSERT_EQ(log.size(), 2u);
    // MOVE (0x0001), LEFTDOWN (0x0002) and ABSOLUTE (0x8000) from one call stay together in one
    // entry.
    EXPECT_EQ(log[0].flags, 0x8003u);
    EXPECT_EQ(log[0].y, 65535u);
    EXPECT_EQ(log[0].time_ms(), 5u);
    EXPECT_EQ(log[1].time_ms(), 60u);
    EXPECT_EQ(log[1].thread_name, "main");
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
