#include "runner.h"

#include <windows.h>

#include <atomic>
#include <optional>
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

RunEvent ErrorEvent(const kr::Error& error) {
  RunEvent e{EventKind::kError};
  e.message = error.message;
  e.line = error.line;
  e.file = error.file;
  e.file_line = error.file_line;
  return e;
}

// The registry file is read once before the machine starts, so that a fault in it is reported
// with its line, as a scenario's is.
kr::Status CheckRegistry(const std::string& path) {
  sim::Registry scratch;
  const std::filesystem::path file = path.empty() ? sim::DefaultPlatformRegistry() : std::filesystem::path(path);
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return kr::Error{"the registry " + file.string() + " is a folder"};
  return sim::LoadRegFile(scratch, file);
}

// What can be found wrong before the machine starts: a scenario line, the registry file.
kr::Status CheckBeforeTheMachine(const ScenarioSource& scenario, const RunOptions& options) {
  if (kr::Status checked = CheckScenario(scenario); !checked) return checked;
  return CheckRegistry(options.registry);
}

// The first line of a machine's stop report: what stopped it; the rest goes to the summary.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

sim::MachineOptions MachineOptionsFor(const RunOptions& options, const Session& session) {
  sim::MachineOptions mo;
  mo.seed = options.seed;
  mo.clock = session.clock;
  mo.keep_logs = !options.wav.empty();  // events are heard as they happen; a WAV needs every tone
  return mo;
}

// One session on a fresh machine, once the scenario and the registry have been checked: the
// player's start, the scenario's commands between the session's own steps, the screenshot, the
// machine's shutdown and the output files written after it.
class SessionRun {
 public:
  SessionRun(const ScenarioSource& scenario, const RunOptions& options, const Session& session, EventStream& events)
      : scenario_(scenario),
        options_(options),
        session_(session),
        events_(events),
        machine_(MachineOptionsFor(options, session)) {
    if (!options.capture.empty()) capture_.emplace();
  }

  // Plays the session to the machine's shutdown; what the summary says of it.
  RunSummary Run() {
    const bool finished = machine_.Run([this] { Play(); });
    if (!finished) events_.FlushOutput();  // a stopped machine: what it did is out before its shutdown
    const int64_t end_us = machine_.kernel().NowUs();
    const sim::ShutdownReport& report = machine_.Shutdown();
    events_.Flush();
    if (report.stopped) AddError(kr::Error{FirstLine(report.Describe()), "", 0, line_}, end_us);
    WriteOutputFiles(end_us);
    return Summary(finished, report, end_us);
  }

 private:
  // On the machine's thread.
  void Play() {
    Player player(machine_, events_,
                  PlayerOptions{options_.registry, options_.screen_width, options_.screen_height, options_.seed,
                                options_.reports, capture_ ? &*capture_ : nullptr});
    if (kr::Status started = player.Start(); !started) {
      AddError(started.error(), machine_.kernel().NowUs());
      player.Finish();
      return;
    }
    if (kr::Status played = PlayScenario(player); !played) AddError(played.error(), machine_.kernel().NowUs());
    SaveScreenshot();  // also after a failed line: the screen shows how it ended
    if (session_.end) session_.end(machine_, player);
    player.Finish();
    done_ = player.commands_done();
    schedule_ = machine_.kernel().schedule_digest();
  }

  // The session's step before, the scenario's commands, its step after: the first that fails.
  kr::Status PlayScenario(Player& player) {
    if (session_.before) {
      if (kr::Status before = session_.before(machine_, player); !before) return before;
    }
    if (kr::Status commands = PlayCommands(player); !commands) return commands;
    if (session_.after) return session_.after(machine_, player);
    return kr::Ok();
  }

  // The scenario read as it plays; its files were checked, the replays read them as they play.
  kr::Status PlayCommands(Player& player) {
    std::unique_ptr<std::istream> in = scenario_.open();
    ScenarioContext context = scenario_.context;
    context.check_files = false;
    ScenarioReader reader(*in, context);
    for (ScenarioCommand c{ScenarioCommand::Kind::kWait};
         !(session_.cancelled && session_.cancelled()) && reader.Next(&c);) {
      line_ = c.line;  // for a machine that stops in it
      kr::Status done = player.Do(c);
      line_ = 0;
      if (!done) {
        done.error().line = c.line;
        return done;
      }
    }
    return reader.status();  // a bad line: the file changed since it was checked
  }

