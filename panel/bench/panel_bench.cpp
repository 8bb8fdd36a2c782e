// Host cost of KRPANEL's calibration on the whole stack in virtual time (a virtual touch screen,
// KRCLASS, KRTOUCH, the window system), the panel driven by a person's hands as in its tests:
//   - SECONDS of machine time of each of the calibration's polling loops: the wait at a target
//     (the message queue and a read of the settings record over USB on every pass, the
//     countdown ticking) and the result screen's loop (the message queue only);
//   - whole calibrations: one with a wait of 29.5 seconds at a target before it goes on to SAVE,
//     and one that the 30-second countdown at a target ends.
//
//   build/normal/panel/bench/panel_bench [SECONDS]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_args.h"
#include "calibration_steps.h"
#include "kernel/machine.h"
#include "panel_rig.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double host_ms = 0;
  double machine_ms = 0;
  size_t record_reads = 0;
};

size_t RecordReads(const paneltest::TouchScreen& screen) {
  size_t n = 0;
  for (const auto& c : screen.device->RequestLog()) n += c.setup.request == 0x01 && (c.setup.value >> 8) == 3;
  return n;
}

// Runs `what` and measures it.
template <class F>
Figures Measure(paneltest::PanelRig& rig, const paneltest::TouchScreen& screen, F what) {
  size_t reads = RecordReads(screen);
  int64_t machine0 = rig.NowUs();
  Clock::time_point host0 = Clock::now();
  what();
  Figures f;
  f.host_ms = std::chrono::duration<double, std::milli>(Clock::now() - host0).count();
  f.machine_ms = static_cast<double>(rig.NowUs() - machine0) / 1000.0;
  f.record_reads = RecordReads(screen) - reads;
  return f;
}

void PrintLoop(const char* what, const Figures& f) {
  std::printf("%-48s %8.0f ms of machine time in %7.2f ms of host time: %6.3f ms per simulated second",
              what, f.machine_ms, f.host_ms, f.host_ms * 1000.0 / f.machine_ms);
  if (f.record_reads != 0) std::printf(", %.0f record reads per simulated second", f.record_reads * 1000.0 / f.machine_ms);
  std::printf("\n");
}

void PrintWhole(const char* what, const Figures& f) {
  std::printf("%-48s %8.0f ms of machine time in %7.2f ms of host time\n", what, f.machine_ms, f.host_ms);
}

}  // namespace

int main(int argc, char** argv) {
  bench::Argument args[] = {{"SECONDS", "machine time of each polling loop (the countdowns end them at 30)", 1, 29, 20}};
  const int stop = bench::ParseArguments(
      argc, argv,
      "Host time per simulated second of KRPANEL's calibration loops (the wait at a target, the\n"
      "result screen), and of whole calibrations with a 30-second wait at a target.",
      args);
  if (stop >= 0) return stop;
  const DWORD seconds = static_cast<DWORD>(args[0].value);
  using namespace paneltest;
  Figures target_wait, result_loop, whole, expired;
  bool ok = false;
  sim::Machine machine;
  machine.Run([&] {
    PanelRig rig(machine);
    TouchScreen& screen = rig.Plug();
    rig.Start();
    if (rig.MainDialog() == nullptr) return;
    // The loops, one pass of the calibration.
    StartCalibration(rig);
    TouchTarget(rig, screen, 1);
    if (!rig.WaitFor([&] { return AtTarget(rig, 2); })) return;
    target_wait = Measure(rig, screen, [&] { rig.Pass(seconds * 1000); });
    for (int i = 2; i <= 4; ++i) TouchTarget(rig, screen, i);
    if (!rig.WaitFor([&] { return OnResultScreen(rig); })) return;
    result_loop = Measure(rig, screen, [&] { rig.Pass(seconds * 1000); });
    rig.Key(VK_ESCAPE);  // UNDO
    if (!rig.WaitFor([&] { return BackAtMainDialog(rig); })) return;
    // A whole calibration with a long wait at target 2, then SAVE.
    whole = Measure(rig, screen, [&] {
      StartCalibration(rig);
      TouchTarget(rig, screen, 1);
      rig.WaitFor([&] { return AtTarget(rig, 2); });
      rig.Pass(29500);
      for (int i = 2; i <= 4; ++i) TouchTarget(rig, screen, i);
      rig.WaitFor([&] { return OnResultScreen(rig); });
      TapResultButton(rig, screen, 0);
      rig.WaitFor([&] { return BackAtMainDialog(rig); });
    });
    if (!BackAtMainDialog(rig)) return;
    // One that the countdown at target 2 ends.
    expired = Measure(rig, screen, [&] {
      StartCalibration(rig);
      TouchTarget(rig, screen, 1);
      rig.WaitFor([&] { return AtTarget(rig, 2); });
      rig.WaitFor([&] { return BackAtMainDialog(rig); }, 40000);
    });
    if (!BackAtMainDialog(rig)) return;
    ExitPanel(rig);
    ok = rig.End().has_value();
  });
  machine.Shutdown();
  if (!ok) {
    std::fprintf(stderr, "panel_bench: the calibration did not go as a person does it (see above)\n");
    return 1;
  }
  PrintLoop("the wait at a target", target_wait);
  PrintLoop("the result screen", result_loop);
  PrintWhole("a calibration, 29.5 s at target 2, then SAVE", whole);
  PrintWhole("a calibration ended by the countdown", expired);
  return 0;
}
