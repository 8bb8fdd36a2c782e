// The oracles on records made by hand: each fault of a session is told, and a clean session
// passes.
#include <gtest/gtest.h>

#include <functional>

#include "oracles.h"
#include "touch_settings.h"

namespace {

using krfuzz::SessionRecord;

// A device that was announced and removed cleanly, with one collection the probe took.
SessionRecord Clean() {
  SessionRecord r;
  r.booted = r.finished = r.had_device = r.plugged = true;
  // Only the equality matters to the completions oracle; the routine lost case lowers one of the
  // two to 6.
  r.transfers_with_routine = r.routines_run = 7;
  // Page, usage, whether the probe took the collection, and its notifications: one for the taken
  // collection, none for the refused one. The cases below change these counts to break either half
  // of the rule.
  r.probe = {{1, 2, true, 1}, {1, 6, false, 0}};
  // Both messages carry the same wParam, which is what pairs them. Cases that erase or repeat one
  // of them leave the other without its partner.
  r.announcements = {{WM_TOUCHSCREEN_ATTACHED, 0x01000001, 0}, {WM_TOUCHSCREEN_DETACHED, 0x01000001, 0}};
  return r;
}

// One fault put into an otherwise clean record, and what FailedOracles must say of it.
struct Case {
  const char* name;
  std::function<void(SessionRecord&)> fault;
  const char* told;  // the start of the first failed oracle's line; null: none fails
  // Checking the number as well as the text shows that a fault does not set off unrelated oracles.
  size_t lines = 1;  // failed oracles
};

TEST(Oracles, TellEachFaultOfASessionInALineOfItsOwn) {
  // Two cases use the same field: a stop_report with `finished` false is a stop during the
  // session, and only its first line is told, while with `finished` still true it is a stop at
  // shutdown. When 2 breaches were kept of 5 counted, three lines are expected: one for each kept
  // and one more.
  const Case cases[] = {
      {"clean", [](SessionRecord&) {}, nullptr},
      {"deadlock", [](SessionRecord& r) { r.finished = false, r.stop_report = "deadlock: a\nb"; },
       "stopped: the machine stopped: deadlock: a"},
      {"stopped at shutdown", [](SessionRecord& r) { r.stop_report = "while unloading modules"; },
       "stopped: the machine stopped at its shutdown"},
      {"leak", [](SessionRecord& r) { r.leaks = {"16 bytes"}; }, "shutdown: left behind: 16 bytes"},
      {"removal held", [](SessionRecord& r) { r.removal_settled = false; }, "removal: the removal did not settle"},
      {"program hangs", [](SessionRecord& r) { r.had_during = true, r.during_finished = false; }, "removal: the program"},
      {"routine lost", [](SessionRecord& r) { r.routines_run = 6; },
       "completions: 7 transfers with a routine, 6 routines run"},
      {"thread left", [](SessionRecord& r) { r.driver_threads_after_removal = {"KRCLASS.DLL!ReportThread"}; },
       "threads: alive after the removal: KRCLASS.DLL!ReportThread"},
      {"library kept", [](SessionRecord& r) { r.module_loads_after[2] = 2; },
       "modules: KRPROBE.DLL loaded 2 times after the removal, 0 before the plug"},
      {"no notification", [](SessionRecord& r) { r.probe[0].notifications = 0; },
       "notifications: collection 0 (page 1, usage 2, taken) got 0"},
      {"two notifications", [](SessionRecord& r) { r.probe[0].notifications = 2; },
       "notifications: collection 0 (page 1, usage 2, taken) got 2"},
      {"refused yet notified", [](SessionRecord& r) { r.probe[1].notifications = 1; },
       "notifications: collection 1 (page 1, usage 6, refused) got 1"},
      {"stray notification", [](SessionRecord& r) { r.probe_stray_notifications = 1; }, "notifications: 1 with"},
      {"probe saw a breach",
       [](SessionRecord& r) {
         r.probe_violations = {"GetDeviceString wrote past the buffer"};
         // Set together with the list: a count above the number kept would add a line, as the next
         // case shows.
         r.probe_violation_count = 1;
       },
       "probe: GetDeviceString wrote past the buffer"},
      {"probe saw more breaches than it kept",
       [](SessionRecord& r) { r.probe_violations = {"a", "b"}, r.probe_violation_count = 5; }, "probe: a", 3},
      {"detached never announced", [](SessionRecord& r) { r.announcements.erase(r.announcements.begin()); },
       "announcements: DETACHED for 01000001 without an ATTACHED before it"},
      {"announced never detached", [](SessionRecord& r) { r.announcements.pop_back(); },
       "announcements: ATTACHED for 01000001 never DETACHED"},
      {"announced twice", [](SessionRecord& r) { r.announcements.insert(r.announcements.begin(), r.announcements[0]); },
       "announcements: ATTACHED twice for 01000001", 2},  // and the second one is never detached
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for every case, so that faults do not add up.
    SessionRecord r = Clean();
    c.fault(r);
    std::vector<std::string> failed = krfuzz::FailedOracles(r);
    if (c.told == nullptr) {
      EXPECT_TRUE(failed.empty()) << (failed.empty() ? "" : failed.front());
      continue;
    }
    // Fatal, because the next line reads failed[0], which an empty list does not have.
    ASSERT_EQ(failed.size(), c.lines) << (failed.empty() ? "none" : failed.front());
    // rfind from position 0 can match only at the start, so this compares a prefix and leaves the
    // rest of the line free.
    EXPECT_EQ(failed[0].rfind(c.told, 0), 0u) << failed[0];
  }
}

TEST(Oracles, WriteTheInputAsACaseThatTheReplayReads) {
  // One byte more than a line of 32 holds, so the text has to wrap.
  const std::vector<uint8_t> input(33, 0xAB);
  const std::string text = krfuzz::CaseText(input, "first\nsecond");
  // Each line of the comment gets its own '#', and the bytes follow in lower-case hex with spaces
  // between them.
  EXPECT_EQ(text.rfind("# first\n# second\nab ab", 0), 0u) << text;
  // Matches the end of a full line, then the 33rd byte alone on the next, closed by a newline.
  EXPECT_NE(text.find("ab\nab\n"), std::string::npos) << "32 bytes a line: " << text;
}

}  // namespace
