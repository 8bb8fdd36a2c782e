// Guarded access: touching memory that may not be mapped, and calling code that may fault,
// without taking the process down.
//
// A copy is a plain one where the machine knows the memory to be its own (a live block of its
// heap, the stack of the simulated thread that copies) or, to be read, a loaded module's mapped
// image (the strings and tables of a driver); other memory is checked through the host
// kernel (process_vm_readv), so that a bad address never raises a signal.
// A guarded call catches SIGSEGV, SIGBUS, SIGILL and SIGFPE raised on its own thread while the
// called function runs and returns false instead; signals elsewhere go to whoever handled them
// before. Guards nest, also with the handlers that code of the target registers itself
// (guest_frames.h): the newer decides first.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace sim {

bool GuardedCopy(void* dst, const void* src, size_t bytes);
// A copy of which only one side is a caller's: the other is the platform's own memory.
bool CopyFromCaller(void* own, const void* caller, size_t bytes);
bool CopyToCaller(void* caller, const void* own, size_t bytes);

// A caller's zero-terminated string of 16-bit characters, at most max_chars of them before the
// terminator, appended to `out`; false when it is longer or a character cannot be read. Memory
// the machine does not know is read through the host kernel a page at a time, not a character
// at a time.
bool CopyStringFromCaller(std::u16string& out, const char16_t* caller, size_t max_chars);

// Whether a caller's range can be read, or read and written, without a fault. One byte of each
// page is tried (a write puts back the byte that was there), so a range of any length costs a
// check per page up to its first hole and nothing is copied or allocated for it.
bool CallerReadable(const void* caller, size_t bytes);
bool CallerWritable(void* caller, size_t bytes);

// Tells guarded copies which memory the machine knows to be mapped, for reading or (`write`) for
// writing too (the machine sets it).
void SetKnownMemory(bool (*known)(const void* p, size_t bytes, bool write));

bool GuardedCall(void (*fn)(void*), void* arg);

// The calling context's guard state, replaced by `state` (the kernel keeps each simulated
// thread's own across context switches).
void* ExchangeGuardState(void* state);

// Names the thread that faulted, and where, when a fault is nobody's guarded call's: called from
// the fault handler before the fault goes on to whoever handled it before (the kernel sets it).
void SetFaultReporter(void (*report)(int signal, const void* pc));

template <class F>
bool Guarded(F&& f) {
  return GuardedCall([](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }, &f);
}

}  // namespace sim
