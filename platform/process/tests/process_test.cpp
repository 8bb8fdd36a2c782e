// Programs on the machine: the start of a program module as a process, what it is given, its exit
// code, and what its end cleans up and reports.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gwes/gwes.h"
#include "kernel/text.h"
#include "process/processes.h"
#include "testing/harness.h"

namespace {

using sim::Machine;
using sim::ProgramEnd;
using sim::testing::RunVirtual;

sim::Processes& Ps(Machine& m) { return m.Get<sim::Processes>(); }

// Starts TESTPROG.EXE with this command line and waits for its end.
ProgramEnd RunProgram(Machine& m, const std::u16string& line, DWORD* pid = nullptr) {
  DWORD id = Ps(m).Start(u"TESTPROG.EXE", line, SW_SHOWNORMAL);
  EXPECT_NE(id, 0u) << "error " << GetLastError();
  // The wait has to come first, because End gives nullopt while the program runs.
  EXPECT_TRUE(Ps(m).WaitForExit(id, 10000));
  if (pid != nullptr) *pid = id;
  std::optional<ProgramEnd> end = Ps(m).End(id);
  EXPECT_TRUE(end.has_value());
  // After a failed start the caller gets a default ProgramEnd, whose exit code is STILL_ACTIVE,
  // and the test goes on to report its other checks.
  return end.value_or(ProgramEnd{});
}

// Keeps the lines that contain `part` anywhere, in their original order; the result is empty when
// none does.
std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (l.find(part) != std::string::npos) out.push_back(l);
  }
  return out;
}

