// krfuzz_machine: a whole machine with one hostile USB device per input (machine_input.h), judged
// by the oracles of oracles.h. $KRFUZZ_VERBOSE=1 prints what each input decodes to and what its
// session recorded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "case_description.h"
#include "machine_input.h"
#include "machine_session.h"
#include "oracles.h"

namespace {

void PrintRecord(const krfuzz::machine::MachineInput& input, const krfuzz::SessionRecord& r) {
  std::fprintf(stderr, "krfuzz_machine: %s\n", krfuzz::machine::Describe(input).c_str());
  std::fprintf(stderr,
               "krfuzz_machine: booted %d, finished %d, plugged %d, removal settled %d, %llu/%llu routines run, "
               "%zu probe collections (%u client-table calls, %u breaches), %zu announcements, ended at %llu us\n",
               r.booted, r.finished, r.plugged, r.removal_settled, static_cast<unsigned long long>(r.routines_run),
               static_cast<unsigned long long>(r.transfers_with_routine), r.probe.size(), r.probe_op_calls,
               r.probe_violation_count, r.announcements.size(), static_cast<unsigned long long>(r.ended_at_us));
  std::fprintf(stderr, "krfuzz_machine: calls from plug to unplug by fault kind:");
  for (uint64_t calls : r.fault_calls) std::fprintf(stderr, " %llu", static_cast<unsigned long long>(calls));
  std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool verbose = std::getenv("KRFUZZ_VERBOSE") != nullptr;
  const std::span<const uint8_t> bytes(data, size);
  const krfuzz::machine::MachineInput input = krfuzz::machine::Decode(bytes);
  const krfuzz::SessionRecord record = krfuzz::RunSession(krfuzz::machine::ToPlan(input));
  if (verbose) PrintRecord(input, record);
  // What the input decodes to is written out only for a failed oracle, so it is made only then.
  if (!krfuzz::FailedOracles(record).empty()) {
    krfuzz::CheckOracles(record, "krfuzz_machine", bytes, KrFuzzCaseDescription(bytes));
  }
  return 0;
}

std::string KrFuzzCaseDescription(std::span<const uint8_t> input) {
  return krfuzz::machine::DescribeInDetail(krfuzz::machine::Decode(input));
}
