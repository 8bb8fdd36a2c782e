// The local heap.
#include <windows.h>

#include "guest_frames.h"
#include "machine.h"

extern "C" {

// Passes the local heap calls on to the current machine's heap and turns its failures into Win32
// results with a last error. The caller's address goes to both the fault rules and the heap.
HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  if ((uFlags & ~static_cast<UINT>(LMEM_ZEROINIT)) != 0) {  // movable blocks are not supported
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  sim::Machine& m = sim::Machine::Current();
  const void* site = KR_API_CALLER();
  // The fault rules are asked first, so an injected failure leaves the heap untouched and looks
  // like real exhaustion to the caller.
  void* block = m.faults().ShouldFail(sim::FaultKind::kAllocation, site)
                    ? nullptr
                    : m.heap().Allocate(uBytes, (uFlags & LMEM_ZEROINIT) != 0, site);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  if (hMem == nullptr) return nullptr;
  if (!sim::Machine::Current().heap().Free(hMem)) {
    SetLastError(ERROR_INVALID_HANDLE);
    // Returning the handle itself signals failure; null means freed.
    return hMem;
  }
  return nullptr;
}

SIZE_T WINAPI LocalSize(HLOCAL hMem) {
  std::optional<size_t> size = sim::Machine::Current().heap().SizeOf(hMem);
  if (!size) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return *size;
}

}  // extern "C"
