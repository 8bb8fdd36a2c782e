#include "interactive.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

#include "ceddk/speaker.h"
#include "gwes/display.h"
#include "gwes/front_end.h"
#include "kernel/machine.h"
#include "player.h"
#include "recorder.h"
#include "terminal_text.h"

namespace krsim {
namespace {

constexpr DWORD kFrameMs = 16;  // the window's loop: about 60 passes a second

// The window and its loop, on a simulated thread of its own ("front end").
struct Window {
  HANDLE opened = nullptr;  // manual reset: the window is open, or could not be opened
  HANDLE thread = nullptr;
  bool ok = false;          // written before `opened` is set
  std::string why;
  std::atomic<bool> stop{false};
  std::atomic<bool> closed{false};       // the loop has ended; asking costs no machine time
  std::atomic<bool> handed_over{false};  // the person's finger counts from now on
  int finger = 0;                        // n of KRUn:, set before handed_over
  // The monitor's lines, taken by the window's loop (which wakes anyway) and carried out by the
  // scenario's thread, which wakes only when one comes: so a session without them keeps the
  // timing of one without a monitor, and a recording of it replays exactly.
  HANDLE typed = nullptr;  // auto reset: a line waits in `lines`
  std::mutex mu;
  std::deque<std::string> lines;  // mu
};

// One line typed on the monitor: carried out now; what is wrong with it goes to stderr, and the
// session goes on.
void Monitor(Player& player, const std::string& typed, const RunOptions& options, std::ostream& errors) {
  ScenarioContext context{std::filesystem::current_path(), options.screen_width, options.screen_height};
  ParsedScenario parsed = ParseScenario(typed + "\n", context);
  CommandError error;
  if (parsed.error) {
    error.message = parsed.error->message;
    error.file = parsed.error->file;
  } else if (parsed.commands.empty() || player.PersonCommand(parsed.commands.front(), &error)) {
    return;
  }
  errors << "krsim: monitor: " << TerminalSafe((error.file.empty() ? "" : error.file + ": ") + error.message)
         << std::endl;
}

}  // namespace

int RunInteractive(const ScenarioSource& scenario, const RunOptions& options, const InteractiveOptions& interactive,
                   std::ostream& out, std::ostream& errors) {
  std::ofstream record_file;
  std::optional<ScenarioRecorder> recorder;
  if (!interactive.record.empty()) {
    record_file.open(interactive.record, std::ios::trunc);
    if (!record_file) {
      errors << "krsim: --record: cannot write " << interactive.record << "\n";
      return 1;
    }
    recorder.emplace(record_file);
    const std::string screen = std::to_string(options.screen_width) + "x" + std::to_string(options.screen_height);
    recorder->Comment("recorded by krsim --interactive; krsim FILE plays it again, with its seed and screen");
    recorder->Command("seed " + std::to_string(options.seed));
    recorder->Command("screen " + screen);
  }
  Window w;
  Session session;
  session.clock = interactive.clock;
  session.interactive = true;
  session.before = [&](sim::Machine& m, Player& player, CommandError* error) {
    if (recorder) player.SetRecorder(&*recorder);
    sim::FrontEnd& front = m.Get<sim::FrontEnd>();
    front.SetFingerHook([&w, &player](const sim::FingerEvent& f) {
      if (w.handed_over) player.Finger(w.finger, f);
    });
    // The mouse's clicks and the keys are carried out as the scenario's click and key are, so
    // that a recording of them replays exactly.
    front.SetClickHook([&w, &player](int x, int y) {
      if (w.handed_over) player.PersonClick(x, y);
    });
    front.SetKeyHook([&w, &player](const sim::KeyPress& k) {
      if (!w.handed_over) return;
      player.PersonKey(k.vk, static_cast<uint8_t>((k.shift ? kShift : 0) | (k.control ? kControl : 0) |
                                                  (k.alt ? kAlt : 0)));
    });
    player.SetToneListener([&front](const sim::Tone& t) {
      front.PlayTone(static_cast<int>(t.hz), static_cast<int>(t.length_us / 1000));
    });
    w.opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    w.typed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    w.thread = m.kernel().CreateThread("front end", nullptr, nullptr, [&w, &front, &interactive] {
      const kr::Status opened = front.Open();
      w.ok = opened.has_value();
      if (!w.ok) {
        w.why = opened.error().message;
        SetEvent(w.opened);
        return;
      }
      for (bool first = true; !w.stop; first = false) {
        if (interactive.before_pump) interactive.before_pump();
        if (!front.Pump()) break;  // the person closed the window
        for (std::string line; w.handed_over && interactive.monitor && interactive.monitor(&line);) {
          std::lock_guard lk(w.mu);
          w.lines.push_back(std::move(line));
          SetEvent(w.typed);
        }
        // The scenario starts once the window shows the screen and its loop rests, so that the
        // loop takes no turn from the scenario's first commands.
        if (first) SetEvent(w.opened);
        Sleep(kFrameMs);
      }
      w.closed = true;
      SetEvent(w.opened);  // closed at once
      front.Close();
    }, false, nullptr);
    WaitForSingleObject(w.opened, INFINITE);
    if (!w.ok) {
      error->message = "no display could be opened: " + w.why;
      return false;
    }
    errors << "krsim: interactive: a window shows the " << options.screen_width << "x" << options.screen_height
           << " screen" << std::endl;
    return true;
  };
  session.cancelled = [&w] { return w.closed.load(); };
  session.after = [&](sim::Machine&, Player& player, CommandError* error) {
    if (w.closed) return true;  // closed while the scenario played
    std::optional<int> n = player.FingerScreen();
    if (!n) {
      ParsedScenario plug = ParseScenario("plug touch\n");
      if (!player.Do(plug.commands.front(), error)) return false;
      n = player.FingerScreen();
    }
    if (!interactive.run.empty() && !RunProgram(player, interactive.run, error)) return false;
    w.finger = *n;
    w.handed_over = true;
    errors << "krsim: interactive: the mouse is the finger on KRU" << *n
           << ":; close the window to stop" << std::endl;
    if (interactive.monitor) {
      errors << "krsim: interactive: scenario commands typed on standard input are carried out, one a line "
                "(plug, unplug, screenshot, option, tone, report, ...)"
             << std::endl;
    }
    const HANDLE waits[] = {w.thread, w.typed};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      for (;;) {
        std::string typed;
        {
          std::lock_guard lk(w.mu);
          if (w.lines.empty()) break;
          typed = std::move(w.lines.front());
          w.lines.pop_front();
        }
        Monitor(player, typed, options, errors);
      }
    }
    w.handed_over = false;
    return true;
  };
  session.end = [&w](sim::Machine& m, Player& player) {
    w.stop = true;
    if (w.thread != nullptr) {
      WaitForSingleObject(w.thread, INFINITE);
      CloseHandle(w.thread);
    }
    if (w.ok) player.WaitUntilNow();  // the recording lasts as long as the session, to the unplugging
    if (w.opened != nullptr) CloseHandle(w.opened);
    if (w.typed != nullptr) CloseHandle(w.typed);
    m.Get<sim::FrontEnd>().SetFingerHook(nullptr);
    m.Get<sim::FrontEnd>().SetClickHook(nullptr);
    m.Get<sim::FrontEnd>().SetKeyHook(nullptr);
    player.SetToneListener(nullptr);
    player.SetRecorder(nullptr);
  };
  const int code = RunSession(scenario, options, session, out, errors);
  if (recorder && !record_file.good()) {
    errors << "krsim: --record: " << interactive.record << " could not be written completely\n";
    return 1;
  }
  return code;
}

}  // namespace krsim
