/*
 * Judges a SessionRecord and, if anything is wrong, prints the failures with the input as a .case
 * file and aborts. FailedOracles turns the record into a list of messages, with the pairing of
 * announcements checked by a helper; CheckOracles prints that list and has CaseText write the
 * input out. Checks that depend on a finished removal are held back when it did not settle, so one
 * late removal is not reported as many failures.
 */
#include "oracles.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "touch_settings.h"

namespace krfuzz {
namespace {

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

std::string FirstLine(const std::string& text) {
  size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

// Keeps a balance per wParam. A second ATTACHED is reported and still counted, so ATTACHED,
// ATTACHED, DETACHED leaves 1 open and is reported again at the end.
void Announcements(const SessionRecord& r, std::vector<std::string>& failed) {
  std::map<DWORD, int> open;  // wParam -> announced and not yet detached
  for (const AnnouncementRecord& a : r.announcements) {
    if (a.message == WM_TOUCHSCREEN_ATTACHED) {
      if (open[a.wparam] != 0) failed.push_back("announcements: ATTACHED twice for " + Hex(a.wparam));
      ++open[a.wparam];
    } else if (open[a.wparam] == 0) {
      failed.push_back("announcements: DETACHED for " + Hex(a.wparam) + " without an ATTACHED before it");
    } else {
      --open[a.wparam];
    }
  }
  // An ATTACHED left open is a failure only if a device was there and its removal settled; before
  // that the DETACHED may still be to come.
  if (!r.had_device || !r.removal_settled) return;
  for (const auto& [wparam, count] : open) {
    if (count != 0) failed.push_back("announcements: ATTACHED for " + Hex(wparam) + " never DETACHED");
  }
}

}  // namespace

// Returns one message per failure, empty when the run passed. Stops, boot failures and leaks are
// judged first because they have a meaning even for a session that ended early.
std::vector<std::string> FailedOracles(const SessionRecord& r) {
  std::vector<std::string> failed;
  if (!r.finished || !r.stop_report.empty()) {
    failed.push_back(std::string("stopped: the machine stopped") + (r.finished ? " at its shutdown: " : ": ") +
                     FirstLine(r.stop_report));
  }
  if (r.finished && !r.booted) failed.push_back("boot: " + r.boot_error);
  constexpr size_t kLeaksTold = 5;
  // At most five leaks are listed and the rest summed up: 12 leaks give five lines and "and 7
  // more".
  for (size_t i = 0; i < r.leaks.size() && i < kLeaksTold; ++i) failed.push_back("shutdown: left behind: " + r.leaks[i]);
  if (r.leaks.size() > kLeaksTold) {
    failed.push_back("shutdown: and " + std::to_string(r.leaks.size() - kLeaksTold) + " more blocks left behind");
  }
  if (!r.finished || !r.booted) return failed;  // the rest was never recorded

  if (!r.removal_settled) failed.push_back("removal: the removal did not settle within the limit");
  if (r.had_during && !r.during_finished) failed.push_back("removal: the program run beside the device did not end");
  // Each transfer issued with a routine must have had it run once the removal has settled; until
  // then some may still be outstanding.
  if (r.removal_settled && r.transfers_with_routine != r.routines_run) {
    failed.push_back("completions: " + std::to_string(r.transfers_with_routine) + " transfers with a routine, " +
                     std::to_string(r.routines_run) + " routines run");
  }
  if (r.removal_settled) {
    for (const std::string& t : r.driver_threads_after_removal) {
      failed.push_back("threads: alive after the removal: " + t);
    }
    for (size_t i = 0; i < r.module_loads_before.size(); ++i) {
      if (r.module_loads_after[i] != r.module_loads_before[i]) {
        failed.push_back("modules: " + std::string(kDriverModules[i]) + " loaded " +
                         std::to_string(r.module_loads_after[i]) + " times after the removal, " +
                         std::to_string(r.module_loads_before[i]) + " before the plug");
      }
    }
  }
  for (size_t i = 0; i < r.probe.size(); ++i) {
    const ProbeRecord& p = r.probe[i];
    const int expected = p.attached && r.removal_settled ? 1 : 0;
    // A taken collection must get exactly one notification after a settled removal. If the removal
    // did not settle, 0 and 1 both pass and 2 fails. A refused collection must get none in either
    // case.
    if (p.notifications != expected && (p.notifications > 1 || r.removal_settled || !p.attached)) {
      failed.push_back("notifications: collection " + std::to_string(i) + " (page " + std::to_string(p.usage_page) +
                       ", usage " + std::to_string(p.usage) + ", " + (p.attached ? "taken" : "refused") + ") got " +
                       std::to_string(p.notifications) + " removal notifications");
    }
  }
  if (r.probe_stray_notifications != 0) {
    failed.push_back("notifications: " + std::to_string(r.probe_stray_notifications) +
                     " with a context that no attach gave");
  }
  for (const std::string& v : r.probe_violations) failed.push_back("probe: " + v);
  if (r.probe_violation_count > r.probe_violations.size()) {
    failed.push_back("probe: and " + std::to_string(r.probe_violation_count - r.probe_violations.size()) +
                     " more breaches of the client table's contract");
  }
  Announcements(r, failed);
  return failed;
}

// Each line of the comment becomes a "# " line, then the bytes follow in hex, 32 to a line. An
// input of 33 bytes gives two lines, the second with one byte; an empty input gives none.
std::string CaseText(std::span<const uint8_t> input, std::string_view comment) {
  std::ostringstream out;
  std::istringstream lines{std::string(comment)};
  std::string line;
  while (std::getline(lines, line)) out << "# " << line << "\n";
  for (size_t i = 0; i < input.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", input[i]);
    out << byte << ((i % 32 == 31 || i + 1 == input.size()) ? "\n" : " ");
  }
  return out.str();
}

void CheckOracles(const SessionRecord& record, std::string_view target, std::span<const uint8_t> input,
                  std::string_view decodes) {
  std::vector<std::string> failed = FailedOracles(record);
  if (failed.empty()) return;
  // A string_view need not end in a null, which %s requires, hence the copy.
  std::string header(target);
  std::fprintf(stderr, "==== %s: an oracle failed (seed %llu)\n", header.c_str(),
               static_cast<unsigned long long>(record.seed));
  std::string comment;
  for (const std::string& f : failed) {
    std::fprintf(stderr, "%s\n", f.c_str());
    comment += f + "\n";
  }
  // Added last, without a newline, since CaseText ends each line itself; it becomes the "#
  // decodes:" line that the replay checks.
  comment += "decodes: " + std::string(decodes);
  std::fprintf(stderr, "==== the input as a .case file:\n%s", CaseText(input, comment).c_str());
  // abort need not flush open streams, so the report is flushed first. The abort is what makes a
  // fuzzer count the input as a crash.
  std::fflush(stderr);
  std::abort();
}

}  // namespace krfuzz