TEST(Process, WinMainGetsItsInstanceCommandLineAndShowCommandAndItsResultIsTheExitCode) {
  auto run = RunVirtual([](Machine& m) {
    DWORD pid = 0;
    ProgramEnd end = RunProgram(m, u"exit=7", &pid);
    EXPECT_EQ(end.exit_code, 7u);
    EXPECT_EQ(Ps(m).ExitCode(pid), 7u);
    EXPECT_FALSE(Ps(m).Running(pid));
    EXPECT_TRUE(end.left_behind.empty());
    // The title comes from string 1 of the program's own module, found on its instance.
    std::string want = "TESTPROG: start 1, process " + std::to_string(pid) +
                       ", show 1, previous 0, title 'Test program', line 'exit=7'";
    // Comparing with a one-element vector checks both the text and that the program started just
    // once. "show 1" is the SW_SHOWNORMAL that RunProgram passes, and "previous 0" stands for a
    // null previous instance.
    EXPECT_EQ(Matching(m.debug().Lines(), "TESTPROG: start"), std::vector<std::string>{want});
    EXPECT_EQ(m.loader().LoadCount("TESTPROG.EXE"), 0);  // unloaded at its end
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Both runs must print "start 1,". Had the module stayed loaded, g_starts would reach 2 in the
// second run and the search would find one line instead of two. The program logs "class not
// registered" when RegisterClassW fails, so the absence of that line shows that the first run's
// class was gone.
TEST(Process, StartedAgainItBeginsWithFreshGlobalsAndMayRegisterItsClassAgain) {
  auto run = RunVirtual([](Machine& m) {
    DWORD first = 0, second = 0;
    ProgramEnd a = RunProgram(m, u"window", &first);
    ProgramEnd b = RunProgram(m, u"window", &second);
    EXPECT_NE(first, second);
    auto starts = Matching(m.debug().Lines(), "TESTPROG: start 1,");
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_TRUE(Matching(m.debug().Lines(), "class not registered").empty());
    // The one entry is the window; the class it registered is not listed separately.
    EXPECT_EQ(a.cleaned_up.size(), 1u);
    EXPECT_EQ(b.cleaned_up.size(), 1u);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Process, ItsWindowsAndTimersAreRemovedAtItsEndAsNormal) {
  auto run = RunVirtual([](Machine& m) {
    ProgramEnd end = RunProgram(m, u"window timer");
    // Stops the test on a wrong count, since the next lines index into the list. The window is
    // listed before the timer.
    ASSERT_EQ(end.cleaned_up.size(), 2u);
    EXPECT_NE(end.cleaned_up[0].find("'Test program' of class TestProgram"), std::string::npos) << end.cleaned_up[0];
    EXPECT_EQ(end.cleaned_up[1], "thread timer 1");
    EXPECT_TRUE(end.left_behind.empty());
    // The line comes from the program's own window procedure, so the procedure was still called
    // during the cleanup, before the module was unloaded.
    EXPECT_EQ(Matching(m.debug().Lines(), "TESTPROG: WM_DESTROY").size(), 1u);
    for (HWND h : m.Get<sim::Gwes>().Windows()) {
      EXPECT_NE(m.Get<sim::Gwes>().Snapshot(h).text, u"Test program");
    }
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// What a program can leave behind, each reported at its end and as a leak of the machine.
TEST(Process, WhatItLeavesBehindIsReleasedAndReportedAsALeak) {
  // The expected parts follow the order of the cleanup, not of the words on the command line: GDI
  // objects, then kernel handles, then heap blocks. So "heap event brush" gives the brush, the
  // event and the 24-byte block. In the "dc" row the window is removed as normal, and only its DC
  // counts as left behind.
  struct Row {
    const char16_t* line;
    std::vector<std::string> left;  // parts of the lines of left_behind, in order
  } rows[] = {
      {u"heap", {"24 bytes allocated at TESTPROG.EXE!WinMain"}},
      {u"event", {"open (event"}},
      {u"brush", {"brush"}},
      {u"dc", {"DC of window"}},
      {u"worker", {"16 bytes allocated at TESTPROG.EXE!"}},  // made by its second thread
      {u"heap event brush", {"brush", "open (event", "24 bytes allocated at"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(sim::ToUtf8(r.line));
    auto run = RunVirtual([&](Machine& m) {
      ProgramEnd end = RunProgram(m, r.line);
      // Both lists must have the same length before the loop uses one index for both.
      ASSERT_EQ(end.left_behind.size(), r.left.size()) << ::testing::PrintToString(end.left_behind);
      for (size_t i = 0; i < r.left.size(); ++i) {
        EXPECT_NE(end.left_behind[i].find(r.left[i]), std::string::npos) << end.left_behind[i];
      }
      EXPECT_EQ(m.heap().live_count(), 0u);  // the system freed it
    });
    // Leaks are expected here, so the run is judged by whether it finished and by its exact number
    // of leaks.
    EXPECT_TRUE(run.finished);
    ASSERT_EQ(run.report.leaks.size(), r.left.size()) << run.Describe();
    for (const sim::Leak& l : run.report.leaks) {
      // rfind with position 0 can match only at the start, which makes this a prefix check.
      EXPECT_EQ(l.what.rfind("TESTPROG.EXE left ", 0), 0u) << l.what;
    }
  }
}

// ExitThread unwinds out of WinMain, so Finish is given STILL_ACTIVE and End later puts in the
// thread's code, 42. The block from "heap" shows that the cleanup runs on this path too.
TEST(Process, ExitThreadOnTheMainThreadEndsTheProcessWithItsCode) {
  auto run = RunVirtual([](Machine& m) {
    ProgramEnd end = RunProgram(m, u"heap exitthread=42");
    EXPECT_EQ(end.exit_code, 42u);
    EXPECT_EQ(end.left_behind.size(), 1u);
    EXPECT_EQ(m.loader().LoadCount("TESTPROG.EXE"), 0);
  });
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.report.leaks.size(), 1u) << run.Describe();
}

TEST(Process, CreateProcessGivesAWaitableHandleWhoseExitCodeIsTheProgramsResult) {
  auto run = RunVirtual([](Machine&) {
    PROCESS_INFORMATION pi{};
    // A writable array, because CreateProcessW takes the command line as a non-const pointer.
    WCHAR line[] = u"wait exit=3";
    ASSERT_TRUE(CreateProcessW(u"testprog.exe", line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    // The program sits in its message loop, so this wait must run into its 100 ms limit, and the
    // exit code read next is still STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 100), static_cast<DWORD>(WAIT_TIMEOUT));  // it waits for a message
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // WM_QUIT makes GetMessageW return 0, which ends the loop; WinMain then reads "exit=3" and
    // returns 3.
    EXPECT_TRUE(PostThreadMessageW(pi.dwThreadId, WM_QUIT, 0, 0));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 3u);
    // The two handles are separate registrations on the same main thread, so each needs its own
    // close.
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Process, AStartThatCannotBeMadeFailsWithTheReason) {
  auto run = RunVirtual([](Machine& m) {
    EXPECT_EQ(Ps(m).Start(u"NOSUCH.EXE"), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(Ps(m).Start(u"GWTEST.DLL"), 0u);  // a module without WinMain
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    // The module was loaded before WinMain was found missing, so a count of 0 shows that Start
    // gave it back.
    EXPECT_EQ(m.loader().LoadCount("GWTEST.DLL"), 0);
    // "wait" keeps the program running, so that the second start, spelled in another case, meets a
    // live instance.
    DWORD id = Ps(m).Start(u"TESTPROG.EXE", u"wait");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Ps(m).Start(u"TestProg.exe"), 0u);  // one instance at a time
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(Ps(m).End(id).has_value());
    EXPECT_EQ(Ps(m).ExitCode(id), static_cast<DWORD>(STILL_ACTIVE));
    // An id that was never given out yields nullopt, as distinct from STILL_ACTIVE for a running
    // process.
    EXPECT_EQ(Ps(m).ExitCode(9999), std::nullopt);
    // Without this message the program would stay in its loop, and the wait below, which has no
    // time limit, would not return.
    PostThreadMessageW(Ps(m).MainThreadId(id), WM_QUIT, 0, 0);
    EXPECT_TRUE(Ps(m).WaitForExit(id));
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
