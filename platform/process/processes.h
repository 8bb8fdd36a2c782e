// Programs on the machine: a program module (KRPANEL.EXE) started as a process.
//
// A process is its module, loaded for it, with the module's handle as its instance (resources and
// strings are found there), and a main thread named after the module that runs the module's
// WinMain. The process ends when WinMain returns (or its main thread calls ExitThread); its exit
// code is WinMain's result. Then, still on its main thread, the system does what the platform
// does at a process's end: the windows of its threads are destroyed, their timers killed, the
// window classes of its instance unregistered (all of which is normal), and the kernel handles,
// GDI objects and heap blocks that its threads made and did not release are closed, deleted and
// freed; each of those is a leftover that the machine's shutdown report lists as a leak. Last the
// module is unloaded, so a program started again begins with fresh globals.
//
// Not emulated: separate address spaces, a second instance of a program that is still running
// (refused), and ending the other threads of a process (they run on).
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/machine.h"
#include "kernel/locks.h"

namespace sim {

// What the end of a process found.
struct ProgramEnd {
  DWORD exit_code = STILL_ACTIVE;
  std::vector<std::string> cleaned_up;   // windows, timers and classes the system removed, as normal
  std::vector<std::string> left_behind;  // handles, GDI objects, heap blocks, threads: leaks
};

// A process that has ended, as the end hook sees it.
struct ProcessEnded {
  DWORD process_id;
  std::u16string name;  // its module, "KRPANEL.EXE"
  DWORD exit_code;      // WinMain's result; STILL_ACTIVE when its main thread ended by ExitThread
  size_t left_behind;   // leftovers its end found (ProgramEnd::left_behind)
  int64_t time_us;
  uint64_t seq;  // the machine's event order (Kernel::NextSequence)
};

class Processes final : public Service {
 public:
  explicit Processes(Machine& machine);
  ~Processes() override;

  // Starts the program module `module` ("KRPANEL.EXE", found like every module) as a process.
  // Returns its process id, or 0 with the last error set: ERROR_MOD_NOT_FOUND (no such module),
  // ERROR_BAD_EXE_FORMAT (a module without WinMain), ERROR_ALREADY_EXISTS (it runs already).
  DWORD Start(const std::u16string& module, const std::u16string& command_line = u"", int show = SW_SHOW);
  // Waits until the process has ended; false when timeout_ms passed first.
  bool WaitForExit(DWORD process_id, DWORD timeout_ms = INFINITE);
  bool Running(DWORD process_id);
  // WinMain's result, STILL_ACTIVE while it runs; nullopt for an id that never was.
  std::optional<DWORD> ExitCode(DWORD process_id);
  // What its end found; nullopt while it runs (or for an unknown id).
  std::optional<ProgramEnd> End(DWORD process_id);
  DWORD MainThreadId(DWORD process_id);  // 0 for an unknown id
  // A new handle on the process, waitable like a thread (for CreateProcessW); null if unknown.
  HANDLE OpenHandle(DWORD process_id);
  // Called once the system has finished a process's end, on its main thread, outside the
  // service's lock.
  void SetEndHook(std::function<void(const ProcessEnded&)> hook);

 private:
  struct Process {
    Processes* owner = nullptr;
    DWORD id = 0;
    std::u16string name;
    std::u16string command_line;  // WinMain may change it: it is the program's buffer
    int show = SW_SHOW;
    HMODULE module = nullptr;
    int(WINAPI* entry)(HINSTANCE, HINSTANCE, LPWSTR, int) = nullptr;
    HANDLE thread = nullptr;  // the main thread, held by this service
    DWORD thread_id = 0;
    bool ended = false;
    ProgramEnd end;
  };
  static DWORD WINAPI MainThread(LPVOID parameter);
  // The system's part of a process's end, on its main thread.
  void Finish(Process& p, DWORD exit_code);
  Process* FindLocked(DWORD process_id) KR_REQUIRES(mu_);

  Machine& machine_;
  Mutex mu_;
  std::map<DWORD, std::unique_ptr<Process>> processes_ KR_GUARDED_BY(mu_);
  std::function<void(const ProcessEnded&)> end_hook_ KR_GUARDED_BY(mu_);
  DWORD next_id_ KR_GUARDED_BY(mu_) = 2;  // process 1 is the system's, where drivers and the machine run
};

}  // namespace sim
