/*
 * Runs a program module on a thread of its own and keeps a record of it past its end. Start loads
 * the module, files a record under a new id and resumes a thread created suspended; MainThread
 * calls the entry point and hands its result to Finish, which reports and releases what the
 * process left, unloads the module and marks the record ended. The queries find the record by id,
 * then ask the thread object for the exit code. mu_ guards the records and the hook, and is
 * dropped before calls to the loader, the kernel or the hook.
 */
#include "processes.h"

#include <cstdio>

#include "gwes/gdi_service.h"
#include "gwes/gwes.h"
#include "kernel/guest_frames.h"
#include "kernel/text.h"
#include "kernel/locks.h"

namespace sim {

Processes::Processes(Machine& machine) : machine_(machine) {}

Processes::~Processes() = default;

Processes::Process* Processes::FindLocked(DWORD process_id) {
  auto it = processes_.find(process_id);
  return it == processes_.end() ? nullptr : it->second.get();
}

DWORD Processes::Start(const std::u16string& module, const std::u16string& command_line, int show) {
  Kernel& k = machine_.kernel();
  {
    MutexLock lk(mu_);
    for (auto& [id, p] : processes_) {
      // Ended processes stay in the map but do not count, so a program can be started again. Names
      // are compared without regard to case.
      if (!p->ended && FoldCase(p->name) == FoldCase(module)) {
        SetLastError(ERROR_ALREADY_EXISTS);  // one address space: a module's globals exist once
        return 0;
      }
    }
  }
  HMODULE m = machine_.loader().Load(module);
  if (m == nullptr) return 0;  // the loader has set the error
  auto entry = reinterpret_cast<int(WINAPI*)(HINSTANCE, HINSTANCE, LPWSTR, int)>(
      reinterpret_cast<void*>(machine_.loader().ProgramEntry(m)));
  if (entry == nullptr) {
    machine_.loader().Free(m);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return 0;
  }
  auto owned = std::make_unique<Process>();
  Process* p = owned.get();
  p->owner = this;
  p->name = module;
  p->command_line = command_line;
  p->show = show;
  p->module = m;
  p->entry = entry;
  {
    MutexLock lk(mu_);
    p->id = next_id_++;
    // The record stays at its heap address when its owner moves into the map, so `p` remains valid
    // for the new thread. Only a failed thread creation erases a record.
    processes_.emplace(p->id, std::move(owned));
  }
  // Created suspended, so that the thread belongs to the process before it runs.
  DWORD tid = 0;
  HANDLE thread = k.CreateThread(ToUtf8(module), &Processes::MainThread, p, nullptr, true, &tid);
  if (thread == nullptr) {
    // Read before the cleanup, whose calls could replace the last error.
    DWORD error = GetLastError();
    machine_.loader().Free(m);
    {
      MutexLock lk(mu_);
      processes_.erase(p->id);
    }
    SetLastError(error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  machine_.ownership().AddThread(p->id, tid);
  {
    MutexLock lk(mu_);
    p->thread = thread;
    p->thread_id = tid;
  }
  DWORD previous = 0;
  k.ResumeThread(thread, &previous);
  return p->id;
}

DWORD WINAPI Processes::MainThread(LPVOID parameter) {
  auto* p = static_cast<Process*>(parameter);
  int code = 0;
  try {
    code = CallGuest(p->entry, reinterpret_cast<HINSTANCE>(p->module), static_cast<HINSTANCE>(nullptr),
                     p->command_line.data(), p->show);
  } catch (const MachineShutdown&) {
    throw;  // the machine is going: no more calls into modules
  } catch (...) {
    // ExitThread on the main thread ends the process all the same; its code is the thread's.
    p->owner->Finish(*p, STILL_ACTIVE);
    throw;
  }
  p->owner->Finish(*p, static_cast<DWORD>(code));
  return static_cast<DWORD>(code);
}

// Runs on the process's own main thread. The order matters: leftovers are described before they
// are released, and the module is unloaded only after the windows are gone, since their window
// procedures are code in it.
void Processes::Finish(Process& p, DWORD exit_code) {
  std::set<uint32_t> threads = machine_.ownership().ThreadsOf(p.id);
  ProgramEnd end;
  end.exit_code = exit_code;
  std::string who = ToUtf8(p.name);
  // Records a leftover twice: in this process's ProgramEnd, and, with the program's name in front,
  // in the machine's report. Heap blocks pass their own Leak, so its other details are kept.
  auto leftover = [&](std::string what, Leak leak = {}) {
    end.left_behind.push_back(what);
    leak.what = who + " left " + what;
    machine_.ReportLeftover(std::move(leak));
  };
  // Windows first: destroying them releases what the window system holds for them.
  if (Gwes* g = machine_.Find<Gwes>()) end.cleaned_up = g->EndThreads(threads, p.module);
  if (Gdi* gdi = machine_.Find<Gdi>()) {
    for (std::string& o : gdi->EndThreads(threads)) leftover(o);
  }
  Kernel& k = machine_.kernel();
  for (uint32_t value : machine_.ownership().HandlesOf(p.id)) {
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
    std::shared_ptr<KernelObject> obj = k.Lookup(h);
    leftover("handle " + Hex(value) + " open (" + (obj ? obj->Describe() : std::string("gone")) + ")");
    k.Close(h);
  }
  for (const Leak& block : machine_.heap().LiveBlocksOf(threads)) {
    leftover(std::to_string(block.bytes) + " bytes allocated at " + block.site + " (allocation #" +
                 std::to_string(block.sequence) + ")",
             block);
  }
  machine_.heap().FreeBlocksOf(threads);
  machine_.loader().Free(p.module);
  std::function<void(const ProcessEnded&)> hook;
  // Takes the count now, because `end` is moved into the record below. `seq` stays 0 until a hook
  // is known to exist.
  ProcessEnded ended{p.id, p.name, exit_code, end.left_behind.size(), k.NowUs(), 0};
  {
    MutexLock lk(mu_);
    p.module = nullptr;
    p.end = std::move(end);
    // Set only after the module is unloaded: until then Start refuses the same program, which
    // could otherwise meet the old globals.
    p.ended = true;
    hook = end_hook_;
  }
  if (hook) {
    ended.seq = k.NextSequence();
    hook(ended);
  }
}

void Processes::SetEndHook(std::function<void(const ProcessEnded&)> hook) {
  MutexLock lk(mu_);
  end_hook_ = std::move(hook);
}

bool Processes::WaitForExit(DWORD process_id, DWORD timeout_ms) {
  HANDLE thread;
  {
    MutexLock lk(mu_);
    Process* p = FindLocked(process_id);
    if (p == nullptr || p->thread == nullptr) return p != nullptr;
    thread = p->thread;
  }
  // Waits without mu_. Finish needs that lock to end the process, so holding it here would block
  // the very exit being waited for.
  return machine_.kernel().Wait(&thread, 1, timeout_ms) == WAIT_OBJECT_0;
}

bool Processes::Running(DWORD process_id) {
  std::optional<DWORD> code = ExitCode(process_id);
  return code && *code == STILL_ACTIVE;
}

std::optional<DWORD> Processes::ExitCode(DWORD process_id) {
  HANDLE thread;
  {
    MutexLock lk(mu_);
    Process* p = FindLocked(process_id);
    if (p == nullptr) return std::nullopt;
    // The thread is stored before it is resumed, so without one the record still has its initial
    // STILL_ACTIVE.
    if (p->thread == nullptr) return p->end.exit_code;
    thread = p->thread;
  }
  auto obj = std::dynamic_pointer_cast<ThreadObject>(machine_.kernel().Lookup(thread));
  return obj && obj->finished ? obj->exit_code : STILL_ACTIVE;
}

std::optional<ProgramEnd> Processes::End(DWORD process_id) {
  std::optional<DWORD> code = ExitCode(process_id);
  if (!code || *code == STILL_ACTIVE) return std::nullopt;
  MutexLock lk(mu_);
  // ExitCode has found this id and a finished thread, and such a record is not erased, so the
  // pointer cannot be null.
  ProgramEnd end = FindLocked(process_id)->end;
  end.exit_code = *code;  // after ExitThread only the thread knows it
  return end;
}

DWORD Processes::MainThreadId(DWORD process_id) {
  MutexLock lk(mu_);
  Process* p = FindLocked(process_id);
  return p == nullptr ? 0 : p->thread_id;
}

HANDLE Processes::OpenHandle(DWORD process_id) {
  HANDLE thread;
  {
    MutexLock lk(mu_);
    Process* p = FindLocked(process_id);
    if (p == nullptr || p->thread == nullptr) return nullptr;
    thread = p->thread;
  }
  std::shared_ptr<KernelObject> obj = machine_.kernel().Lookup(thread);
  // Registers the same thread object under another handle, so the caller can close its own while
  // the service keeps `thread` for later queries.
  return obj ? machine_.kernel().Register(obj) : nullptr;
}

}  // namespace sim
