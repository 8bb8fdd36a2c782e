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

// Lengths beyond this are folded below it unless KRFUZZ_HUGE_LENGTHS=1: the device manager
// allocates a caller's whole length before it reads the caller's bytes (a known fault).
constexpr uint32_t kFoldedLength = 1u << 20;
// Bytes of a buffer worth filling: the rest of a longer one is unmapped anyway.
constexpr uint32_t kFillMax = 6 * CallerMemory::kPage;
// A count place starts at 0: a driver that answers without setting it leaves it so (the
// device manager hands the caller's value through), and whatever it sets must fit the buffer.
constexpr BYTE kCountFill = 0;

bool EnvFlag(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] == '1';
}

uint32_t Length(uint32_t length) {
  static const bool huge = EnvFlag("KRFUZZ_HUGE_LENGTHS");
  if (huge || length <= kFoldedLength) return length;
  return kFoldedLength + (length & 0xFF);
}

// The device a handle was opened on, as the device manager names it: upper case with the colon.
std::u16string DeviceName(const char16_t* opened) {
  std::u16string name;
  for (const char16_t* c = opened; *c != 0; ++c) name.push_back(*c >= u'a' && *c <= u'z' ? *c - u'a' + u'A' : *c);
  if (name.empty() || name.back() != u':') name.push_back(u':');
  return name;
}

bool TouchDriverDevice(const std::u16string& name) { return name.starts_with(u"KRU") || name.starts_with(u"KRM"); }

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

}  // namespace

CallerProgram::CallerProgram(const CallersInput& input, ProgramHooks hooks)
    : input_(input), hooks_(std::move(hooks)), strict_(EnvFlag("KRFUZZ_STRICT")) {
  DefaultRecord(record_);
}

CallerProgram::~CallerProgram() = default;

bool CallerProgram::Start() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, kWindowClass, u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (window_ == nullptr) Fail("the program's window could not be created");
  CallerMemory::Get().Reset();
  CallerMemory::Get().Snapshot();
  return window_ != nullptr;
}

void CallerProgram::Run() {
  for (step_index_ = 0; step_index_ < input_.steps.size() && !Failed(); ++step_index_) {
    RunStep(input_.steps[step_index_]);
    ++result_.steps_run;
    // Reading the queue is a poll, which lets machine time pass when it is empty: only where the
    // program sleeps anyway, so that calls can follow each other within a millisecond. The
    // markers keep the messages' order whenever they are read.
    if (!Failed() && input_.steps[step_index_].op == Op::kSleep) DrainAnnouncements();
  }
}

void CallerProgram::RunStep(const Step& step) {
  static const bool trace = EnvFlag("KRFUZZ_TRACE");
  struct Trace {
    const Step& step;
    bool on;
    ~Trace() {
      if (on) std::fprintf(stderr, "  [%u ms] %s -> last error %u\n", GetTickCount(), Describe(step).c_str(), GetLastError());
    }
  } t{step, trace};
  switch (step.op) {
    case Op::kOpen: Open(step); break;
    case Op::kClose: Close(step); break;
    case Op::kControl:
    case Op::kRead:
    case Op::kWrite: Transfer(step); break;
    case Op::kSeek: Seek(step); break;
    case Op::kUnplug: hooks_.unplug(); break;
    case Op::kPlug: hooks_.plug(); break;
    case Op::kSleep: Sleep(step.sleep_ms); break;
  }
  if (step.op != Op::kControl && step.op != Op::kRead && step.op != Op::kWrite) {
    // Nothing of the caller's may change between its calls.
    if (auto stray = CallerMemory::Get().StrayWrite({})) Fail("between calls, " + *stray);
  }
}

void CallerProgram::Open(const Step& step) {
  Slot& slot = slots_[step.slot];
  if (slot.handle != INVALID_HANDLE_VALUE) CloseHandle(slot.handle);
  slot = Slot{};
  if (step.target == kOpenInvalid) return;
  SetLastError(0);
  if (step.target == kOpenEvent) {
    slot.handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (slot.handle == nullptr) {
      slot.handle = INVALID_HANDLE_VALUE;
      CheckFailure(step, true, false);
    }
    return;
  }
  DWORD access = ((step.access & 1) ? GENERIC_READ : 0) | ((step.access & 2) ? GENERIC_WRITE : 0);
  HANDLE h = CreateFileW(kOpenNames[step.target], access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    CheckFailure(step, true, false);
    return;
  }
  slot.handle = h;
  slot.name = DeviceName(kOpenNames[step.target]);
}

