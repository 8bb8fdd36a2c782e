#include "interactive.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

#include "ceddk/speaker.h"
#include "gwes/display.h"
#include "gwes/front_end.h"
#include "kernel/locks.h"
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
  sim::Mutex mu;
  std::deque<std::string> lines KR_GUARDED_BY(mu);
};

// One line typed on the monitor: carried out now; what is wrong with it goes to stderr, and the
// session goes on.
void Monitor(Player& player, const std::string& typed, const RunOptions& options, std::ostream& errors) {
  ScenarioContext context{std::filesystem::current_path(), options.screen_width, options.screen_height};
  const kr::Result<std::vector<ScenarioCommand>> parsed = ParseScenario(typed + "\n", context);
  const kr::Status done = !parsed           ? kr::Status(parsed.error())
                          : parsed->empty() ? kr::Ok()
                                            : player.PersonCommand(parsed->front());
  if (done) return;
  const kr::Error& e = done.error();
  errors << "krsim: monitor: " << TerminalSafe((e.file.empty() ? "" : e.file + ": ") + e.message) << std::endl;
}

// The interactive mode's steps around the scenario (runner.h's Session): the window opened
// before it, the person's turn after it, and the window closed at the end.
class InteractiveSession {
 public:
  InteractiveSession(const RunOptions& options, const InteractiveOptions& interactive, ScenarioRecorder* recorder,
                     std::ostream& errors)
      : options_(options), interactive_(interactive), recorder_(recorder), errors_(errors) {}

  Session Steps() {
    Session session;
    session.clock = interactive_.clock;
    session.interactive = true;
    session.before = [this](sim::Machine& m, Player& player) { return OpenWindow(m, player); };
    session.cancelled = [this] { return w_.closed.load(); };
    session.after = [this](sim::Machine&, Player& player) { return PersonsTurn(player); };
    session.end = [this](sim::Machine& m, Player& player) { CloseWindow(m, player); };
    return session;
  }

 private:
  kr::Status OpenWindow(sim::Machine& m, Player& player) {
    if (recorder_ != nullptr) player.SetRecorder(recorder_);
    sim::FrontEnd& front = m.Get<sim::FrontEnd>();
    HandThePersonsInputsTo(front, player);
    w_.opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    w_.typed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    w_.thread = m.kernel().CreateThread("front end", nullptr, nullptr, [this, &front] { WindowLoop(front); }, false,
                                        nullptr);
    WaitForSingleObject(w_.opened, INFINITE);
    if (!w_.ok) return kr::Error{"no display could be opened: " + w_.why};
    errors_ << "krsim: interactive: a window shows the " << options_.screen_width << "x" << options_.screen_height
            << " screen" << std::endl;
    return kr::Ok();
  }

  // The host's mouse and keys, once the person has the machine, and the speaker on the host.
  void HandThePersonsInputsTo(sim::FrontEnd& front, Player& player) {
    front.SetFingerHook([this, &player](const sim::FingerEvent& f) {
      if (w_.handed_over) player.Finger(w_.finger, f);
    });
    // The mouse's clicks and the keys are carried out as the scenario's click and key are, so
    // that a recording of them replays exactly.
    front.SetClickHook([this, &player](int x, int y) {
      if (w_.handed_over) player.PersonClick(x, y);
    });
    front.SetKeyHook([this, &player](const sim::KeyPress& k) {
      if (!w_.handed_over) return;
      player.PersonKey(k.vk, static_cast<uint8_t>((k.shift ? kShift : 0) | (k.control ? kControl : 0) |
                                                  (k.alt ? kAlt : 0)));
    });
    player.SetToneListener([&front](const sim::Tone& t) {
      front.PlayTone(static_cast<int>(t.hz), static_cast<int>(t.length_us / 1000));
    });
  }

