// The fuzzed caller: runs the steps of a callers input on a simulated thread and checks, after
// every call,
//   - that the call wrote nothing of the caller's memory outside the buffers it may write (the
//     out buffer's length and the four bytes of the count place), and that the counts it
//     returned fit their buffers;
//   - that a failed call left a nonzero last error;
// and at its end, once the touch screens are gone, that the window it registered on KRM1: heard
// every touch screen it was told of go again, and of none it was not told of.
//
// Steps marked for the second caller run on a second simulated thread, in their order, while
// the first goes on with the steps after them; each caller has its own memory. A registration
// call of the second caller leaves the program unable to tell which window was registered when:
// from then on the announcements are not judged.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "callers_input.h"
#include "touch_settings.h"

namespace krfuzz::callers {

// What the program does for the steps that act on the machine rather than on a device.
struct ProgramHooks {
  std::function<void()> unplug;  // pulls the touch screen out, if it is in; returns at once
  std::function<void()> plug;    // plugs it in again, if it is out; returns at once
  std::function<void(int x, int y)> touch;  // the finger on the touch screen at a screen pixel
  std::function<void()> lift;
};

struct ProgramResult {
  std::vector<std::string> failures;  // the first one ends the steps
  size_t steps_run = 0;
};

class CallerProgram {
 public:
  CallerProgram(const CallersInput& input, ProgramHooks hooks);
  ~CallerProgram();
  CallerProgram(const CallerProgram&) = delete;
  CallerProgram& operator=(const CallerProgram&) = delete;

  // On the simulated thread, in this order: Start before the touch screen is plugged, Run while
  // it comes and goes (it returns when both callers are done), Finish once it has gone and the
  // machine has settled.
  bool Start();
  void Run();
  void Finish();

  // Called by the session after every DeviceIoControl that reached a driver, on the calling
  // thread.
  void ControlReturned(bool ok);

  const ProgramResult& result() const { return result_; }
  HWND window() const { return window_; }

 private:
  struct Slot {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::u16string name;  // the device's name as opened; empty for an event or nothing
  };
  // Whether the touch driver's notification window is the program's, as its calls left it.
  enum class Registration { kNotOurs, kOurs };
  // One of the two callers: its thread, its memory, and what the session told of its last call.
  struct Caller {
    int index = 0;
    DWORD thread = 0;
    size_t step = 0;  // the step it runs
    bool reached_driver = false;
    bool driver_ok = false;
    DWORD naming = 0;    // the window its registration call names
    bool begun = false;  // a begin marker went out before its registration call
  };

  void RunStep(Caller& c, size_t index);
  void Open(Caller& c, const Step& step);
  void Close(Caller& c, const Step& step);
  void Transfer(Caller& c, const Step& step);
  void Seek(Caller& c, const Step& step);
  void Fill(Caller& c, uint8_t* p, const BufferChoice& buffer, uint32_t length);
  void BeforeRegistrationCall(Caller& c, const Slot& slot, const Step& step, const uint8_t* in);
  void AfterRegistrationCall(Caller& c, const Slot& slot, const Step& step);
  void CheckFailure(Caller& c, bool failed, DWORD error, const std::u16string& device);
  void DrainAnnouncements();
  void Fail(const Caller& c, std::string what);
  bool Failed() const { return !result_.failures.empty(); }
  static DWORD WINAPI SecondCallerProc(LPVOID program);
  void SecondCallerLoop();

  const CallersInput& input_;
  ProgramHooks hooks_;
  // Guards everything below but the callers' own records; see Locked in the source.
  CRITICAL_SECTION lock_;
  Caller callers_[2];
  Slot slots_[kSlots];  // shared by the callers
  HWND window_ = nullptr;
  BYTE record_[SETTINGS_RECORD_SIZE];  // the last settings record a call returned

  // The second caller's work: steps handed over by the first, in order.
  HANDLE second_thread_ = nullptr;
  HANDLE work_ = nullptr;  // auto-reset: steps or the end were handed over
  CRITICAL_SECTION work_lock_;
  std::deque<size_t> pending_;  // guarded by work_lock_
  bool no_more_work_ = false;   // guarded by work_lock_
  bool uncertain_ = false;      // the second caller made a registration call

  // The registration as the program's calls left it (the session tells whether a call reached
  // the driver and what the driver answered).
  Registration registration_ = Registration::kNotOurs;
  // The window's queue as read so far: markers posted around registration calls tell which
  // messages came while the window was registered.
  bool listening_ = false;
  std::map<DWORD, bool> attached_;  // by device index, since the registration began
  ProgramResult result_;
};

}  // namespace krfuzz::callers
