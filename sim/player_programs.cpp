// The player's programs: `run` and `wait-exit`, what programs show and do as events (their
// windows, message boxes, the pointer output they suspend and resume, their end), and the end of
// the programs still running when the scenario ends.
#include <windows.h>

#include <algorithm>

#include "devmgr/device_manager.h"
#include "gwes/message_box_log.h"
#include "kernel/text.h"
#include "player.h"
#include "process/processes.h"
#include "touch_settings.h"

namespace krsim {
namespace {

const char* ButtonName(int result) {
  switch (result) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

}  // namespace

// What programs show and do, heard on their own threads as it happens.
void Player::HookMachine() {
  m_.Get<sim::MessageBoxLog>().SetHook([this](const sim::MessageBoxRecord& box) {
    RunEvent e{box.open() ? EventKind::kBoxShown : EventKind::kBoxClosed};
    Stamp(e);
    e.title = sim::ToUtf8(box.caption);
    if (box.open()) {
      e.message = sim::ToUtf8(box.text);
    } else {
      e.name = ButtonName(box.result);
      e.code = static_cast<uint32_t>(box.result);
    }
    events_.Add(std::move(e));
  });
  m_.Get<sim::Gwes>().SetVisibilityHook([this](const sim::WindowVisibility& v) {
    if (sim::FoldCase(v.class_name) == u"messagebox") return;  // told as box-shown and box-closed
    RunEvent e{v.shown ? EventKind::kWindowShown : EventKind::kWindowHidden, v.time_us, v.seq};
    e.title = sim::ToUtf8(v.title);
    e.class_name = sim::ToUtf8(v.class_name);
    events_.Add(std::move(e));
  });
  m_.Get<sim::DeviceManager>().SetControlHook([this](const sim::StreamControl& c) {
    // A program that stops listening leaves the driver with nobody to announce to: the player
    // listens again, at once, on the program's thread.
    if (c.ok && c.code == IOCTL_DEVICE_CHANGE_NOTIFY_OFF && c.device == u"KRM1:") Listen();
    if (!c.ok || (c.code != IOCTL_SUSPEND_POINTER_OUTPUT && c.code != IOCTL_RESUME_POINTER_OUTPUT)) return;
    RunEvent e{c.code == IOCTL_SUSPEND_POINTER_OUTPUT ? EventKind::kPointerSuspended : EventKind::kPointerResumed,
               c.time_us, c.seq};
    e.device = sim::ToUtf8(c.device);
    events_.Add(std::move(e));
  });
  m_.Get<sim::Processes>().SetEndHook([this](const sim::ProcessEnded& p) {
    RunEvent e{EventKind::kExited, p.time_us, p.seq};
    e.name = sim::ToUtf8(p.name);
    e.code = p.exit_code;
    e.left_behind = p.left_behind;
    events_.Add(std::move(e));
  });
}

kr::Status Player::Run(const ScenarioCommand& c) {
  const DWORD id = m_.Get<sim::Processes>().Start(sim::ToUtf16(c.program));
  if (id == 0) {
    switch (GetLastError()) {
      case ERROR_MOD_NOT_FOUND: return kr::Error{"no program module " + c.program};
      case ERROR_BAD_EXE_FORMAT: return kr::Error{c.program + " is not a program: it has no WinMain"};
      case ERROR_ALREADY_EXISTS: return kr::Error{c.program + " runs already"};
      default: return kr::Error{c.program + " could not be started, error " + std::to_string(GetLastError())};
    }
  }
  RunEvent e{EventKind::kStarted};
  Stamp(e);
  e.name = c.program;
  e.process_id = id;
  events_.Add(std::move(e));
  programs_.push_back(Program{id, c.program});
  return kr::Ok();
}

kr::Status Player::WaitExit(const ScenarioCommand& c) {
  if (programs_.empty()) return kr::Error{"no program was started: run PROGRAM first"};
  const Program& p = programs_.back();
  const DWORD ms = static_cast<DWORD>((c.wait_us + 999) / 1000);
  if (!m_.Get<sim::Processes>().WaitForExit(p.id, ms)) {
    return kr::Error{p.name + " did not end within " + FormatMs(c.wait_us, true) + " ms"};
  }
  // The scenario's clock goes on from the program's end.
  scenario_us_ = std::max(scenario_us_, m_.kernel().NowUs() - start_us_);
  return kr::Ok();
}

void Player::EndPrograms() {
  sim::Processes& ps = m_.Get<sim::Processes>();
  for (const Program& p : programs_) {
    if (!ps.Running(p.id)) continue;
    PostThreadMessageW(ps.MainThreadId(p.id), WM_QUIT, 0, 0);
    if (ps.WaitForExit(p.id, kDefaultExitWaitMs)) continue;
    RunEvent e{EventKind::kError};
    Stamp(e);
    e.message = p.name + " did not end within " + std::to_string(kDefaultExitWaitMs) +
                " ms of being asked to quit at the end of the scenario";
    events_.Add(std::move(e));
  }
}

}  // namespace krsim