  void SaveScreenshot() {
    if (options_.screenshot.empty()) return;
    if (const kr::Status saved = machine_.Get<sim::Display>().SavePng(options_.screenshot); !saved) {
      AddError(kr::Error{"--screenshot: the screen could not be saved: " + saved.error().message, options_.screenshot},
               machine_.kernel().NowUs());
      return;
    }
    RunEvent e{EventKind::kScreenshot};
    e.file = options_.screenshot;
    Add(std::move(e), machine_.kernel().NowUs());
  }

  void WriteOutputFiles(int64_t end_us) {
    if (capture_) {
      if (const kr::Status written = capture_->Write(options_.capture); !written) {
        AddError(kr::Error{"--capture: the capture could not be written: " + written.error().message, options_.capture},
                 end_us);
      }
    }
    if (!options_.wav.empty() && !machine_.Get<sim::Speaker>().WriteWav(options_.wav)) {
      AddError(kr::Error{"--wav: the tones could not be written", options_.wav}, end_us);
    }
  }

  RunSummary Summary(bool finished, const sim::ShutdownReport& report, int64_t end_us) const {
    RunSummary summary;
    summary.real_time = session_.clock == sim::ClockMode::kReal;
    summary.schedule = schedule_;
    summary.commands = done_;
    summary.machine_us = end_us;
    // What the programs and drivers left behind: their threads still alive (a program that would
    // not quit included), heap blocks and leftovers; the machine's own threads do not count.
    summary.clean = finished && report.leaks.empty() && !report.stopped && report.threads_left_behind.empty();
    if (!summary.clean) summary.shutdown = report.Items();
    return summary;
  }

  // Every event the run adds itself is stamped here: its time, and its place in the machine's
  // event order.
  void Add(RunEvent e, int64_t t_us) {
    e.t_us = t_us;
    e.seq = machine_.kernel().NextSequence();
    events_.Add(std::move(e));
  }
  void AddError(const kr::Error& error, int64_t t_us) { Add(ErrorEvent(error), t_us); }

  const ScenarioSource& scenario_;
  const RunOptions& options_;
  const Session& session_;
  EventStream& events_;
  sim::Machine machine_;
  std::optional<CaptureWriter> capture_;
  std::atomic<int> line_{0};  // of the command in progress, for a machine that stops in it
  size_t done_ = 0;           // commands carried out
  uint64_t schedule_ = 0;     // the scheduler's digest at the end of the session
};

}  // namespace

kr::Status RunProgram(Player& player, const std::string& program) {
  const kr::Result<std::vector<ScenarioCommand>> run = ParseScenario("run " + program + "\n");
  if (!run) return kr::Error{"--run: " + run.error().message};
  if (const kr::Status done = player.Do(run->front()); !done) return kr::Error{"--run: " + done.error().message};
  return kr::Ok();
}

int RunSession(const ScenarioSource& scenario, const RunOptions& options, const Session& session, std::ostream& out,
               std::ostream& errors) {
  const bool real_time = session.clock == sim::ClockMode::kReal;
  // A person watching (real time, the window) sees each line as it comes; a run in virtual time
  // is written in large pieces.
  EventStream events(out, errors, options.json,
                     OutputMode{.threads = real_time ? sim::HostThreads::kMany : sim::HostThreads::kOne, .line_at_a_time = real_time || session.interactive});
  events.Write(MachineInfo{real_time, session.interactive, options.seed, options.screen_width, options.screen_height});
  if (const kr::Status checked = CheckBeforeTheMachine(scenario, options); !checked) {
    RunEvent e = ErrorEvent(checked.error());
    e.timed = false;  // found before the machine ran: it has no time
    events.Add(std::move(e));
    RunSummary summary;
    summary.real_time = real_time;
    events.Write(summary);
    return 1;
  }
  const RunSummary summary = SessionRun(scenario, options, session, events).Run();
  events.Write(summary);
  return summary.clean && events.count(EventKind::kError) == 0 ? 0 : 1;
}

int RunScenario(const ScenarioSource& scenario, const RunOptions& options, std::ostream& out, std::ostream& errors) {
  Session session;
  session.clock = options.real_time ? sim::ClockMode::kReal : sim::ClockMode::kVirtual;
  return RunSession(scenario, options, session, out, errors);
}

}  // namespace krsim
