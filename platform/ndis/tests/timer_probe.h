// A timer whose function counts its calls and tells where and with what it was called.
#pragma once

#include <ndis.h>
#include <windows.h>

#include <cstdint>

#include "kernel/machine.h"

namespace ndis_test {

struct Probe {
  NDIS_TIMER timer{};
  HANDLE fired = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // set by every call
  int calls = 0;
  DWORD thread = 0;
  PVOID system_specific1 = nullptr;
  int64_t last_call_us = 0;

  Probe() = default;
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() { CloseHandle(fired); }
};

inline VOID CountCall(PVOID system_specific1, PVOID context, PVOID, PVOID) {
  auto* p = static_cast<Probe*>(context);
  ++p->calls;
  p->thread = GetCurrentThreadId();
  p->system_specific1 = system_specific1;
  p->last_call_us = sim::Machine::Current().kernel().NowUs();
  SetEvent(p->fired);
}

inline int64_t NowUs() { return sim::Machine::Current().kernel().NowUs(); }

}  // namespace ndis_test
