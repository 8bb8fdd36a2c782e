// The oracles of the machine fuzz targets: what every session must show, whatever its input.
//
//   stopped        the machine did not stop (no deadlock, no report of pollers alone)
//   boot           the standard boot worked (a failure here is the session's own fault)
//   shutdown       nothing was left on the heap once every module had been unloaded
//   removal        the removal was dealt with within the settle limit, and the `during` program
//                  returned within it
//   completions    every transfer issued with a completion routine had it run, exactly once
//   threads        no thread of KRCLASS, KRTOUCH or the probe client outlives the device
//   modules        once the removal has settled each of those is loaded as often as before the plug
//   notifications  every collection the probe client took (HIDDeviceAttach returned TRUE) got
//                  the removal notification exactly once, and none it did not take got one
//   probe          every call the probe client made of the client table kept the contract of
//                  hid_client.h, as far as it checks (codes of bad arguments, nothing written past
//                  a buffer, counts within it, queue sizes that stick)
//   announcements  every WM_TOUCHSCREEN_ATTACHED was followed by exactly one DETACHED for the
//                  same wParam, and no DETACHED came without an ATTACHED before it
// The sanitizers' reports are their own aborts.
//
// CheckOracles prints, when one fails, "==== TARGET: an oracle failed (seed N)", one line per
// failed oracle, and the input as .case text (for regressions/), then aborts, so that the
// fuzzing engine keeps the input.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine_session.h"

namespace krfuzz {

// The failed oracles, a line each ("completions: 12 transfers with a routine, 11 routines run").
std::vector<std::string> FailedOracles(const SessionRecord& record);

// Aborts with the report above when an oracle failed.
// `decodes` is what the input decodes to, the case's "# decodes:" line (case_description.h).
void CheckOracles(const SessionRecord& record, std::string_view target, std::span<const uint8_t> input,
                  std::string_view decodes);

// The input as a .case file: '#' lines (`comment`, split at newlines), then its bytes in hex.
std::string CaseText(std::span<const uint8_t> input, std::string_view comment);

}  // namespace krfuzz