  // The front end's thread: the window's loop, which also takes the lines typed on the monitor.
  void WindowLoop(sim::FrontEnd& front) {
    const kr::Status opened = front.Open();
    w_.ok = opened.has_value();
    if (!w_.ok) {
      w_.why = opened.error().message;
      SetEvent(w_.opened);
      return;
    }
    for (bool first = true; !w_.stop; first = false) {
      if (interactive_.before_pump) interactive_.before_pump();
      if (!front.Pump()) break;  // the person closed the window
      for (std::string line; w_.handed_over && interactive_.monitor && interactive_.monitor(&line);) {
        sim::MutexLock lk(w_.mu);
        w_.lines.push_back(std::move(line));
        SetEvent(w_.typed);
      }
      // The scenario starts once the window shows the screen and its loop rests, so that the
      // loop takes no turn from the scenario's first commands.
      if (first) SetEvent(w_.opened);
      Sleep(kFrameMs);
    }
    w_.closed = true;
    SetEvent(w_.opened);  // closed at once
    front.Close();
  }

  // The person has the machine until the window is closed; the monitor's lines are carried out
  // as they come.
  kr::Status PersonsTurn(Player& player) {
    if (w_.closed) return kr::Ok();  // closed while the scenario played
    const kr::Result<int> finger = FingerScreen(player);
    if (!finger) return finger.error();
    if (!interactive_.run.empty()) {
      if (kr::Status ran = RunProgram(player, interactive_.run); !ran) return ran;
    }
    w_.finger = *finger;
    w_.handed_over = true;
    errors_ << "krsim: interactive: the mouse is the finger on KRU" << *finger << ":; close the window to stop"
            << std::endl;
    if (interactive_.monitor) {
      errors_ << "krsim: interactive: scenario commands typed on standard input are carried out, one a line "
                 "(plug, unplug, screenshot, option, tone, report, ...)"
              << std::endl;
    }
    const HANDLE waits[] = {w_.thread, w_.typed};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) CarryTypedLines(player);
    w_.handed_over = false;
    return kr::Ok();
  }

  // The touch screen the mouse stands in for: the lowest KRUn:, or one plugged for it.
  static kr::Result<int> FingerScreen(Player& player) {
    if (std::optional<int> n = player.FingerScreen()) return *n;
    const kr::Result<std::vector<ScenarioCommand>> plug = ParseScenario("plug touch\n");
    if (kr::Status plugged = player.Do(plug->front()); !plugged) return plugged.error();
    return *player.FingerScreen();
  }

  void CarryTypedLines(Player& player) {
    for (;;) {
      std::string typed;
      {
        sim::MutexLock lk(w_.mu);
        if (w_.lines.empty()) return;
        typed = std::move(w_.lines.front());
        w_.lines.pop_front();
      }
      Monitor(player, typed, options_, errors_);
    }
  }

  void CloseWindow(sim::Machine& m, Player& player) {
    w_.stop = true;
    if (w_.thread != nullptr) {
      WaitForSingleObject(w_.thread, INFINITE);
      CloseHandle(w_.thread);
    }
    if (w_.ok) player.WaitUntilNow();  // the recording lasts as long as the session, to the unplugging
    if (w_.opened != nullptr) CloseHandle(w_.opened);
    if (w_.typed != nullptr) CloseHandle(w_.typed);
    m.Get<sim::FrontEnd>().SetFingerHook(nullptr);
    m.Get<sim::FrontEnd>().SetClickHook(nullptr);
    m.Get<sim::FrontEnd>().SetKeyHook(nullptr);
    player.SetToneListener(nullptr);
    player.SetRecorder(nullptr);
  }

  const RunOptions& options_;
  const InteractiveOptions& interactive_;
  ScenarioRecorder* const recorder_;  // null: nothing is recorded
  std::ostream& errors_;
  Window w_;
};

// The recording's first lines: the seed and screen that play it again as it was.
void BeginRecording(ScenarioRecorder& recorder, const RunOptions& options) {
  const std::string screen = std::to_string(options.screen_width) + "x" + std::to_string(options.screen_height);
  recorder.Comment("recorded by krsim --interactive; krsim FILE plays it again, with its seed and screen");
  recorder.Command("seed " + std::to_string(options.seed));
  recorder.Command("screen " + screen);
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
    BeginRecording(recorder.emplace(record_file), options);
  }
  InteractiveSession steps(options, interactive, recorder ? &*recorder : nullptr, errors);
  const int code = RunSession(scenario, options, steps.Steps(), out, errors);
  if (recorder && !record_file.good()) {
    errors << "krsim: --record: " << interactive.record << " could not be written completely\n";
    return 1;
  }
  return code;
}

}  // namespace krsim