void CallerProgram::Close(const Step& step) {
  Slot& slot = slots_[step.slot];
  if (slot.handle == INVALID_HANDLE_VALUE) return;
  SetLastError(0);
  BOOL ok = CloseHandle(slot.handle);
  slot = Slot{};
  CheckFailure(step, !ok, false);
}

void CallerProgram::Fill(uint8_t* p, const BufferSpec& spec, uint32_t length) {
  std::vector<uint8_t> bytes(std::min(length, kFillMax), 0);
  if (bytes.empty()) return;
  switch (spec.fill) {
    case Fill::kZeros: break;
    case Fill::kBytes: std::copy_n(spec.bytes.begin(), std::min(spec.bytes.size(), bytes.size()), bytes.begin()); break;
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
  CallerMemory::Get().Fill(p, bytes);
}

void CallerProgram::Transfer(const Step& step) {
  CallerMemory& memory = CallerMemory::Get();
  const Slot& slot = slots_[step.slot];
  const uint32_t in_length = Length(step.in.length);
  const uint32_t out_length = Length(step.out.length);
  memory.Reset();
  uint8_t* in = nullptr;
  uint8_t* out = nullptr;
  if (step.op != Op::kRead) {
    in = memory.Place(Role::kIn, step.in.kind, step.in.offset, in_length);
    Fill(in, step.in, in_length);
  }
  if (step.op != Op::kWrite) {
    out = memory.Place(Role::kOut, step.out.kind, step.out.offset, out_length, in, in_length);
    // An out buffer inside the in buffer holds what the in buffer was filled with.
    if (step.out.kind != BufferKind::kSameAsIn && step.out.kind != BufferKind::kInsideIn) Fill(out, step.out, out_length);
  }
  uint8_t* count = memory.PlaceCount(step.count, out);
  if (step.count != CountKind::kInsideOut && count != nullptr) {
    const uint8_t fill[4] = {kCountFill, kCountFill, kCountFill, kCountFill};
    memory.Fill(count, fill);
  }
  memory.Snapshot();
  DWORD count_before = 0;
  if (count != nullptr && memory.Mapped(count, 4)) std::memcpy(&count_before, count, sizeof count_before);

  if (step.op == Op::kControl) BeforeRegistrationCall(step, in);
  SetLastError(0);
  reached_driver_ = false;
  BOOL ok = FALSE;
  uint32_t limit = 0;  // what the count may say
  auto* count_place = reinterpret_cast<LPDWORD>(count);
  switch (step.op) {
    case Op::kControl:
      ok = DeviceIoControl(slot.handle, step.code, in, in_length, out, out_length, count_place, nullptr);
      limit = out_length;
      break;
    case Op::kRead:
      ok = ReadFile(slot.handle, out, out_length, count_place, nullptr);
      limit = out_length;
      break;
    default:
      ok = WriteFile(slot.handle, in, in_length, count_place, nullptr);
      limit = in_length;
      break;
  }
  const DWORD error = GetLastError();

  Extent writable[2] = {{out, out == nullptr ? 0 : uint64_t{out_length}}, {count, count == nullptr ? 0u : 4u}};
  if (auto stray = memory.StrayWrite(writable)) Fail(*stray);
  // A count the driver left as the caller had it says nothing.
  if (ok && count != nullptr && memory.Mapped(count, 4)) {
    DWORD said = 0;
    std::memcpy(&said, count, sizeof said);
    if (said != count_before && said > limit) Fail("the count says " + std::to_string(said) + " bytes of a " + std::to_string(limit) + "-byte buffer");
  }
  if (ok && step.op == Op::kControl && step.code == IOCTL_GET_SETTINGS_RECORD && memory.Mapped(out, SETTINGS_RECORD_SIZE) &&
      step.count != CountKind::kInsideOut) {
    std::memcpy(record_, out, SETTINGS_RECORD_SIZE);
  }
  if (step.op == Op::kControl) AfterRegistrationCall(step);
  SetLastError(error);
  // A driver's refusal without a last error is the known fault only where it came from the
  // touch driver itself.
  bool known = TouchDriverDevice(slot.name) && (step.op != Op::kControl || (reached_driver_ && !driver_ok_));
  CheckFailure(step, !ok, known);
  memory.Snapshot();
}

void CallerProgram::Seek(const Step& step) {
  const Slot& slot = slots_[step.slot];
  SetLastError(0);
  DWORD at = SetFilePointer(slot.handle, step.distance, nullptr, step.method);
  CheckFailure(step, at == INVALID_SET_FILE_POINTER, TouchDriverDevice(slot.name));
}

void CallerProgram::BeforeRegistrationCall(const Step& step, const uint8_t* in) {
  begun_ = false;
  naming_ = 0;
  if (slots_[step.slot].name != u"KRM1:" || step.code != IOCTL_DEVICE_CHANGE_NOTIFY_ON) return;
  if (in == nullptr || Length(step.in.length) < 4 || !CallerMemory::Get().Mapped(in, 4)) return;
  std::memcpy(&naming_, in, sizeof naming_);
  if (naming_ == static_cast<DWORD>(reinterpret_cast<uintptr_t>(window_)) && registration_ == Registration::kNotOurs) {
    PostMessageW(window_, kBeginMarker, 0, 0);
    begun_ = true;
  }
}

void CallerProgram::AfterRegistrationCall(const Step& step) {
  if (slots_[step.slot].name != u"KRM1:") return;
  const bool on = step.code == IOCTL_DEVICE_CHANGE_NOTIFY_ON;
  const bool off = step.code == IOCTL_DEVICE_CHANGE_NOTIFY_OFF;
  if (!on && !off) return;
  Registration was = registration_;
  if (reached_driver_ && driver_ok_) {
    const bool ours = on && naming_ == static_cast<DWORD>(reinterpret_cast<uintptr_t>(window_));
    registration_ = ours ? Registration::kOurs : Registration::kNotOurs;
  }
  if ((was == Registration::kOurs || begun_) && registration_ == Registration::kNotOurs) {
    PostMessageW(window_, kEndMarker, 0, 0);
  }
  begun_ = false;
}

void CallerProgram::CheckFailure(const Step& step, bool failed, bool known) {
  if (!failed || GetLastError() != 0) return;
  if (known && !strict_) {
    ++result_.known_last_error;
    return;
  }
  (void)step;
  Fail(std::string(known ? "(known) " : "") + "the call failed with last error 0" +
       (slots_[step.slot].name.empty() ? "" : " on " + Narrow(slots_[step.slot].name)));
}

void CallerProgram::DrainAnnouncements() {
  if (window_ == nullptr) return;
  MSG m;
  while (!Failed() && PeekMessageW(&m, window_, 0, 0, PM_REMOVE)) {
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
        if (EnvFlag("KRFUZZ_TRACE")) {
          std::fprintf(stderr, "  [%u ms] %s KRU%u: (%s)\n", GetTickCount(), attach ? "attached" : "detached", index,
                       listening_ ? "registered" : "not registered");
        }
        if (!listening_) {
          Fail(std::string(attach ? "attach" : "detach") + " message for KRU" + std::to_string(index) +
               ": to a window that was not registered");
          break;
        }
        if (!attach && !attached_[index]) {
          if (!strict_) {
            ++result_.known_unannounced_detach;
          } else {
            Fail("(known) detach message for KRU" + std::to_string(index) + ":, which was never announced");
          }
        }
        attached_[index] = attach;
        break;
      }
      default: break;
    }
  }
}

void CallerProgram::Finish() {
  for (Slot& slot : slots_) {
    if (slot.handle != INVALID_HANDLE_VALUE) CloseHandle(slot.handle);
    slot = Slot{};
  }
  DrainAnnouncements();
  if (listening_ && !Failed()) {
    for (const auto& [index, attached] : attached_) {
      if (attached) Fail("KRU" + std::to_string(index) + ": was announced and never detached");
    }
  }
  if (window_ != nullptr) DestroyWindow(window_);
  window_ = nullptr;
  UnregisterClassW(kWindowClass, nullptr);
}

void CallerProgram::Fail(std::string what) {
  if (Failed()) return;
  std::string where = step_index_ < input_.steps.size()
                          ? "step " + std::to_string(step_index_) + " (" + Describe(input_.steps[step_index_]) + "): "
                          : "at the end: ";
  result_.failures.push_back(where + what);
}

}  // namespace krfuzz::callers
