#include "runner.h"

#include <windows.h>

#include <atomic>
#include <ostream>

#include "boot/boot.h"
#include "capture_writer.h"
#include "ceddk/speaker.h"
#include "gwes/display.h"
#include "kernel/machine.h"
#include "player.h"
#include "registry/reg_file.h"
#include "run_events.h"

namespace krsim {
namespace {

RunEvent Error(std::string message, int line = 0, std::string file = "", size_t file_line = 0) {
  RunEvent e{EventKind::kError};
  e.message = std::move(message);
  e.line = line;
  e.file = std::move(file);
  e.file_line = file_line;
  return e;
}

// The registry file is read once before the machine starts, so that a fault in it is reported
// with its line, as a scenario's is.
std::optional<RunEvent> CheckRegistry(const std::string& path) {
  sim::Registry scratch;
  const std::filesystem::path file = path.empty() ? sim::DefaultPlatformRegistry() : std::filesystem::path(path);
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return Error("the registry " + file.string() + " is a folder");
  if (const kr::Status loaded = sim::LoadRegFile(scratch, file); !loaded) {
    RunEvent e = Error(loaded.error().message, 0, file.string(), loaded.error().file_line);
    e.timed = false;
    return e;
  }
  return std::nullopt;
}

}  // namespace

bool RunProgram(Player& player, const std::string& program, CommandError* error) {
  ParsedScenario run = ParseScenario("run " + program + "\n");
  if (run.error) {
    error->message = "--run: " + run.error->message;
    return false;
  }
  if (player.Do(run.commands.front(), error)) return true;
  error->message = "--run: " + error->message;
  return false;
}

namespace {

// The first line of a machine's stop report: what stopped it; the rest goes to the summary.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

int RunSession(const ScenarioSource& scenario, const RunOptions& options, const Session& session, std::ostream& out,
               std::ostream& errors) {
  EventStream events(out, errors, options.json);
  MachineInfo info{session.clock == sim::ClockMode::kReal, session.interactive, options.seed, options.screen_width,
                   options.screen_height};
  events.Write(info);
  RunSummary summary;
  summary.real_time = session.clock == sim::ClockMode::kReal;
  if (std::optional<ScenarioError> bad = CheckScenario(scenario)) {
    RunEvent e = Error(bad->message, bad->line, bad->file, bad->file_line);
    e.timed = false;
    events.Add(std::move(e));
    events.Write(summary);
    return 1;
  }
  if (auto problem = CheckRegistry(options.registry)) {
    events.Add(std::move(*problem));
    events.Write(summary);
    return 1;
  }
  sim::MachineOptions mo;
  mo.seed = options.seed;
  mo.clock = session.clock;
  mo.keep_logs = !options.wav.empty();  // events are heard as they happen; a WAV needs every tone
  sim::Machine machine(mo);
  std::atomic<int> line{0};  // of the command in progress, for a machine that stops in it
  size_t done = 0;
  std::optional<CaptureWriter> capture;
  if (!options.capture.empty()) capture.emplace();
  bool finished = machine.Run([&] {
    Player player(machine, events,
                  PlayerOptions{options.registry, options.screen_width, options.screen_height, options.seed,
                                options.reports, capture ? &*capture : nullptr});
    std::string boot_error;
    if (!player.Start(&boot_error)) {
      RunEvent e = Error(boot_error);
      e.t_us = machine.kernel().NowUs(), e.seq = machine.kernel().NextSequence();
      events.Add(std::move(e));
      player.Finish();
      return;
    }
    auto fail = [&](int at, const CommandError& error) {
      RunEvent e = Error(error.message, at, error.file, error.file_line);
      e.t_us = machine.kernel().NowUs(), e.seq = machine.kernel().NextSequence();
      events.Add(std::move(e));
      return false;
    };
    CommandError error;
    bool ok = !session.before || session.before(machine, player, &error) || fail(0, error);
    std::unique_ptr<std::istream> in = scenario.open();
    ScenarioContext context = scenario.context;
    context.check_files = false;  // they were checked; the replays read them as they play
    ScenarioReader reader(*in, context);
    for (ScenarioCommand c{ScenarioCommand::Kind::kWait}; ok && !(session.cancelled && session.cancelled()) && reader.Next(&c);) {
      line = c.line;
      ok = player.Do(c, &error) || fail(c.line, error);
    }
    if (ok && reader.error()) {  // the file changed since it was checked
      const ScenarioError& bad = *reader.error();
      ok = fail(bad.line, CommandError{bad.message, bad.file, bad.file_line});
    }
    line = 0;
    if (ok && session.after) ok = session.after(machine, player, &error) || fail(0, error);
    if (!options.screenshot.empty()) {  // also after a failed line: the screen shows how it ended
      if (const kr::Status saved = machine.Get<sim::Display>().SavePng(options.screenshot); !saved) {
        fail(0, CommandError{"--screenshot: the screen could not be saved: " + saved.error().message, options.screenshot});
      } else {
        RunEvent e{EventKind::kScreenshot};
        e.t_us = machine.kernel().NowUs(), e.seq = machine.kernel().NextSequence();
        e.file = options.screenshot;
        events.Add(std::move(e));
      }
    }
    if (session.end) session.end(machine, player);
    player.Finish();
    done = player.commands_done();
    summary.schedule = machine.kernel().schedule_digest();
  });
  const int64_t end_us = machine.kernel().NowUs();
  const sim::ShutdownReport& report = machine.Shutdown();
  events.Flush();
  if (report.stopped) {
    RunEvent e = Error(FirstLine(report.Describe()), line);
    e.t_us = end_us, e.seq = machine.kernel().NextSequence();
    events.Add(std::move(e));
  }
  std::string why;
  if (capture && !capture->Write(options.capture, &why)) {
    RunEvent e = Error("--capture: the capture could not be written: " + why, 0, options.capture);
    e.t_us = end_us, e.seq = machine.kernel().NextSequence();
    events.Add(std::move(e));
  }
  if (!options.wav.empty() && !machine.Get<sim::Speaker>().WriteWav(options.wav)) {
    RunEvent e = Error("--wav: the tones could not be written", 0, options.wav);
    e.t_us = end_us, e.seq = machine.kernel().NextSequence();
    events.Add(std::move(e));
  }
  summary.commands = done;
  summary.machine_us = end_us;
  // What the programs and drivers left behind: their threads still alive (a program that would
  // not quit included), heap blocks and leftovers; the machine's own threads do not count.
  summary.clean = finished && report.leaks.empty() && !report.stopped && report.threads_left_behind.empty();
  if (!summary.clean) summary.shutdown = report.Items();
  events.Write(summary);
  return summary.clean && events.count(EventKind::kError) == 0 ? 0 : 1;
}

int RunScenario(const ScenarioSource& scenario, const RunOptions& options, std::ostream& out, std::ostream& errors) {
  Session session;
  session.clock = options.real_time ? sim::ClockMode::kReal : sim::ClockMode::kVirtual;
  return RunSession(scenario, options, session, out, errors);
}

}  // namespace krsim
