/*
 * Boots a simulated machine, plays a SessionPlan against it and returns what happened as a
 * SessionRecord. RunSession owns the machine and runs a Session as its program; Session boots,
 * plugs, follows the timeline, unplugs, collects and tears down on one simulated thread, with
 * `during` on a second. Results go straight into the record, which lives outside the machine and
 * so keeps what was written before a stop. The order matters: the probe is set up before the plug,
 * and the records are read before TearDown releases the probe library and the window.
 */
#include "machine_session.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "boot/boot.h"
#include "kernel/callsite.h"
#include "probe_state.h"
#include "touch_settings.h"
#include "usb/usb_bus.h"

namespace krfuzz {
namespace {

// The probe takes every collection that no more specific key gives to another client.
constexpr char16_t kProbeKey[] = u"Drivers\\HID\\LoadClients\\Default\\Default\\Default\\KrProbe";

// Each value is written only if the one before it succeeded, so `result` holds the first failure,
// and the key is closed either way. idle_rate is tested for presence, not for its value: a planned
// rate of 0 is still written.
bool RegisterProbe(const ProbePlan& plan) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProbeKey, 0, nullptr, 0, 0, nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD bytes = sizeof KR_PROBE_LIBRARY;
  LONG result = RegSetValueExW(key, TEXT("Dll"), 0, REG_SZ, reinterpret_cast<const BYTE*>(KR_PROBE_LIBRARY), bytes);
  if (result == ERROR_SUCCESS && plan.remote_wakeup) {
    const DWORD one = 1;
    result = RegSetValueExW(key, TEXT("RemoteWakeup"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  }
  if (result == ERROR_SUCCESS && plan.idle_rate) {
    const DWORD rate = *plan.idle_rate;
    result = RegSetValueExW(key, TEXT("IdleRate"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&rate), sizeof rate);
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

constexpr char16_t kWindowClass[] = u"KrFuzzSession";

int64_t NowUs(sim::Machine& m) { return m.kernel().NowUs(); }

// Times are absolute from start_us, so time spent in an action does not push later ones back. With
// start_us 2,000,000 and at_ms 200 the due time is 2,200,000; called at 2,150,000 it sleeps 50,000
// us, called later than due it returns at once. The widening to 64 bits comes before the
// multiplication, which would overflow 32 bits from about 72 minutes on.
void SleepUntilMs(sim::Machine& m, int64_t start_us, uint32_t at_ms) {
  const int64_t due = start_us + static_cast<int64_t>(at_ms) * 1000;
  const int64_t now = NowUs(m);
  if (due > now) m.kernel().SleepUs(due - now);
}

void SetUsbFaults(sim::UsbFaults& faults, uint32_t port, const std::vector<UsbFaultRule>& rules) {
  for (const UsbFaultRule& r : rules) {
    switch (r.kind) {
      case UsbFaultRule::Kind::kStall:
        // A stall rule for endpoint 0 is dropped, so a decoded input that asks for one sets no
        // fault.
        if (r.endpoint != 0) faults.Stall(port, r.endpoint);
        break;
      case UsbFaultRule::Kind::kFailNext:
        faults.FailNext(port, r.endpoint, r.count, r.value);
        break;
      case UsbFaultRule::Kind::kRefuseNext:
        faults.RefuseNext(port, r.endpoint, r.count);
        break;
      case UsbFaultRule::Kind::kShortenNext:
        faults.ShortenNext(port, r.endpoint, r.count, r.value);
        break;
      case UsbFaultRule::Kind::kDelayNext:
        faults.DelayNext(port, r.endpoint, r.count, r.value);
        break;
      case UsbFaultRule::Kind::kRemoveOnCall:
        // The nth call counts from 1, so a value of 0 is taken as the first call.
        faults.RemoveOnCall(port, std::max<uint32_t>(r.value, 1));
        break;
    }
  }
}

// A site takes precedence over nth: a rule with a site and the default nth of 1 strikes that
// site's calls, not the first call. nth == 0 means every call only when the site is empty.
void ArmMachineFaults(sim::Faults& faults, const std::vector<MachineFaultRule>& rules) {
  for (const MachineFaultRule& r : rules) {
    if (!r.site.empty()) {
      faults.FailFrom(r.kind, r.site);
    } else if (r.nth == 0) {
      faults.FailAll(r.kind);
    } else {
      faults.FailNth(r.kind, r.nth);
    }
  }
}

// Matches a module's name anywhere in the description, case-sensitively, so it depends on
// DescribeCode spelling the names as kDriverModules does.
bool IsDriverCode(const std::string& description) {
  for (std::string_view module : kDriverModules) {
    if (description.find(module) != std::string::npos) return true;
  }
  return false;
}

// Slot i belongs to kDriverModules[i] in both the before and the after counts; the oracle compares
// them slot by slot.
void CountLoads(sim::Machine& m, std::array<int, 3>& loads) {
  for (size_t i = 0; i < loads.size(); ++i) loads[i] = m.loader().LoadCount(kDriverModules[i]);
}

// The session's thread: everything from the boot to the records, as one machine program.
class Session {
 public:
  // Plan and record are held by reference and must outlive the session.
  Session(sim::Machine& machine, const SessionPlan& plan, SessionRecord& record)
      : m_(machine), plan_(plan), rec_(record), context_{machine} {}

  // After a failed boot nothing is collected: booted stays false and boot_error says why. The
  // first load count comes after Boot so that it includes the session's own load of the probe
  // library; Collect takes the second before TearDown frees that load, so the two can be equal.
  void Run() {
    if (!Boot()) return;
    CountLoads(m_, rec_.module_loads_before);
    if (plan_.device) {
      RunDevice();
    } else {
      RunWithoutDevice();
    }
    Collect();
    TearDown();
  }

 private:
  // Gives up at the first step that fails, leaving its reason in boot_error; booted is set only
  // when all of them have worked.
  bool Boot() {
    const kr::Result<sim::BootReport> booted = sim::Boot(m_, sim::StandardBoot());
    if (!booted) {
      rec_.boot_error = booted.error().Describe();
      return false;
    }
    if (!booted->failed_built_ins.empty() || !booted->failed_usb_drivers.empty()) {
      rec_.boot_error = "a built-in device or a USB driver failed at boot";
      return false;
    }
    if (!RegisterProbe(plan_.probe)) {
      rec_.boot_error = "the probe client's key cannot be written";
      return false;
    }
    // The session's own load keeps the library, and with it the state behind probe_, in place when
    // the drivers free theirs at the removal. Collect still reads that state afterwards.
    probe_module_ = LoadLibraryW(KR_PROBE_LIBRARY);
    auto state_fn = probe_module_ == nullptr ? nullptr
                                             : reinterpret_cast<PFN_KR_PROBE_STATE>(reinterpret_cast<void (*)()>(
                                                   GetProcAddressW(probe_module_, TEXT("KrProbeState"))));
    if (state_fn == nullptr) {
      rec_.boot_error = "KRPROBE.DLL cannot be loaded";
      return false;
    }
    probe_ = state_fn();
    // The behaviour is filled in under the probe's lock and before any device is plugged, so the
    // first collection already meets the whole plan.
    EnterCriticalSection(&probe_->lock);
    probe_->behaviour.attach_result = plan_.probe.attach ? TRUE : FALSE;
    probe_->behaviour.reader = plan_.probe.reader ? TRUE : FALSE;
    probe_->behaviour.queue_slots = plan_.probe.queue_slots;
    probe_->behaviour.read_buffer = plan_.probe.read_buffer;
    probe_->behaviour.read_timeout = plan_.probe.read_timeout_ms;
    ProbeBehaviour& b = probe_->behaviour;
    b.ops = plan_.probe.ops;
    b.string_index = plan_.probe.string_index;
    b.report_id = plan_.probe.report_id;
    b.op_timeout = plan_.probe.op_timeout_ms;
    // The probe's arrays have a fixed size: entries of the plan beyond it are dropped, and the
    // count is clamped first so that the loop stays inside the array.
    b.length_count = static_cast<DWORD>(std::min<size_t>(plan_.probe.lengths.size(), KR_PROBE_LENGTHS));
    for (DWORD i = 0; i < b.length_count; ++i) b.lengths[i] = plan_.probe.lengths[i];
    b.queue_size_count = static_cast<DWORD>(std::min<size_t>(plan_.probe.queue_sizes.size(), KR_PROBE_QUEUE_SIZES));
    for (DWORD i = 0; i < b.queue_size_count; ++i) b.queue_sizes[i] = plan_.probe.queue_sizes[i];
    LeaveCriticalSection(&probe_->lock);
    control_ = CreateFileW(TEXT("KRM1:"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, kWindowClass, TEXT(""), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DWORD handle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(window_));
    // The order of the tests matters: the window is registered only once both the control handle
    // and the window exist, and only if the plan wants it. Otherwise the ioctl is not sent at all.
    if (control_ == INVALID_HANDLE_VALUE || window_ == nullptr ||
        (plan_.register_window && !DeviceIoControl(control_, IOCTL_DEVICE_CHANGE_NOTIFY_ON, &handle, sizeof handle,
                                                   nullptr, 0, nullptr, nullptr))) {
      rec_.boot_error = "KRM1: or the session's window is missing";
      return false;
    }
    rec_.booted = true;
    return true;
  }

  // Plays the timeline from the plug to the settled removal. Faults are armed first, the loop then
  // works off what is due, and the code after it always pulls the device, however the loop ended.
  void RunDevice() {
    rec_.had_device = true;
    sim::UsbBus& bus = m_.Get<sim::UsbBus>();
    context_.device = plan_.device();
    // A fresh machine plugs its first device into port 1; the rules are set before the plug so
    // that they can strike the enumeration.
    constexpr uint32_t kFirstPort = 1;
    SetUsbFaults(bus.faults(), kFirstPort, plan_.usb_faults);
    ArmMachineFaults(m_.faults(), plan_.machine_faults);
    // Takes the calls made so far as a baseline. The counters are unsigned and wrap: after 40
    // earlier calls the slot holds 2^64 - 40, and adding a total of 100 at the unplug gives 60,
    // the calls in between.
    CountFaultCalls(-1);
    // Taken before Plug, so machine time that the plug itself uses counts towards the planned
    // times.
    const int64_t start = NowUs(m_);
    sim::UsbPlugged at = bus.Plug(context_.device);
    rec_.plugged = static_cast<bool>(at);
    context_.port = at.port;
    const uint32_t unplug_ms = std::min(plan_.unplug_at_ms, plan_.run_limit_ms);

    // The plan is const, so pointers are sorted instead of the actions. The sort is stable:
    // actions due at the same time run in the order the plan lists them.
    std::vector<const DeviceAction*> actions;
    for (const DeviceAction& a : plan_.actions) actions.push_back(&a);
    std::stable_sort(actions.begin(), actions.end(),
                     [](const DeviceAction* a, const DeviceAction* b) { return a->at_ms < b->at_ms; });
    // Without a `during` program this is true from the start, so the loop never waits for one.
    bool during_started = !plan_.during;
    size_t next = 0;
    for (;;) {
      // The next thing due: an action, the start of `during`, or the unplug.
      uint32_t due = unplug_ms;
      if (next < actions.size()) due = std::min(due, actions[next]->at_ms);
      if (!during_started) due = std::min(due, plan_.during_at_ms);
      // Once `during` runs, the wait for the next due time can end early with its return; the loop
      // is then left at once and actions still pending are skipped.
      if (plan_.unplug_when_during_ends && during_started && during_ != nullptr) {
        if (WaitDuringUntilMs(start, due)) break;
      } else {
        SleepUntilMs(m_, start, due);
      }
      // `during` goes before an action due at the same time. With during_at_ms 100, an action at
      // 100 and the unplug at 500, the first pass starts `during`, the second runs the action
      // without sleeping, the third waits until 500 and leaves the loop.
      if (!during_started && plan_.during_at_ms <= due) {
        StartDuring();
        during_started = true;
        continue;
      }
      // An action planned for the unplug time or later never runs, whereas `during` may still
      // start exactly at that time.
      if (next < actions.size() && actions[next]->at_ms <= due && actions[next]->at_ms < unplug_ms) {
        actions[next++]->run(context_);
        continue;
      }
      break;
    }
    // Cleared before the unplug so that the machine fault rules do not strike the removal; the
    // count is closed here too, so calls made by the removal stay out of it.
    m_.faults().Clear();
    CountFaultCalls(+1);
    bus.Unplug(context_.port);  // false when a fault rule removed it already
    context_.unplugged = true;
    rec_.unplugged_at_us = static_cast<uint64_t>(NowUs(m_));
    rec_.removal_settled = bus.WaitSettled(plan_.settle_limit_ms);
    // A `during` planned for after the unplug has not started yet; it runs now, against a machine
    // whose device is gone.
    if (!during_started) StartDuring();
    WaitDuring();
    // Routines queued by the removal run on the completion thread; give it its turn.
    m_.kernel().SleepUs(2000);
  }

  // Subtracts (-1) or adds (+1) the calls of each fault kind so far.
  void CountFaultCalls(int sign) {
    for (size_t k = 0; k < rec_.fault_calls.size(); ++k) {
      const uint64_t calls = m_.faults().calls(static_cast<sim::FaultKind>(k));
      rec_.fault_calls[k] = sign > 0 ? rec_.fault_calls[k] + calls : rec_.fault_calls[k] - calls;
    }
  }

  // Only `during` and the machine fault rules apply here; USB rules and actions need a device.
  // fault_calls stays at zero, and without a `during` program there is nothing to do.
  void RunWithoutDevice() {
    if (!plan_.during) return;
    ArmMachineFaults(m_.faults(), plan_.machine_faults);
    StartDuring();
    WaitDuring(plan_.run_limit_ms);
    m_.faults().Clear();
  }

  // The thread's body uses this Session's plan and context. If the thread cannot be created,
  // during_finished turns false and stays so, because WaitDuring does nothing without a handle.
  void StartDuring() {
    if (!plan_.during) return;
    rec_.had_during = true;
    during_ = m_.kernel().CreateThread("fuzz during", nullptr, nullptr, [this] { plan_.during(context_); }, false,
                                       nullptr);
    if (during_ == nullptr) rec_.during_finished = false;
  }

  // Waits for `during` until at_ms after start; true when it has returned.
  bool WaitDuringUntilMs(int64_t start_us, uint32_t at_ms) {
    const int64_t due = start_us + static_cast<int64_t>(at_ms) * 1000;
    const int64_t now = NowUs(m_);
    // Rounded up to whole milliseconds so that the wait does not end before the due time: 1500 us
    // left gives (1500 + 999) / 1000 = 2 ms. When the time has passed, a wait of 0 just asks
    // whether the thread has ended.
    const DWORD wait_ms = due > now ? static_cast<DWORD>((due - now + 999) / 1000) : 0;
    HANDLE h = during_;
    return m_.kernel().Wait(&h, 1, wait_ms) == WAIT_OBJECT_0;
  }

  // A limit of 0 stands for the plan's settle_limit_ms.
  void WaitDuring(uint32_t limit_ms = 0) {
    if (during_ == nullptr) return;
    HANDLE h = during_;
    rec_.during_finished = m_.kernel().Wait(&h, 1, limit_ms != 0 ? limit_ms : plan_.settle_limit_ms) == WAIT_OBJECT_0;
  }

  // Must run on the thread that made the window, since PeekMessageW reads the calling thread's
  // queue, and before TearDown.
  void Collect() {
    sim::UsbBus& bus = m_.Get<sim::UsbBus>();
    const sim::usb::CompletionCounts counts = bus.CompletionCounts();
    rec_.transfers_with_routine = counts.issued_with_routine;
    rec_.routines_run = counts.routines_run;
    CountLoads(m_, rec_.module_loads_after);
    for (LPTHREAD_START_ROUTINE start : m_.kernel().LiveThreadStarts()) {
      std::string description = sim::DescribeCode(reinterpret_cast<const void*>(start));
      if (IsDriverCode(description)) rec_.driver_threads_after_removal.push_back(std::move(description));
    }
    EnterCriticalSection(&probe_->lock);
    for (DWORD i = 0; i < probe_->count; ++i) {
      const ProbeCollection& c = probe_->collections[i];
      rec_.probe.push_back({c.ids.UsagePage, c.ids.Usage, c.attach_result == TRUE, static_cast<int>(c.notifications)});
    }
    rec_.probe_stray_notifications = static_cast<int>(probe_->stray_notifications);
    rec_.probe_violation_count = probe_->violation_count;
    // violation_count can exceed the stored entries, so the loop is bounded by both; the full
    // count goes into the record for the oracle to tell the difference.
    for (DWORD i = 0; i < probe_->violation_count && i < KR_PROBE_VIOLATIONS; ++i) {
      const ProbeViolation& v = probe_->violations[i];
      char line[200];
      std::snprintf(line, sizeof line, "%s (argument %u, result %u)", v.what, static_cast<unsigned>(v.argument),
                    static_cast<unsigned>(v.result));
      rec_.probe_violations.push_back(line);
    }
    for (DWORD i = 0; i < probe_->count; ++i) rec_.probe_op_calls += probe_->collections[i].op_calls;
    LeaveCriticalSection(&probe_->lock);
    MSG msg;
    // Drains the window's messages in the order they are retrieved, on which the pairing of
    // ATTACHED and DETACHED relies. Other messages are removed and ignored.
    while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_TOUCHSCREEN_ATTACHED || msg.message == WM_TOUCHSCREEN_DETACHED) {
        rec_.announcements.push_back(
            {msg.message, static_cast<DWORD>(msg.wParam), static_cast<DWORD>(msg.lParam)});
      }
    }
    rec_.ended_at_us = static_cast<uint64_t>(NowUs(m_));
  }

  // The probe library is freed last, and probe_ must not be used after that.
  void TearDown() {
    if (during_ != nullptr) m_.kernel().Close(during_);
    if (window_ != nullptr) DestroyWindow(window_);
    if (control_ != INVALID_HANDLE_VALUE) CloseHandle(control_);
    if (probe_module_ != nullptr) FreeLibrary(probe_module_);
  }

  sim::Machine& m_;
  const SessionPlan& plan_;
  SessionRecord& rec_;
  SessionContext context_;
  HMODULE probe_module_ = nullptr;
  ProbeState* probe_ = nullptr;
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so that is the "not open"
  // value here.
  HANDLE control_ = INVALID_HANDLE_VALUE;
  HWND window_ = nullptr;
  HANDLE during_ = nullptr;
};

}  // namespace

// The machine lives in an inner block, so it is destroyed before the record is returned;
// everything kept from it is copied into the record within that block.
SessionRecord RunSession(const SessionPlan& plan) {
  SessionRecord record;
  record.seed = plan.seed;
  sim::MachineOptions options;
  options.seed = plan.seed;
  options.keep_logs = false;
  {
    sim::Machine machine(options);
    record.finished = machine.Run([&] { Session(machine, plan, record).Run(); }, "fuzz session");
    // The run's own stop report is kept in preference to one from the shutdown, which is used only
    // if none was recorded before.
    if (!record.finished) record.stop_report = machine.kernel().stop_report();
    const sim::ShutdownReport& report = machine.Shutdown();
    if (report.stopped && record.stop_report.empty()) record.stop_report = report.stop_report;
    for (const sim::Leak& leak : report.leaks) {
      char line[64];
      std::snprintf(line, sizeof line, "%zu bytes, allocation #%llu, ", leak.bytes,
                    static_cast<unsigned long long>(leak.sequence));
      // A leak without a description is told by its allocation site, as in "48 bytes, allocation
      // #1203, " followed by the site.
      record.leaks.push_back(line + (leak.what.empty() ? leak.site : leak.what));
    }
    record.threads_killed = report.threads_killed;
    if (!report.leaks.empty() || report.stopped) record.shutdown_report = report.Describe();
  }
  return record;
}

}  // namespace krfuzz
