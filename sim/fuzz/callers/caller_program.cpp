#include "caller_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "caller_memory.h"

namespace krfuzz::callers {
namespace {

// Markers the program posts to its own window around registration calls; the touch driver's
// messages between a begin and an end came while the window was registered.
constexpr UINT kBeginMarker = WM_APP + 0x100;
constexpr UINT kEndMarker = WM_APP + 0x101;

// Bytes of a buffer worth filling: the rest of a longer one is unmapped anyway.
constexpr uint32_t kFillMax = 6 * CallerMemory::kPage;
// A count place starts at 0: a driver that answers without setting it leaves it so (the
// device manager hands the caller's value through), and whatever it sets must fit the buffer.
constexpr BYTE kCountFill = 0;

bool EnvFlag(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] == '1';
}

// The device a handle was opened on, as the device manager names it: upper case with the colon.
std::u16string DeviceName(const char16_t* opened) {
  std::u16string name;
  for (const char16_t* c = opened; *c != 0; ++c) name.push_back(*c >= u'a' && *c <= u'z' ? *c - u'a' + u'A' : *c);
  if (name.empty() || name.back() != u':') name.push_back(u':');
  return name;
}


std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

void DefaultRecord(BYTE* record) {
  DeviceSettingsRecord r{};
  r.xMin = 0;
  r.xCenter = 512;
  r.xMax = 1023;
  r.yMin = 0;
  r.yCenter = 512;
  r.yMax = 1023;
  r.ClickMode = 2;  // a click after lift-off
  r.FeedbackSound = 1;
  r.FeedbackTone = 1193;
  r.FeedbackDuration = 50;
  std::memcpy(record, &r, sizeof r);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

constexpr WCHAR kWindowClass[] = u"KrFuzzCaller";

// The program's lock, held by a caller while it runs a step, except while it is in a call that
// may block (a stream call, a sleep), so that the other caller can run its step meanwhile.
class Locked {
 public:
  explicit Locked(CRITICAL_SECTION* lock) : lock_(lock) { EnterCriticalSection(lock_); }
  ~Locked() { LeaveCriticalSection(lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CRITICAL_SECTION* lock_;
};

class Unlocked {
 public:
  explicit Unlocked(CRITICAL_SECTION* lock) : lock_(lock) { LeaveCriticalSection(lock_); }
  ~Unlocked() { EnterCriticalSection(lock_); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  CRITICAL_SECTION* lock_;
};

}  // namespace

CallerProgram::CallerProgram(const CallersInput& input, ProgramHooks hooks)
    : input_(input), hooks_(std::move(hooks)) {
  DefaultRecord(record_);
  callers_[1].index = 1;
  InitializeCriticalSection(&lock_);
}

CallerProgram::~CallerProgram() { DeleteCriticalSection(&lock_); }

bool CallerProgram::Start() {
  callers_[0].thread = GetCurrentThreadId();
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, kWindowClass, u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (window_ == nullptr) Fail(callers_[0], "the program's window could not be created");
  for (int i = 0; i < 2; ++i) {
    CallerMemory::Of(i).Reset();
    CallerMemory::Of(i).Snapshot();
  }
  const bool second = std::any_of(input_.steps.begin(), input_.steps.end(), [](const Step& s) { return s.second; });
  if (second && window_ != nullptr) {
    InitializeCriticalSection(&work_lock_);
    work_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    second_thread_ = CreateThread(nullptr, 0, SecondCallerProc, this, 0, &callers_[1].thread);
    if (work_ == nullptr || second_thread_ == nullptr) Fail(callers_[0], "the second caller could not be started");
  }
  return window_ != nullptr && !Failed();
}

DWORD WINAPI CallerProgram::SecondCallerProc(LPVOID program) {
  static_cast<CallerProgram*>(program)->SecondCallerLoop();
  return 0;
}

void CallerProgram::SecondCallerLoop() {
  for (;;) {
    WaitForSingleObject(work_, INFINITE);
    for (;;) {
      EnterCriticalSection(&work_lock_);
      if (pending_.empty()) {
        const bool end = no_more_work_;
        LeaveCriticalSection(&work_lock_);
        if (end) return;
        break;
      }
      const size_t step = pending_.front();
      pending_.pop_front();
      LeaveCriticalSection(&work_lock_);
      RunStep(callers_[1], step);
    }
  }
}

void CallerProgram::Run() {
  Caller& first = callers_[0];
  for (size_t i = 0; i < input_.steps.size(); ++i) {
    const Step& step = input_.steps[i];
    {
      Locked hold(&lock_);
      if (Failed()) break;
      ++result_.steps_run;
    }
    if (step.second && second_thread_ != nullptr) {
      EnterCriticalSection(&work_lock_);
      pending_.push_back(i);
      LeaveCriticalSection(&work_lock_);
      SetEvent(work_);
      continue;
    }
    RunStep(first, i);
    // Reading the queue is a poll, which lets machine time pass when it is empty: only where the
    // program sleeps anyway, so that calls can follow each other within a millisecond. The
    // markers keep the messages' order whenever they are read.
    if (step.op == Op::kSleep) DrainAnnouncements();
  }
  first.step = input_.steps.size();
  if (second_thread_ != nullptr) {
    EnterCriticalSection(&work_lock_);
    no_more_work_ = true;
    LeaveCriticalSection(&work_lock_);
    SetEvent(work_);
    WaitForSingleObject(second_thread_, INFINITE);
    CloseHandle(second_thread_);
    CloseHandle(work_);
    DeleteCriticalSection(&work_lock_);
    second_thread_ = nullptr;
  }
}

void CallerProgram::ControlReturned(bool ok) {
  for (Caller& c : callers_) {
    if (c.thread != 0 && c.thread == GetCurrentThreadId()) {
      c.reached_driver = true;
      c.driver_ok = ok;
    }
  }
}

void CallerProgram::RunStep(Caller& c, size_t index) {
  Locked hold(&lock_);
  if (Failed()) return;
  c.step = index;
  const Step& step = input_.steps[index];
  static const bool trace = EnvFlag("KRFUZZ_TRACE");
  struct Trace {
    const Step& step;
    bool on;
    ~Trace() {
      if (on) {
        std::fprintf(stderr, "  [%u ms] %s -> last error %u\n", GetTickCount(), Describe(step).c_str(), GetLastError());
      }
    }
  } t{step, trace};
  switch (step.op) {
    case Op::kOpen: Open(c, step); break;
    case Op::kClose: Close(c, step); break;
    case Op::kControl:
    case Op::kRead:
    case Op::kWrite: Transfer(c, step); break;
    case Op::kSeek: Seek(c, step); break;
    case Op::kUnplug: hooks_.unplug(); break;
    case Op::kPlug: hooks_.plug(); break;
    case Op::kTouch:
      if (step.x == 0xFF && step.y == 0xFF) {
        hooks_.lift();
      } else {
        hooks_.touch(step.x * 3, step.y * 2);
      }
      break;
    case Op::kSleep: {
      Unlocked sleeping(&lock_);
      Sleep(step.sleep_ms);
      break;
    }
  }
  if (step.op != Op::kControl && step.op != Op::kRead && step.op != Op::kWrite) {
    // Nothing of the caller's may change between its calls.
    if (auto stray = CallerMemory::Of(c.index).StrayWrite({})) Fail(c, "between calls, " + *stray);
  }
}

void CallerProgram::Open(Caller& c, const Step& step) {
  Slot old = slots_[step.slot];
  slots_[step.slot] = Slot{};
  if (old.handle != INVALID_HANDLE_VALUE) {
    Unlocked closing(&lock_);
    CloseHandle(old.handle);
  }
  if (step.target == kOpenInvalid) return;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  if (step.target == kOpenEvent) {
    SetLastError(0);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    error = GetLastError();
    h = event == nullptr ? INVALID_HANDLE_VALUE : event;
  } else {
    Unlocked opening(&lock_);
    DWORD access = ((step.access & 1) ? GENERIC_READ : 0) | ((step.access & 2) ? GENERIC_WRITE : 0);
    SetLastError(0);
    h = CreateFileW(kOpenNames[step.target], access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    error = GetLastError();
  }
  if (h == INVALID_HANDLE_VALUE) {
    CheckFailure(c, true, error, u"");
    return;
  }
  // The other caller may have opened into the slot while this one was in CreateFileW.
  old = slots_[step.slot];
  slots_[step.slot] = Slot{h, step.target == kOpenEvent ? u"" : DeviceName(kOpenNames[step.target])};
  if (old.handle != INVALID_HANDLE_VALUE) {
    Unlocked closing(&lock_);
    CloseHandle(old.handle);
  }
}

void CallerProgram::Close(Caller& c, const Step& step) {
  Slot& slot = slots_[step.slot];
  if (slot.handle == INVALID_HANDLE_VALUE) return;
  const Slot closed = slot;
  slot = Slot{};
  BOOL ok = FALSE;
  DWORD error = 0;
  {
    Unlocked closing(&lock_);
    SetLastError(0);
    ok = CloseHandle(closed.handle);
    error = GetLastError();
  }
  CheckFailure(c, !ok, error, closed.name);
}

void CallerProgram::Fill(Caller& c, uint8_t* p, const BufferChoice& buffer, uint32_t length) {
  std::vector<uint8_t> bytes(std::min(length, kFillMax), 0);
  if (bytes.empty()) return;
  switch (buffer.fill) {
    case Fill::kZeros: break;
    case Fill::kBytes: std::copy_n(buffer.bytes.begin(), std::min(buffer.bytes.size(), bytes.size()), bytes.begin()); break;
    case Fill::kRecord: std::copy_n(record_, std::min<size_t>(SETTINGS_RECORD_SIZE, bytes.size()), bytes.begin()); break;
    case Fill::kWindow: {
      DWORD w = static_cast<DWORD>(reinterpret_cast<uintptr_t>(window_));
      std::memcpy(bytes.data(), &w, std::min(sizeof w, bytes.size()));
      break;
    }
    case Fill::kPattern:
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x5A + i);
      break;
  }
  CallerMemory::Of(c.index).Fill(p, bytes);
}

void CallerProgram::Transfer(Caller& c, const Step& step) {
  CallerMemory& memory = CallerMemory::Of(c.index);
  // The handle and its device as they are when the call starts.
  const Slot slot = slots_[step.slot];
  const uint32_t in_length = step.in.length;
  const uint32_t out_length = step.out.length;
  memory.Reset();
  uint8_t* in = nullptr;
  uint8_t* out = nullptr;
  if (step.op != Op::kRead) {
    in = memory.Place(Role::kIn, step.in.kind, step.in.offset, in_length);
    Fill(c, in, step.in, in_length);
  }
  if (step.op != Op::kWrite) {
    out = memory.Place(Role::kOut, step.out.kind, step.out.offset, out_length, in, in_length);
    // An out buffer inside the in buffer holds what the in buffer was filled with.
    if (step.out.kind != BufferKind::kSameAsIn && step.out.kind != BufferKind::kInsideIn) Fill(c, out, step.out, out_length);
  }
  uint8_t* count = memory.PlaceCount(step.count, out);
  if (step.count != CountKind::kInsideOut && count != nullptr) {
    const uint8_t fill[4] = {kCountFill, kCountFill, kCountFill, kCountFill};
    memory.Fill(count, fill);
  }
  memory.Snapshot();
  DWORD count_before = 0;
  if (count != nullptr && memory.Mapped(count, 4)) std::memcpy(&count_before, count, sizeof count_before);

  if (step.op == Op::kControl) BeforeRegistrationCall(c, slot, step, in);
  BOOL ok = FALSE;
  uint32_t limit = step.op == Op::kWrite ? in_length : out_length;  // what the count may say
  DWORD error = 0;
  {
    Unlocked calling(&lock_);
    auto* count_place = reinterpret_cast<LPDWORD>(count);
    SetLastError(0);
    c.reached_driver = false;
    switch (step.op) {
      case Op::kControl:
        ok = DeviceIoControl(slot.handle, step.code, in, in_length, out, out_length, count_place, nullptr);
        break;
      case Op::kRead:
        ok = ReadFile(slot.handle, out, out_length, count_place, nullptr);
        break;
      default:
        ok = WriteFile(slot.handle, in, in_length, count_place, nullptr);
        break;
    }
    error = GetLastError();
  }

  Extent writable[2] = {{out, out == nullptr ? 0 : uint64_t{out_length}}, {count, count == nullptr ? 0u : 4u}};
  if (auto stray = memory.StrayWrite(writable)) Fail(c, *stray);
  // A count the driver left as the caller had it says nothing.
  if (ok && count != nullptr && memory.Mapped(count, 4)) {
    DWORD said = 0;
    std::memcpy(&said, count, sizeof said);
    if (said != count_before && said > limit) {
      Fail(c, "the count says " + std::to_string(said) + " bytes of a " + std::to_string(limit) + "-byte buffer");
    }
  }
  if (ok && step.op == Op::kControl && step.code == IOCTL_GET_SETTINGS_RECORD && memory.Mapped(out, SETTINGS_RECORD_SIZE) &&
      step.count != CountKind::kInsideOut) {
    std::memcpy(record_, out, SETTINGS_RECORD_SIZE);
  }
  if (step.op == Op::kControl) AfterRegistrationCall(c, slot, step);
  CheckFailure(c, !ok, error, slot.name);
  memory.Snapshot();
}

void CallerProgram::Seek(Caller& c, const Step& step) {
  const Slot slot = slots_[step.slot];
  DWORD at = 0;
  DWORD error = 0;
  {
    Unlocked calling(&lock_);
    SetLastError(0);
    at = SetFilePointer(slot.handle, step.distance, nullptr, step.method);
    error = GetLastError();
  }
  CheckFailure(c, at == INVALID_SET_FILE_POINTER, error, slot.name);
}

void CallerProgram::BeforeRegistrationCall(Caller& c, const Slot& slot, const Step& step, const uint8_t* in) {
  c.begun = false;
  c.naming = 0;
  if (slot.name != u"KRM1:" || step.code != IOCTL_DEVICE_CHANGE_NOTIFY_ON) return;
  if (c.index != 0) {
    uncertain_ = true;
    return;
  }
  if (uncertain_) return;
  if (in == nullptr || step.in.length < 4 || !CallerMemory::Of(c.index).Mapped(in, 4)) return;
  std::memcpy(&c.naming, in, sizeof c.naming);
  if (c.naming == static_cast<DWORD>(reinterpret_cast<uintptr_t>(window_)) && registration_ == Registration::kNotOurs) {
    PostMessageW(window_, kBeginMarker, 0, 0);
    c.begun = true;
  }
}

void CallerProgram::AfterRegistrationCall(Caller& c, const Slot& slot, const Step& step) {
  const bool on = step.code == IOCTL_DEVICE_CHANGE_NOTIFY_ON;
  const bool off = step.code == IOCTL_DEVICE_CHANGE_NOTIFY_OFF;
  if (slot.name != u"KRM1:" || (!on && !off)) return;
  if (c.index != 0) uncertain_ = true;
  if (uncertain_) return;
  Registration was = registration_;
  if (c.reached_driver && c.driver_ok) {
    const bool ours = on && c.naming == static_cast<DWORD>(reinterpret_cast<uintptr_t>(window_));
    registration_ = ours ? Registration::kOurs : Registration::kNotOurs;
  }
  if ((was == Registration::kOurs || c.begun) && registration_ == Registration::kNotOurs) {
    PostMessageW(window_, kEndMarker, 0, 0);
  }
  c.begun = false;
}

void CallerProgram::CheckFailure(Caller& c, bool failed, DWORD error, const std::u16string& device) {
  if (!failed || error != 0) return;
  Fail(c, "the call failed with last error 0" + (device.empty() ? "" : " on " + Narrow(device)));
}

void CallerProgram::DrainAnnouncements() {
  if (window_ == nullptr) return;
  static const bool trace = EnvFlag("KRFUZZ_TRACE");
  MSG m;
  while (PeekMessageW(&m, window_, 0, 0, PM_REMOVE)) {
    Locked hold(&lock_);
    if (Failed()) continue;
    const DWORD index = static_cast<DWORD>(m.wParam) & 0xFFFF;
    switch (m.message) {
      case kBeginMarker:
        listening_ = true;
        attached_.clear();
        break;
      case kEndMarker:
        listening_ = false;
        break;
      case WM_TOUCHSCREEN_ATTACHED:
      case WM_TOUCHSCREEN_DETACHED: {
        const bool attach = m.message == WM_TOUCHSCREEN_ATTACHED;
        if (trace) {
          std::fprintf(stderr, "  [%u ms] %s KRU%u: (%s)\n", GetTickCount(), attach ? "attached" : "detached", index,
                       uncertain_ ? "not judged" : listening_ ? "registered" : "not registered");
        }
        if (uncertain_) break;
        if (!listening_) {
          Fail(callers_[0], std::string(attach ? "attach" : "detach") + " message for KRU" + std::to_string(index) +
                                ": to a window that was not registered");
          break;
        }
        if (!attach && !attached_[index]) {
          Fail(callers_[0], "detach message for KRU" + std::to_string(index) + ":, which was never announced");
        }
        attached_[index] = attach;
        break;
      }
      default: break;
    }
  }
}

void CallerProgram::Finish() {
  // The second caller has ended: the first is alone.
  for (Slot& slot : slots_) {
    if (slot.handle != INVALID_HANDLE_VALUE) CloseHandle(slot.handle);
    slot = Slot{};
  }
  DrainAnnouncements();
  Locked hold(&lock_);
  if (listening_ && !uncertain_ && !Failed()) {
    for (const auto& [index, attached] : attached_) {
      if (attached) Fail(callers_[0], "KRU" + std::to_string(index) + ": was announced and never detached");
    }
  }
  if (window_ != nullptr) DestroyWindow(window_);
  window_ = nullptr;
  UnregisterClassW(kWindowClass, nullptr);
}

void CallerProgram::Fail(const Caller& c, std::string what) {
  if (Failed()) return;
  std::string where = c.step < input_.steps.size() ? "step " + std::to_string(c.step) + (c.index == 0 ? "" : ", second caller") +
                                                         " (" + Describe(input_.steps[c.step]) + "): "
                                                   : "at the end: ";
  result_.failures.push_back(where + what);
}

}  // namespace krfuzz::callers
